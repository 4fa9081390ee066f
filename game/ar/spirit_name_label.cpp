/*
 * Hangs a text above a model and keeps it turned to the camera. Attach builds a root object under
 * the model with the text below it, and LateUpdate places, turns, rescales and shows or hides that
 * root.
 */
#include "game/ar/spirit_name_label.h"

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
#include "game/ar/model_bounds.h"

namespace Vyr::AR {

using namespace engine;
using namespace EffectSupport;

SpiritNameLabel* SpiritNameLabel::Attach(GameObject* model, const std::string& name) {
    if (!model) return nullptr;
    auto* label = model->AddComponent<SpiritNameLabel>();
    GameObject* root = GameObject::Create("SpiritNameLabel", model);
    GameObject* textGo = GameObject::Create("Text", root);
    auto* text = textGo->AddComponent<TextMesh>();
    text->text = name;
    text->anchor = render::TextAnchor::MiddleCenter;
    text->alignment = TextAlignment::Center;
    // The size field is in hundredths here: 0.12 becomes 12.
    text->fontSize = static_cast<int>(std::nearbyint(label->fontSize * 100));
    text->characterSize = 0.1f;
    text->bold = true;
    text->color = {0.92f, 0.96f, 1, 1};
    textGo->transform()->SetLocalScale({2, 2, 2});
    label->root_ = root;
    label->text_ = text;
    return label;
}

void SpiritNameLabel::LateUpdate() {
    Camera* cam = Camera::main();
    if (!root_ || !cam) return;
    Bounds b = ComputeMeshBounds(gameObject());
    // A model without measurable height gives no top to stand on, so the label keeps its last
    // placement.
    if (b.size().y <= 0.0001f) return;
    // The label is not part of the model's height.
    root_->transform()->SetPosition({b.center.x, b.max().y + topOffset, b.center.z});
    // Copies the camera's rotation instead of aiming at its position, so the text stays parallel
    // to the screen.
    root_->transform()->SetRotation(cam->transform()->rotation());
    // Undo the model's scale so that the text keeps its size in metres.
    Vector3 s = transform()->lossyScale();
    // A scale near zero has no usable inverse. A model scaled to 0.5 gives the root a scale of 2,
    // and the product is 1.
    if (std::fabs(s.x) > 1e-4f && std::fabs(s.y) > 1e-4f && std::fabs(s.z) > 1e-4f)
        root_->transform()->SetLocalScale({1 / s.x, 1 / s.y, 1 / s.z});
    const bool show =
        Vector3::Distance(transform()->position(), cam->transform()->position()) <= visibleDistance;
    if (show != shown_) {
        shown_ = show;
        // Hides the root and not the model that carries this component, so LateUpdate keeps
        // running and can show it again.
        root_->SetActive(show);
    }
}

}  // namespace Vyr::AR
