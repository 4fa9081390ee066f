/*
 * Runs the one check per run for a spirit that has reached out to the player, and opens the chat
 * when there is one. AskSpiritReachPresenter finds or creates the presenter and calls TryReachOut,
 * which starts the ReachOut routine a single time. That routine needs a signed-in client, waits
 * for the chat to exist, asks the backend and passes the answer to the chat. Every condition that
 * is not met ends it quietly, with at most a log line.
 */
#include "game/spirits/spirit_reach_presenter.h"

#include <optional>

#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "game/account/reach_out_hook.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/request_answer.h"
#include "game/core/single_instance.h"
#include "game/spirits/spirit_chat_ui.h"
#include "game/spirits/spirit_records.h"

namespace Vyr::Core {
void AskSpiritReachPresenter() {
    UI::SpiritReachPresenter::EnsureInstance()->TryReachOut();
}
}  // namespace Vyr::Core

namespace Vyr::UI {

using Core::HttpClient;
using Core::JsonObject;
using Core::JsonUtils;

engine::Ref<SpiritReachPresenter> SpiritReachPresenter::Instance;

SpiritReachPresenter* SpiritReachPresenter::EnsureInstance() {
    if (SpiritReachPresenter* p = Instance.get()) return p;
    engine::GameObject* go = engine::GameObject::Create("SpiritReachPresenter");
    // The once-per-run flag lives in the component, so the object has to survive scene changes for
    // the flag to hold.
    engine::DontDestroyOnLoad(go);
    return go->AddComponent<SpiritReachPresenter>();
}

void SpiritReachPresenter::TryReachOut() {
    if (requested_) return;
    // Set before the routine starts and never cleared: a missing token, a chat that does not
    // appear or a failed request also uses up the run's single try.
    requested_ = true;
    StartRoutine(ReachOut());
}

engine::Routine SpiritReachPresenter::ReachOut() {
    if (!HttpClient::Instance || HttpClient::AuthToken.empty()) co_return;

    double waited = 0;
    // Up to 60 waits of 0.25 s. The loop also ends on the time limit, hence the second test of the
    // instance after it.
    while (!SpiritChatUI::Instance && waited < kChatWaitLimit) {
        co_await engine::Seconds{kWaitStep};
        waited += kWaitStep;
    }
    if (!SpiritChatUI::Instance) co_return;

    // Asked only once a chat exists, so nothing is fetched that could not be shown.
    auto answer = Core::RequestAnswer::Make();
    Core::RequestAnswer::Wait wait =
        Core::Ask(answer, Core::AskRequest::Get("/spirits/reach/pending"), this);
    if (!co_await wait) co_return;
    if (!answer->ok) {
        engine::Log::Info("[Reach] Показ обращения невозможен: " + answer->text);
        co_return;
    }
    const std::optional<JsonObject> reach = JsonUtils::ParseObject(answer->text);
    if (!reach) co_return;
    const JsonObject& r = *reach;
    const std::int64_t spiritId = Core::LenientField::Long(r, "spiritId");
    // Id 0 means no spirit, which also covers an answer without the key.
    if (spiritId == 0) co_return;
    std::optional<std::string> name = Core::LenientField::Text(r, "spiritName");
    // The fallback is for a missing name only; an empty one is passed on as it is.
    if (!name) name = "Дух";
    const std::optional<std::string> type = Core::LenientField::Text(r, "spiritType").value_or("");
    const std::optional<std::string> photo = Core::LenientField::Text(r, "photoUrl");
    const std::optional<std::string> greeting = Core::LenientField::Text(r, "greeting");

    // Looked up again because the chat found earlier may have gone with its scene during the
    // request.
    SpiritChatUI* chat = SpiritChatUI::Instance.get();
    if (!chat) co_return;
    chat->ShowChat(spiritId, name, type, photo, greeting);
    chat->BeginReach(spiritId);
}

}  // namespace Vyr::UI
