// The player's progress: experience and reputation.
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

// Changes only the cached pair and sends nothing; the next player record that parses overwrites
// both values.
void PlayerManager::UpdateProfileValues(std::int32_t exp, double rep) {
    experience_ = exp;
    reputation_ = rep;
}

// Sends the two numbers in the query with an empty JSON object as the body. For player 7 with 50
// and -0.5 the path is /players/7?experience=50&reputation=-0.5. Nothing is added to the cached
// values here: they change only when the record in the answer is parsed.
engine::Routine PlayerManager::UpdateProfile(std::int32_t experienceDelta, double reputationDelta) {
    HttpClient* client = HttpClient::Instance.get();
    if (!client) {
        engine::Log::Error("[PlayerManager] Update failed: " + std::string(kNoClientError));
        co_return;
    }
    // Machine text: the invariant culture whatever the device's, or a decimal comma would reach
    // the query.
    std::string path = PlayerPath(playerId_) + "?experience=" + Decimal(experienceDelta) +
                       "&reputation=" + engine::ToInvariantString(reputationDelta);
    auto answer = RequestAnswer::Make();
    engine::Routine request =
        client->Put(std::move(path), "{}", answer->Success(), answer->Error());
    RequestAnswer::Wait wait = answer->Await(std::move(request), this, sessionGeneration_);
    // A wait that yields false ends the routine without touching the cached values.
    if (!co_await wait) co_return;
    // A refusal is only logged, so the caller gets no error text, unlike with the nickname and bio
    // form of UpdateProfile.
    if (answer->ok)
        ParsePlayerResponse(answer->text);
    else
        engine::Log::Error("[PlayerManager] Update failed: " + answer->text);
}

}  // namespace Vyr::Core
