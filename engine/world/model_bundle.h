#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/world/model_template.h"

namespace engine {

// Limits on a bundle file; bundles come from the network, so every count is capped.
struct BundleLimits {
    size_t maxBytes = 8u << 20;
    size_t maxScenes = 64;
    size_t maxNodes = 512;
    size_t maxMeshes = 128;
    size_t maxPrimitivesPerMesh = 8;
    size_t maxMaterials = 64;
    size_t maxImages = 8;
    int maxImageSide = 1024;
    size_t maxAccessors = 1024;
    size_t maxBufferViews = 1024;
    size_t maxVerticesPerPrimitive = 65536;
    size_t maxIndicesPerPrimitive = 3 * 65536;
    size_t maxTotalVertices = 400000;
    size_t maxComponentsPerNode = 16;
    int maxDepth = 24;
    // Nodes of every asset's expanded tree together (mesh parts included): a node reached
    // twice would be expanded twice.
    size_t maxExpandedNodes = 4096;
    // Arrays and objects inside one another in the JSON chunk, checked before it is parsed
    // (the parser recurses).
    int maxJsonDepth = 64;
};

// Named model templates read from a glTF binary file. Each scene of the file is one asset: its
// name is the asset name ("Assets/Content/SpiritModels/Prefabs/SpiritModel_3.prefab") and its
// single root node is the template's root. Our extensions carry what a template holds beyond
// glTF: "VYR_node" (active flag, skinned flag, components with their values) and "VYR_material"
// (shader name, float and colour properties, keywords). glTF's right-handed space is mirrored
// in z into the world's left-handed one.
class ModelBundle {
public:
    // nullptr, with the reason in `error`, for anything malformed or over a limit.
    static std::shared_ptr<ModelBundle> LoadFromMemory(std::span<const std::uint8_t> bytes,
                                                       std::string* error = nullptr,
                                                       const BundleLimits& limits = {});
    // A glTF binary file holding the templates under the given asset names.
    static std::vector<std::uint8_t> Write(
        const std::vector<std::pair<std::string, std::shared_ptr<const ModelTemplate>>>& assets);

    std::string name;
    std::vector<std::string> GetAllAssetNames() const;
    // The template of that asset, or nullptr.
    std::shared_ptr<const ModelTemplate> LoadAsset(std::string_view assetName) const;

private:
    std::vector<std::pair<std::string, std::shared_ptr<const ModelTemplate>>> assets_;
};

}  // namespace engine
