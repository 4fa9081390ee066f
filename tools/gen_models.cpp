// Writes the model bundles that the dev server hands out under /downloads/: every spirit's
// model in "spirits_v12.bundle", the guide spirit in "marya_v7.bundle" and one
// "item_<code>.bundle" per item. All shapes are made here from primitives; nothing is
// downloaded.
//
//   vyr-gen-models OUT_DIR

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/model_bundle.h"

using namespace engine;

namespace {

// The body also emits 35% of its own colour, so a red of 0.79 emits about 0.28. The result is
// shared: Spirit puts one material on the robe, head, arms and hood, and a change to it would show
// on all of them.
std::shared_ptr<Material> SpiritMaterial(const std::string& name, Color body, Color rim) {
    auto m = std::make_shared<Material>(Shader::Find(Shader::kSpirit), name);
    m->SetColor("_BaseColor", body);
    m->SetColor("_RimColor", rim);
    m->SetColor("_EmissionColor", {body.r * 0.35f, body.g * 0.35f, body.b * 0.35f, 1});
    m->EnableKeyword("_EMISSION");
    return m;
}

std::shared_ptr<Material> Flat(const std::string& name, Color c,
                               const char* shader = Shader::kLit) {
    auto m = std::make_shared<Material>(Shader::Find(shader), name);
    m->SetMainColor(c);
    return m;
}

// Takes its arguments by value and moves them into the node, so a caller that still needs a mesh
// or material simply passes its pointer and keeps its own share. To reach `rot`, callers have to
// spell out the default scale.
TemplateNode Part(std::string name, std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> mat,
                  Vector3 at, Vector3 scale = Vector3::one(), Quaternion rot = {}) {
    TemplateNode n;
    n.name = std::move(name);
    n.mesh = std::move(mesh);
    n.materials = {std::move(mat)};
    n.position = at;
    n.scale = scale;
    n.rotation = rot;
    return n;
}

// The two widths are profile values for the robe in Spirit, and `shoulder` also sets how far out
// the arms hang. The id goes into the names of the material and, in main, of the model.
struct SpiritLook {
    int id;
    Color colour;
    float flare;     // width of the robe's hem
    float shoulder;  // width at the shoulders
    bool hood;
};

// A hovering figure in a long robe, about 1 m tall before the game scales it: robe, head,
// arms and two dark eyes, all under "Model" so that the game can lift and align it.
std::shared_ptr<ModelTemplate> Spirit(const SpiritLook& s, const std::string& name, bool skinned) {
    // The rim is a paler version of the body with full blue. Red and green are capped at 1: a body
    // with red 1.00 and green 0.45 gives 1.1, cut to 1, and 0.77.
    auto body = SpiritMaterial(
        "Spirit_" + std::to_string(s.id), s.colour.WithAlpha(0.86f),
        {std::min(1.0f, s.colour.r * 0.6f + 0.5f), std::min(1.0f, s.colour.g * 0.6f + 0.5f), 1, 1});
    auto eyes = Flat("Eyes", {0.05f, 0.07f, 0.12f, 1}, Shader::kUnlitColor);
    // Pairs of width and height, from the ground up. With flare 0.30 and shoulder 0.17 the hem is
    // 0.30, the waist about 0.105 at height 0.45, and the shoulders 0.17 at 0.70. The open neck,
    // 0.07 at 0.79, ends inside the head, whose lowest point is 0.76.
    const std::vector<Vector2> robe = {{0.0f, 0.0f},
                                       {s.flare, 0.02f},
                                       {s.flare * 0.96f, 0.08f},
                                       {s.flare * 0.78f, 0.25f},
                                       {s.shoulder * 0.62f, 0.45f},
                                       {s.shoulder * 0.72f, 0.60f},
                                       {s.shoulder, 0.70f},
                                       {s.shoulder * 0.55f, 0.76f},
                                       {0.07f, 0.79f}};
    // Adding a node to `children` copies it, so each node has to be complete before it is added to
    // its parent. That is why the forearm joins `left` before `left` joins `model`, and `model`
    // joins the root last.
    TemplateNode model;
    model.name = "Model";
    model.children.push_back(Part("Robe", Mesh::Lathe(robe, 28, "Robe"), body, {0, 0, 0}));
    model.children.push_back(Part("Head", Mesh::Sphere(0.12f, 20, 14), body, {0, 0.88f, 0}));
    if (s.hood)
        model.children.push_back(
            Part("Hood",
                 Mesh::Lathe(
                     {{0.0f, 0.0f}, {0.15f, 0.02f}, {0.16f, 0.12f}, {0.11f, 0.24f}, {0.0f, 0.29f}},
                     20, "Hood"),
                 body, {0, 0.78f, -0.015f}));
    // The arm is modelled pointing up from its shoulder end, 0.38 long. Turning it 160 degrees
    // about z makes it hang down and slightly outwards, and the right arm uses -160 as the mirror
    // image.
    const std::vector<Vector2> arm = {
        {0.0f, 0.0f}, {0.05f, 0.02f}, {0.045f, 0.30f}, {0.035f, 0.36f}, {0.0f, 0.38f}};
    TemplateNode left =
        Part("LeftArm", Mesh::Lathe(arm, 12, "Arm"), body, {-s.shoulder * 0.92f, 0.69f, 0},
             Vector3::one(), Quaternion::Euler(0, 0, 160));
    // The position is in the arm's own frame, so 0.36 lands close to the arm's far end whichever
    // way the arm is turned.
    TemplateNode fore = Part("LeftForeArm", Mesh::Sphere(0.045f, 10, 8), body, {0, 0.36f, 0});
    left.children.push_back(fore);
    model.children.push_back(left);
    model.children.push_back(Part("RightArm", Mesh::Lathe(arm, 12, "Arm"), body,
                                  {s.shoulder * 0.92f, 0.69f, 0}, Vector3::one(),
                                  Quaternion::Euler(0, 0, -160)));
    // The face is on +z, the side a model turned to the camera shows.
    model.children.push_back(
        Part("EyeL", Mesh::Sphere(0.022f, 10, 8), eyes, {-0.042f, 0.9f, 0.105f}));
    // The eye centres lie about 0.115 from the head's centre, just under its radius of 0.12, so
    // with a radius of 0.022 they stand out a little from the face.
    model.children.push_back(
        Part("EyeR", Mesh::Sphere(0.022f, 10, 8), eyes, {0.042f, 0.9f, 0.105f}));
    if (skinned)
        for (auto& c : model.children) c.skinned = true;

    auto t = std::make_shared<ModelTemplate>();
    t->name = name;
    t->root.name = name;
    t->root.children.push_back(model);
    ComponentSpec glow;
    // Both components sit on the root, above "Model". The type and property names are plain
    // strings, so the compiler cannot catch a misspelling.
    glow.type = "GhostGlow";
    glow.properties.Set("glowColor", std::vector<double>{s.colour.r, s.colour.g, s.colour.b, 1});
    glow.properties.Set("intensity", 1.4);
    glow.properties.Set("pulseSpeed", 2.0);
    ComponentSpec grow;
    grow.type = "GhostMaterialize";
    grow.properties.Set("spawnDuration", 0.45);
    grow.properties.Set("despawnDuration", 0.35);
    t->root.components = {glow, grow};
    return t;
}

// The code becomes part of the material, template, asset and file names, so it has to be unique in
// the table and usable in a file name.
struct ItemLook {
    const char* code;
    Color colour;
    int shape;  // 0 box, 1 sphere, 2 tall lathe (candle, bell), 3 flat disc
};

std::shared_ptr<ModelTemplate> Item(const ItemLook& it) {
    auto mat = Flat(std::string("Item_") + it.code, it.colour);
    // Only colours with alpha below 1 are switched to blending; in the table those are amber at
    // 0.85 and crystal_skull at 0.7.
    if (it.colour.a < 1) mat->SetBlendMode(BlendMode::Transparent);
    std::shared_ptr<Mesh> mesh;
    Vector3 at{0, 0, 0};
    switch (it.shape) {
        case 0:
            mesh = Mesh::Box({0.6f, 0.4f, 0.4f});
            // The box is lifted by half its height and the sphere by its radius so that both rest
            // on y = 0. The tall profile already starts at 0 and needs no lift.
            at.y = 0.2f;
            break;
        case 1:
            mesh = Mesh::Sphere(0.3f);
            at.y = 0.3f;
            break;
        case 2:
            mesh = Mesh::Lathe(
                {{0.0f, 0.0f}, {0.3f, 0.0f}, {0.26f, 0.3f}, {0.12f, 0.8f}, {0.0f, 0.9f}}, 20,
                "Tall");
            break;
        default:
            // Any shape value other than 0, 1 or 2 gets this disc, but only exactly 3 is also
            // turned and lifted below.
            mesh = Mesh::Lathe({{0.0f, -0.04f}, {0.4f, -0.04f}, {0.4f, 0.04f}, {0.0f, 0.04f}}, 24,
                               "Disc");
            break;
    }
    // Flat things stand on their rim, as a coin on its edge, so that they show at a distance.
    const Quaternion rot = it.shape == 3 ? Quaternion::Euler(90, 0, 0) : Quaternion::identity();
    // Turned by 90 degrees, the disc reaches its radius of 0.4 below its centre, so this lift sets
    // the rim on y = 0.
    if (it.shape == 3) at.y = 0.4f;
    TemplateNode model = Part("Model", mesh, mat, at, Vector3::one(), rot);
    auto t = std::make_shared<ModelTemplate>();
    t->name = std::string("ItemModel_") + it.code;
    t->root.name = t->name;
    t->root.children.push_back(model);
    return t;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // If the file could not be opened the stream is already in a failed state and the write does
    // nothing, so this one test covers both a bad path and a failed write.
    if (!out) return false;
    std::printf("%s (%zu bytes)\n", path.string().c_str(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vyr-gen-models OUT_DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    // Creates missing parents too, and an existing directory is no error. It has to come before
    // the first WriteFile, because opening a file does not create its folder.
    std::filesystem::create_directories(out);

    // Every spirit id that may have a model, coloured after its glow.
    const SpiritLook looks[] = {
        {1, {0.79f, 0.70f, 0.54f, 1}, 0.30f, 0.17f, false},
        {2, {0.85f, 0.92f, 1.00f, 1}, 0.36f, 0.15f, true},
        {3, {1.00f, 0.45f, 0.38f, 1}, 0.28f, 0.20f, true},
        {4, {0.60f, 1.00f, 0.54f, 1}, 0.26f, 0.14f, false},
        {5, {0.37f, 0.82f, 0.55f, 1}, 0.32f, 0.19f, false},
        {6, {0.69f, 0.55f, 1.00f, 1}, 0.34f, 0.16f, true},
        {7, {0.70f, 0.80f, 1.00f, 1}, 0.30f, 0.16f, false},
        {8, {0.90f, 0.80f, 0.60f, 1}, 0.30f, 0.16f, false},
        {9, {0.56f, 0.83f, 1.00f, 1}, 0.33f, 0.16f, true},
        {11, {1.00f, 0.82f, 0.48f, 1}, 0.27f, 0.18f, false},
        {12, {0.80f, 0.85f, 0.95f, 1}, 0.30f, 0.16f, false},
        {14, {0.75f, 0.90f, 0.85f, 1}, 0.30f, 0.16f, false},
        {17, {0.95f, 0.75f, 0.85f, 1}, 0.30f, 0.16f, false},
    };
    // Pairs an asset path with its template, for example
    // "Assets/Content/SpiritModels/Prefabs/SpiritModel_1.prefab". All thirteen go into one bundle,
    // unlike the items, which get one each.
    std::vector<std::pair<std::string, std::shared_ptr<const ModelTemplate>>> spirits;
    for (const auto& s : looks) {
        const std::string name = "SpiritModel_" + std::to_string(s.id);
        spirits.emplace_back("Assets/Content/SpiritModels/Prefabs/" + name + ".prefab",
                             Spirit(s, name, false));
    }
    bool ok = WriteFile(out / "spirits_v12.bundle", ModelBundle::Write(spirits));

    // Uses the same builder with the skinned flag on. Id 10 is left out of the table above, and
    // here it only names the material, "Spirit_10".
    SpiritLook marya{10, {1.00f, 0.70f, 0.85f, 1}, 0.31f, 0.16f, true};
    // `&=` evaluates its right side even when `ok` is already false, so one failed bundle does not
    // keep the later ones from being written, yet the exit code still reports it.
    ok &= WriteFile(out / "marya_v7.bundle",
                    ModelBundle::Write({{"Assets/Content/Marya/MaryaCompanion.prefab",
                                         Spirit(marya, "MaryaCompanion", true)}}));

    const ItemLook items[] = {
        {"feather", {0.95f, 0.55f, 0.25f, 1}, 3}, {"herb", {0.35f, 0.70f, 0.30f, 1}, 2},
        {"candle", {0.96f, 0.92f, 0.80f, 1}, 2},  {"bell", {0.85f, 0.62f, 0.25f, 1}, 2},
        {"tea", {0.60f, 0.35f, 0.20f, 1}, 0},     {"amber", {1.00f, 0.65f, 0.10f, 0.85f}, 1},
        {"compass", {0.75f, 0.75f, 0.78f, 1}, 3}, {"spyglass", {0.70f, 0.55f, 0.30f, 1}, 2},
        {"coin", {0.95f, 0.80f, 0.30f, 1}, 3},    {"key", {0.55f, 0.55f, 0.60f, 1}, 0},
        {"mirror", {0.80f, 0.90f, 1.00f, 1}, 3},  {"crystal_skull", {0.80f, 0.95f, 1.00f, 0.7f}, 1},
    };
    for (const auto& it : items)
        ok &= WriteFile(
            out / (std::string("item_") + it.code + ".bundle"),
            ModelBundle::Write(
                {{std::string("Assets/Content/ItemModels/Prefabs/ItemModel_") + it.code + ".prefab",
                  Item(it)}}));
    return ok ? 0 : 1;
}
