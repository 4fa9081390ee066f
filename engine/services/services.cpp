/*
 * Builds an engine from a set of services, using a default where a field is empty. ComposeEngine
 * creates the engine with its clock and then hands it to InstallServices, which attaches network,
 * worker, audio, location and input to that engine. The window bridge, speech and media store are
 * instead set as current through their own classes, without reference to the engine.
 */
#include "engine/services/services.h"

#include "engine/audio/audio_output.h"
#include "engine/audio/mixer.h"
#include "engine/device/location.h"
#include "engine/device/media_store.h"
#include "engine/device/speech.h"
#include "engine/device/system_bars.h"
#include "engine/device/system_bars_display.h"
#include "engine/input/input.h"
#include "engine/net/service.h"
#include "engine/runtime/worker.h"

namespace engine {

std::unique_ptr<Engine> ComposeEngine(ServiceSet services) {
    EngineOptions options;
    // The clock is chosen before the engine exists because it is passed in through the
    // constructor's options.
    options.clock = services.clock ? services.clock : std::make_shared<RealClock>();
    auto engine = std::make_unique<Engine>(options);
    InstallServices(*engine, services);
    return engine;
}

void InstallServices(Engine& engine, const ServiceSet& services) {
    // A custom transport function does the whole installation itself, and `curl` is then ignored.
    if (services.transport)
        services.transport(engine);
    else
        net::Install(engine, std::make_shared<net::CurlTransport>(services.curl));

    InstallWorker(engine, std::make_shared<Worker>(services.settleWorkEachFrame));

    Mixer::Attach(engine, services.audio ? services.audio : std::make_shared<NullAudioOutput>());

    if (services.windowBridge) AndroidWindowBridge::SetCurrent(services.windowBridge);
    if (services.speech) SpeechBackend::SetCurrent(services.speech);
    if (services.mediaStore) MediaStore::SetCurrent(services.mediaStore);
    // The platform's focus listeners (the system bars' re-application) hear the window's focus
    // as the components do, in frame order.
    engine.AddApplicationHook([](Engine::ApplicationEvent event, bool value) {
        // Only focus events are forwarded; other application events are ignored here.
        if (event == Engine::ApplicationEvent::Focus) ApplicationFocus::Notify(value);
    });

    LocationService& location = LocationService::Install(engine);
    // Without a start position the provider is left untouched.
    if (services.startPosition)
        location.provider().SetFixedPoint(services.startPosition->latitude,
                                          services.startPosition->longitude);

    Input::Install(engine).SetScreenSize(services.screenWidth, services.screenHeight);
}

}  // namespace engine
