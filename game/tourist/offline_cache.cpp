/*
 * Stores route JSON on disk, one file per route id. Reading and writing both get their path from
 * RouteFile, so an unacceptable id is refused before the disk is touched. Failures go to an
 * optional error string, and the folder and file checks use error codes instead of exceptions.
 */
#include "game/tourist/offline_cache.h"

#include <system_error>

#include "engine/runtime/application.h"
#include "engine/runtime/log.h"
#include "engine/storage/files.h"

namespace Vyr::Tourist {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxIdDigits = 19;  // a 64-bit id

void Report(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

fs::path OfflineCache::Folder() {
    return fs::path(engine::Application::persistentDataPath()) / "cache";
}

// "42" gives route_42.json, while "-1", "../x" and an empty id give none. Leading zeros are kept,
// so "7" and "007" name different files.
std::optional<fs::path> OfflineCache::RouteFile(std::string_view routeId) {
    if (routeId.empty() || routeId.size() > kMaxIdDigits) return std::nullopt;
    for (char c : routeId)
        if (c < '0' || c > '9') return std::nullopt;
    return Folder() / ("route_" + std::string(routeId) + ".json");
}

bool OfflineCache::CacheRoute(std::string_view routeId, std::string_view jsonData,
                              std::string* error) {
    std::optional<fs::path> file = RouteFile(routeId);
    if (!file) {
        Report(error, "Invalid route id");
        return false;
    }
    std::error_code ec;
    // This is also false when the lookup fails or a plain file has the folder's name.
    if (!fs::is_directory(Folder(), ec)) {
        Report(error, "Cache folder missing: " + Folder().string());
        return false;
    }
    // Mode 0600 lets only the owning user read and write the file.
    if (!engine::storage::WriteFileAtomic(*file, jsonData, 0600)) {
        Report(error, "Cannot write " + file->string());
        return false;
    }
    engine::Log::Info("[OfflineCache] Cached route: " + std::string(routeId));
    return true;
}

std::optional<std::string> OfflineCache::GetCachedRoute(std::string_view routeId,
                                                        std::string* error) {
    std::optional<fs::path> file = RouteFile(routeId);
    if (!file) {
        Report(error, "Invalid route id");
        return std::nullopt;
    }
    std::error_code ec;
    // An uncached route is a normal miss and leaves error untouched, so pass an empty string to
    // tell it from a failure.
    if (!fs::exists(*file, ec)) return std::nullopt;
    std::optional<std::string> text = engine::storage::ReadFile(*file);
    if (!text) Report(error, "Cannot read " + file->string());
    return text;
}

void OfflineCache::ClearCache() {
    std::error_code ec;
    // With no folder there is nothing to clear, which is not an error.
    if (!fs::is_directory(Folder(), ec)) return;
    fs::remove_all(Folder(), ec);
    if (ec) {
        engine::Log::Error("[OfflineCache] Cannot clear the cache: " + ec.message());
        return;
    }
    engine::Log::Info("[OfflineCache] Cache cleared");
}

}  // namespace Vyr::Tourist
