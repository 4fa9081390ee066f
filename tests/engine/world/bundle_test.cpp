/*
 * Loads model bundles, binary glTF files, from the repository and from bytes built in memory, and
 * checks what comes out. The shipped bundles are read for their asset names, node paths, materials
 * and components, and one template is instantiated to measure it in the world. A template built by
 * hand goes through Write and LoadFromMemory and is compared field by field. The refusal test
 * starts from a small valid document and breaks one thing at a time, then lowers the limits and
 * damages a real file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/world/model_bundle.h"
#include "engine/world/renderers.h"

using namespace engine;

namespace {

std::vector<std::uint8_t> ReadFile(const std::string& name) {
    // A file that can't be opened yields an empty vector and no error here, so a wrong name shows
    // up later as an empty or refused bundle.
    std::ifstream in(std::string(VYR_SOURCE_DIR) + "/server/downloads/" + name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

Bounds WorldBounds(GameObject* go) {
    Bounds b;
    // The first renderer's bounds replace the default ones. Growing a default Bounds would also
    // take in whatever space it covers, which would falsify the size of a model that stands away
    // from the origin. With no renderers at all the default is returned.
    bool any = false;
    // The argument includes inactive children, so hidden parts count towards the size.
    for (Renderer* r : go->GetComponentsInChildren<Renderer>(true)) {
        if (!any) {
            b = r->bounds();
            any = true;
        } else {
            b.Encapsulate(r->bounds());
        }
    }
    return b;
}

TEST(BundleTest, GeneratedSpiritBundleHoldsEverySpiritTemplate) {
    engine::testing::Harness h;
    auto bytes = ReadFile("spirits_v12.bundle");
    ASSERT_FALSE(bytes.empty());
    std::string error;
    auto bundle = ModelBundle::LoadFromMemory(bytes, &error);
    // A refused bundle comes back null, and the message then says why.
    ASSERT_TRUE(bundle) << error;
    auto names = bundle->GetAllAssetNames();
    EXPECT_EQ(names.size(), 13u);
    // The ids have gaps. There are 13 of them, matching the count above, so the bundle holds these
    // templates and no others.
    for (int id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 14, 17}) {
        const std::string asset =
            "Assets/Content/SpiritModels/Prefabs/SpiritModel_" + std::to_string(id) + ".prefab";
        auto t = bundle->LoadAsset(asset);
        ASSERT_TRUE(t) << asset;
        EXPECT_EQ(t->name, "SpiritModel_" + std::to_string(id));
    }
    // An asset that does not exist gives null. Id 10 is one of the gaps.
    EXPECT_FALSE(bundle->LoadAsset("Assets/Content/SpiritModels/Prefabs/SpiritModel_10.prefab"));

    auto t = bundle->LoadAsset("Assets/Content/SpiritModels/Prefabs/SpiritModel_3.prefab");
    // Placed at z = 5 so that the checks cover world positions: an eye beyond 5 is in front of the
    // root, on the +z side.
    GameObject* go = Instantiate(*t, {0, 0, 5}, Quaternion::identity());
    ASSERT_TRUE(go->Find("Model"));
    ASSERT_TRUE(go->Find("Model/Head"));
    ASSERT_TRUE(go->Find("Model/LeftArm/LeftForeArm"));
    // About a metre tall, standing on its root, its face towards +z.
    Bounds b = WorldBounds(go);
    EXPECT_NEAR(b.min().y, 0, 0.01f);
    EXPECT_NEAR(b.size().y, 1.0f, 0.1f);
    EXPECT_GT(go->Find("Model/EyeL")->transform()->position().z, 5);
    auto* robe = go->Find("Model/Robe")->GetComponent<MeshRenderer>();
    ASSERT_TRUE(robe);
    // The shared material is read, so the checks see what the bundle supplied.
    auto mat = robe->sharedMaterial();
    EXPECT_EQ(mat->shader()->name(), Shader::kSpirit);
    EXPECT_TRUE(mat->HasProperty("_Dissolve"));
    EXPECT_TRUE(mat->IsKeywordEnabled("_EMISSION"));
    EXPECT_NEAR(mat->GetColor("_BaseColor").a, 0.86f, 1e-4f);
    // The template carries its glow and grow-in components with their values.
    ASSERT_EQ(t->root.components.size(), 2u);
    EXPECT_EQ(t->root.components[0].type, "GhostGlow");
    EXPECT_NEAR(t->root.components[0].properties.Rgba("glowColor", {}).r, 1.0f, 1e-4f);
    EXPECT_EQ(t->root.components[1].type, "GhostMaterialize");
}

TEST(BundleTest, GuideAndItemBundlesUnderTheirNames) {
    auto marya = ModelBundle::LoadFromMemory(ReadFile("marya_v7.bundle"));
    ASSERT_TRUE(marya);
    auto companion = marya->LoadAsset("Assets/Content/Marya/MaryaCompanion.prefab");
    // A plain template is enough for these checks, so nothing is instantiated in this test.
    ASSERT_TRUE(companion);
    // The guide's body is skinned, with the arm bones the wave animates.
    ASSERT_FALSE(companion->root.children.empty());
    EXPECT_TRUE(companion->root.children[0].children[0].skinned);
    for (const char* code : {"feather", "coin", "crystal_skull"}) {
        auto item = ModelBundle::LoadFromMemory(ReadFile(std::string("item_") + code + ".bundle"));
        // Names the item, since the same check runs for three files.
        ASSERT_TRUE(item) << code;
        EXPECT_TRUE(item->LoadAsset(std::string("Assets/Content/ItemModels/Prefabs/ItemModel_") +
                                    code + ".prefab"));
    }
}

TEST(BundleTest, WriteAndReadKeepTheTemplate) {
    engine::testing::Harness h;
    auto t = std::make_shared<ModelTemplate>();
    t->name = "Chest";
    t->root.name = "Chest";
    TemplateNode lid;
    lid.name = "Lid";
    // The values differ from axis to axis here and in the scale, so swapped axes would not go
    // unnoticed.
    lid.position = {0.1f, 0.5f, 0.25f};
    lid.rotation = Quaternion::Euler(10, 30, 5);
    lid.scale = {1, 0.5f, 2};
    // The default for a node is not relied on: the flag is turned off, and a reader that ignored
    // it would bring the lid back active.
    lid.active = false;
    lid.mesh = Mesh::Box({1, 0.2f, 0.6f});
    auto mat = std::make_shared<Material>(Shader::Find(Shader::kSpirit), "Glass");
    mat->SetColor("_BaseColor", {0.2f, 0.4f, 0.6f, 0.5f});
    mat->SetFloat("_RimStrength", 0.9f);
    mat->SetColor("_RimColor", {1, 0, 0, 1});
    // Two materials with different shaders show that both the order and the shader of each are
    // kept.
    lid.materials = {mat, std::make_shared<Material>(Shader::Find(Shader::kUnlitColor), "Plain")};
    ComponentSpec c;
    c.type = "SphereCollider";
    // The properties cover a number, a list, a flag and a text with non-ASCII letters, so the
    // writer meets each of these kinds.
    c.properties.Set("radius", 0.8);
    c.properties.Set("center", std::vector<double>{0, 0.5, 0});
    c.properties.Set("isTrigger", true);
    c.properties.Set("label", std::string("крышка"));
    lid.components.push_back(c);
    t->root.children.push_back(lid);

    // Takes pairs of asset path and template. The path given here is the name LoadAsset needs
    // further down.
    auto bytes = ModelBundle::Write({{"Assets/Chest.prefab", t}});
    std::string error;
    auto bundle = ModelBundle::LoadFromMemory(bytes, &error);
    ASSERT_TRUE(bundle) << error;
    auto back = bundle->LoadAsset("Assets/Chest.prefab");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->root.children.size(), 1u);
    const TemplateNode& n = back->root.children[0];
    EXPECT_EQ(n.name, "Lid");
    EXPECT_FALSE(n.active);
    EXPECT_NEAR(n.position.z, 0.25f, 1e-5f);
    // Compared by angle and not by component, because a quaternion and its negative describe the
    // same rotation.
    EXPECT_NEAR(Quaternion::Angle(n.rotation, lid.rotation), 0, 0.01f);
    EXPECT_EQ(n.scale, Vector3(1, 0.5f, 2));
    ASSERT_TRUE(n.mesh);
    EXPECT_EQ(n.mesh->vertices.size(), lid.mesh->vertices.size());
    EXPECT_EQ(n.mesh->bounds().size(), Vector3(1, 0.2f, 0.6f));
    // The winding survives the trip: the first triangle's normal still points out.
    const auto& v = n.mesh->vertices;
    const auto& tri = n.mesh->triangles;
    // The cross product of two edges gives the side the triangle faces. The box surrounds the
    // origin, so the triangle's centre, taken as a vector, points outwards and the dot product is
    // positive for the right winding. Reversed indices would make it negative.
    Vector3 nrm = Vector3::Cross(v[tri[1]] - v[tri[0]], v[tri[2]] - v[tri[0]]);
    EXPECT_GT(Vector3::Dot(nrm, (v[tri[0]] + v[tri[1]] + v[tri[2]]) / 3), 0);
    ASSERT_EQ(n.materials.size(), 2u);
    EXPECT_EQ(n.materials[0]->shader()->name(), Shader::kSpirit);
    EXPECT_EQ(n.materials[0]->GetColor("_BaseColor"), Color(0.2f, 0.4f, 0.6f, 0.5f));
    EXPECT_FLOAT_EQ(n.materials[0]->GetFloat("_RimStrength"), 0.9f);
    EXPECT_EQ(n.materials[0]->GetColor("_RimColor"), Color(1, 0, 0, 1));
    EXPECT_EQ(n.materials[1]->shader()->name(), Shader::kUnlitColor);
    ASSERT_EQ(n.components.size(), 1u);
    // The value was set as a double, and 0.8 has no exact binary form, so it is compared as a
    // float with tolerance.
    EXPECT_FLOAT_EQ(static_cast<float>(n.components[0].properties.Number("radius", 0)), 0.8f);
    EXPECT_TRUE(n.components[0].properties.Flag("isTrigger", false));
    EXPECT_EQ(n.components[0].properties.Text("label"), "крышка");
}

// A glTF binary file around the given JSON text, with an empty binary chunk.
std::vector<std::uint8_t> Glb(const std::string& json, const std::vector<std::uint8_t>& bin = {}) {
    // The format wants chunk lengths in multiples of 4, so the JSON is padded with spaces, which a
    // parser skips, and the binary data with zeros.
    std::string j = json;
    while (j.size() % 4) j += ' ';
    std::vector<std::uint8_t> b = bin;
    while (b.size() % 4) b.push_back(0);
    std::vector<std::uint8_t> out;
    // Appends the lowest byte first, as the format requires, whatever the byte order of the
    // machine.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    for (char ch : std::string("glTF")) out.push_back(static_cast<std::uint8_t>(ch));
    u32(2);
    // The total counts everything: 12 bytes of file header, 8 of chunk header and the JSON, then
    // another 8 and the data if there is a binary chunk.
    u32(static_cast<uint32_t>(12 + 8 + j.size() + (b.empty() ? 0 : 8 + b.size())));
    // A chunk is its padded length, its type and then its bytes.
    u32(static_cast<uint32_t>(j.size()));
    u32(0x4E4F534A);
    out.insert(out.end(), j.begin(), j.end());
    // With no data the binary chunk is left out altogether, header included.
    if (!b.empty()) {
        u32(static_cast<uint32_t>(b.size()));
        u32(0x004E4942);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

TEST(BundleTest, MalformedBundlesAreRefused) {
    engine::testing::Harness h;
    // One triangle: 3 positions (36 bytes) and 3 indices (6 bytes).
    std::vector<std::uint8_t> bin(44, 0);
    float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(bin.data(), pos, 36);
    uint16_t idx[3] = {0, 1, 2};
    std::memcpy(bin.data() + 36, idx, 6);
    // Builds the JSON around this triangle. The caller chooses the index count and the node list,
    // and extra is appended inside the outermost object, so it has to start with a comma.
    auto doc = [](const std::string& idxCount, const std::string& nodes,
                  const std::string& extra = "") {
        return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":44}],
            "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],
            "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
                         {"bufferView":1,"componentType":5123,"count":)" +
               idxCount + R"(,"type":"SCALAR"}],
            "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],
            "nodes":)" +
               nodes + R"(,"scenes":[{"name":"A","nodes":[0]}])" + extra + "}";
    };
    std::string error;
    // The unbroken document must load. Otherwise the cases below could be refused for a fault they
    // all share and not for the one each is meant to test.
    ASSERT_TRUE(
        ModelBundle::LoadFromMemory(Glb(doc("3", R"([{"name":"R","mesh":0}])"), bin), &error))
        << error;

    const auto good = ReadFile("item_coin.bundle");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        // Left null where any refusal will do; otherwise the message must match exactly.
        const char* reason = nullptr;  // when the reason matters
    };
    // Each document case has one thing wrong. Six 16-bit indices, for example, need 12 bytes where
    // their view has 6, and mesh 5 is asked for where only mesh 0 exists.
    std::vector<Case> cases = {
        {"empty", {}},
        {"not glTF", std::vector<std::uint8_t>(64, 'x')},
        {"cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2)},
        {"indices past their view", Glb(doc("6", R"([{"name":"R","mesh":0}])"), bin)},
        {"a node that is its own child",
         Glb(doc("3", R"([{"name":"R","mesh":0,"children":[1]},{"name":"C","children":[0]}])"),
             bin)},
        {"a missing mesh", Glb(doc("3", R"([{"name":"R","mesh":5}])"), bin)},
        {"an external buffer",
         Glb(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4,"uri":"/etc/passwd"}],"scenes":[]})")},
        {"two assets of one name",
         Glb(doc("3", R"([{"name":"R","mesh":0}])",
                 R"(,"scenes":[{"name":"A","nodes":[0]},{"name":"A","nodes":[0]}])"),
             bin)},
    };
    // A node that lists its child twice, 22 levels down: 856 bytes standing for 8 million nodes.
    {
        // Node i lists node i + 1 twice, and node 21 lists the leaf at index 22. Each level
        // doubles the count, so a full expansion would have 2 to the power 22, about 4 million,
        // leaves. The exact reason is checked because the document must be refused for its shape
        // and not for its size.
        std::string nodes = "[";
        for (int i = 0; i < 22; ++i)
            nodes += R"({"name":"N)" + std::to_string(i) + R"(","children":[)" +
                     std::to_string(i + 1) + "," + std::to_string(i + 1) + "]},";
        nodes += R"({"name":"Leaf","mesh":0}])";
        cases.push_back({"a node listing its child twice", Glb(doc("3", nodes), bin),
                         "a node with two parents"});
        // The same rule reached from two different parents: nodes 1 and 2 both name node 3. There
        // is no cycle here, so a check for cycles alone would let it pass.
        cases.push_back(
            {"two nodes naming one child",
             Glb(doc("3",
                     R"([{"name":"R","children":[1,2]},{"name":"A","children":[3]},{"name":"B","children":[3]},{"name":"L","mesh":0}])"),
                 bin),
             "a node with two parents"});
    }
    // JSON nested 20,000 deep would overflow the parser's stack.
    cases.push_back({"JSON nested too deep",
                     Glb(R"({"asset":{"version":"2.0"},"extras":)" + std::string(20000, '[') +
                         std::string(20000, ']') + "}"),
                     "JSON nested too deep"});
    // An index that names no vertex.
    {
        // Works on a copy, since the other cases need the intact triangle. The count and the views
        // stay valid, and only the value 9 is wrong, as there are just 3 vertices.
        auto bad = bin;
        uint16_t far[3] = {0, 1, 9};
        std::memcpy(bad.data() + 36, far, 6);
        cases.push_back(
            {"an index past the vertices", Glb(doc("3", R"([{"name":"R","mesh":0}])"), bad)});
    }
    for (const auto& c : cases) {
        // Declared inside the loop so that a message from an earlier case can't pass for this
        // one's.
        std::string why;
        EXPECT_FALSE(ModelBundle::LoadFromMemory(c.bytes, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        if (c.reason) {
            EXPECT_EQ(why, c.reason) << c.what;
        }
    }
    // Over the size and count limits.
    BundleLimits small;
    // One byte less than the file has, so the size check sits right at its edge.
    small.maxBytes = good.size() - 1;
    EXPECT_FALSE(ModelBundle::LoadFromMemory(good, &error, small));
    BundleLimits fewNodes;
    // One node is too few for a bundle of 13 templates.
    fewNodes.maxNodes = 1;
    EXPECT_FALSE(ModelBundle::LoadFromMemory(ReadFile("spirits_v12.bundle"), &error, fewNodes));
    // The expanded tree is capped too: mesh parts count, and so does every asset's tree.
    BundleLimits smallTree;
    smallTree.maxExpandedNodes = 20;
    // With the default limits this real bundle still loads, so the expansion cap does not get in
    // the way of ordinary content.
    EXPECT_TRUE(ModelBundle::LoadFromMemory(ReadFile("marya_v7.bundle"), &error)) << error;
    EXPECT_FALSE(ModelBundle::LoadFromMemory(ReadFile("spirits_v12.bundle"), &error, smallTree));
    // The message shows that the expanded tree was the cause and not one of the other limits.
    EXPECT_EQ(error, "bundle tree over the node limit");
    // Brackets inside a string are text, not nesting.
    EXPECT_TRUE(ModelBundle::LoadFromMemory(
        Glb(doc("3", R"([{"name":")" + std::string(100, '[') + R"(","mesh":0}])"), bin), &error))
        << error;
    // Flipped bytes anywhere never crash the reader.
    auto flipped = good;
    for (size_t i = 0; i < flipped.size(); i += 97) {
        flipped[i] ^= 0x5A;
        // The result is ignored on purpose. A changed byte may leave the file loadable or not, and
        // either is fine as long as the call returns.
        ModelBundle::LoadFromMemory(flipped);
    }
}

}  // namespace
