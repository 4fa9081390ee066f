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

// The client of the backend's fixed-price market: loads all active listings and the player's own,
// and sends the player's three actions (offer an inventory item, buy a listing, withdraw an own
// listing). Each successful action is mirrored at once in the wallet and the local stack store,
// so the screens show the new state before the next reload. The backend decides what is allowed.
class MarketManager : public RegisteredComponent<MarketManager> {
public:
    static constexpr const char* kObjectName = "MarketManager";
    struct ListingInfo {
        std::int64_t Id = 0;
        std::int64_t SellerId = 0;
        std::optional<std::string> SellerName;
        std::int64_t ItemId = 0;
        std::optional<std::string> ItemCode;
        std::optional<std::string> ItemName;
        std::optional<std::string> Icon;
        std::int32_t Quantity = 0;
        std::int64_t Price = 0;
        std::optional<std::string> Status;
        std::optional<std::string> Description;
        std::optional<std::string> CreatedAt;
    };

    // ok and the text for the player.
    using ActionCallback = std::function<void(bool, const std::string&)>;

    static constexpr std::string_view kNoAuthError = "Нет авторизации";
    static constexpr std::string_view kNoConnection = "Нет соединения с сервером";
    static constexpr std::string_view kBadAnswerError = "Некорректный ответ сервера";
    static constexpr std::string_view kOffered = "Товар выставлен на рынок";
    static constexpr std::string_view kBought = "Покупка совершена";
    static constexpr std::string_view kCancelled = "Лот отменён, предмет возвращён";

    static engine::Ref<MarketManager> Instance;

    std::vector<ListingInfo> ActiveListings;
    std::vector<ListingInfo> MyListings;
    // The failure of the last finished list load; none after a successful one.
    const std::optional<std::string>& LastError() const { return lastError_; }

    // Step routines; onDone(true) when LastError is none afterwards. Without a REST client or a
    // token they fail at once with "Нет авторизации" and the list keeps its entries.
    engine::Routine RefreshActive(std::function<void(bool)> onDone = {});
    engine::Routine RefreshMine(std::function<void(bool)> onDone = {});

    // Step routines; onDone runs exactly once. Without a REST client they report
    // "Нет соединения с сервером" and send nothing.
    engine::Routine Offer(std::int64_t itemId, std::int32_t quantity, std::int64_t price,
                          std::optional<std::string> description, ActionCallback onDone = {});
    engine::Routine Buy(std::int64_t listingId, ActionCallback onDone = {});
    engine::Routine Cancel(std::int64_t listingId, ActionCallback onDone = {});

    // Throws JsonConversionError on a value of the wrong kind.
    static ListingInfo ParseListing(const JsonObject& o);
    // Free text inside a request body: the game's full JSON escaping.
    static std::string EscapeJson(const std::optional<std::string>& text);
    // The body of POST /market/offer; a quantity below 1 goes out as 1.
    static std::string OfferBody(std::int64_t itemId, std::int32_t quantity, std::int64_t price,
                                 const std::optional<std::string>& description);

private:
    engine::Routine LoadList(std::string endpoint, std::vector<ListingInfo> MarketManager::*target,
                             std::function<void(bool)> onDone);
    // Sends an action's POST; the answer text, or none after a failure (logged under `what`).
    engine::Routine Send(std::string endpoint, std::string body, std::string what,
                         std::shared_ptr<RequestAnswer> out);

    std::optional<std::string> lastError_;
};

}  // namespace Vyr::Core
