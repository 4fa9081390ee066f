/*
 * Sends the market's requests to the backend and applies the answers to local state. Both list
 * loads run through LoadList, which replaces one list as a whole and keeps its failure in
 * lastError_. Offer, Buy and Cancel run through Send and report by callback, leaving lastError_
 * alone. An action waits for its answer, then adjusts the inventory or wallet, then calls back, so
 * a failed request changes nothing here. Cancel looks in MyListings for the item that comes back,
 * so it depends on a list loaded earlier.
 */
#include "game/trading/market_manager.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "game/core/json_record.h"
#include "game/core/json_utils.h"
#include "game/core/json_writer.h"
#include "game/core/request_answer.h"
#include "game/core/single_instance.h"
#include "game/items/inventory_manager.h"
#include "game/items/item_manager.h"
#include "game/trading/wallet_manager.h"

namespace Vyr::Core {

engine::Ref<MarketManager> MarketManager::Instance;

MarketManager::ListingInfo MarketManager::ParseListing(const JsonObject& o) {
    ListingInfo l;
    l.Id = JsonUtils::GetLong(o, "id");
    l.SellerId = JsonUtils::GetLong(o, "sellerId");
    l.SellerName = JsonUtils::GetString(o, "sellerName");
    // Fills the listing's item fields, which no other line here sets.
    ReadItemFields(o, l);
    l.Quantity = JsonUtils::GetInt(o, "quantity");
    l.Price = JsonUtils::GetLong(o, "price");
    l.Status = JsonUtils::GetString(o, "status");
    l.Description = JsonUtils::GetString(o, "description");
    l.CreatedAt = JsonUtils::GetString(o, "createdAt");
    return l;
}

// Missing text becomes an empty string, so a caller need not test for it.
std::string MarketManager::EscapeJson(const std::optional<std::string>& text) {
    return text ? EscapeJsonFull(*text) : std::string();
}

std::string MarketManager::OfferBody(std::int64_t itemId, std::int32_t quantity, std::int64_t price,
                                     const std::optional<std::string>& description) {
    // The description field is present even without a text: a missing one goes out as an empty
    // string. The price is passed on unchanged, so its range has to be checked by the caller.
    return JsonWriter(JsonEscape::Full)
        .BeginObject()
        .Field("itemId", itemId)
        .Field("quantity", std::max(1, quantity))
        .Field("price", price)
        .Field("description", description.value_or(""))
        .EndObject()
        .Take();
}

engine::Routine MarketManager::RefreshActive(std::function<void(bool)> onDone) {
    return LoadList("/market", &MarketManager::ActiveListings, std::move(onDone));
}

engine::Routine MarketManager::RefreshMine(std::function<void(bool)> onDone) {
    return LoadList("/market/mine", &MarketManager::MyListings, std::move(onDone));
}

// One routine serves both lists: target is a pointer to the member that receives the result. The
// endpoint is taken by value because it is still needed for the log after the wait.
engine::Routine MarketManager::LoadList(std::string endpoint,
                                        std::vector<ListingInfo> MarketManager::*target,
                                        std::function<void(bool)> onDone) {
    auto reply = RequestAnswer::Make();
    RequestAnswer::Wait wait = Ask(reply, AskRequest::Get(endpoint).NeedsToken(kNoAuthError), this);
    const bool wanted = co_await wait;
    if (!reply->ok && !reply->refused)
        engine::Log::Error("[MarketManager] " + endpoint + " failed: " + reply->text);
    // An unwanted answer ends here, before any member is touched: neither the list nor lastError_
    // changes, and the caller just gets false.
    if (!wanted) {
        if (onDone) onDone(false);
        co_return;
    }
    if (reply->ok) {
        // Entries are collected aside and moved in at the end. If the third of five throws in
        // ParseListing, the two already read are dropped and the old list stays complete.
        std::vector<ListingInfo> list;
        bool readable = true;
        if (auto objects = JsonUtils::ParseObjectArray(reply->text)) {
            try {
                for (const JsonObject& o : *objects) list.push_back(ParseListing(o));
            } catch (const JsonConversionError&) {
                readable = false;
            }
        }
        if (readable) {
            this->*target = std::move(list);
            lastError_.reset();
            engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                             "[MarketManager] {0}: {1} listings", endpoint,
                                             (this->*target).size()));
        } else {
            // The list stays as it was, as after a failed request.
            lastError_ = std::string(kBadAnswerError);
            engine::Log::Error("[MarketManager] " + endpoint + " failed: " + *lastError_);
        }
    } else {
        lastError_ = reply->text;
    }
    // Nothing waits between setting lastError_ and this call, so the flag speaks of this very
    // load.
    if (onDone) onDone(!lastError_.has_value());
}

// The outcome is left in out, which the caller shares and reads after the wait. A refused request
// carries kNoConnection as its text and is not logged as a failure.
engine::Routine MarketManager::Send(std::string endpoint, std::string body, std::string what,
                                    std::shared_ptr<RequestAnswer> out) {
    RequestAnswer::Wait wait =
        Ask(out, AskRequest::Post(std::move(endpoint), std::move(body)).RefusedAs(kNoConnection));
    co_await wait;
    if (!out->ok && !out->refused)
        engine::Log::Error("[MarketManager] " + what + " failed: " + out->text);
}

namespace {
std::string Decimal(std::int64_t v) {
    return std::to_string(v);
}
}  // namespace

engine::Routine MarketManager::Offer(std::int64_t itemId, std::int32_t quantity, std::int64_t price,
                                     std::optional<std::string> description,
                                     ActionCallback onDone) {
    engine::Ref<MarketManager> self(this);
    auto sent = RequestAnswer::Make();
    engine::Routine send =
        Send("/market/offer", OfferBody(itemId, quantity, price, description), "Offer", sent);
    co_await send;
    if (!sent->ok) {
        if (onDone) onDone(false, sent->text);
        co_return;
    }
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[MarketManager] Offered item={0}: {1}", itemId, sent->text));
    // The same lower bound as in OfferBody, so the local stack loses exactly what was sent: a
    // quantity of 0 goes out as 1 and removes 1.
    InventoryManager::EnsureInstance()->RemoveItem(itemId, std::max(1, quantity));
    // The inventory reload runs on its own; nothing waits for it.
    if (self) StartRoutine(ItemManager::EnsureInstance()->FetchInventory());
    if (onDone) onDone(true, std::string(kOffered));
}

engine::Routine MarketManager::Buy(std::int64_t listingId, ActionCallback onDone) {
    auto sent = RequestAnswer::Make();
    engine::Routine send = Send("/market/" + Decimal(listingId) + "/buy", "{}", "Buy", sent);
    co_await send;
    if (!sent->ok) {
        if (onDone) onDone(false, sent->text);
        co_return;
    }
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[MarketManager] Bought listing={0}: {1}", listingId,
                                     sent->text));
    // An answer that is no JSON object skips the local update, but the purchase is still reported
    // as done.
    if (const std::optional<JsonObject> d = JsonUtils::ParseObject(sent->text)) {
        // A purchase that reports no balance leaves the shown balance alone.
        WalletManager::TakeReportedBalance(&*d);
        try {
            const std::int64_t itemId = JsonUtils::GetLong(*d, "itemId");
            const std::optional<std::string> code = JsonUtils::GetString(*d, "itemCode");
            // A reported quantity below 1 counts as one piece.
            const std::int32_t quantity = std::max(1, JsonUtils::GetInt(*d, "quantity"));
            // The code is preferred as the stack's key and the id in decimal is the fallback:
            // without a code, item 42 with quantity 3 becomes AddItem("42", 3). With neither,
            // nothing is added.
            if (code && !code->empty()) {
                InventoryManager::EnsureInstance()->AddItem(code, quantity);
            } else if (itemId != 0) {
                InventoryManager::EnsureInstance()->AddItem(Decimal(itemId), quantity);
            }
        } catch (const JsonConversionError&) {
            // The purchase stands; the next inventory load shows the item.
        }
    }
    if (onDone) onDone(true, std::string(kBought));
}

engine::Routine MarketManager::Cancel(std::int64_t listingId, ActionCallback onDone) {
    // MyListings is a member, so after the wait it may be read only while this manager still
    // exists.
    engine::Ref<MarketManager> self(this);
    auto sent = RequestAnswer::Make();
    engine::Routine send = Send("/market/" + Decimal(listingId) + "/cancel", "{}", "Cancel", sent);
    co_await send;
    if (!sent->ok) {
        if (onDone) onDone(false, sent->text);
        co_return;
    }
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[MarketManager] Cancelled listing={0}: {1}", listingId,
                                     sent->text));
    if (self && JsonUtils::ParseObject(sent->text)) {
        // This must happen before the own listings are reloaded, as a reload replaces the entry
        // that tells item and quantity. A listing not found here adds nothing, yet the withdrawal
        // still counts as successful.
        const auto it =
            std::find_if(MyListings.begin(), MyListings.end(),
                         [listingId](const ListingInfo& l) { return l.Id == listingId; });
        // The pieces come back to the player's stack of that item, found by its id.
        if (it != MyListings.end() && it->ItemId != 0 && it->Quantity >= 1) {
            InventoryManager::EnsureInstance()->AddItem(Decimal(it->ItemId), it->Quantity);
        }
    }
    if (onDone) onDone(true, std::string(kCancelled));
}

}  // namespace Vyr::Core
