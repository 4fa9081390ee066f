/*
 * Finds content files below one root folder and turns them into typed, shared objects through
 * registered loaders. The root, the loaders and the cache sit in one State behind a mutex. A typed
 * load checks the cache, copies what it needs, releases the lock for file access and the loader,
 * then locks again to store the result. Text and byte loads take only the root from State and read
 * the file anew on every call.
 */
#include "engine/resources/resources.h"

#include <unistd.h>

#include <map>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "engine/storage/files.h"

namespace engine {
namespace {

constexpr std::string_view kTextExtensions[] = {".json", ".txt", ".bytes"};

struct LoaderEntry {
    std::vector<std::string> extensions;
    Resources::ErasedLoader loader;
};

// An executable at /opt/vyr/game is served from /opt/vyr/resources if that directory exists. The
// error_code overloads turn a failed lookup into the fallback instead of an exception. The plain
// "resources" fallback depends on the working directory.
std::filesystem::path DefaultRoot() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto beside = exe.parent_path() / "resources";
        if (std::filesystem::is_directory(beside, ec)) return beside;
    }
#ifdef VYR_RESOURCES_DIR
    return VYR_RESOURCES_DIR;
#else
    return "resources";
#endif
}

struct State {
    std::mutex mutex;
    // Empty until SetRoot or the first use, when Root() settles the default for good.
    std::optional<std::filesystem::path> root;
    std::unordered_map<std::type_index, LoaderEntry> loaders;
    // The type is part of the key, so one path can be cached as several kinds of asset. The
    // shared_ptr<void> still destroys the object as its real type.
    std::map<std::pair<std::type_index, std::string>, std::shared_ptr<void>> cache;

    // The caller must hold the mutex, since this may write root.
    const std::filesystem::path& Root() {
        if (!root) root = DefaultRoot();
        return *root;
    }
};

State& GetState() {
    static State state;
    return state;
}

// The order of the extensions decides between files of the same name: with "a.json" and "a.txt"
// both present, the text extensions give "a.json". A path that SafeJoin refuses ends the search at
// once, and directories do not count as a match.
std::optional<std::filesystem::path> FindIn(const std::filesystem::path& root,
                                            std::string_view path,
                                            std::span<const std::string_view> extensions) {
    for (std::string_view extension : extensions) {
        const std::string name = std::string(path) + std::string(extension);
        const auto file = storage::SafeJoin(root, name);
        if (!file) return std::nullopt;
        std::error_code ec;
        if (std::filesystem::is_regular_file(*file, ec)) return file;
    }
    return std::nullopt;
}

// The views point into the given strings, so the vector must outlive them.
std::vector<std::string_view> Views(const std::vector<std::string>& extensions) {
    return {extensions.begin(), extensions.end()};
}

}  // namespace

void Resources::SetRoot(std::filesystem::path root) {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    state.root = std::move(root);
    // Cache keys do not contain the root, so old entries would otherwise answer for the new
    // folder.
    state.cache.clear();
}

// Returns a copy, because SetRoot may replace the stored path once the lock is released.
std::filesystem::path Resources::Root() {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.Root();
}

std::optional<std::filesystem::path> Resources::Find(std::string_view path,
                                                     std::span<const std::string_view> extensions) {
    return FindIn(Root(), path, extensions);
}

std::optional<std::string> Resources::LoadBytes(std::string_view path,
                                                std::span<const std::string_view> extensions) {
    const auto file = Find(path, extensions);
    if (!file) return std::nullopt;
    return storage::ReadFile(*file);
}

std::optional<std::string> Resources::LoadText(std::string_view path) {
    return LoadBytes(path, kTextExtensions);
}

std::optional<std::string> Resources::LoadBytes(std::string_view path) {
    return LoadBytes(path, kTextExtensions);
}

bool Resources::Exists(std::string_view path) {
    if (Find(path, kTextExtensions)) return true;
    // The extension lists are copied out first because Find locks the same non-recursive mutex
    // through Root(). Calling it inside the locked block would deadlock.
    std::vector<std::vector<std::string>> registered;
    {
        auto& state = GetState();
        std::lock_guard lock(state.mutex);
        for (const auto& [type, entry] : state.loaders) registered.push_back(entry.extensions);
    }
    for (const auto& extensions : registered) {
        const auto views = Views(extensions);
        if (Find(path, views)) return true;
    }
    return false;
}

void Resources::RegisterErased(std::type_index type, std::vector<std::string> extensions,
                               ErasedLoader loader) {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    state.loaders[type] = LoaderEntry{std::move(extensions), std::move(loader)};
    // Assets made by the previous loader leave the cache, so the next load uses the new one.
    // Callers that hold such assets keep them.
    std::erase_if(state.cache, [type](const auto& entry) { return entry.first.first == type; });
}

// Failures are not cached: a missing file or a refused load is tried again on the next call.
std::shared_ptr<void> Resources::LoadErased(std::type_index type, std::string_view path) {
    auto& state = GetState();
    std::unique_lock lock(state.mutex);
    const auto key = std::make_pair(type, std::string(path));
    if (const auto hit = state.cache.find(key); hit != state.cache.end()) return hit->second;

    LoaderEntry entry;
    if (const auto it = state.loaders.find(type); it != state.loaders.end()) {
        // A copy, so the loader can run unlocked even if the type is registered again meanwhile. A
        // loader registered for TextAsset takes precedence over the built-in one below.
        entry = it->second;
    } else if (type == std::type_index(typeid(TextAsset))) {
        entry.extensions.assign(std::begin(kTextExtensions), std::end(kTextExtensions));
        entry.loader = [](const std::string& bytes, const std::filesystem::path& file) {
            return std::static_pointer_cast<void>(
                std::make_shared<TextAsset>(TextAsset{bytes, file}));
        };
    } else {
        return nullptr;
    }
    const auto root = state.Root();
    lock.unlock();  // loaders may take a while and may load other assets

    const auto views = Views(entry.extensions);
    const auto file = FindIn(root, path, views);
    if (!file) return nullptr;
    const auto bytes = storage::ReadFile(*file);
    if (!bytes) return nullptr;
    std::shared_ptr<void> asset = entry.loader(*bytes, *file);
    if (!asset) return nullptr;

    lock.lock();
    // If the root changed during the load, the asset is still returned but not kept. emplace
    // leaves an entry alone that another thread stored first, and this caller keeps its own
    // object.
    if (state.root == root) state.cache.emplace(key, asset);
    return asset;
}

void Resources::UnloadAll() {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    // Only the cache's references go; assets in use elsewhere live on.
    state.cache.clear();
}

}  // namespace engine
