/*
 * Turns backend answers into typed records and passes token and escaping work on to shared
 * helpers. Both FromJson methods parse the text, let the reader fill a local record field by field
 * and then test the reader once, so a caller gets a complete record or nullopt. None of the code
 * here touches a PlayerManager object's state.
 */
#include "game/account/player_manager.h"
#include "game/account/token_claims.h"
#include "game/core/json_record.h"
#include "game/core/json_writer.h"

namespace Vyr::Core {

std::optional<PlayerManager::AuthResponseData> PlayerManager::AuthResponseData::FromJson(
    std::string_view json) {
    auto reader = JsonRecordReader::Parse(json);
    if (!reader) return std::nullopt;
    AuthResponseData d;
    reader->Field("token", d.token)
        .Field("userId", d.userId)
        .Field("playerId", d.playerId)
        .Field("username", d.username)
        .Field("role", d.role);
    // Tested after the whole chain, so one failed field drops the record instead of returning it
    // half filled.
    if (!reader->ok()) return std::nullopt;
    return d;
}

std::optional<PlayerManager::PlayerResponseData> PlayerManager::PlayerResponseData::FromJson(
    std::string_view json) {
    auto reader = JsonRecordReader::Parse(json);
    if (!reader) return std::nullopt;
    PlayerResponseData d;
    reader->Field("id", d.id)
        .Field("nickname", d.nickname)
        .Field("experience", d.experience)
        .Field("reputation", d.reputation)
        .Field("avatarUrl", d.avatarUrl)
        .Field("bio", d.bio);
    if (!reader->ok()) return std::nullopt;
    return d;
}

// No value and an empty value both give an empty string, so the result cannot tell them apart.
std::string PlayerManager::EscapeJson(const std::optional<std::string>& value) {
    if (!value || value->empty()) return {};
    return Vyr::Core::EscapeJson(*value, JsonEscape::Full);
}

std::optional<std::string> PlayerManager::ExtractRoleFromToken(std::string_view token) {
    return TokenClaims::Role(token);
}

std::int64_t PlayerManager::ExtractUidFromToken(std::string_view token) {
    return TokenClaims::Uid(token);
}

}  // namespace Vyr::Core
