/*
 * Pulses a material in one of three ways, chosen by its shader. Awake finds the renderer, keeps
 * its material and classifies it as sprite, pipeline unlit or other. Update then follows that
 * choice, changing the sprite colour, the unlit alpha or the emission. The stored base alpha is
 * the level that the alpha pulses swing around.
 */
#include "game/ar/ghost_glow.h"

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

void GhostGlow::Awake() {
    Renderer* r = targetRenderer.get();
    // An assigned renderer wins; otherwise the first one found is taken and stored back in the
    // field.
    if (!r)
        for (Renderer* c : gameObject()->GetComponentsInChildren<Renderer>(false)) {
            r = c;
            break;
        }
    if (!r) return;
    targetRenderer = r;
    material_ = r->material();
    if (!material_) return;
    if (material_->HasProperty(kEmission)) {
        material_->EnableKeyword("_EMISSION");
        material_->SetColor(kEmission, glowColor * intensity);
    }
    const auto& shader = material_->shader();
    if (material_->HasProperty(kColor) && shader) {
        // rfind from position 0 is a prefix test: "Sprites/Default" matches, but a name with
        // "Sprites/" further in does not.
        isSprite_ = shader->name().rfind("Sprites/", 0) == 0;
        if (isSprite_) {
            storedBaseAlpha = material_->GetColor(kColor).a;
            isUrpTransparent_ = false;
            // Leaving here gives the sprite path priority when the material also has a base
            // colour.
            return;
        }
    }
    if (material_->HasProperty(kBaseColor) && shader) {
        isUrpTransparent_ = shader->name().find(Shader::kPipelineUnlit) != std::string::npos;
        if (isUrpTransparent_) storedBaseAlpha = material_->GetColor(kBaseColor).a;
    } else {
        isUrpTransparent_ = false;
    }
}

void GhostGlow::SetGlow(Color colour, float i) {
    glowColor = colour;
    intensity = i;
    ApplyBaseAlpha();
}

// With both colour properties present, the base colour's alpha wins because it is read last.
void GhostGlow::ApplyBaseAlpha() {
    if (!material_) return;
    if (material_->HasProperty(kColor)) storedBaseAlpha = material_->GetColor(kColor).a;
    if (material_->HasProperty(kBaseColor)) storedBaseAlpha = material_->GetColor(kBaseColor).a;
}

void GhostGlow::Update() {
    if (!material_) return;
    // Swings between 0.88 and 1.12.
    const float p = 1 + 0.12f * std::sin(Now() * pulseSpeed);
    if (isSprite_ && material_->HasProperty(kColor)) {
        Color c = material_->GetColor(kColor);
        // The share of the remaining gap to glowColor closed in this frame, about 0.15. A channel
        // at 0 heading for 1 goes to 0.15, then about 0.28.
        const float k = std::clamp(0.1f + 0.05f * p, 0.0f, 1.0f);
        c.r += (glowColor.r - c.r) * k;
        c.g += (glowColor.g - c.g) * k;
        c.b += (glowColor.b - c.b) * k;
        if (alphaPulse > 0) c.a = std::clamp(p * storedBaseAlpha, 0.0f, 1.0f);
        material_->SetColor(kColor, c);
    } else if (isUrpTransparent_ && material_->HasProperty(kBaseColor)) {
        if (alphaPulse <= 0) return;
        Color c = material_->GetColor(kBaseColor);
        // Base alpha 0.5 with alphaPulse 0.4 swings between 0.3 and 0.7.
        c.a = std::clamp(storedBaseAlpha * (1 + alphaPulse * std::sin(Now() * pulseSpeed)), 0.0f,
                         1.0f);
        material_->SetColor(kBaseColor, c);
    } else if (material_->HasProperty(kEmission)) {
        // Computed afresh from glowColor, so a colour from SetGlow shows on the next frame and the
        // pulse never accumulates.
        material_->SetColor(kEmission, glowColor * intensity * p);
    }
}

}  // namespace Vyr::AR
