/*
 * Talks to the backend's exchange and turns its JSON answers into books, trades and orders. The
 * three loads share Load, which sends the request and records a failure in lastError_; each then
 * parses the text, clears lastError_ or sets the bad-answer message, and calls its callback.
 * Create and Cancel post directly and report only through their callbacks. They leave MyOrders
 * alone, so a caller that wants the changed list runs LoadMyOrders afterwards.
 */
#include "game/trading/exchange_manager.h"

#include <memory>
#include <utility>

#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "game/core/json_record.h"
#include "game/core/json_utils.h"
#include "game/core/json_writer.h"
#include "game/core/request_answer.h"
#include "game/core/single_instance.h"
#include "game/trading/wallet_manager.h"

namespace Vyr::Core {

engine::Ref<ExchangeManager> ExchangeManager::Instance;

// Reads the levels under key in the answer's order, without sorting. A missing key or a value that
// is not an array gives an empty side, and an element that is not an object is skipped: two levels
// with a bare 5 between them give two levels. A value of the wrong kind inside a level throws,
// which costs LoadBook the whole book.
std::vector<ExchangeManager::Level> ExchangeManager::ParseLevels(const JsonObject& o,
                                                                 std::string_view key) {
    std::vector<Level> out;
    const JsonValue* v = JsonUtils::Get(o, key);
    const JsonArray* list = v ? v->arrayValue() : nullptr;
    if (!list) return out;
    out.reserve(list->size());
    for (const JsonValue& e : *list) {
        const JsonObject* level = e.objectValue();
        if (!level) continue;
        out.push_back({JsonUtils::GetLong(level, "price"), JsonUtils::GetInt(level, "quantity")});
    }
    return out;
}

ExchangeManager::Book ExchangeManager::ParseBook(const JsonObject& o) {
    Book b;
    // Used for Book, OrderInfo and TradeInfo alike, which all spell ItemId, ItemCode, ItemName and
    // Icon the same way; keep those names equal in the three structs.
    ReadItemFields(o, b);
    b.LastPrice = JsonUtils::GetLong(o, "lastPrice");
    b.Asks = ParseLevels(o, "asks");
    b.Bids = ParseLevels(o, "bids");
    return b;
}

ExchangeManager::OrderInfo ExchangeManager::ParseOrder(const JsonObject& o) {
    OrderInfo r;
    r.Id = JsonUtils::GetLong(o, "id");
    ReadItemFields(o, r);
    r.Side = JsonUtils::GetString(o, "side");
    r.Price = JsonUtils::GetLong(o, "price");
    r.Quantity = JsonUtils::GetInt(o, "quantity");
    r.Filled = JsonUtils::GetInt(o, "filled");
    r.Status = JsonUtils::GetString(o, "status");
    r.CreatedAt = JsonUtils::GetString(o, "createdAt");
    r.ExpiresAt = JsonUtils::GetString(o, "expiresAt");
    return r;
}

ExchangeManager::TradeInfo ExchangeManager::ParseTrade(const JsonObject& o) {
    TradeInfo t;
    t.Id = JsonUtils::GetLong(o, "id");
    ReadItemFields(o, t);
    t.Price = JsonUtils::GetLong(o, "price");
    t.Quantity = JsonUtils::GetInt(o, "quantity");
    t.BuyerId = JsonUtils::GetLong(o, "buyerId");
    t.BuyerName = JsonUtils::GetString(o, "buyerName");
    t.SellerId = JsonUtils::GetLong(o, "sellerId");
    t.SellerName = JsonUtils::GetString(o, "sellerName");
    t.CreatedAt = JsonUtils::GetString(o, "createdAt");
    return t;
}

std::string ExchangeManager::OrderBody(std::string_view side, std::int64_t itemId,
                                       std::int64_t price, std::int32_t quantity, bool market) {
    // Both substitutions happen here, so Create passes its price and quantity on unchanged. SELL
    // of item 7 at price 250 with quantity 0, not a market order, goes out as itemId 7, side SELL,
    // price 250, quantity 1, type LIMIT.
    return JsonWriter()
        .BeginObject()
        .Field("itemId", itemId)
        .Field("side", side)
        .Field("price", market ? std::int64_t{1} : price)
        .Field("quantity", quantity > 1 ? quantity : 1)
        .Field("type", market ? "MARKET" : "LIMIT")
        .EndObject()
        .Take();
}

void ExchangeManager::RefreshBalanceFromResult(const JsonObject* d) {
    // d may be null: Create passes null when the answer is not an object.
    WalletManager::TakeReportedBalance(d);
}

// Leaves the answer in out, which the calling routine shares and reads after its co_await. On
// success lastError_ is not cleared here, because the caller still has to parse the text and may
// fail there.
engine::Routine ExchangeManager::Load(std::string path, std::string what,
                                      std::shared_ptr<RequestAnswer> out) {
    RequestAnswer::Wait wait =
        Ask(out, AskRequest::Get(std::move(path)).NeedsToken(kNoAuthError), this);
    const bool wanted = co_await wait;
    // A refused request is not logged, though its text still reaches lastError_. This line uses
    // nothing but the routine's own parameters, so it can run even when the answer is no longer
    // wanted.
    if (!out->ok && !out->refused)
        engine::Log::Error("[ExchangeManager] " + what + " failed: " + out->text);
    // lastError_ is a member, so it is written only when the wait reports that the answer is still
    // wanted.
    if (wanted && !out->ok) lastError_ = out->text;
}

namespace {
std::string Decimal(std::int64_t v) {
    return std::to_string(v);
}

// The object elements of an array answer, read in order; an answer that is no array gives none.
template <class Record>
std::vector<Record> ReadObjects(const std::string& body, Record (*parse)(const JsonObject&)) {
    // If parse throws, the partly filled list is lost with the exception, so a caller gets the
    // complete list or nothing.
    std::vector<Record> out;
    if (auto objects = JsonUtils::ParseObjectArray(body)) {
        out.reserve(objects->size());
        for (const JsonObject& o : *objects) out.push_back(parse(o));
    }
    return out;
}
}  // namespace

engine::Routine ExchangeManager::LoadBook(std::int64_t itemId, BookCallback onDone) {
    // Tells after the wait whether members may still be used. onDone is held by the routine
    // itself, so it is called even when the manager is gone, then with no book.
    engine::Ref<ExchangeManager> self(this);
    auto loaded = RequestAnswer::Make();
    engine::Routine load = Load("/exchange/" + Decimal(itemId) + "/book", "book", loaded);
    co_await load;
    std::optional<Book> book;
    if (self && loaded->ok) {
        try {
            if (auto o = JsonUtils::ParseObject(loaded->text)) book = ParseBook(*o);
            // Reached when nothing threw, even if the answer was not an object. No book together
            // with an empty LastError() therefore means an answer of another shape, not a failed
            // load.
            lastError_.reset();
        } catch (const JsonConversionError&) {
            lastError_ = std::string(kBadAnswerError);
            engine::Log::Error("[ExchangeManager] book failed: " + *lastError_);
        }
    }
    if (onDone) onDone(std::move(book));
}

engine::Routine ExchangeManager::LoadTrades(std::int64_t itemId, TradesCallback onDone) {
    engine::Ref<ExchangeManager> self(this);
    auto loaded = RequestAnswer::Make();
    engine::Routine load = Load("/exchange/" + Decimal(itemId) + "/trades", "trades", loaded);
    co_await load;
    std::optional<std::vector<TradeInfo>> trades;
    if (self && loaded->ok) {
        try {
            // A throw leaves trades without a value and the callback gets nullopt, while an answer
            // without trades gives an empty list.
            trades = ReadObjects(loaded->text, &ParseTrade);
            lastError_.reset();
        } catch (const JsonConversionError&) {
            lastError_ = std::string(kBadAnswerError);
            engine::Log::Error("[ExchangeManager] trades failed: " + *lastError_);
        }
    }
    if (onDone) onDone(std::move(trades));
}

engine::Routine ExchangeManager::LoadMyOrders(std::function<void(bool)> onDone) {
    engine::Ref<ExchangeManager> self(this);
    auto loaded = RequestAnswer::Make();
    engine::Routine load = Load("/exchange/mine?active=true", "mine", loaded);
    co_await load;
    if (!self) {
        // Answered here because the common report at the end reads lastError_, which belongs to
        // the destroyed manager.
        if (onDone) onDone(false);
        co_return;
    }
    if (loaded->ok) {
        try {
            // The new list is complete before it is assigned, so MyOrders is never half replaced.
            MyOrders = ReadObjects(loaded->text, &ParseOrder);
            lastError_.reset();
        } catch (const JsonConversionError&) {
            // The previous list stays, as after a failed request.
            lastError_ = std::string(kBadAnswerError);
            engine::Log::Error("[ExchangeManager] mine failed: " + *lastError_);
        }
    }
    // By now lastError_ reflects a failed request, an unreadable answer or a success, so this one
    // test covers all three.
    if (onDone) onDone(!lastError_.has_value());
}

engine::Routine ExchangeManager::Create(std::string side, std::int64_t itemId, std::int64_t price,
                                        std::int32_t quantity, bool market, CreateCallback onDone) {
    // The side goes into the body unescaped and into the backend's matching: only the two
    // known words are sent.
    if (side != "BUY" && side != "SELL") {
        if (onDone) onDone(false, std::nullopt, std::string(kBadSideError));
        co_return;
    }
    auto reply = RequestAnswer::Make();
    // Unlike the loads, no owner is passed to Ask and the result of the wait is ignored: the order
    // may stand on the backend even if this manager is gone, and the caller is still told. Nothing
    // after the wait may therefore touch a member; RefreshBalanceFromResult is static.
    RequestAnswer::Wait wait =
        Ask(reply,
            AskRequest::Post("/exchange/orders", OrderBody(side, itemId, price, quantity, market))
                .RefusedAs(kNoConnection));
    co_await wait;
    if (!reply->ok) {
        if (!reply->refused) engine::Log::Error("[ExchangeManager] create failed: " + reply->text);
        if (onDone) onDone(false, std::nullopt, reply->text);
        co_return;
    }
    const std::optional<JsonObject> d = JsonUtils::ParseObject(reply->text);
    std::optional<std::string> status;
    std::int32_t remaining = 0;
    try {
        // Read before remaining on purpose of order: an unreadable remaining still leaves the
        // status to report, with 0 as the count, whereas an unreadable status leaves both at their
        // defaults.
        status = JsonUtils::GetString(d, "status");
        remaining = JsonUtils::GetInt(d, "remaining");
    } catch (const JsonConversionError&) {
        // The order stands on the backend whatever its answer holds; report what was readable.
    }
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[ExchangeManager] Created {0} {1}: status={2} rem={3}", side,
                                     itemId, status.value_or(""), remaining));
    // Done before the callback, so the wallet has been handed the reported balance by the time the
    // caller reacts.
    RefreshBalanceFromResult(d ? &*d : nullptr);
    // The last argument is the remaining count as text here, for instance "6", but the error text
    // when the first argument is false.
    if (onDone) onDone(true, status, std::to_string(remaining));
}

engine::Routine ExchangeManager::Cancel(std::int64_t orderId, CancelCallback onDone) {
    auto reply = RequestAnswer::Make();
    // The order id travels in the path, so the body is an empty object. As in Create, no owner is
    // passed, and the code after the wait uses only the routine's own values.
    RequestAnswer::Wait wait =
        Ask(reply, AskRequest::Post("/exchange/orders/" + Decimal(orderId) + "/cancel", "{}")
                       .RefusedAs(kNoConnection));
    co_await wait;
    if (!reply->ok) {
        if (!reply->refused) engine::Log::Error("[ExchangeManager] cancel failed: " + reply->text);
        if (onDone) onDone(false, reply->text);
        co_return;
    }
    engine::Log::Info("[ExchangeManager] Cancelled order=" + Decimal(orderId));
    if (onDone) onDone(true, std::string(kCancelledMessage));
}

}  // namespace Vyr::Core
