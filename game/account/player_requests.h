#pragma once

// What the session, profile and progress halves of PlayerManager share: the request paths, the
// texts of ids and the reading of refusals.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "engine/runtime/text.h"
#include "game/account/player_manager.h"
#include "game/core/json_writer.h"

namespace Vyr::Core::player_requests {

inline constexpr std::string_view kNoClientError = PlayerManager::kNoConnection;

inline std::string Decimal(std::int64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

inline bool IsAdminRole(const std::optional<std::string>& role) {
    return role && engine::text::EqualsIgnoreCase(*role, "ADMIN");
}

// The transport reports an HTTP error status as its status line ("HTTP/1.1 401 Unauthorized").
inline bool IsUnauthorizedText(std::string_view error) {
    if (error.substr(0, 5) != "HTTP/") return false;
    const std::size_t space = error.find(' ');
    return space != std::string_view::npos && error.substr(space + 1, 3) == "401" &&
           (error.size() == space + 4 || error[space + 4] == ' ');
}

inline std::string PlayerPath(std::int64_t id, std::string_view suffix = {}) {
    return "/players/" + Decimal(id) + std::string(suffix);
}

inline std::string OneField(std::string_view key, const std::optional<std::string>& value) {
    return JsonWriter(JsonEscape::Full)
        .BeginObject()
        .Field(key, value.value_or(std::string()))
        .EndObject()
        .Take();
}

}  // namespace Vyr::Core::player_requests
