/*
 * Installs and runs the per-frame AR work of an engine. Ensure hooks RunARFrame into the
 * before-render phase and stores a service on the engine as a marker, so repeated calls from
 * sessions add the hook once per engine.
 */
#include "engine/ar/ar_system.h"

#include "engine/ar/ar_camera.h"
#include "engine/ar/ar_session.h"
#include "engine/ar/ar_trackables.h"
#include "engine/ar/xr_input.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/time.h"

namespace engine {
namespace {

// Marks an engine whose frames run the AR frame.
struct ARFrameHook {
    int id = 0;
};

void RunARFrame() {
    const double now = Time::unscaledTime();
    const double dt = Time::unscaledDeltaTime();
    ARSession* session = FindFirstObjectByType<ARSession>();
    if (session) session->Tick(dt);
    auto device = InputDevices::Simulated();
    device->Update(now);
    // Read after Tick, so planes react in the same frame in which tracking starts or stops.
    const bool tracking = ARSession::state() == ARSessionState::SessionTracking;
    for (ARPlaneManager* planes : FindObjectsByType<ARPlaneManager>())
        planes->UpdatePlanes(device->position(), tracking);
    for (ARCameraManager* cam : FindObjectsByType<ARCameraManager>()) cam->DeliverFrame(now);
    InputDevices::RunBeforeRender();
    // Looked up afresh, because the callbacks just run may have added or removed camera managers.
    for (ARCameraManager* cam : FindObjectsByType<ARCameraManager>()) cam->AlignImage();
}

}  // namespace

void ARSystem::Ensure() {
    Engine* engine = Engine::Current();
    if (!engine || engine->GetService<ARFrameHook>()) return;
    auto hook = std::make_shared<ARFrameHook>();
    hook->id = engine->AddPhaseHook(FramePhase::BeforeRender, RunARFrame);
    engine->SetService<ARFrameHook>(hook);
}

}  // namespace engine
