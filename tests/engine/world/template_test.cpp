/*
 * Builds model templates in code, instantiates them and checks the resulting objects, then checks
 * text mesh layout. Instantiate copies the node tree first and runs the component factories
 * afterwards, which RendererCounter proves by counting renderers when it wakes. Copies share
 * meshes and start from the same materials, but an edit through material() stays with one copy.
 * The placement tests cover both a given world position and the template's own local one.
 */
#include <gtest/gtest.h>

#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/world/model_template.h"
#include "engine/world/physics.h"
#include "engine/world/renderers.h"
#include "engine/world/text_mesh.h"

using namespace engine;

namespace {

// Records what it saw when it woke: the number of renderers below its object.
class RendererCounter : public Component {
public:
    // Stays at -1 if Awake has not run, which differs from waking with no renderers below.
    int seen = -1;
    float scale = 0;

protected:
    void Awake() override {
        // The true argument includes inactive objects, so the hidden Aura is counted as well as
        // Model.
        seen = static_cast<int>(gameObject()->GetComponentsInChildren<Renderer>(true).size());
    }
};

// Builds Root > Model > Aura, with one material on both meshes. The root gets a test component, a
// built-in collider and a type that has no factory, so one template covers each outcome.
ModelTemplate Ghost() {
    ModelTemplate t;
    t.name = "SpiritModel_3";
    t.root.name = "Root";
    auto mat = std::make_shared<Material>(Shader::Find(Shader::kSpirit), "GhostMat");
    TemplateNode model;
    model.name = "Model";
    model.position = {0, 0.5f, 0};
    model.mesh = Mesh::Box({1, 1, 1});
    model.materials = {mat};
    TemplateNode hidden;
    hidden.name = "Aura";
    hidden.active = false;
    hidden.mesh = Mesh::Sphere(0.25f);
    hidden.materials = {mat};
    // Adds a copy of the node, so hidden must be complete before this line, just as model must be
    // before it joins the root.
    model.children.push_back(hidden);
    t.root.children.push_back(model);
    ComponentSpec counter;
    counter.type = "RendererCounter";
    counter.properties.Set("scale", 2.5);
    ComponentSpec collider;
    collider.type = "SphereCollider";
    collider.properties.Set("radius", 0.8);
    collider.properties.Set("center", std::vector<double>{0, 1, 0});
    ComponentSpec unknown;
    unknown.type = "NoSuchComponent";
    t.root.components = {counter, collider, unknown};
    return t;
}

TEST(TemplateTest, InstantiateCopiesTheTreeSharesMeshesAndRunsFactoriesLast) {
    engine::testing::Harness h;
    // Must be registered before Instantiate looks the type up. scale is assigned after
    // AddComponent returns, so Awake should not rely on it.
    ModelTemplate::RegisterComponent("RendererCounter", [](GameObject& go, const PropertyBag& p) {
        go.AddComponent<RendererCounter>()->scale = static_cast<float>(p.Number("scale", 0));
    });
    ModelTemplate t = Ghost();
    auto* parent = GameObject::Create("Trackables");
    parent->transform()->SetPosition({10, 0, 0});

    // The position is in world space: under a parent at x 10, world x 12 becomes local x 2.
    GameObject* a = Instantiate(t, {12, 0, 5}, Quaternion::identity(), parent->transform());
    GameObject* b = Instantiate(t, {0, 0, 0}, Quaternion::identity(), nullptr);
    // The template's name wins over its root node's name, "Root".
    EXPECT_EQ(a->name(), "SpiritModel_3");
    EXPECT_EQ(a->parent(), parent);
    EXPECT_EQ(a->transform()->position(), Vector3(12, 0, 5));
    EXPECT_EQ(a->transform()->localPosition(), Vector3(2, 0, 5));
    ASSERT_TRUE(a->Find("Model"));
    ASSERT_TRUE(a->Find("Model/Aura"));
    EXPECT_FALSE(a->Find("Model/Aura")->activeSelf());
    EXPECT_EQ(a->Find("Model")->transform()->position(), Vector3(12, 0.5f, 5));

    // Components came after the tree: the counter saw both renderers.
    auto* counter = a->GetComponent<RendererCounter>();
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->seen, 2);
    EXPECT_FLOAT_EQ(counter->scale, 2.5f);
    auto* sphere = a->GetComponent<SphereCollider>();
    ASSERT_TRUE(sphere);
    EXPECT_FLOAT_EQ(sphere->radius, 0.8f);
    EXPECT_EQ(sphere->center, Vector3(0, 1, 0));
    // An unknown type is logged and skipped; the rest of the copy is still built.
    EXPECT_TRUE(h.log().Contains("[World] Unknown component type 'NoSuchComponent'"));

    // Meshes are shared, material instances are per copy.
    auto* ra = a->Find("Model")->GetComponent<MeshRenderer>();
    auto* rb = b->Find("Model")->GetComponent<MeshRenderer>();
    EXPECT_EQ(ra->mesh(), rb->mesh());
    EXPECT_EQ(ra->sharedMaterial(), rb->sharedMaterial());
    // ra gets its own material instance here, so rb still reads the default of 0.
    ra->material()->SetFloat("_Dissolve", 1);
    EXPECT_FLOAT_EQ(rb->material()->GetFloat("_Dissolve"), 0);

    // The template's bounds, below its root.
    Bounds lb = t.LocalBounds();
    // The unit box is centred at y 0.5 and so spans y 0 to 1. The 0.25 m Aura sphere fits inside
    // it and does not widen the result.
    EXPECT_EQ(lb.min(), Vector3(-0.5f, 0, -0.5f));
    EXPECT_EQ(lb.max(), Vector3(0.5f, 1, 0.5f));
    EXPECT_EQ(t.NodeCount(), 3u);
}

TEST(TemplateTest, InstantiateUnderAParentKeepsLocalPlacement) {
    engine::testing::Harness h;
    ModelTemplate t;
    t.root.name = "Chest";
    t.root.position = {0, 1, 0};
    auto* parent = GameObject::Create("P");
    parent->transform()->SetPosition({5, 0, 0});
    // This overload takes no position, so the root's (0, 1, 0) is used as local placement under
    // the parent at x 5.
    GameObject* c = Instantiate(t, parent->transform());
    EXPECT_EQ(c->name(), "Chest");
    EXPECT_EQ(c->transform()->position(), Vector3(5, 1, 0));
}

TEST(TextMeshTest, AnchorPlacesTheBlockAndSizeFollowsTheCharacterSize) {
    engine::testing::Harness h;
    auto* label = GameObject::Create("Label")->AddComponent<TextMesh>();
    label->text = "Дух";
    label->fontSize = 12;
    label->characterSize = 0.1f;
    // The em is fontSize * characterSize / 10 in metres: 12 * 0.1 / 10 = 0.12.
    EXPECT_FLOAT_EQ(label->emMetres(), 0.12f);
    Vector2 s = label->sizeMetres();
    EXPECT_GT(s.x, 0.12f);
    // Three Cyrillic letters should be wider than one em and narrower than about four.
    EXPECT_LT(s.x, 0.5f);
    EXPECT_GT(s.y, 0.1f);
    label->anchor = render::TextAnchor::MiddleCenter;
    Rect r = label->LocalRect();
    EXPECT_NEAR(r.center().x, 0, 1e-5f);
    EXPECT_NEAR(r.center().y, 0, 1e-5f);
    label->anchor = render::TextAnchor::UpperLeft;
    r = label->LocalRect();
    // The origin sits at the block's top left corner, and y points up, so the text runs to
    // positive x and negative y.
    EXPECT_NEAR(r.xMin(), 0, 1e-5f);
    EXPECT_NEAR(r.yMax(), 0, 1e-5f);
    label->characterSize = 0.2f;
    EXPECT_NEAR(label->sizeMetres().x, 2 * s.x, 1e-4f);
}

}  // namespace
