/*
 * Merges the boxes of plain and skinned meshes below a model into one world box, using each mesh's
 * own bounds and its transform.
 */
#include "game/ar/model_bounds.h"

#include "engine/runtime/game_object.h"
#include "engine/world/mesh.h"
#include "engine/world/renderers.h"

namespace Vyr::AR {

using namespace engine;

Bounds ComputeMeshBounds(GameObject* model) {
    Bounds out;
    if (!model) return out;
    bool any = false;
    auto grow = [&](const std::shared_ptr<Mesh>& mesh, Transform* t) {
        if (!mesh) return;
        Bounds b = mesh->bounds().Transformed(t->localToWorldMatrix());
        // The first box replaces the default one; encapsulating it instead would stretch the
        // result to include the default box.
        if (!any) {
            out = b;
            any = true;
        } else {
            out.Encapsulate(b);
        }
    };
    for (MeshFilter* f : model->GetComponentsInChildren<MeshFilter>(true))
        grow(f->sharedMesh, f->transform());
    for (SkinnedMeshRenderer* s : model->GetComponentsInChildren<SkinnedMeshRenderer>(true))
        grow(s->sharedMesh, s->transform());
    return out;
}

}  // namespace Vyr::AR
