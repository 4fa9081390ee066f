/*
 * Brings the guide spirit into the AR scene, greets the player by voice and opens her chat.
 * SpawnMaryaWhenReady waits for tracking, SpawnMaryaCompanion picks the model source, and
 * SpawnMaryaNow places, scales and equips the instance before it starts the greeting. A set
 * maryaInstance blocks a second spawn, and greetingStarted_ a second greeting. The chat path is
 * separate: it looks up the spirit record and reaches OpenChat even when none is found.
 */
#include "game/ar/ar_scene_controller.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "engine/audio/audio_source.h"
#include "engine/input/input.h"
#include "engine/resources/resources.h"
#include "engine/runtime/application.h"
#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/text.h"
#include "engine/runtime/time.h"
#include "engine/ui/event_system.h"
#include "engine/world/camera.h"
#include "engine/world/physics.h"
#include "engine/world/renderers.h"
#include "game/account/player_manager.h"
#include "game/ar/ar_camera_pose_driver.h"
#include "game/ar/ar_scene_format.h"
#include "game/ar/item_spawner.h"
#include "game/ar/marya_wave_animator.h"
#include "game/ar/outcome_effects.h"
#include "game/ar/spirit_effects.h"
#include "game/core/audio_manager.h"
#include "game/core/content_manager.h"
#include "game/core/debug_log.h"
#include "game/core/geo_utils.h"
#include "game/core/location_manager.h"
#include "game/core/single_instance.h"
#include "game/core/system_ui_helper.h"
#include "game/items/camera_scene_link.h"
#include "game/items/item_pickup_ui.h"
#include "game/spirits/marya_onboarding.h"
#include "game/spirits/spirit_chat_ui.h"
#include "game/spirits/spirit_interaction_ui.h"
#include "game/spirits/spirit_manager.h"
#include "game/spirits/voice_service.h"

namespace Vyr::AR {

using namespace engine;
using Core::LocationManager;
using Core::SpiritInfo;
using Core::ZoneInfo;
using namespace SceneFormat;

// --- The guide spirit ---

engine::Routine ARSceneController::SpawnMaryaWhenReady() {
    // stable adds up tracked time and is not reset when tracking drops, so 0.7 s, a gap and
    // another 0.4 s are enough. After 25 s the spawn goes ahead anyway and the log shows forced as
    // true.
    float stable = 0, waited = 0;
    while (stable < 1 && waited < 25) {
        const float dt = static_cast<float>(Time::deltaTime());
        if (Tracking()) stable += dt;
        waited += dt;
        co_await NextFrame{};
    }
    Log::Info(F("[AR] Marya spawn wait: stable={0:F2}s waited={1:F1}s forced={2}", stable, waited,
                stable < 1));
    SpawnMaryaCompanion();
}

void ARSceneController::SpawnMaryaCompanion() {
    if (maryaInstance) return;
    if (auto* loader = MaryaModelLoader::Instance.get()) {
        // The callback may outlive the controller, so it holds a Ref and checks it before use. It
        // computes the position itself, which places her by the camera pose at the time the model
        // arrives, not at the request.
        Ref<ARSceneController> self(this);
        loader->GetOrLoad([self](ModelTemplatePtr prefab) {
            ARSceneController* c = self.get();
            if (!c) return;
            if (!prefab) {
                Log::Warning("[AR] Marya model not ready (download failed), companion skipped");
                return;
            }
            c->SpawnMaryaNow(*prefab, c->ComputeMaryaLocalPos());
        });
        return;
    }
    auto prefab = Resources::Load<ModelTemplate>("Prefabs/MaryaCompanion");
    if (!prefab) {
        Log::Warning("[AR] Marya companion prefab not found, companion skipped");
        return;
    }
    SpawnMaryaNow(*prefab, ComputeMaryaLocalPos());
}

GameObject* ARSceneController::SpawnMaryaNow(const ModelTemplate& prefab, Vector3 localPosition) {
    // Tested again here because two loads can be under way before the first one sets
    // maryaInstance; the later one then gets null and creates nothing.
    if (maryaInstance) return nullptr;
    Transform* parent = trackablesParent ? trackablesParent.get() : transform();
    const Vector3 world = parent->TransformPoint(localPosition);
    Quaternion rotation = Quaternion::identity();
    if (Camera* cam = Camera::main()) {
        const Vector3 d = cam->transform()->position() - world;
        // Turns her towards the camera about the vertical axis. Within 0.1 horizontally (0.01 is
        // the square) she keeps the identity rotation.
        if (d.x * d.x + d.z * d.z > 0.01f)
            rotation = Quaternion::LookRotation({d.x, 0, d.z}, Vector3::up());
    }
    GameObject* model = Instantiate(prefab, world, rotation, parent);
    maryaInstance = model;
    model->transform()->SetLocalScale({1.3f, 1.3f, 1.3f});
    // The height is measured with the 1.3 scale already applied, so the ratio corrects for it;
    // with empty bounds 1.3 stays as the scale.
    ScaleMaryaToHeight(model, 1.6f);
    if (auto* b = model->GetComponent<Core::GhostBobbing>()) Destroy(b);
    int skinned = 0, plain = 0;
    auto renderers = model->GetComponentsInChildren<Renderer>(true);
    for (Renderer* r : renderers) (dynamic_cast<SkinnedMeshRenderer*>(r) ? skinned : plain)++;
    Vector3 e = model->transform()->localEulerAngles();
    // Brings an angle into the range from 0 up to 360 for the log: -30 becomes 330, while 30
    // becomes 390 and the outer fmod takes it back to 30.
    auto wrap = [](float a) { return std::fmod(std::fmod(a, 360.0f) + 360.0f, 360.0f); };
    e = {wrap(e.x), wrap(e.y), wrap(e.z)};
    Log::Info(F("[AR] Marya companion spawned localPos={0} localRot={1} scale={2} ",
                P(model->transform()->localPosition()), P(e), P(model->transform()->localScale())) +
              F("skinned={0} meshRenderers={1} renderers={2}", skinned, plain, skinned + plain));
    for (Renderer* r : renderers) {
        auto mat = r->sharedMaterial();
        const auto shader = mat ? mat->shader() : nullptr;
        std::string baseMap = "-";
        if (mat && mat->HasProperty("_BaseMap")) {
            auto tex = mat->GetTexture("_BaseMap");
            baseMap = tex ? tex->name : "null";
        }
        Log::Info(F("[AR] Marya renderer={0} mat={1} shader={2} supported={3} baseMap={4}",
                    r->name(), mat ? mat->name : std::string("null"),
                    shader ? shader->name() : std::string("null"), shader && shader->isSupported(),
                    baseMap));
        MatResolution::Resolve(r);
    }
    if (!model->GetComponent<MaryaSpiritCompanion>()) model->AddComponent<MaryaSpiritCompanion>();
    if (!model->GetComponent<ARAnchor>()) {
        model->AddComponent<ARAnchor>();
        Log::Info("[AR] Marya anchored where she was placed");
    }
    if (model->GetComponentsInChildren<Collider>(true).empty()) {
        const Bounds b = ComputeMeshBounds(model);
        const Vector3 s = model->transform()->lossyScale();
        const float largest = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z), 0.01f});
        auto* sphere = model->AddComponent<SphereCollider>();
        sphere->center = model->transform()->InverseTransformPoint(b.center);
        // The bounds are in world units and the radius in model units, hence the division: extents
        // of (0.4, 0.8, 0.3) have a magnitude of 0.94, which at a scale of 1.3 gives 0.73. The
        // radius is at least 0.1.
        sphere->radius = std::max(b.extents.magnitude() / largest, 0.1f);
        Log::Info(F("[AR] Marya sphere collider added: center={0} r={1:F2} worldCenter={2}",
                    P(sphere->center), sphere->radius, P(b.center)));
    }
    // She waves while she stands in view.
    auto* wave = model->GetComponent<MaryaWaveAnimator>();
    if (!wave) wave = model->AddComponent<MaryaWaveAnimator>();
    wave->Init();
    StartMaryaGreeting();
    return model;
}

void ARSceneController::StartMaryaGreeting() {
    // Once per scene, from the guide's first appearance, whichever way she came.
    if (greetingStarted_) return;
    // Set before the routine starts, since the greeting can wait up to 25 s and a call in that
    // time must not start a second one.
    greetingStarted_ = true;
    StartRoutine(SpeakMaryaGreeting());
}

// Multiplies the current scale rather than replacing it: bounds 0.8 m high at scale 1.3 and a
// target of 1.6 m give a ratio of 2 and a scale of 2.6. Bounds with almost no height leave the
// scale alone.
void ARSceneController::ScaleMaryaToHeight(GameObject* model, float target) {
    const float h = ComputeMeshBounds(model).size().y;
    const Vector3 s = model->transform()->localScale();
    if (h <= 0.0001f) {
        Log::Warning("[AR] Marya scale: empty bounds, keep scale " + P(s));
        return;
    }
    const float ratio = target / h;
    model->transform()->SetLocalScale(s * ratio);
    Log::Info(F("[AR] Marya height: bounds={0:F3} m -> target {1:F2} m (ratio {2:F3})", h, target,
                ratio));
}

engine::Routine ARSceneController::SpeakMaryaGreeting() {
    auto voice = []() -> UI::VoiceService* {
        auto* chat = UI::SpiritChatUI::Instance.get();
        return chat ? chat->Voice() : nullptr;
    };
    float waited = 0;
    while (!(voice() && voice()->IsTtsReady()) && waited < 25) {
        co_await Seconds{0.5};
        waited += 0.5f;
    }
    auto* chat = UI::SpiritChatUI::Instance.get();
    // An open chat panel takes precedence; greetingStarted_ stays set, so the greeting is dropped
    // and not postponed.
    if (chat && chat->IsPanelOpen()) co_return;
    UI::VoiceService* v = voice();
    if (!v || !v->IsTtsReady()) {
        Log::Warning(
            F("[AR] VoiceService not available for Marya greeting (waited {0:F0}s)", waited));
        co_return;
    }
    v->SetVoiceStyle(std::string("GOOD"));
    // Onboarding goes first: when TryRun reports true, the standard greeting is skipped so that
    // the two do not speak over each other.
    if (UI::MaryaOnboarding::EnsureInstance()->TryRun(v)) {
        Log::Info("[AR] Marya onboarding started (first login, voice)");
        co_return;
    }
    v->Speak("Привет! Я Марья. Если захочешь поговорить — просто дотронься до меня.");
}

void ARSceneController::OpenMaryaChat() {
    StartRoutine(OpenMaryaChatWithLoad());
}

// Trims the stored name but not the argument, so callers pass a name without outer spaces. They
// take a result with Id 0 as not found.
SpiritInfo ARSceneController::FindSpiritByName(const std::string& name) const {
    auto* sm = Core::SpiritManager::Instance.get();
    if (!sm) return {};
    // Case folds for Cyrillic too: "МАРЬЯ" finds "Марья".
    for (const auto& s : sm->allSpirits)
        if (s.Name && text::EqualsIgnoreCase(text::Trim(*s.Name), name)) return s;
    return {};
}

// Searches by name, then by id 10, and repeats both after one fresh fetch if the list had neither.
// The last fallback uses fixed values, so a fetch that brings no match still ends in a chat.
engine::Routine ARSceneController::OpenMaryaChatWithLoad() {
    SpiritInfo s = FindSpiritByName("Марья");
    if (s.Id == 0) s = FindSpiritById(10);
    if (s.Id == 0) {
        if (auto* sm = Core::SpiritManager::Instance.get()) {
            Log::Info("[AR] Marya not found — re-fetching spirits before chat");
            engine::Routine fetch = sm->FetchAllSpirits();
            co_await fetch;
            s = FindSpiritByName("Марья");
            if (s.Id == 0) s = FindSpiritById(10);
        }
    }
    if (s.Id == 0) {
        Log::Warning("[AR] Marya not found in spirit list — using fallback id=10");
        OpenChat(10, "Марья", "GOOD");
        co_return;
    }
    OpenChat(s.Id, "Марья", s.Type.value_or(""));
}

// The record is looked up for the photo alone; name and type come from the caller. Without a
// record or a photo, ShowChat gets an empty string.
void ARSceneController::OpenChat(std::int64_t spiritId, const std::string& name,
                                 const std::string& type) {
    SpiritInfo s = FindSpiritById(spiritId);
    std::string photo = s.Id != 0 && s.PhotoUrl ? *s.PhotoUrl : std::string();
    if (auto* chat = UI::SpiritChatUI::Instance.get())
        chat->ShowChat(spiritId, name, type, photo, std::nullopt);
    else
        Log::Error("[AR] SpiritChatUI.Instance is null");
}

}  // namespace Vyr::AR
