/*
 * Builds a chest template from two boxes in code and animates the objects that carry the
 * component. The template's root holds a callback that adds the component to a given object;
 * there, Update turns the object by a step scaled with the frame time.
 */
#include "game/ar/treasure_placeholder.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"
#include "engine/world/mesh.h"
#include "engine/world/renderers.h"
#include "engine/world/shader.h"
#include "game/ar/effect_support.h"

namespace Vyr::AR::Placeholders {

using namespace engine;
using namespace EffectSupport;

void TreasurePlaceholder::Start() {
    if (auto* r = GetComponent<Renderer>()) material_ = r->material();
}

void TreasurePlaceholder::Update() {
    transform()->Rotate({0, rotationSpeed * static_cast<float>(Time::deltaTime()), 0});
    if (material_)
        material_->SetFloat(
            "_EmissionIntensity",
            0.5f + 0.3f * std::sin(static_cast<float>(Time::time()) * glowPulseSpeed));
}

std::shared_ptr<ModelTemplate> TreasurePlaceholder::ChestTemplate() {
    // The lambda runs on the first call only. Later calls return the same shared template, so a
    // change made through one pointer reaches all holders.
    static std::shared_ptr<ModelTemplate> made = [] {
        auto t = std::make_shared<ModelTemplate>();
        t->name = "TreasureChest";
        t->root.name = "TreasureChest";
        auto wood = std::make_shared<Material>(Shader::Find(Shader::kLit), "ChestWood");
        wood->SetColor("_Color", {0.55f, 0.33f, 0.16f, 1});
        auto gold = std::make_shared<Material>(Shader::Find(Shader::kLit), "ChestGold");
        gold->SetColor("_Color", {0.95f, 0.78f, 0.3f, 1});
        TemplateNode body;
        body.name = "Body";
        // Half the height of 0.36, which puts the underside at y = 0: the chest stands on its
        // origin.
        body.position = {0, 0.18f, 0};
        body.mesh = Mesh::Box({0.6f, 0.36f, 0.4f});
        body.materials = {wood};
        TemplateNode lid;
        lid.name = "Lid";
        // The body's top at 0.36 plus half the lid's height of 0.1, so the lid rests on the body
        // without a gap.
        lid.position = {0, 0.41f, 0};
        lid.mesh = Mesh::Box({0.62f, 0.1f, 0.42f});
        lid.materials = {gold};
        t->root.children = {body, lid};
        t->root.components.push_back({"TreasurePlaceholder", {}, [](GameObject& go) {
                                          go.AddComponent<TreasurePlaceholder>();
                                      }});
        return t;
    }();
    return made;
}

}  // namespace Vyr::AR::Placeholders
