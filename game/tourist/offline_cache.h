#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/runtime/component.h"

namespace Vyr::Tourist {

// One JSON text per route under "<data>/cache/route_<id>.json". The folder is never created
// here: caching before something has made it fails, and ClearCache removes it with its files.
class OfflineCache : public engine::Component {
public:
    // Writes the route's file in one step (a temporary file renamed over it). False, with the
    // reason in `error`, when the id is not a decimal number, the folder is missing or the write
    // fails.
    bool CacheRoute(std::string_view routeId, std::string_view jsonData,
                    std::string* error = nullptr);
    // The file's content; none when it does not exist. A failing read (or an id that is not a
    // decimal number) sets `error`.
    std::optional<std::string> GetCachedRoute(std::string_view routeId,
                                              std::string* error = nullptr);
    void ClearCache();

    static std::filesystem::path Folder();
    // The route's file, only for a route id made of decimal digits (so an id from the backend
    // can never name another file); none otherwise.
    static std::optional<std::filesystem::path> RouteFile(std::string_view routeId);
};

}  // namespace Vyr::Tourist
