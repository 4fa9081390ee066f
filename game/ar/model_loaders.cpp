/*
 * Turns a model request into a template handed to a callback, looking in memory, then the cache
 * file, then the network. The getters start routines that await LoadBundle, take an asset out of
 * the bundle and call back, with null on failure. LoadBundle holds the shared part: bundleCache
 * keeps parsed bundles by address, and pendingUrls stops two routines of one loader from fetching
 * the same address together. Awake has to run SetUp before any request, since that sets the cache
 * folder and log tag.
 */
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
#include "game/core/download.h"
#include "game/core/http_client.h"

namespace Vyr::AR {

namespace fs = std::filesystem;
using engine::Log;

std::string ModelDownloads::Override;

// Only scheme, host and port of the server address are used, so a path such as "/api" is dropped.
// A negative port means the address named none. An address that does not parse gives the local
// default.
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
        // The path is appended to the bare origin, not to the downloads folder: "/models/a.bundle"
        // stays exactly that path on the server.
        return origin + a;
    }
    auto url = engine::net::ParseUrl(a);
    if (!url || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
    return a;
}

// With "-_" kept, "a b" and "a/b" both become "a_b", and the hash then tells them apart. A hashed
// name has at most 64 + 1 + 16 = 81 characters.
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
    // The hash runs over the original text, since the replaced characters are already lost in out.
    // Unsigned overflow wraps by definition. Changing either constant renames the hashed cache
    // files, so those already kept would no longer be found.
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
    // The error_code overloads report failure without throwing. A file that is already gone is no
    // error and logs nothing.
    if (fs::exists(file, ec) && !fs::remove(file, ec) && ec)
        Log::Warning("[" + tag_ + "] Cache delete failed: " + ec.message());
}

namespace {

// The span only views the string's bytes, so the string has to live until the call returns.
std::shared_ptr<engine::ModelBundle> ReadBundle(const std::string& bytes, std::string& error) {
    return engine::ModelBundle::LoadFromMemory(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                      bytes.size()),
        &error);
}

std::string Invariant(std::string_view format, const std::string& path, size_t bytes) {
    return engine::Format(engine::Culture::Invariant(), format, path,
                          static_cast<long long>(bytes));
}

}  // namespace

// Leaves bytes empty on failure, which is how LoadBundle tells a failed request from a received
// body. A cancelled request ends without a warning.
engine::Routine BundleLoaderBase::Download(std::string url, double timeout,
                                           std::shared_ptr<std::optional<std::string>> bytes) {
    Log::Info("[" + tag_ + "] Downloading bundle: " + url);
    // A plain GET: bundles are public, so no token goes with it.
    Core::DownloadRequest request;
    request.request = engine::net::Request("GET", std::move(url));
    request.timeoutSeconds = timeout;
    request.maxBytes = ModelDownloads::kMaxBundleBytes;
    auto result = std::make_shared<Core::DownloadResult>();
    engine::Routine fetch = Core::Download(std::move(request), result);
    co_await fetch;
    if (result->cancelled) co_return;
    if (result->tooLarge) {
        Log::Warning("[" + tag_ + "] Download failed: bundle larger than " +
                     std::to_string(ModelDownloads::kMaxBundleBytes) + " bytes");
        co_return;
    }
    if (!result->ok()) {
        Log::Warning("[" + tag_ + "] Download failed: " + result->error);
        co_return;
    }
    *bytes = std::move(result->response.body);
}

engine::Routine BundleLoaderBase::LoadBundle(
    Source source, std::shared_ptr<std::shared_ptr<engine::ModelBundle>> out) {
    if (auto it = bundleCache.find(source.url); it != bundleCache.end()) {
        *out = it->second;
        co_return;
    }
    while (pendingUrls.count(source.url)) co_await engine::NextFrame{};
    // The wait may have ended with a bundle or with a failure, so the cache is asked again. After
    // a failure this routine goes on and tries for itself. Nothing suspends between the last
    // pendingUrls test and the insert, so two waiters cannot both get through.
    if (auto it = bundleCache.find(source.url); it != bundleCache.end()) {
        *out = it->second;
        co_return;
    }
    pendingUrls.insert(source.url);
    // The destructor takes the address out of pendingUrls on every way out, the early co_return
    // included. Otherwise later requests for that address would wait forever. It points into the
    // loader, which therefore has to outlive this routine's frame.
    struct Release {
        std::set<std::string>* set;
        std::string key;
        ~Release() { set->erase(key); }
    } release{&pendingUrls, source.url};

    std::shared_ptr<engine::ModelBundle> bundle;
    std::string error;
    int attempt = 0;  // a kept bundle that does not read counts as the first
    if (auto data = engine::storage::ReadFile(source.cacheFile, ModelDownloads::kMaxBundleBytes)) {
        Log::Info(Invariant("[" + tag_ + "] Using cache: {0} ({1} bytes)",
                            source.cacheFile.string(), data->size()));
        bundle = ReadBundle(*data, error);
        if (!bundle) {
            Log::Warning("[" + tag_ + "] Bundle invalid, trying download: " + source.url);
            DeleteCache(source.cacheFile);
            attempt = 1;
        }
    } else if (source.legacyFile && !std::filesystem::exists(source.cacheFile)) {
        if (auto legacy =
                engine::storage::ReadFile(*source.legacyFile, ModelDownloads::kMaxBundleBytes)) {
            Log::Info(Invariant("[" + tag_ + "] Using legacy cache: {0} ({1} bytes)",
                                source.legacyFile->string(), legacy->size()));
            bundle = ReadBundle(*legacy, error);
            if (!bundle) {
                Log::Warning("[" + tag_ + "] Bundle invalid, trying download: " + source.url);
                attempt = 1;
            }
        }
    }
    // A downloaded bundle is read before it is kept, so that a bad one is never read again at
    // the next start; one that does not read is downloaded once more.
    for (; !bundle && attempt < 2; ++attempt) {
        auto bytes = std::make_shared<std::optional<std::string>>();
        engine::Routine d = Download(source.url, source.timeoutSeconds, bytes);
        co_await d;
        if (!*bytes) co_return;
        bundle = ReadBundle(**bytes, error);
        if (!bundle) {
            Log::Warning("[" + tag_ + "] " +
                         (attempt == 0 ? "Bundle invalid, trying download: "
                                       : "Bundle invalid after re-download: ") +
                         source.url + " (" + error + ")");
            continue;
        }
        // A temporary name renamed into place: a cut-off write never looks like a bundle.
        if (engine::storage::WriteFileAtomic(source.cacheFile, **bytes, 0644))
            Log::Info(Invariant("[" + tag_ + "] Saved to cache: {0} ({1} bytes)",
                                source.cacheFile.string(), (*bytes)->size()));
        else
            Log::Warning("[" + tag_ + "] Cache write failed: " + source.cacheFile.string());
    }
    if (!bundle) co_return;
    // Only a parsed bundle is remembered, so a failed address is tried again on the next request.
    // A failed cache write does not matter here: the bundle still serves this run.
    bundleCache[source.url] = bundle;
    *out = bundle;
}

// --- Spirits ---

engine::Ref<SpiritModelLoader> SpiritModelLoader::Instance;

void SpiritModelLoader::Awake() {
    RegisteredComponent::Awake();
    // An instance that did not register stops here, before SetUp, and keeps an empty tag and cache
    // folder.
    if (!registered_) return;
    SetUp("SpiritLoader", "spirits");
    legacyCachePath = cacheFolder_ / kDefaultBundle;
}

fs::path SpiritModelLoader::CacheFileFor(const std::string& url, const std::string& hash) const {
    // The hash is part of the name: a new model under the same address is a new file.
    std::string name = "bundle_" + ModelDownloads::SafeName(url, "-_.");
    // An absolute address contains ":" and "/", which are not kept, so its part of the name always
    // carries a hash of the whole address.
    if (!hash.empty()) name += "_" + ModelDownloads::SafeName(hash, "-_");
    return cacheFolder_ / (name + ".bundle");
}

void SpiritModelLoader::GetSpiritPrefab(std::int64_t spiritId, std::optional<std::string> bundleUrl,
                                        std::optional<std::string> prefabName,
                                        std::optional<std::string> hash, TemplateCallback onReady) {
    std::string given = bundleUrl.value_or("");
    // For text of blanks alone the first erase gets npos as its count and clears everything; the
    // second then starts at npos + 1 = 0, which is valid on an empty string. Such an address
    // counts as not given.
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
    // Without a name, spirit 7 asks for "SpiritModel_7".
    if (prefab.empty()) prefab = "SpiritModel_" + std::to_string(spiritId);
    StartRoutine(LoadSpirit(spiritId, url, prefab, hash.value_or(""), std::move(onReady)));
}

engine::Routine SpiritModelLoader::LoadSpirit(std::int64_t, std::string url, std::string prefab,
                                              std::string hash, TemplateCallback onReady) {
    Source src;
    src.url = url;
    src.cacheFile = CacheFileFor(url, hash);
    // The legacy file is a copy of the default bundle under its plain name, so it may stand in for
    // that address only.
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
    RegisteredComponent::Awake();
    if (!registered_) return;
    SetUp("MaryaLoader", "marya");
    // The address is fixed here, so a later change of ModelDownloads::Override does not reach this
    // loader, while the spirit and item loaders ask BaseUrl on each request.
    bundleUrl = ModelDownloads::BaseUrl() + bundleFileName;
    cachePath = cacheFolder_ / bundleFileName;
    // Bundles named marya_v1 to marya_v5 are deleted at every start, so bundleFileName must not be
    // one of them. A failed delete is logged and the loop goes on.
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

// A ready prefab is handed over before this returns; otherwise the callback is queued and one
// routine serves the whole queue. After a failure cachedPrefab stays null, so the next call starts
// a new load.
void MaryaModelLoader::GetOrLoad(TemplateCallback onReady) {
    if (cachedPrefab) {
        if (onReady) onReady(cachedPrefab);
        return;
    }
    if (onReady) pending.push_back(std::move(onReady));
    if (loading) return;
    // Set before the routine starts: should the load end without suspending, Finish has to clear
    // the flag after this line, not before it.
    loading = true;
    StartRoutine(LoadRoutine());
}

void MaryaModelLoader::Finish(ModelTemplatePtr result) {
    loading = false;
    // The queue is moved out and loading cleared before the callbacks run, so a callback may call
    // GetOrLoad again without changing the list being walked.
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
            // Both copies have to go: with either left, the next GetOrLoad would get the same
            // bundle without the prefab instead of downloading again.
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
    RegisteredComponent::Awake();
    if (!registered_) return;
    SetUp("ItemLoader", "items");
}

void ItemModelLoader::GetItemPrefab(std::string itemCode, TemplateCallback onReady) {
    // An empty code is answered with null at once, before this returns and without starting a
    // routine.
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
        // The fallback search ignores case and folder: for code "Red_Gem" it takes the first asset
        // ending in "itemmodel_red_gem.prefab". Keeping "itemmodel_" in the ending stops code
        // "gem" from matching the model of "redgem".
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
