/*
 * Keeps the last heard balance beside a flag saying whether it can be shown. A fetch waits for the
 * backend's answer and updates number, flag and last error together, while balances found in other
 * answers set only number and flag. A fetch that brings an error or an unreadable answer clears
 * the flag but leaves the old number.
 */
#include "game/trading/wallet_manager.h"

#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/request_answer.h"
#include "game/core/single_instance.h"

namespace Vyr::Core {

engine::Ref<WalletManager> WalletManager::Instance;

void WalletManager::TakeReportedBalance(const JsonObject* answer) {
    if (!answer || !answer->Contains("balance")) return;
    std::int64_t balance = 0;
    try {
        // Converted before the wallet is touched, so a bad value changes nothing.
        balance = JsonUtils::GetLong(answer, "balance");
    } catch (const JsonConversionError&) {
        return;
    }
    EnsureInstance()->SetBalance(balance);
}

std::string WalletManager::BalanceText() {
    const WalletManager* w = Instance.get();
    // No instance reads as unknown too; a known zero gives "0".
    return w && w->BalanceKnown() ? std::to_string(w->Balance()) : std::string("—");
}

engine::Routine WalletManager::FetchBalance(std::function<void(bool)> onDone) {
    auto reply = RequestAnswer::Make();
    RequestAnswer::Wait wait =
        Ask(reply, AskRequest::Get("/wallet").NeedsToken(kNoAuthError), this);
    if (!co_await wait) {
        if (onDone) onDone(false);
        co_return;
    }

    if (reply->ok) {
        const std::optional<JsonObject> answer = JsonUtils::ParseObject(reply->text);
        // Stays none for a non-object and for a failed conversion, so both end in kBadAnswerError.
        std::optional<std::int64_t> balance;
        if (answer) {
            try {
                balance = JsonUtils::GetLong(*answer, "balance");
            } catch (const JsonConversionError&) {
                // A "balance" that is no number is as unreadable as no object.
            }
        }
        if (balance) {
            balance_ = *balance;
            known_ = true;
            // The result passed to onDone is read from lastError_, so an old error left here would
            // report failure.
            lastError_.reset();
            engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                             "[WalletManager] Balance: {0}", balance_));
        } else {
            lastError_ = std::string(kBadAnswerError);
            known_ = false;
        }
    } else {
        lastError_ = reply->text;
        known_ = false;
        engine::Log::Error("[WalletManager] Balance fetch failed: " + reply->text);
    }
    if (onDone) onDone(!lastError_.has_value());
}

}  // namespace Vyr::Core
