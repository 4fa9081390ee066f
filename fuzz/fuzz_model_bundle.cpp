// Model bundles are downloaded: the reader must refuse anything malformed without harm, and
// what it accepts must be sound meshes that survive a write and a second read.
#include <algorithm>
#include <cmath>
#include <functional>
#include <span>

#include "engine/world/model_bundle.h"
#include "fuzz/fuzz_common.h"

using namespace engine;

namespace {
void CheckNode(const TemplateNode& n) {
    if (n.mesh) {
        VYR_FUZZ_CHECK(n.mesh->IsValid());
        // Centre and half-size round; allow for that.
        Bounds b = n.mesh->bounds();
        const Vector3 e = b.extents, c = b.center;
        const float slack =
            1e-4f *
            (1 + std::max({std::fabs(c.x) + e.x, std::fabs(c.y) + e.y, std::fabs(c.z) + e.z}));
        b.extents += Vector3{slack, slack, slack};
        for (const Vector3& v : n.mesh->vertices) VYR_FUZZ_CHECK(b.Contains(v));
    }
    for (const auto& c : n.children) CheckNode(c);
}
}  // namespace

VYR_FUZZ_ENTRY {
    auto bundle = ModelBundle::LoadFromMemory(std::span<const std::uint8_t>(data, size));
    if (!bundle) return 0;
    std::vector<std::pair<std::string, std::shared_ptr<const ModelTemplate>>> assets;
    for (const auto& name : bundle->GetAllAssetNames()) {
        auto t = bundle->LoadAsset(name);
        VYR_FUZZ_CHECK(t != nullptr);
        CheckNode(t->root);
        assets.emplace_back(name, t);
    }
    auto again = ModelBundle::LoadFromMemory(ModelBundle::Write(assets));
    VYR_FUZZ_CHECK(again && again->GetAllAssetNames() == bundle->GetAllAssetNames());
    return 0;
}
