#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/runtime/routine.h"

namespace Vyr::Core {

// What one request of the market or exchange client brought back: the answer's text, or none
// with the reason (the transport's error text, or the refusal when nothing was sent).
struct TradingReply {
    std::optional<std::string> body;
    std::string error;
};

// Who may send a trading request. The list loads need the bearer token; the actions go out
// without one and the backend's refusal comes back as a failure.
enum class TradingSend { NeedsToken, AnyClient };

// Step routine: GET `path` when `postBody` is none, else POST it. Without the scene's REST client
// (or, for NeedsToken, without a token) nothing is sent and the reply carries `refusal`. A failed
// request is logged at error level as `failLog` followed by the error text.
engine::Routine SendTradingRequest(std::string path, std::optional<std::string> postBody,
                                   TradingSend who, std::string_view refusal, std::string failLog,
                                   std::shared_ptr<TradingReply> out);

}  // namespace Vyr::Core
