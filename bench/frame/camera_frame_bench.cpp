// Frame cost of the camera scene: the synthetic street image, ten glowing, see-through spirit
// models from the generated bundle and the world pass on OpenGL ES (llvmpipe when headless),
// under the heads-up display and the compass radar turning with the view, read back as the
// whole frame. Arguments: width, height and whether the display and the radar are there.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/ar/ar_camera.h"
#include "engine/ar/ar_session.h"
#include "engine/input/input.h"
#include "engine/render/renderer.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/world/camera.h"
#include "engine/world/light.h"
#include "engine/world/model_bundle.h"
#include "engine/world/world_renderer.h"
#include "game/ar/hud.h"
#include "game/ar/spirit_effects.h"
#include "game/ar/spirit_radar.h"
#include "game/ar/zone_detector.h"
#include "game/core/geo_utils.h"
#include "game/core/location_manager.h"
#include "scenes/scenes.h"

namespace {

using namespace engine;

void BM_CameraFrameTenSpirits(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const bool overlay = state.range(2) != 0;
    testing::Harness harness;
    harness.SetScreenSize(w, h);
    auto renderer = render::Renderer::Attach(harness.engine(), w, h);
    auto world = WorldRenderer::Attach(harness.engine());
    if (!world || !world->available()) {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    Vyr::AR::RegisterSpiritComponents();
    GameObject::Create("AR Session")->AddComponent<ARSession>();
    GameObject* camGo = GameObject::Create("Main Camera");
    camGo->transform()->SetPosition({0, 1.45f, 0});
    auto* cam = camGo->AddComponent<Camera>();
    cam->isMainCamera = true;
    camGo->AddComponent<ARCameraBackground>();
    camGo->AddComponent<ARCameraManager>();
    GameObject::Create("Sun")->AddComponent<Light>()->transform()->SetRotation(
        Quaternion::Euler(35, 40, 0));

    std::ifstream in(std::string(VYR_SOURCE_DIR) + "/server/downloads/spirits_v12.bundle",
                     std::ios::binary);
    std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    auto bundle = ModelBundle::LoadFromMemory(bytes);
    if (!bundle) {
        state.SkipWithError("no spirit bundle");
        return;
    }
    const auto names = bundle->GetAllAssetNames();
    for (int i = 0; i < 10; ++i) {
        auto t = bundle->LoadAsset(names[i % names.size()]);
        const float a = (i - 4.5f) * 0.16f;
        const float d = 3.5f + (i % 4) * 1.5f;
        GameObject* m =
            Instantiate(*t, {d * std::sin(a), 0, d * std::cos(a)}, Quaternion::Euler(0, 180, 0));
        m->transform()->SetLocalScale({1.75f, 1.75f, 1.75f});
    }
    // The display in its AR-solo layout and the radar on a zone 80 m to the north-east.
    if (overlay) {
        Vyr::Core::LocationManager::ForceSimulate = true;
        auto* loc =
            GameObject::Create("LocationManager")->AddComponent<Vyr::Core::LocationManager>();
        loc->deviceSimLat = loc->Latitude = 56.01;
        loc->deviceSimLng = loc->Longitude = 92.87;
        auto* detector = GameObject::Create("ZoneDetector")->AddComponent<Vyr::AR::ZoneDetector>();
        Vyr::Core::ZoneInfo zone;
        zone.SpiritId = 9;
        zone.SpiritName = "София";
        Vyr::Core::GeoUtils::FromOffsetMeters(56, 56, 56.01, 92.87, zone.Latitude, zone.Longitude);
        detector->SetZones({zone});
        Vyr::Scenes::AddCameraSceneOverlay();
        harness.Step(1);
        Vyr::UI::HUD::Instance->ShowARSolo();
        Vyr::UI::SpiritRadar::EnsureInstance();
    }
    harness.StepSeconds(1);  // grown in, textures and meshes uploaded
    float heading = 0;
    for (auto _ : state) {
        // The player turns: the ribbon and the marker move every frame.
        heading = std::fmod(heading + 1, 360.0f);
        Input::Current()->SetCompassHeading(heading);
        harness.Step(1);
    }
    Vyr::Core::LocationManager::ForceSimulate = false;
    state.counters["draw_calls"] = world->lastDrawCalls();
}
BENCHMARK(BM_CameraFrameTenSpirits)
    ->Args({540, 960, 1})
    ->Args({540, 960, 0})
    ->Args({1080, 1920, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
