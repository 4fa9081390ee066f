/*
 * Fills a service set from the launch options and builds an engine on it. The caller makes the set
 * first and hands it to the composing function, which sets the server address before the engine
 * exists and registers the scenes after. The address goes through a static call, so it belongs to
 * the process and not to one engine.
 */
#include "app/lib/game_root.h"

#include "engine/audio/sdl_audio_output.h"
#include "engine/device/media_store.h"
#include "engine/device/speech.h"
#include "engine/runtime/time.h"
#include "game/core/default_city.h"
#include "game/core/vyr_settings.h"
#include "scenes/scenes.h"

namespace Vyr::App {

engine::ServiceSet ProgramServices(const GameOptions& options) {
    engine::ServiceSet set;
    if (options.headless)
        set.clock = std::make_shared<engine::FakeClock>();
    else
        set.clock = std::make_shared<engine::RealClock>();
    // Opening the device may yield nothing, so the null test below serves both a run without sound
    // and a failed open.
    if (options.soundDevice) set.audio = engine::SdlAudioOutput::Open();
    // A long run keeps only a short record of what it mixed.
    if (!set.audio) set.audio = std::make_shared<engine::NullAudioOutput>(48000, 64);
    // Replies spoken by eSpeak NG through the mixer; share cards into the pictures folder.
    set.speech = std::make_shared<engine::DesktopSpeechBackend>();
    set.mediaStore = std::make_shared<engine::DesktopMediaStore>();
    set.startPosition =
        engine::ServiceSet::Position{Core::DefaultCity::Latitude, Core::DefaultCity::Longitude};
    set.screenWidth = options.screenWidth;
    set.screenHeight = options.screenHeight;
    return set;
}

void UseServer(const std::string& serverUrl) {
    Core::VyrSettings::SetServerUrlOverride(serverUrl);
}

std::unique_ptr<engine::Engine> ComposeGame(const engine::ServiceSet& services,
                                            const std::string& serverUrl) {
    UseServer(serverUrl);
    auto engine = engine::ComposeEngine(services);
    Scenes::RegisterAll();
    return engine;
}

}  // namespace Vyr::App
