/*
 * Sends one GET or POST through the scene's client, waits for it and moves the outcome into the
 * reply the caller shares: a body on success, otherwise only an error text.
 */
#include "game/trading/trading_request.h"

#include <utility>

#include "engine/runtime/log.h"
#include "game/core/request_answer.h"
#include "game/core/http_client.h"

namespace Vyr::Core {

// `refusal` is a view, so its characters must outlive the routine's use of them.
engine::Routine SendTradingRequest(std::string path, std::optional<std::string> postBody,
                                   TradingSend who, std::string_view refusal, std::string failLog,
                                   std::shared_ptr<TradingReply> out) {
    HttpClient* client = HttpClient::Instance.get();
    if (!client || (who == TradingSend::NeedsToken && HttpClient::AuthToken.empty())) {
        out->error = std::string(refusal);
        co_return;
    }
    auto reply = RequestAnswer::Make();
    // An empty but present postBody still goes out as POST.
    engine::Routine request =
        postBody
            ? client->Post(std::move(path), std::move(*postBody), reply->Success(), reply->Error())
            : client->Get(std::move(path), reply->Success(), reply->Error());
    co_await request;
    reply->Settle();
    if (reply->ok) {
        out->body = std::move(reply->text);
    } else {
        out->error = reply->text;
        engine::Log::Error(failLog + reply->text);
    }
}

}  // namespace Vyr::Core
