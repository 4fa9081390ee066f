/*
 * Checks whether a renderer's shader can be used and, if not, gives the renderer a new material on
 * an unlit shader, carrying over the base texture and colour where both materials have them.
 */
#include "game/ar/mat_resolution.h"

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

void MatResolution::Resolve(Renderer* renderer) {
    if (!renderer) return;
    auto mat = renderer->sharedMaterial();
    if (!mat) return;
    auto fallback = Shader::Find(Shader::kPipelineUnlit);
    if (!fallback) fallback = Shader::Find(Shader::kUnlitColor);
    // With neither unlit shader found the renderer keeps its material, broken or not.
    if (!fallback) return;
    const auto& shader = mat->shader();
    const std::string oldName = shader ? shader->name() : "null";
    // A missing shader, an "Error" in its name, a name beginning with "Hidden/" or no support each
    // count as broken.
    const bool broken = !shader || oldName.find("Error") != std::string::npos ||
                        oldName.rfind("Hidden/", 0) == 0 || !shader->isSupported();
    if (!broken) {
        Log::Info(Inv("[MatResolve] OK renderer={0} shader={1} supported={2}", renderer->name(),
                      oldName, true));
        return;
    }
    // A new material is built instead of changing the shared one, so other renderers using the old
    // one are not affected.
    auto fixed = std::make_shared<Material>(fallback, mat->name);
    if (mat->HasProperty("_BaseMap") && fixed->HasProperty("_BaseMap") &&
        mat->GetTexture("_BaseMap"))
        fixed->SetTexture("_BaseMap", mat->GetTexture("_BaseMap"));
    if (mat->HasProperty("_BaseColor") && fixed->HasProperty("_BaseColor"))
        fixed->SetColor("_BaseColor", mat->GetColor("_BaseColor"));
    renderer->SetSharedMaterial(fixed);
    Log::Info("[MatResolve] Fixed " + mat->name + " (" + oldName + ") -> " + fallback->name());
}

}  // namespace Vyr::AR
