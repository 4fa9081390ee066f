#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "engine/net/curl_transport.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/time.h"

namespace engine {

class AudioOutput;
class AndroidWindowBridge;
class MediaStore;
class SpeechBackend;

// The composition root of an engine: every service the game reads is installed here, by the
// program with the real ones and by the test harness with fakes where a test asks for them, so
// that what a test proves about the wiring holds in the program. Empty fields take the
// program's service. The engine's application focus events also reach the platform's focus
// listeners (engine::ApplicationFocus).
struct ServiceSet {
    // null: a RealClock.
    std::shared_ptr<Clock> clock;
    // Installs the HTTP transport; empty: a CurlTransport with `curl`.
    std::function<void(Engine&)> transport;
    net::CurlTransportOptions curl;
    // null: a NullAudioOutput (no sound device).
    std::shared_ptr<AudioOutput> audio;
    // The Android window bridge behind the system bars; null keeps the process's bridge (the
    // desktop one unless a test has installed a fake).
    std::shared_ptr<AndroidWindowBridge> windowBridge;
    // Text-to-speech and recognition (eSpeak NG and no recogniser on the desktop); null keeps
    // the process's backend.
    std::shared_ptr<SpeechBackend> speech;
    // The device gallery (the desktop pictures folder); null keeps the process's store.
    std::shared_ptr<MediaStore> mediaStore;
    // Where the simulated location provider stands; none leaves it at 0, 0 (no fix).
    struct Position {
        double latitude = 0;
        double longitude = 0;
    };
    std::optional<Position> startPosition;
    // The background worker (picture decoding) is waited for at every frame, so that its jobs end
    // in the frame after they were posted (tests).
    bool settleWorkEachFrame = false;
    // The screen the UI lays out for.
    int screenWidth = 1080;
    int screenHeight = 1920;
};

// A new engine standing on the services of the set.
std::unique_ptr<Engine> ComposeEngine(ServiceSet services);
// Installs the set's services (not its clock) on an existing engine.
void InstallServices(Engine& engine, const ServiceSet& services);

}  // namespace engine
