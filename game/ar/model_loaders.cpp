#include "game/ar/model_loaders.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "engine/net/http.h"
#include "engine/net/service.h"
#include "engine/net/url.h"
#include "engine/runtime/application.h"
#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"
#include "engine/storage/files.h"
#include "game/core/http_client.h"
#include "game/core/single_instance.h"

namespace Vyr::AR {

namespace fs = std::filesystem;
using engine::Log;

std::string ModelDownloads::Override;

std::string ModelDownloads::BaseUrl() {
    if (!Override.empty()) return Override;
    auto url = engine::net::ParseUrl(Core::HttpClient::ServerUrl());
    if (!url) return "http://127.0.0.1:8787/downloads/";
    std::string origin = url->scheme + "://" + url->host;
    if (url->port >= 0) origin += ":" + std::to_string(url->port);
    return origin + "/downloads/";
}

std::optional<std::string> ModelDownloads::Resolve(std::string_view address) {
    std::string a(address);
    if (a.empty() || engine::net::HasControlOrSpace(a)) return std::nullopt;
    if (a[0] == '/') {
        auto base = engine::net::ParseUrl(BaseUrl());
        if (!base || (a.size() > 1 && a[1] == '/')) return std::nullopt;  // no "//host" tricks
        std::string origin = base->scheme + "://" + base->host;
        if (base->port >= 0) origin += ":" + std::to_string(base->port);
        return origin + a;
    }
    auto url = engine::net::ParseUrl(a);
    if (!url || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
    return a;
}

std::string ModelDownloads::SafeName(std::string_view text, std::string_view keep) {
    if (text.empty()) return "0";
    std::string out;
    bool changed = false;
    for (unsigned char c : text) {
        if (std::isalnum(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '_';
            changed = true;
        }
    }
    if (!changed && out.size() <= 96) return out;
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return out.substr(0, 64) + "_" + hex;
}

void BundleLoaderBase::SetUp(const char* tag, const char* folder) {
    tag_ = tag;
    cacheFolder_ = fs::path(engine::Application::persistentDataPath()) / "models" / folder;
    engine::storage::EnsureDirectory(cacheFolder_);
}

void BundleLoaderBase::DeleteCache(const fs::path& file) {
    std::error_code ec;
    if (fs::exists(file, ec) && !fs::remove(file, ec) && ec)
        Log::Warning("[" + tag_ + "] Cache delete failed: " + ec.message());
}

namespace {
struct Pending {
    bool done = false;
};
}  // namespace

engine::Routine BundleLoaderBase::Download(std::string url, fs::path cacheFile, double timeout,
                                           std::shared_ptr<std::optional<std::string>> bytes) {
    Log::Info("[" + tag_ + "] Downloading bundle: " + url);
    engine::net::Transport* transport = engine::net::CurrentTransport();
    if (!transport) {
        Log::Warning("[" + tag_ +
                     "] Download failed: " + std::string(Core::HttpClient::kNoTransportError));
        co_return;
    }
    // A plain GET: bundles are public, so no token goes with it.
    engine::net::PendingRequest pending = transport->Start(engine::net::Request("GET", url));
    const double deadline = engine::Time::realtimeSinceStartup() + timeout;
    engine::Until answered{[&pending, deadline] {
        return pending.done() || !pending.active() ||
               engine::Time::realtimeSinceStartup() >= deadline;
    }};
    co_await answered;
    if (!pending.done()) {
        pending.Cancel();
        Log::Warning("[" + tag_ + "] Download failed: timed out");
        co_return;
    }
    const engine::net::Response& response = pending.response();
    if (response.IsError()) {
        Log::Warning(
            "[" + tag_ + "] Download failed: " +
            (response.error.empty() ? engine::net::StatusLine(response.status) : response.error));
        co_return;
    }
    if (response.body.size() > ModelDownloads::kMaxBundleBytes) {
        Log::Warning("[" + tag_ + "] Download failed: bundle larger than " +
                     std::to_string(ModelDownloads::kMaxBundleBytes) + " bytes");
        co_return;
    }
    // A temporary name renamed into place: a cut-off write never looks like a bundle.
    if (engine::storage::WriteFileAtomic(cacheFile, response.body, 0644))
        Log::Info(engine::Format(engine::Culture::Invariant(),
                                 "[" + tag_ + "] Saved to cache: {0} ({1} bytes)",
                                 cacheFile.string(), static_cast<long long>(response.body.size())));
    else
        Log::Warning("[" + tag_ + "] Cache write failed: " + cacheFile.string());
    *bytes = response.body;
}

engine::Routine BundleLoaderBase::LoadBundle(
    Source source, std::shared_ptr<std::shared_ptr<engine::ModelBundle>> out) {
    if (auto it = bundleCache.find(source.url); it != bundleCache.end()) {
        *out = it->second;
        co_return;
    }
    while (pendingUrls.count(source.url)) co_await engine::NextFrame{};
    if (auto it = bundleCache.find(source.url); it != bundleCache.end()) {
        *out = it->second;
        co_return;
    }
    pendingUrls.insert(source.url);
    struct Release {
        std::set<std::string>* set;
        std::string key;
        ~Release() { set->erase(key); }
    } release{&pendingUrls, source.url};

    auto bytes = std::make_shared<std::optional<std::string>>();
    const auto Inv = [](std::string_view f, const std::string& path, size_t n) {
        return engine::Format(engine::Culture::Invariant(), f, path, static_cast<long long>(n));
    };
    if (auto data = engine::storage::ReadFile(source.cacheFile, ModelDownloads::kMaxBundleBytes)) {
        Log::Info(Inv("[" + tag_ + "] Using cache: {0} ({1} bytes)", source.cacheFile.string(),
                      data->size()));
        *bytes = std::move(*data);
    } else if (source.legacyFile && !std::filesystem::exists(source.cacheFile)) {
        if (auto legacy =
                engine::storage::ReadFile(*source.legacyFile, ModelDownloads::kMaxBundleBytes)) {
            Log::Info(Inv("[" + tag_ + "] Using legacy cache: {0} ({1} bytes)",
                          source.legacyFile->string(), legacy->size()));
            *bytes = std::move(*legacy);
        }
    }
    bool downloaded = false;
    if (!*bytes) {
        engine::Routine d = Download(source.url, source.cacheFile, source.timeoutSeconds, bytes);
        co_await d;
        downloaded = true;
        if (!*bytes) co_return;
    }
    auto read = [&]() {
        const auto& s = **bytes;
        std::string error;
        auto b = engine::ModelBundle::LoadFromMemory(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()),
                                          s.size()),
            &error);
        return b;
    };
    auto bundle = read();
    if (!bundle) {
        Log::Warning("[" + tag_ + "] Bundle invalid, trying download: " + source.url);
        DeleteCache(source.cacheFile);
        bytes->reset();
        engine::Routine d = Download(source.url, source.cacheFile, source.timeoutSeconds, bytes);
        co_await d;
        if (!*bytes) co_return;
        bundle = read();
        if (!bundle) {
            Log::Warning("[" + tag_ + "] Bundle invalid after re-download: " + source.url);
            DeleteCache(source.cacheFile);
            co_return;
        }
    }
    (void)downloaded;
    bundleCache[source.url] = bundle;
    *out = bundle;
}

// --- Spirits ---

engine::Ref<SpiritModelLoader> SpiritModelLoader::Instance;

void SpiritModelLoader::Awake() {
    if (!Core::SingleInstance<SpiritModelLoader>::Claim(this)) return;
    SetUp("SpiritLoader", "spirits");
    legacyCachePath = cacheFolder_ / kDefaultBundle;
}

void SpiritModelLoader::OnDestroy() {
    Core::SingleInstance<SpiritModelLoader>::Release(this);
}

fs::path SpiritModelLoader::CacheFileFor(const std::string& url, const std::string& hash) const {
    // The hash is part of the name: a new model under the same address is a new file.
    std::string name = "bundle_" + ModelDownloads::SafeName(url, "-_.");
    if (!hash.empty()) name += "_" + ModelDownloads::SafeName(hash, "-_");
    return cacheFolder_ / (name + ".bundle");
}

void SpiritModelLoader::GetSpiritPrefab(std::int64_t spiritId, std::optional<std::string> bundleUrl,
                                        std::optional<std::string> prefabName,
                                        std::optional<std::string> hash, TemplateCallback onReady) {
    std::string given = bundleUrl.value_or("");
    given.erase(0, given.find_first_not_of(" \t\r\n"));
    given.erase(given.find_last_not_of(" \t\r\n") + 1);
    const std::string fallback = ModelDownloads::BaseUrl() + kDefaultBundle;
    std::string url = fallback;
    if (!given.empty()) {
        if (auto resolved = ModelDownloads::Resolve(given))
            url = *resolved;
        else
            Log::Warning("[SpiritLoader] Bundle address refused, using the default: " + given);
    }
    std::string prefab = prefabName.value_or("");
    if (prefab.empty()) prefab = "SpiritModel_" + std::to_string(spiritId);
    StartRoutine(LoadSpirit(spiritId, url, prefab, hash.value_or(""), std::move(onReady)));
}

engine::Routine SpiritModelLoader::LoadSpirit(std::int64_t, std::string url, std::string prefab,
                                              std::string hash, TemplateCallback onReady) {
    Source src;
    src.url = url;
    src.cacheFile = CacheFileFor(url, hash);
    if (url == ModelDownloads::BaseUrl() + kDefaultBundle) src.legacyFile = legacyCachePath;
    auto bundle = std::make_shared<std::shared_ptr<engine::ModelBundle>>();
    engine::Routine load = LoadBundle(src, bundle);
    co_await load;
    ModelTemplatePtr result;
    if (*bundle)
        result = (*bundle)->LoadAsset("Assets/Content/SpiritModels/Prefabs/" + prefab + ".prefab");
    if (onReady) onReady(result);
}

// --- The guide spirit ---

engine::Ref<MaryaModelLoader> MaryaModelLoader::Instance;

void MaryaModelLoader::Awake() {
    if (!Core::SingleInstance<MaryaModelLoader>::Claim(this)) return;
    SetUp("MaryaLoader", "marya");
    bundleUrl = ModelDownloads::BaseUrl() + bundleFileName;
    cachePath = cacheFolder_ / bundleFileName;
    for (int v = 1; v <= 5; ++v) {
        fs::path stale = cacheFolder_ / ("marya_v" + std::to_string(v) + ".bundle");
        std::error_code ec;
        if (!fs::exists(stale, ec)) continue;
        if (fs::remove(stale, ec))
            Log::Info("[MaryaLoader] Removed stale cache: " + stale.string());
        else
            Log::Warning("[MaryaLoader] Stale cache delete failed: " + ec.message());
    }
}

void MaryaModelLoader::OnDestroy() {
    Core::SingleInstance<MaryaModelLoader>::Release(this);
}

void MaryaModelLoader::GetOrLoad(TemplateCallback onReady) {
    if (cachedPrefab) {
        if (onReady) onReady(cachedPrefab);
        return;
    }
    if (onReady) pending.push_back(std::move(onReady));
    if (loading) return;
    loading = true;
    StartRoutine(LoadRoutine());
}

void MaryaModelLoader::Finish(ModelTemplatePtr result) {
    loading = false;
    auto waiting = std::move(pending);
    pending.clear();
    for (auto& cb : waiting) cb(result);
}

engine::Routine MaryaModelLoader::LoadRoutine() {
    Source src{bundleUrl, cachePath, std::nullopt, 60};
    auto bundle = std::make_shared<std::shared_ptr<engine::ModelBundle>>();
    engine::Routine load = LoadBundle(src, bundle);
    co_await load;
    ModelTemplatePtr result;
    if (*bundle) {
        result = (*bundle)->LoadAsset(assetPath);
        if (!result) {
            Log::Warning("[MaryaLoader] Prefab not found in bundle: " + assetPath);
            bundleCache.erase(bundleUrl);
            DeleteCache(cachePath);
        }
    }
    if (result) {
        cachedPrefab = result;
        Log::Info("[MaryaLoader] Marya prefab ready");
    }
    Finish(result);
}

// --- Items ---

engine::Ref<ItemModelLoader> ItemModelLoader::Instance;

void ItemModelLoader::Awake() {
    if (!Core::SingleInstance<ItemModelLoader>::Claim(this)) return;
    SetUp("ItemLoader", "items");
}

void ItemModelLoader::OnDestroy() {
    Core::SingleInstance<ItemModelLoader>::Release(this);
}

void ItemModelLoader::GetItemPrefab(std::string itemCode, TemplateCallback onReady) {
    if (itemCode.empty()) {
        if (onReady) onReady(nullptr);
        return;
    }
    StartRoutine(Load(std::move(itemCode), std::move(onReady)));
}

engine::Routine ItemModelLoader::Load(std::string code, TemplateCallback onReady) {
    Source src;
    // The code is outside input: encoded into the address, sanitised (and hashed) for the file.
    src.url = ModelDownloads::BaseUrl() + "item_" + engine::net::PercentEncode(code) + ".bundle";
    src.cacheFile = cacheFolder_ / ("item_" + ModelDownloads::SafeName(code, "-_") + ".bundle");
    auto bundle = std::make_shared<std::shared_ptr<engine::ModelBundle>>();
    engine::Routine load = LoadBundle(src, bundle);
    co_await load;
    ModelTemplatePtr result;
    if (*bundle) {
        const std::string exact = "Assets/Content/ItemModels/Prefabs/ItemModel_" + code + ".prefab";
        result = (*bundle)->LoadAsset(exact);
        std::string lower = code;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const std::string ending = "itemmodel_" + lower + ".prefab";
        auto names = (*bundle)->GetAllAssetNames();
        if (!result)
            for (const auto& n : names) {
                std::string ln = n;
                std::transform(ln.begin(), ln.end(), ln.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                if (ln.size() >= ending.size() &&
                    ln.compare(ln.size() - ending.size(), ending.size(), ending) == 0) {
                    result = (*bundle)->LoadAsset(n);
                    break;
                }
            }
        if (!result)
            Log::Warning(engine::Format(engine::Culture::Invariant(),
                                        "[ItemLoader] Prefab not found in bundle '{0}' (searched "
                                        "'{1}', wanted '*{2}'), assets={3}",
                                        (*bundle)->name, exact, ending,
                                        static_cast<int>(names.size())));
    }
    if (onReady) onReady(result);
}

}  // namespace Vyr::AR
