#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

// A small record of player data, kept for completeness; the game itself does not use it.
struct SaveData {
    std::int64_t playerId = 0;
    std::string nickname;
    std::int32_t experience = 0;
    float reputation = 0;
};

// Keeps the sign-in between launches in the preference store. The bearer token is encrypted at
// rest (secretbox under a key of the key store); the player id is kept as the 32-bit entry
// "playerId" when it fits, and always losslessly as decimal text under "playerId64". Every save
// writes the store to disk at once, atomically.
class SaveManager : public RegisteredComponent<SaveManager> {
public:
    static engine::Ref<SaveManager> Instance;

    static constexpr std::string_view kAuthTokenKey = "authToken";
    static constexpr std::string_view kPlayerIdKey = "playerId";
    static constexpr std::string_view kPlayerId64Key = "playerId64";
    static constexpr std::string_view kTokenKeyName = "vyr_session";

    // Absent or empty tokens are stored as the empty text.
    void SaveAuthToken(std::optional<std::string_view> token);
    // The stored token; none when the entry is missing or cannot be decrypted.
    std::optional<std::string> LoadAuthToken();
    void SavePlayerId(std::int64_t playerId);
    // 0 when nothing is stored.
    std::int64_t LoadPlayerId();
    void SavePlayerData(std::int64_t playerId, std::string_view nickname, std::int32_t experience,
                        double reputation);
    // None when no player id is stored; missing entries read as 0 or "".
    std::optional<SaveData> LoadPlayerData();
    // Deletes every key of the store, not only these.
    void ClearSave();

private:
    static void StorePlayerId(std::int64_t playerId);
};

}  // namespace Vyr::Core
