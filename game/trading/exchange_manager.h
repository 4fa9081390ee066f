#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

class JsonObject;
struct RequestAnswer;

// The client of the backend's per-item exchange: loads an item's order book and recent trades and
// the player's active orders, places and cancels orders, and hands the balance an order's answer
// reports to the wallet. Matching, settlement and every check of balance and stock are the
// backend's. One instance per scene; nothing is stored on the device.
class ExchangeManager : public RegisteredComponent<ExchangeManager> {
public:
    static constexpr const char* kObjectName = "ExchangeManager";
    struct Level {
        std::int64_t Price = 0;
        std::int32_t Quantity = 0;
    };

    struct Book {
        std::int64_t ItemId = 0;
        std::optional<std::string> ItemCode;
        std::optional<std::string> ItemName;
        std::optional<std::string> Icon;
        // 0 or less: no trade yet.
        std::int64_t LastPrice = 0;
        std::vector<Level> Asks;
        std::vector<Level> Bids;
    };

    struct OrderInfo {
        std::int64_t Id = 0;
        std::int64_t ItemId = 0;
        std::optional<std::string> ItemCode;
        std::optional<std::string> ItemName;
        std::optional<std::string> Icon;
        std::optional<std::string> Side;
        std::int64_t Price = 0;
        std::int32_t Quantity = 0;
        std::int32_t Filled = 0;
        std::optional<std::string> Status;
        std::optional<std::string> CreatedAt;
        std::optional<std::string> ExpiresAt;

        std::int32_t Remaining() const { return Quantity - Filled; }
    };

    struct TradeInfo {
        std::int64_t Id = 0;
        std::int64_t ItemId = 0;
        std::optional<std::string> ItemCode;
        std::optional<std::string> ItemName;
        std::optional<std::string> Icon;
        std::int64_t Price = 0;
        std::int32_t Quantity = 0;
        std::int64_t BuyerId = 0;
        std::optional<std::string> BuyerName;
        std::int64_t SellerId = 0;
        std::optional<std::string> SellerName;
        std::optional<std::string> CreatedAt;
    };

    using BookCallback = std::function<void(std::optional<Book>)>;
    using TradesCallback = std::function<void(std::optional<std::vector<TradeInfo>>)>;
    // ok, the answer's status (none when it had none), the remaining count or the error text.
    using CreateCallback =
        std::function<void(bool, const std::optional<std::string>&, const std::string&)>;
    using CancelCallback = std::function<void(bool, const std::string&)>;

    static constexpr std::string_view kNoAuthError = "Нет авторизации";
    static constexpr std::string_view kNoConnection = "Нет соединения с сервером";
    static constexpr std::string_view kBadAnswerError = "Некорректный ответ сервера";
    static constexpr std::string_view kBadSideError = "Неизвестная сторона заявки";
    static constexpr std::string_view kCancelledMessage = "Заявка отменена";

    static engine::Ref<ExchangeManager> Instance;

    // The player's active orders of the last successful LoadMyOrders, in the answer's order.
    std::vector<OrderInfo> MyOrders;
    // The failure of the last finished load; none after a successful one. Orders never touch it.
    const std::optional<std::string>& LastError() const { return lastError_; }

    // Step routines. The loads fail at once with "Нет авторизации" without a REST client or a
    // token. An answer of the wrong shape is a success with no book / an empty list; one whose
    // values cannot be read fails with "Некорректный ответ сервера".
    engine::Routine LoadBook(std::int64_t itemId, BookCallback onDone = {});
    engine::Routine LoadTrades(std::int64_t itemId, TradesCallback onDone = {});
    engine::Routine LoadMyOrders(std::function<void(bool)> onDone = {});
    // Orders report exactly once; without a REST client "Нет соединения с сервером", nothing
    // sent. side is "BUY" or "SELL"; anything else is refused before sending. A market order goes
    // out with price 1; a quantity below 1 as 1.
    engine::Routine Create(std::string side, std::int64_t itemId, std::int64_t price,
                           std::int32_t quantity, bool market, CreateCallback onDone = {});
    engine::Routine Cancel(std::int64_t orderId, CancelCallback onDone = {});

    // The balance an order's answer reports, when it reports one, becomes the wallet's.
    static void RefreshBalanceFromResult(const JsonObject* d);

    // Readers of the answers' objects; they throw JsonConversionError on a value of the wrong
    // kind.
    static Book ParseBook(const JsonObject& o);
    static std::vector<Level> ParseLevels(const JsonObject& o, std::string_view key);
    static OrderInfo ParseOrder(const JsonObject& o);
    static TradeInfo ParseTrade(const JsonObject& o);
    // The body of POST /exchange/orders.
    static std::string OrderBody(std::string_view side, std::int64_t itemId, std::int64_t price,
                                 std::int32_t quantity, bool market);

private:
    // The shared steps of the three loads: the REST client's answer, or none (LastError set and
    // the failure logged under `what`).
    engine::Routine Load(std::string path, std::string what, std::shared_ptr<RequestAnswer> out);

    std::optional<std::string> lastError_;
};

}  // namespace Vyr::Core
