/*
 * Teaches the model loader to build three effect components by name, reading their settings from a
 * property bag. Registration happens once per process, and the callbacks run later, when a model
 * asks for a component.
 */
#include "game/ar/spirit_effects.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/random.h"
#include "engine/runtime/time.h"
#include "engine/world/camera.h"
#include "engine/world/model_template.h"
#include "game/ar/effect_support.h"

namespace Vyr::AR {

using namespace engine;
using namespace EffectSupport;

void RegisterSpiritComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    ModelTemplate::RegisterComponent("GhostGlow", [](GameObject& go, const PropertyBag& p) {
        // Values first, then the set-up that reads them.
        auto* g = go.AddComponent<GhostGlow>();
        // The value the component already holds is passed as the fallback, so a property absent
        // from the bag keeps its default; the same pattern holds for the numbers below.
        g->glowColor = p.Rgba("glowColor", g->glowColor);
        g->intensity = static_cast<float>(p.Number("intensity", g->intensity));
        g->pulseSpeed = static_cast<float>(p.Number("pulseSpeed", g->pulseSpeed));
        g->alphaPulse = static_cast<float>(p.Number("alphaPulse", g->alphaPulse));
        // The emission colour is written here because the bag's values arrive after AddComponent,
        // too late for anything the component set up while being added.
        if (auto m = g->material(); m && m->HasProperty(kEmission))
            m->SetColor(kEmission, g->glowColor * g->intensity);
    });
    ModelTemplate::RegisterComponent("GhostMaterialize", [](GameObject& go, const PropertyBag& p) {
        auto* m = go.AddComponent<GhostMaterialize>();
        m->spawnDuration = static_cast<float>(p.Number("spawnDuration", m->spawnDuration));
        m->despawnDuration = static_cast<float>(p.Number("despawnDuration", m->despawnDuration));
    });
    ModelTemplate::RegisterComponent("GhostBobbing", [](GameObject& go, const PropertyBag&) {
        go.AddComponent<Core::GhostBobbing>();
    });
}

}  // namespace Vyr::AR
