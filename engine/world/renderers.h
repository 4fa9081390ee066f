#pragma once

#include <memory>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"

namespace engine {

// Holds the mesh that a MeshRenderer on the same object draws.
class MeshFilter : public Component {
public:
    std::shared_ptr<Mesh> sharedMesh;
};

// Base of everything the world pass draws. Materials are shared with the template until the
// first call of material()/materials(), which gives this renderer its own copies.
class Renderer : public Component {
public:
    const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return shared_; }
    void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials);
    std::shared_ptr<Material> sharedMaterial() const {
        return shared_.empty() ? nullptr : shared_[0];
    }
    void SetSharedMaterial(std::shared_ptr<Material> material);
    // This renderer's own instances (made on first use; later shared-material changes replace
    // them).
    const std::vector<std::shared_ptr<Material>>& materials();
    std::shared_ptr<Material> material();

    // The mesh drawn, or nullptr.
    virtual std::shared_ptr<Mesh> mesh() const = 0;
    // World-space box around the mesh's stored bounds (zero box without a mesh).
    Bounds bounds() const;

    // Lower draws first among renderers of the same blend class.
    int sortingOrder = 0;

private:
    std::vector<std::shared_ptr<Material>> shared_;
    bool instanced_ = false;
};

class MeshRenderer : public Renderer {
public:
    std::shared_ptr<Mesh> mesh() const override;
};

// A mesh that bones deform. The world pass draws the bind pose moved by the renderer's object;
// bones are plain transforms that animators may turn.
class SkinnedMeshRenderer : public Renderer {
public:
    std::shared_ptr<Mesh> sharedMesh;
    std::vector<Ref<Transform>> bones;
    std::shared_ptr<Mesh> mesh() const override { return sharedMesh; }
};

}  // namespace engine
