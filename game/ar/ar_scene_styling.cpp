/*
 * Decides how a spirit looks and applies transparency and ambient behaviour to its model. The
 * getters ask the spirit list first and fall back to fixed values, or for the colour to the local
 * content database before that. They cache nothing, so a changed list takes effect the next time a
 * spirit is styled. The spawning code applies the results once the model exists.
 */
#include "game/ar/ar_scene_controller.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "engine/audio/audio_source.h"
#include "engine/input/input.h"
#include "engine/runtime/application.h"
#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"
#include "engine/ui/event_system.h"
#include "engine/world/camera.h"
#include "engine/world/physics.h"
#include "engine/world/renderers.h"
#include "game/account/player_manager.h"
#include "game/ar/ar_camera_pose_driver.h"
#include "game/ar/ar_scene_format.h"
#include "game/ar/html_color.h"
#include "game/ar/item_spawner.h"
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
#include "game/spirits/spirit_chat_ui.h"
#include "game/spirits/spirit_interaction_ui.h"
#include "game/spirits/spirit_manager.h"

namespace Vyr::AR {

using namespace engine;
using Core::LocationManager;
using Core::SpiritInfo;
using Core::ZoneInfo;
using namespace SceneFormat;

// --- Styling ---

float ARSceneController::GetSpiritTargetHeight(std::int64_t id) const {
    // A listed height of 0.01 or less counts as not set. Spirit 11 listed with 0 therefore gets
    // 1.5 from the fallback below, while a listed 2.0 is used as it is.
    if (auto* sm = Core::SpiritManager::Instance.get())
        for (const auto& s : sm->allSpirits)
            if (s.Id == id && s.HeightMeters > 0.01f) return s.HeightMeters;
    return id == 6 ? 1.2f : id == 11 ? 1.5f : id == 10 ? 1.6f : 1.75f;
}

// Zero, negative and non-finite values count as not set and give full opacity, so the list cannot
// make a spirit invisible with 0. Larger values are capped: 0.4 stays 0.4 and 1.5 becomes 1.
float ARSceneController::GetSpiritOpacity(std::int64_t id) const {
    SpiritInfo s = FindSpiritById(id);
    if (s.Id != 0 && s.Opacity > 0 && std::isfinite(s.Opacity)) return std::min(s.Opacity, 1.0f);
    return 1;
}

// Tries the listed colour, then the local database, then a pale blue. A listed text that cannot be
// parsed falls through to the next source just like an empty one.
Color ARSceneController::GetSpiritColor(std::int64_t id) const {
    SpiritInfo s = FindSpiritById(id);
    if (s.Id != 0 && s.GlowColor && !s.GlowColor->empty())
        if (auto c = ParseHtmlColor(*s.GlowColor)) return *c;
    if (auto* cm = Core::ContentManager::Instance.get(); cm && cm->Database)
        if (const auto* e = cm->Database->Get(id)) return e->color;
    return {0.6f, 0.85f, 1.0f, 1.0f};
}

// A listed spirit's value is passed on unchecked, zero included; 1.2 serves only unlisted spirits.
float ARSceneController::GetSpiritGlowIntensity(std::int64_t id) const {
    SpiritInfo s = FindSpiritById(id);
    return s.Id != 0 ? s.GlowIntensity : 1.2f;
}

// Replaces the alpha and keeps the other colour channels, so applying the same value twice changes
// nothing further. Inactive renderers are included, so parts switched on later match the rest.
void ARSceneController::ApplySpiritAlpha(GameObject* model, float alpha) {
    for (Renderer* r : model->GetComponentsInChildren<Renderer>(true))
        for (const auto& m : r->materials()) {
            if (!m) continue;
            // Shaders differ in what they call their main colour, so both names are tried and
            // absent ones skipped.
            for (const char* p : {"_BaseColor", "_Color"})
                if (m->HasProperty(p)) m->SetColor(p, m->GetColor(p).WithAlpha(alpha));
        }
    Log::Info(F("[AR] Spirit alpha applied: {0:F2} on {1}", alpha, model->name()));
}

// Both spawn routes call this for spirits other than 10. It can run on a model that already has
// these components: they are reused and set up again, not doubled.
void ARSceneController::SetupSpiritAmbient(GameObject* model, std::int64_t id) {
    // Spirit 11 must not bob, so a component brought along by its template is removed.
    if (id == 11) {
        if (auto* b = model->GetComponent<Core::GhostBobbing>()) Destroy(b);
    } else {
        auto* b = model->GetComponent<Core::GhostBobbing>();
        if (!b) b = model->AddComponent<Core::GhostBobbing>();
        b->Configure(0, false);
    }
    auto* d = model->GetComponent<SpiritAmbientDirector>();
    if (!d) d = model->AddComponent<SpiritAmbientDirector>();
    d->Init(id, false, 45);
}

}  // namespace Vyr::AR
