/*
 * Swaps shared materials for a renderer's own copies on demand and derives its world bounds from
 * its mesh. One list serves both roles; instanced_ tells whether it holds copies.
 */
#include "engine/world/renderers.h"

#include "engine/runtime/transform.h"

namespace engine {

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
    shared_ = std::move(materials);
    instanced_ = false;
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> material) {
    if (shared_.empty())
        shared_.push_back(std::move(material));
    else
        shared_[0] = std::move(material);
    // The next materials() call copies all slots again, so instances handed out earlier stop
    // affecting this renderer.
    instanced_ = false;
}

const std::vector<std::shared_ptr<Material>>& Renderer::materials() {
    if (!instanced_) {
        // Copies overwrite the shared pointers, so sharedMaterials() returns them too from here
        // on; null slots stay null.
        for (auto& m : shared_)
            if (m) m = std::make_shared<Material>(*m);
        instanced_ = true;
    }
    return shared_;
}

std::shared_ptr<Material> Renderer::material() {
    const auto& all = materials();
    return all.empty() ? nullptr : all[0];
}

Bounds Renderer::bounds() const {
    auto m = mesh();
    if (!m || !transform()) return Bounds();
    return m->bounds().Transformed(transform()->localToWorldMatrix());
}

std::shared_ptr<Mesh> MeshRenderer::mesh() const {
    auto* filter = GetComponent<MeshFilter>();
    return filter ? filter->sharedMesh : nullptr;
}

}  // namespace engine
