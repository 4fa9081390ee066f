#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/world/model_bundle.h"
#include "game/core/registered_component.h"

namespace Vyr::AR {

using ModelTemplatePtr = std::shared_ptr<const engine::ModelTemplate>;
using TemplateCallback = std::function<void(ModelTemplatePtr)>;

// Where the loaders download from and how they name their cache files.
struct ModelDownloads {
    // The backend's downloads folder: this when set, else the REST server's origin followed by
    // "/downloads/".
    static std::string Override;
    static std::string BaseUrl();
    // A bundle address from the backend: an absolute http(s) address as it is; one beginning
    // with "/" on the downloads origin; anything else (another scheme, control characters)
    // gives nullopt.
    static std::optional<std::string> Resolve(std::string_view address);
    // Letters, digits and the kept marks stay; every other character becomes "_"; "0" for an
    // empty text. When that changed the text, or it is longer than 96, a 16-digit hash of the
    // original text follows, so two different texts never share a file.
    static std::string SafeName(std::string_view text, std::string_view keep);
    // Largest bundle accepted from the network.
    static constexpr std::size_t kMaxBundleBytes = std::size_t{8} << 20;
};

// Shared by the three loaders: one load per bundle address at a time, the cache file, the
// download (Core::Download: plain GET, no token, time-out, size cap) and one retry after a
// bundle that does not read. A downloaded bundle is read first and kept (written under a
// temporary name and renamed) only when it reads.
class BundleLoaderBase : public engine::Component {
public:
    const std::filesystem::path& cacheFolder() const { return cacheFolder_; }

protected:
    struct Source {
        std::string url;                                  // the key of the memory cache
        std::filesystem::path cacheFile;                  // where the bytes are kept
        std::optional<std::filesystem::path> legacyFile;  // read when cacheFile is missing
        double timeoutSeconds = 120;
    };
    void SetUp(const char* tag, const char* folder);
    // The bundle of the source: from memory, the cache file or the network; null after a
    // failure (logged). Waits frame by frame while another request loads the same address.
    engine::Routine LoadBundle(Source source,
                               std::shared_ptr<std::shared_ptr<engine::ModelBundle>> out);
    void DeleteCache(const std::filesystem::path& file);

    std::string tag_;
    std::filesystem::path cacheFolder_;
    std::map<std::string, std::shared_ptr<engine::ModelBundle>> bundleCache;
    std::set<std::string> pendingUrls;

private:
    engine::Routine Download(std::string url, double timeout,
                             std::shared_ptr<std::optional<std::string>> bytes);
};

class SpiritModelLoader : public Core::RegisteredComponent<SpiritModelLoader, BundleLoaderBase> {
public:
    static constexpr const char* kObjectName = "SpiritModelLoader";
    static engine::Ref<SpiritModelLoader> Instance;
    static constexpr const char* kDefaultBundle = "spirits_v12.bundle";
    std::filesystem::path legacyCachePath;

    void GetSpiritPrefab(std::int64_t spiritId, std::optional<std::string> bundleUrl,
                         std::optional<std::string> prefabName, std::optional<std::string> hash,
                         TemplateCallback onReady);
    // The cache file of a bundle address and model hash.
    std::filesystem::path CacheFileFor(const std::string& url, const std::string& hash) const;

protected:
    void Awake() override;

private:
    engine::Routine LoadSpirit(std::int64_t spiritId, std::string url, std::string prefab,
                               std::string hash, TemplateCallback onReady);
};

class MaryaModelLoader : public Core::RegisteredComponent<MaryaModelLoader, BundleLoaderBase> {
public:
    static constexpr const char* kObjectName = "MaryaModelLoader";
    static engine::Ref<MaryaModelLoader> Instance;
    std::string bundleFileName = "marya_v7.bundle";
    std::string bundleUrl;
    std::string assetPath = "Assets/Content/Marya/MaryaCompanion.prefab";
    std::filesystem::path cachePath;
    ModelTemplatePtr cachedPrefab;
    bool loading = false;
    std::vector<TemplateCallback> pending;

    void GetOrLoad(TemplateCallback onReady);
    bool IsReady() const { return cachedPrefab != nullptr; }

protected:
    void Awake() override;

private:
    engine::Routine LoadRoutine();
    void Finish(ModelTemplatePtr result);
};

class ItemModelLoader : public Core::RegisteredComponent<ItemModelLoader, BundleLoaderBase> {
public:
    static constexpr const char* kObjectName = "ItemModelLoader";
    static engine::Ref<ItemModelLoader> Instance;
    void GetItemPrefab(std::string itemCode, TemplateCallback onReady);

protected:
    void Awake() override;

private:
    engine::Routine Load(std::string itemCode, TemplateCallback onReady);
};

}  // namespace Vyr::AR
