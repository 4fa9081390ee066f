/*
 * Checks shader lookup, material properties, renderer material ownership and primitive meshes
 * without drawing a frame. A shader is found by name and gives a material its properties and their
 * defaults. Renderers start from a shared material and get their own instance when material() is
 * called, so edits through it stay local. Bounds come from the mesh filter's mesh and the object's
 * transform, and the primitives are checked by triangle winding and size.
 */
#include <gtest/gtest.h>

#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/world/material.h"
#include "engine/world/renderers.h"
#include "engine/world/shader.h"

using namespace engine;

namespace {

TEST(ShaderTest, SpiritShaderCarriesItsNamedProperties) {
    auto spirit = Shader::Find(Shader::kSpirit);
    ASSERT_TRUE(spirit);
    EXPECT_TRUE(spirit->isSupported());
    EXPECT_EQ(spirit->blendMode(), BlendMode::Transparent);
    Material m(spirit);
    for (const char* p :
         {"_BaseColor", "_BaseMap", "_EmissionColor", "_Dissolve", "_WaveStrength", "_WaveSpeed",
          "_NoiseScale", "_NoiseStrength", "_RimStrength", "_RimColor"})
        EXPECT_TRUE(m.HasProperty(p)) << p;
    EXPECT_FALSE(m.HasProperty("_Color"));
    EXPECT_FLOAT_EQ(m.GetFloat("_NoiseScale"), 2.5f);  // the shader's default until set
    m.SetFloat("_Dissolve", 0.4f);
    EXPECT_FLOAT_EQ(m.GetFloat("_Dissolve"), 0.4f);
    // The ID for a name must be stable between calls and differ between these two names.
    EXPECT_EQ(Shader::PropertyToID("_Dissolve"), Shader::PropertyToID("_Dissolve"));
    EXPECT_NE(Shader::PropertyToID("_Dissolve"), Shader::PropertyToID("_RimColor"));

    // An unknown name gives an empty pointer, not the error shader; the error shader has to be
    // asked for by its own name and reports itself unsupported.
    EXPECT_FALSE(Shader::Find("No/Such"));
    EXPECT_FALSE(Shader::Find(Shader::kError)->isSupported());
    auto foreign =
        Shader::Unsupported("Legacy/Toon", {{"_BaseColor", ShaderPropertyType::Color, {}}});
    EXPECT_FALSE(foreign->isSupported());
    // An unsupported shader still exposes the properties it was declared with, so a material on it
    // can answer for them.
    EXPECT_TRUE(Material(foreign).HasProperty("_BaseColor"));
}

TEST(ShaderTest, MainColourPrefersBaseColour) {
    Material both(std::make_shared<Shader>(
        "Test/Both", ShaderProgram::Unlit, BlendMode::Opaque,
        std::vector<ShaderProperty>{{"_Color", ShaderPropertyType::Color, {1, 1, 1, 1}},
                                    {"_BaseColor", ShaderPropertyType::Color, {1, 1, 1, 1}}}));
    // With both colours declared, only _BaseColor is written; _Color keeps its white default.
    both.SetMainColor({1, 0, 0, 0.5f});
    EXPECT_EQ(both.GetColor("_BaseColor"), Color(1, 0, 0, 0.5f));
    EXPECT_EQ(both.GetColor("_Color"), Color::white());
    Material plain(Shader::Find(Shader::kUnlitColor));
    plain.SetMainColor({0, 1, 0, 1});
    // color() must read the same property that SetMainColor wrote.
    EXPECT_EQ(plain.color(), Color(0, 1, 0, 1));
    plain.EnableKeyword("_EMISSION");
    EXPECT_TRUE(plain.IsKeywordEnabled("_EMISSION"));
    plain.DisableKeyword("_EMISSION");
    EXPECT_FALSE(plain.IsKeywordEnabled("_EMISSION"));
}

TEST(RendererTest, OwnMaterialInstancesLeaveTheSharedOneAloneAndBoundsFollowTheObject) {
    engine::testing::Harness h;
    auto shared = std::make_shared<Material>(Shader::Find(Shader::kSpirit), "Ghost");
    auto* a = GameObject::Create("A");
    a->AddComponent<MeshFilter>()->sharedMesh = Mesh::Box({1, 2, 1});
    auto* ra = a->AddComponent<MeshRenderer>();
    ra->SetSharedMaterial(shared);
    auto* rb = GameObject::Create("B")->AddComponent<MeshRenderer>();
    rb->SetSharedMaterial(shared);

    // Calling material() gives this renderer its own instance, so the alpha of 0.25 does not reach
    // the shared material, which stays at 1.
    ra->material()->SetColor("_BaseColor", {1, 1, 1, 0.25f});
    EXPECT_EQ(shared->GetColor("_BaseColor").a, 1);
    EXPECT_EQ(ra->material()->GetColor("_BaseColor").a, 0.25f);
    EXPECT_EQ(ra->material(), ra->material());  // one instance, kept
    EXPECT_EQ(rb->sharedMaterial(), shared);

    a->transform()->SetPosition({2, 1, 3});
    a->transform()->SetLocalScale({2, 1, 1});
    // The 1x2x1 box under scale (2, 1, 1) measures 2x2x1, centred on the object's position.
    Bounds b = ra->bounds();
    EXPECT_EQ(b.center, Vector3(2, 1, 3));
    EXPECT_EQ(b.size(), Vector3(2, 2, 1));
    EXPECT_EQ(rb->bounds(), Bounds());  // no mesh filter: zero box
}

TEST(MeshTest, PrimitivesHaveOutwardNormalsAndTightBounds) {
    // The outward test below suits shapes whose faces look away from their centre. A deeply
    // concave mesh could fail it even with correct winding.
    for (auto mesh : {Mesh::Box({1, 2, 3}), Mesh::Sphere(0.5f), Mesh::Quad(1, 1),
                      Mesh::Lathe({{0, 0}, {0.4f, 0.2f}, {0.3f, 1.0f}, {0, 1.2f}}, 12)}) {
        ASSERT_TRUE(mesh->IsValid()) << mesh->name;
        Vector3 centre = mesh->bounds().center;
        int outward = 0, faces = 0;
        for (size_t i = 0; i < mesh->triangles.size(); i += 3) {
            Vector3 a = mesh->vertices[mesh->triangles[i]],
                    b = mesh->vertices[mesh->triangles[i + 1]],
                    c = mesh->vertices[mesh->triangles[i + 2]];
            // The cross product follows the order of the indices, so this checks the winding of
            // each triangle rather than any stored normals.
            Vector3 n = Vector3::Cross(b - a, c - a);
            // A triangle with no area has no direction, so it is left out of both counts.
            if (n.sqrMagnitude() < 1e-12f) continue;
            ++faces;
            Vector3 mid = (a + b + c) / 3;
            // The quad is flat: its front faces -z.
            float side = mesh->name == "Quad" ? -n.z : Vector3::Dot(n, mid - centre);
            if (side > 0) ++outward;
        }
        EXPECT_EQ(outward, faces) << mesh->name;
    }
    // The arguments to Box are full edge lengths, while Sphere takes a radius: 0.5 gives a height
    // of 1.
    EXPECT_EQ(Mesh::Box({1, 2, 3})->bounds().size(), Vector3(1, 2, 3));
    EXPECT_NEAR(Mesh::Sphere(0.5f)->bounds().size().y, 1, 1e-5f);
}

}  // namespace
