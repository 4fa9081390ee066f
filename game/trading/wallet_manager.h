#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

class JsonObject;

// The signed-in player's balance of вырики as the client last heard it. The backend keeps the
// true balance; the wallet reloads it from GET /wallet and takes over the balances that market
// and exchange answers report. One instance per scene; nothing is stored on the device.
class WalletManager : public RegisteredComponent<WalletManager> {
public:
    static constexpr const char* kObjectName = "WalletManager";
    static constexpr std::string_view kNoAuthError = "Нет авторизации";
    static constexpr std::string_view kBadAnswerError = "Некорректный ответ сервера";

    static engine::Ref<WalletManager> Instance;

    std::int64_t Balance() const { return balance_; }
    // Whether Balance is one the backend reported: false before the first answer and after a
    // failed fetch, when the screens show the balance as unknown rather than as 0.
    bool BalanceKnown() const { return known_; }
    // The balance for a screen line: the number, or "—" while it is unknown.
    static std::string BalanceText();
    // The failure of the last finished fetch; none after a successful one.
    const std::optional<std::string>& LastError() const { return lastError_; }

    // Stores the balance; nothing else changes.
    void SetBalance(std::int64_t balance) {
        balance_ = balance;
        known_ = true;
    }

    // A trade's answer that holds the key "balance" (null counts as 0) sets the wallet's balance
    // to it; an answer without the key, one that is none, or a balance that is no number leave
    // the wallet as it is.
    static void TakeReportedBalance(const JsonObject* answer);

    // Step routine: GET /wallet. onDone(true) exactly when LastError is none afterwards. Without
    // a REST client or a token it fails at once with "Нет авторизации" and sends nothing. Only
    // a successful answer that is a JSON object changes the balance.
    engine::Routine FetchBalance(std::function<void(bool)> onDone = {});

private:
    std::int64_t balance_ = 0;
    bool known_ = false;
    std::optional<std::string> lastError_;
};

}  // namespace Vyr::Core
