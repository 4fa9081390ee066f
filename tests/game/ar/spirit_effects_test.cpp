/*
 * Checks the visual side of spirits: repair of materials that the device cannot draw, growing in
 * on arrival, dissolving when out of the camera's view, and shrinking before removal. Repair acts
 * at once on a renderer, while the other effects need frames, so their test steps the harness
 * through one spirit's life in order. Times are chosen on both sides of each threshold.
 */
#include <gtest/gtest.h>

#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/world/camera.h"
#include "game/ar/spirit_effects.h"

namespace {

using namespace engine;
using namespace Vyr::AR;

TEST(EffectsTest, MaterialRepairReplacesOnlyWhatCannotBeDrawn) {
    engine::testing::Harness h;
    auto* go = GameObject::Create("Body");
    go->AddComponent<MeshFilter>()->sharedMesh = Mesh::Box({1, 1, 1});
    auto* r = go->AddComponent<MeshRenderer>();
    auto ok = std::make_shared<Material>(Shader::Find(Shader::kSpirit), "Fine");
    r->SetSharedMaterial(ok);
    MatResolution::Resolve(r);
    // Compared by pointer: a material that can be drawn must stay the same object, not be swapped
    // for an equal one.
    EXPECT_EQ(r->sharedMaterial(), ok);
    EXPECT_TRUE(h.log().Contains("[MatResolve] OK renderer=Body shader=Vyr/Spirit supported=True"));
    // A shader from elsewhere that this device cannot draw: the unlit shader takes over,
    // keeping the base colour.
    auto foreign = std::make_shared<Material>(
        Shader::Unsupported("Legacy/Toon",
                            {{"_BaseColor", ShaderPropertyType::Color, {1, 1, 1, 1}}}),
        "Toon");
    foreign->SetColor("_BaseColor", {0.2f, 0.4f, 0.6f, 0.5f});
    r->SetSharedMaterial(foreign);
    MatResolution::Resolve(r);
    // The replacement is a new material; the foreign one is not altered in place.
    ASSERT_NE(r->sharedMaterial(), foreign);
    EXPECT_EQ(r->sharedMaterial()->shader()->name(), Shader::kPipelineUnlit);
    EXPECT_EQ(r->sharedMaterial()->GetColor("_BaseColor"), Color(0.2f, 0.4f, 0.6f, 0.5f));
    EXPECT_TRUE(h.log().Contains("[MatResolve] Fixed Toon (Legacy/Toon) -> Vyr/Unlit"));
}

TEST(EffectsTest, GrowInShrinkAwayAndDissolveOffScreen) {
    engine::testing::Harness h;
    RegisterSpiritComponents();
    auto* cam = GameObject::Create("Main Camera")->AddComponent<Camera>();
    cam->isMainCamera = true;
    auto* model = GameObject::Create("Spirit");
    model->transform()->SetPosition({0, 0, 3});
    auto* body = GameObject::Create("Model", model);
    body->AddComponent<MeshFilter>()->sharedMesh = Mesh::Box({1, 1, 1});
    body->AddComponent<MeshRenderer>()->SetSharedMaterial(
        std::make_shared<Material>(Shader::Find(Shader::kSpirit)));
    auto* grow = model->AddComponent<GhostMaterialize>();
    h.Step(1);
    EXPECT_LT(model->transform()->localScale().x, 0.3f);  // one frame into the 0.45 s grow-in
    h.StepSeconds(0.5);
    // One frame plus 0.5 s is past the 0.45 s grow-in, so the scale must have settled at full
    // size.
    EXPECT_NEAR(model->transform()->localScale().x, 1, 1e-4f);
    auto* amb = model->AddComponent<SpiritAmbientDirector>();
    amb->Init(9, false, 45);
    h.StepSeconds(1);
    EXPECT_NEAR(amb->dissolve(), 0, 1e-4f);
    // Out of view for 0.4 s: still there; after 0.45 s it dissolves within about 0.42 s.
    cam->transform()->SetRotation(Quaternion::Euler(0, 180, 0));
    // The half turn puts the model, at z = 3, behind the camera.
    h.StepSeconds(0.4);
    EXPECT_NEAR(amb->dissolve(), 0, 1e-4f);
    // 0.4 + 0.55 = 0.95 s out of view, beyond the 0.45 s delay plus 0.42 s of dissolving (0.87 s).
    h.StepSeconds(0.55);
    EXPECT_NEAR(amb->dissolve(), 1, 1e-4f);
    // The despawn destroys the model, so its end is watched through a Ref, which turns false; the
    // raw pointer would dangle.
    Ref<GameObject> alive(model);
    grow->PlayDespawn(nullptr);
    // Still shrinking at 0.2 s and gone by 0.4 s: the object must outlast the start of the effect.
    h.StepSeconds(0.2);
    EXPECT_TRUE(alive);
    h.StepSeconds(0.2);
    EXPECT_FALSE(alive);
}

}  // namespace
