// The player's profile: reading the record, e-mail, nickname and bio, the avatar.
#include "game/account/player_manager.h"

#include <charconv>

#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "engine/runtime/text.h"
#include "engine/storage/preferences.h"
#include "game/account/player_requests.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/json_writer.h"
#include "game/core/request_answer.h"
#include "game/core/save_manager.h"
#include "game/core/scene_manager.h"
#include "game/core/single_instance.h"

namespace Vyr::Core {

using namespace player_requests;

// Copies a player record into the cached members, but only when FromJson accepted the text. A
// rejected text leaves every member as it was and gives false, so old values are never mixed with
// half of a new record. GetPlayerProfile, RegisterPlayer and both forms of UpdateProfile bring
// their answers here.
bool PlayerManager::ParsePlayerResponse(const std::string& json) {
    std::optional<PlayerResponseData> data = PlayerResponseData::FromJson(json);
    if (data) {
        playerId_ = data->id;
        nickname_ = data->nickname;
        experience_ = data->experience;
        reputation_ = data->reputation;
        // An empty address or bio is stored as no value, so "" and a missing field look the same
        // to readers of these two members.
        avatarUrl_ = data->avatarUrl && !data->avatarUrl->empty() ? data->avatarUrl : std::nullopt;
        bio_ = data->bio && !data->bio->empty() ? data->bio : std::nullopt;
        // Tells a bio that is really empty from one that has not been read yet, since bio_ holds
        // no value in both cases.
        profileRead_ = true;
    }
    engine::Log::Info("[PlayerManager] Parsed: " + json);
    return data.has_value();
}

engine::Routine PlayerManager::GetPlayerProfile(std::int64_t playerId) {
    HttpClient* client = HttpClient::Instance.get();
    if (!client) {
        engine::Log::Error("[PlayerManager] Failed: " + std::string(kNoClientError));
        co_return;
    }
    auto answer = RequestAnswer::Make();
    engine::Routine request = client->Get(PlayerPath(playerId), answer->Success(), answer->Error());
    // The wait gets this object and the session generation as it stood when the request was made.
    // When it yields false the routine leaves at once, before any member is read or written.
    RequestAnswer::Wait wait = answer->Await(std::move(request), this, sessionGeneration_);
    if (!co_await wait) co_return;
    if (answer->ok) {
        ParsePlayerResponse(answer->text);
        isLoggedIn_ = true;
    } else {
        engine::Log::Error("[PlayerManager] Failed: " + answer->text);
        // Only a 401 status line ends the session. "HTTP/1.1 401 Unauthorized" has its first space
        // at index 8, "401" after it and a space at index 12, so it matches; an error text that
        // does not begin with "HTTP/" leaves the player logged in.
        if (IsUnauthorizedText(answer->text)) EndRejectedSession();
    }
}

// Reads the account record, which carries the e-mail that a player record lacks. The answer is
// merged field by field: a field GetString does not yield keeps its cached value, unlike in
// ParsePlayerResponse, which replaces the whole set.
engine::Routine PlayerManager::RefreshEmail() {
    HttpClient* client = HttpClient::Instance.get();
    if (!client) {
        engine::Log::Warning("[PlayerManager] RefreshEmail failed: " + std::string(kNoClientError));
        co_return;
    }
    auto answer = RequestAnswer::Make();
    engine::Routine request = client->Get("/users/me", answer->Success(), answer->Error());
    RequestAnswer::Wait wait = answer->Await(std::move(request), this, sessionGeneration_);
    if (!co_await wait) co_return;
    if (!answer->ok) {
        engine::Log::Warning("[PlayerManager] RefreshEmail failed: " + answer->text);
        if (IsUnauthorizedText(answer->text)) EndRejectedSession();
        co_return;
    }
    std::optional<JsonObject> obj = JsonUtils::ParseObject(answer->text);
    // An answer that is not a JSON object changes nothing, and profileRead_ keeps its earlier
    // value.
    if (!obj) co_return;
    if (auto v = JsonUtils::GetString(*obj, "email")) email_ = v;
    if (auto v = JsonUtils::GetString(*obj, "avatarUrl")) avatarUrl_ = v;
    if (auto v = JsonUtils::GetString(*obj, "bio")) bio_ = v;
    // The nickname alone must be non-empty to be taken over; an empty one would blank the name
    // already known.
    if (auto v = JsonUtils::GetString(*obj, "nickname"); v && !v->empty()) nickname_ = v;
    profileRead_ = true;
}

// The routine returns no result of its own. A failure is left in lastEmailError_, which the caller
// reads after awaiting it, as SaveProfile does.
engine::Routine PlayerManager::UpdateEmail(std::optional<std::string> email) {
    // Cleared before the first exit, so a message from an earlier attempt cannot be taken for the
    // result of this one.
    lastEmailError_.reset();
    HttpClient* client = HttpClient::Instance.get();
    if (!client) {
        lastEmailError_ = std::string(kNoClientError);
        co_return;
    }
    auto answer = RequestAnswer::Make();
    // OneField writes a missing e-mail as an empty string, so nullopt goes out as {"email":""}.
    engine::Routine request = client->Put("/users/me/email", OneField("email", email),
                                          answer->Success(), answer->Error());
    RequestAnswer::Wait wait = answer->Await(std::move(request), this, sessionGeneration_);
    if (!co_await wait) co_return;
    if (!answer->ok) {
        lastEmailError_ = answer->text;
        co_return;
    }
    // The cached address comes from the answer and not from the argument, so it follows what the
    // backend stored. An answer that is not an object leaves the old address in place.
    if (auto obj = JsonUtils::ParseObject(answer->text))
        email_ = JsonUtils::GetString(*obj, "email");
}

// Sends only the fields that were given. nullopt leaves a field out of the body, while an empty
// string is written and so can clear it: nickname "Ann" with bio "" gives
// {"nickname":"Ann","bio":""}, and with no bio just {"nickname":"Ann"}.
engine::Routine PlayerManager::UpdateProfile(std::optional<std::string> nickname,
                                             std::optional<std::string> bio) {
    lastProfileError_.reset();
    HttpClient* client = HttpClient::Instance.get();
    if (!client) {
        lastProfileError_ = std::string(kNoClientError);
        co_return;
    }
    JsonWriter writer(JsonEscape::Full);
    writer.BeginObject();
    if (nickname) writer.Field("nickname", *nickname);
    if (bio) writer.Field("bio", *bio);
    std::string body = writer.EndObject().Take();
    auto answer = RequestAnswer::Make();
    engine::Routine request =
        client->Patch(PlayerPath(playerId_), std::move(body), answer->Success(), answer->Error());
    RequestAnswer::Wait wait = answer->Await(std::move(request), this, sessionGeneration_);
    if (!co_await wait) co_return;
    if (answer->ok) {
        // The answer is read as a full player record, so experience, reputation and avatar are
        // refreshed along with the edited fields.
        ParsePlayerResponse(answer->text);
    } else {
        lastProfileError_ = answer->text;
        engine::Log::Warning("[PlayerManager] UpdateProfile failed: " + answer->text);
    }
}

// Every path, including a missing client and a wait that yields false, runs down to the single
// onDone call at the end. Keep early returns out of the body, or a caller would wait for a
// callback that never comes.
engine::Routine PlayerManager::UploadAvatar(std::vector<std::uint8_t> imageBytes,
                                            std::string fileName,
                                            std::function<void(bool)> onDone) {
    bool success = false;
    if (HttpClient* client = HttpClient::Instance.get()) {
        auto answer = RequestAnswer::Make();
        engine::Routine request =
            client->Upload(PlayerPath(playerId_, "/avatar"), std::move(imageBytes),
                           std::move(fileName), "image/png", answer->Success(), answer->Error());
        RequestAnswer::Wait wait = answer->Await(std::move(request), this, sessionGeneration_);
        if (co_await wait) {
            if (answer->ok) {
                // Set before the body is read: the upload counts as done even when the answer
                // names no address, and then the old avatarUrl_ stays.
                success = true;
                if (auto obj = JsonUtils::ParseObject(answer->text)) {
                    auto url = JsonUtils::GetString(*obj, "avatarUrl");
                    if (url && !url->empty()) avatarUrl_ = url;
                }
            } else {
                engine::Log::Warning("[PlayerManager] UploadAvatar failed: " + answer->text);
            }
        }
    } else {
        engine::Log::Warning("[PlayerManager] UploadAvatar failed: " + std::string(kNoClientError));
    }
    // The check is needed because calling an empty std::function throws. From here on only the
    // routine's own parameter and local are used, no member.
    if (onDone) onDone(success);
}

// Follows the same pattern as UploadAvatar: one exit, and onDone told false for anything but an
// accepted request.
engine::Routine PlayerManager::RemoveAvatar(std::function<void(bool)> onDone) {
    bool success = false;
    if (HttpClient* client = HttpClient::Instance.get()) {
        auto answer = RequestAnswer::Make();
        engine::Routine request =
            client->Delete(PlayerPath(playerId_, "/avatar"), answer->Success(), answer->Error());
        RequestAnswer::Wait wait = answer->Await(std::move(request), this, sessionGeneration_);
        if (co_await wait) {
            if (answer->ok) {
                success = true;
                // Cleared before onDone runs, because the panel's callback calls RefreshAvatarUi,
                // which would start loading the removed picture again if the address were still
                // here.
                avatarUrl_.reset();
            } else {
                engine::Log::Warning("[PlayerManager] RemoveAvatar failed: " + answer->text);
            }
        }
    } else {
        engine::Log::Warning("[PlayerManager] RemoveAvatar failed: " + std::string(kNoClientError));
    }
    if (onDone) onDone(success);
}

// Creates the player and logs in with the record that comes back. A missing nickname is sent as an
// empty string.
engine::Routine PlayerManager::RegisterPlayer(std::optional<std::string> nickname) {
    HttpClient* client = HttpClient::Instance.get();
    if (!client) {
        engine::Log::Error("[PlayerManager] Registration failed: " + std::string(kNoClientError));
        co_return;
    }
    auto answer = RequestAnswer::Make();
    engine::Routine request = client->Post("/players", OneField("nickname", nickname),
                                           answer->Success(), answer->Error());
    RequestAnswer::Wait wait = answer->Await(std::move(request), this, sessionGeneration_);
    if (!co_await wait) co_return;
    if (!answer->ok) {
        engine::Log::Error("[PlayerManager] Registration failed: " + answer->text);
        co_return;
    }
    ParsePlayerResponse(answer->text);
    isLoggedIn_ = true;
    // Must follow the parsing, since the name and id printed here are the members it has just
    // filled, not the argument.
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[PlayerManager] Registered: {0} (ID: {1})",
                                     nickname_.value_or(""), playerId_));
}

}  // namespace Vyr::Core
