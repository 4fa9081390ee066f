/*
 * Loads the item lists from the server and sends the player's item actions, keeping the local
 * copies in step. The loads share LoadList, which sends a GET, parses the answer into records and
 * refills one member list; the inventory load also passes its list on to InventoryManager. The
 * actions send a request, read the answer through ReadAnswer or test its ok flag, and report to
 * the caller's callback. Those that change the player's items adjust local state after the server
 * has accepted, so a refused request leaves it as it was.
 */
#include "game/items/item_manager.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "game/account/player_manager.h"
#include "game/core/http_client.h"
#include "game/core/json_record.h"
#include "game/core/json_utils.h"
#include "game/core/json_writer.h"
#include "game/core/request_answer.h"
#include "game/items/inventory_manager.h"

namespace Vyr::Core {

engine::Ref<ItemManager> ItemManager::Instance;

// --- Records -----------------------------------------------------------------------------------

ItemManager::ItemInfo ItemManager::ParseItem(const JsonObject& d) {
    // Serves the catalogue, the inventory, the stash and the answers to stash moves, so a change
    // to a field here reaches all of them.
    ItemInfo i;
    i.Id = JsonUtils::GetLong(d, "id");
    i.Code = JsonUtils::GetString(d, "code");
    i.Name = JsonUtils::GetString(d, "name");
    i.Description = JsonUtils::GetString(d, "description");
    i.Icon = JsonUtils::GetString(d, "icon");
    i.Rarity = JsonUtils::GetString(d, "rarity");
    i.Quantity = JsonUtils::GetInt(d, "quantity");
    i.EffectType = JsonUtils::GetString(d, "effectType");
    i.EffectValue = JsonUtils::GetDouble(d, "effectValue");
    i.EffectDurationSec = JsonUtils::GetInt(d, "effectDurationSec");
    return i;
}

// The answer's "id" is the point's id, not the item's; the item's own fields come through
// ReadItemFields. With readQuantity false, Quantity keeps its default.
ItemManager::SpawnInfo ItemManager::ParseSpawn(const JsonObject& d, bool readQuantity) {
    SpawnInfo s;
    s.SpawnId = JsonUtils::GetLong(d, "id");
    ReadItemFields(d, s);
    s.Description = JsonUtils::GetString(d, "description");
    s.Latitude = JsonUtils::GetDouble(d, "latitude");
    s.Longitude = JsonUtils::GetDouble(d, "longitude");
    s.Radius = JsonUtils::GetInt(d, "radius");
    s.State = JsonUtils::GetString(d, "state");
    if (readQuantity) s.Quantity = JsonUtils::GetInt(d, "quantity");
    s.EffectType = JsonUtils::GetString(d, "effectType");
    s.EffectValue = JsonUtils::GetDouble(d, "effectValue");
    s.EffectDurationSec = JsonUtils::GetInt(d, "effectDurationSec");
    return s;
}

ItemManager::ExchangeInfo ItemManager::ParseExchange(const JsonObject& d) {
    ExchangeInfo x;
    ReadItemFields(d, x);
    // Kept as JSON text. ItemExchangeUI::FormatReward parses it when a row is drawn.
    x.Reward = JsonUtils::GetString(d, "reward");
    x.Message = JsonUtils::GetString(d, "message");
    return x;
}

ItemManager::EffectInfo ItemManager::ParseEffect(const JsonObject& d) {
    EffectInfo e;
    e.Id = JsonUtils::GetLong(d, "id");
    ReadItemFields(d, e);
    e.EffectType = JsonUtils::GetString(d, "effectType");
    e.EffectValue = JsonUtils::GetDouble(d, "effectValue");
    // The seconds left when the server answered; the number ages until FetchActiveEffects runs
    // again.
    e.RemainingSec = JsonUtils::GetLong(d, "remainingSec");
    return e;
}

namespace {

// No value means the answer could not be read. An empty list is a valid answer and empties the
// member list it is meant for.
template <class Rec, class Parse>
std::optional<std::vector<Rec>> ReadRecords(std::string_view answer, Parse parse) {
    return ReadRecordList<Rec>(answer, parse);
}

// Takes records that are already parsed, so an unreadable answer cannot leave the list half
// filled. Pointers and iterators to single elements do not survive the call, unlike references to
// the list.
template <class Rec>
void Refill(std::vector<Rec>& list, std::vector<Rec>&& records) {
    // The same list object is kept: readers may hold a reference to it.
    list.clear();
    for (Rec& r : records) list.push_back(std::move(r));
}

std::string Decimal(std::int64_t v) {
    return std::to_string(v);
}

// What the lookups below return a copy of when nothing matches.
const ItemManager::ItemInfo kEmptyItem{};

}  // namespace

// Replaces InventoryItems alone; InventoryManager's stacks are not rebuilt, as they are after
// FetchInventory. On false the list is unchanged.
bool ItemManager::SyncInventory(std::string_view response) {
    auto records = ReadRecords<ItemInfo>(response, &ParseItem);
    if (!records) return false;
    Refill(InventoryItems, std::move(*records));
    return true;
}

// Returns a copy, so a later refill does not disturb the caller. An unknown id gives the empty
// record, not an error, and the caller has to tell the two apart by the fields.
ItemManager::ItemInfo ItemManager::FindInInventory(std::int64_t itemId) const {
    for (const ItemInfo& i : InventoryItems) {
        if (i.Id == itemId) return i;
    }
    return kEmptyItem;
}

ItemManager::ItemInfo ItemManager::FindInInventoryByCode(
    const std::optional<std::string>& code) const {
    // Without this test an empty code would match a record whose own code is empty.
    if (!code || code->empty()) return kEmptyItem;
    for (const ItemInfo& i : InventoryItems) {
        if (i.Code && *i.Code == *code) return i;
    }
    return kEmptyItem;
}

// --- Loads -------------------------------------------------------------------------------------

namespace {

// What sets one load apart from another, apart from its list and parser.
struct LoadSpec {
    std::string path;
    // Info line on success with {0} the list's size; empty for none.
    std::string infoLine;
    // Goes in front of the error in the log; the `outcome` callback gets the text without it.
    std::string errorPrefix;
    // The list is emptied when the request starts (and again when it succeeds, so that two
    // overlapping loads never add up).
    bool emptyAtStart = false;
};

// One load: GET, then on success the list refilled from the answer's object elements; on a
// failure or a value that cannot be read, the error line and the list as it was. `after` runs on
// a successful refill.
template <class Rec>
engine::Routine LoadList(engine::Ref<ItemManager> self, std::vector<Rec> ItemManager::*list,
                         Rec (*parse)(const JsonObject&), LoadSpec spec,
                         ItemManager::LoadCallback onDone, void (*after)(ItemManager&),
                         ItemManager::LoadOutcome outcome = {}) {
    // Without a client or a manager the routine ends at once: the list is untouched and neither
    // callback runs, though a caller waiting on the routine goes on.
    HttpClient* client = HttpClient::Instance.get();
    if (!client || !self) co_return;
    // Keeps the old contents from being taken for the new ones during the wait, such as one
    // spirit's offers for another's. After a failure the list then stays empty.
    if (spec.emptyAtStart) ((*self).*list).clear();

    // Holds the result of either callback: `ok` tells which one came, and `text` is the body on
    // success and the error message on failure.
    auto reply = RequestAnswer::Make();
    engine::Routine request = client->Get(spec.path, reply->Success(), reply->Error());
    RequestAnswer::Wait wait = reply->Await(std::move(request));
    co_await wait;

    // Tested again because the manager may have gone away during the wait; its lists must not be
    // touched then.
    if (self) {
        std::optional<std::string> error;
        if (reply->ok) {
            if (auto records = ReadRecords<Rec>(reply->text, parse)) {
                // Comes before the info line and `after`, since the first prints the new size and
                // the second reads the new records.
                Refill((*self).*list, std::move(*records));
                if (!spec.infoLine.empty()) {
                    engine::Log::Info(engine::Format(engine::Culture::Invariant(), spec.infoLine,
                                                     ((*self).*list).size()));
                }
                if (after) after(*self);
            } else {
                // The request itself succeeded but its body could not be read. The list is left
                // alone and the load counts as failed.
                error = std::string(ItemManager::kUnreadableAnswer);
            }
        } else {
            error = reply->text;
        }
        if (error) engine::Log::Error(spec.errorPrefix + *error);
        // Receives (true, "") after a refill and (false, error text) otherwise.
        if (outcome) outcome(!error, error.value_or(""));
    }
    // Passes true after a failed load as well: it tells that the load has ended, while `outcome`
    // carries the result.
    if (onDone) onDone(true);
}

// LoadList takes a parser with one parameter, so the quantity flag of ParseSpawn is fixed in a
// small function.
ItemManager::SpawnInfo ParseNearbySpawn(const JsonObject& d) {
    return ItemManager::ParseSpawn(d, true);
}
// The administrator's list carries each point's quantity too.
ItemManager::SpawnInfo ParseAdminSpawn(const JsonObject& d) {
    return ItemManager::ParseSpawn(d, true);
}

// Passed to LoadList as its `after` step, so it runs on a successful refill; a failed inventory
// load leaves the store with the stacks it had.
void RebuildStore(ItemManager& self) {
    InventoryManager::EnsureInstance()->SyncFromServer(self.InventoryItems);
}

}  // namespace

// Not emptied at the start, so names can still be looked up in the old catalogue while a new one
// is on its way.
engine::Routine ItemManager::FetchCatalogue(LoadOutcome outcome) {
    return LoadList<ItemInfo>(engine::Ref<ItemManager>(this), &ItemManager::Catalogue, &ParseItem,
                              {"/items", "", "[ItemManager] Catalog fetch failed: ", false}, {},
                              nullptr, std::move(outcome));
}

// The one load here with a follow-up step: the screens draw from InventoryManager's stacks, not
// from InventoryItems, so the store must be rebuilt with the list.
engine::Routine ItemManager::FetchInventory(LoadCallback onDone) {
    return LoadList<ItemInfo>(engine::Ref<ItemManager>(this), &ItemManager::InventoryItems,
                              &ParseItem,
                              {"/items/inventory", "[ItemManager] Inventory synced: {0}",
                               "[ItemManager] Inventory fetch failed: ", false},
                              std::move(onDone), &RebuildStore);
}

// The stash has no separate store. StashItems is itself the local copy, which PickItem and
// StashMove change between loads.
engine::Routine ItemManager::FetchStash(LoadCallback onDone, LoadOutcome outcome) {
    return LoadList<ItemInfo>(
        engine::Ref<ItemManager>(this), &ItemManager::StashItems, &ParseItem,
        {"/stash", "[ItemManager] Stash synced: {0}", "[ItemManager] Stash fetch failed: ", false},
        std::move(onDone), nullptr, std::move(outcome));
}

engine::Routine ItemManager::FetchActiveEffects(LoadCallback onDone) {
    return LoadList<EffectInfo>(engine::Ref<ItemManager>(this), &ItemManager::ActiveEffects,
                                &ParseEffect,
                                {"/items/effects", "[ItemManager] Active effects: {0}",
                                 "[ItemManager] Effects fetch failed: ", false},
                                std::move(onDone), nullptr);
}

// Coordinates go out with six decimals, a step of about 0.1 m in latitude: 55.75 is sent as
// lat=55.750000.
engine::Routine ItemManager::FetchNearbyItems(double lat, double lng, double radius) {
    std::string path = "/items/nearby?lat=" + FixedNumberText(lat, 6) +
                       "&lng=" + FixedNumberText(lng, 6) + "&radius=" + ShortestNumberText(radius);
    return LoadList<SpawnInfo>(engine::Ref<ItemManager>(this), &ItemManager::NearbySpawns,
                               &ParseNearbySpawn,
                               {std::move(path), "[ItemManager] Nearby items: {0}",
                                "[ItemManager] Nearby fetch failed: ", false},
                               {}, nullptr);
}

// Emptied at the start, so the old points are gone as soon as the request is made. No info line is
// written.
engine::Routine ItemManager::FetchAdminSpawns(LoadOutcome outcome) {
    return LoadList<SpawnInfo>(
        engine::Ref<ItemManager>(this), &ItemManager::AdminSpawns, &ParseAdminSpawn,
        {"/items/admin/spawns", "", "[ItemManager] Admin spawns fetch failed: ", true}, {}, nullptr,
        std::move(outcome));
}

// All spirits share CurrentExchanges, so a caller has to take its copy right after the wait,
// before a load for another spirit empties the list. Spirit 7 is asked for at /items/exchanges/7.
engine::Routine ItemManager::FetchExchanges(std::int64_t spiritId) {
    return LoadList<ExchangeInfo>(engine::Ref<ItemManager>(this), &ItemManager::CurrentExchanges,
                                  &ParseExchange,
                                  {"/items/exchanges/" + Decimal(spiritId), "",
                                   "[ItemManager] Exchanges fetch failed: ", true},
                                  {}, nullptr);
}

// --- Actions -----------------------------------------------------------------------------------

namespace {

// One action request: sent through Ask, refused as "no connection" without the scene's client.
RequestAnswer::Wait SendAction(AskRequest req, const std::shared_ptr<RequestAnswer>& reply) {
    return Ask(reply, std::move(req.RefusedAs(ItemManager::kNoConnection)));
}

// The callback is optional. `text` may be none, and is passed on like that.
void Report(const ItemManager::ActionCallback& onDone, bool ok, std::optional<std::string> text) {
    if (onDone) onDone(ok, text);
}

// The failure path shared by every action: the error line, then the caller hears the text.
void Fail(const ItemManager::ActionCallback& onDone, std::string_view prefix,
          const std::string& text) {
    // The prefix is for the log; the caller gets the bare text, fit to be put on a status line.
    engine::Log::Error(std::string(prefix) + text);
    Report(onDone, false, text);
}

// The answer of a sent action, read by `read` (given the answer's object, or none when the
// answer is not one). False, with the failure reported, when the request failed or `read` met a
// value that cannot be converted.
template <class Read>
bool ReadAnswer(const RequestAnswer& reply, const ItemManager::ActionCallback& onDone,
                std::string_view errorPrefix, Read&& read) {
    if (!reply.ok) {
        Fail(onDone, errorPrefix, reply.text);
        return false;
    }
    // A successful answer that is not an object is still a success: `read` gets none and has to
    // cope with it, which the actions do by keeping their defaults.
    const std::optional<JsonObject> answer = JsonUtils::ParseObject(reply.text);
    // `read` may have filled some variables before a value fails to convert. Callers leave on
    // false without using them, so actions collect in `read` and apply afterwards.
    try {
        read(answer);
    } catch (const JsonConversionError&) {
        Fail(onDone, errorPrefix, std::string(ItemManager::kUnreadableAnswer));
        return false;
    }
    return true;
}

// Leaves the object open: the caller adds its own fields and closes it with EndObject.
void PlayerBodyStart(JsonWriter& w) {
    w.BeginObject().Field("playerId", PlayerManager::PlayerId());
}

// The item's code from the answer, or its id in decimal when the answer has no code.
std::string CodeOrId(const std::optional<std::string>& code, std::int64_t itemId) {
    // Item 12 with no code in the answer becomes "12".
    return code && !code->empty() ? *code : Decimal(itemId);
}

// Removes each entry with the id, so that StashMove can add the server's version without leaving a
// double.
void DropStashEntries(std::vector<ItemManager::ItemInfo>& stash, std::int64_t itemId) {
    stash.erase(std::remove_if(stash.begin(), stash.end(),
                               [itemId](const ItemManager::ItemInfo& i) { return i.Id == itemId; }),
                stash.end());
}

}  // namespace

// The position is sent along with the request. What was found goes to the stash or to the store,
// as the answer's "stash" flag says.
engine::Routine ItemManager::PickItem(std::int64_t spawnId, double lat, double lng,
                                      ActionCallback onDone) {
    static constexpr std::string_view kError = "[ItemManager] Pick failed: ";
    // The routine runs on after the wait, when the manager may be gone, so its members are reached
    // through this reference and not through `this`.
    engine::Ref<ItemManager> self(this);
    JsonWriter w;
    PlayerBodyStart(w);
    w.Field("latitude", lat, 6).Field("longitude", lng, 6).EndObject();
    auto reply = RequestAnswer::Make();
    RequestAnswer::Wait send =
        SendAction(AskRequest::Post("/items/" + Decimal(spawnId) + "/pick", w.Take()), reply);
    co_await send;
    bool answered = false;
    // Stands when the answer is not an object; otherwise it is replaced by the answer's itemName,
    // even if that is none.
    std::optional<std::string> name = "Предмет";
    std::optional<std::string> code;
    bool toStash = false;
    const bool read = ReadAnswer(*reply, onDone, kError, [&](const std::optional<JsonObject>& a) {
        if (!a) return;
        answered = true;
        name = JsonUtils::GetString(a, "itemName");
        code = JsonUtils::GetString(a, "itemCode");
        toStash = JsonUtils::GetBool(a, "stash");
    });
    if (!read) co_return;
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[ItemManager] Picked item spawn={0}: {1}", spawnId,
                                     reply->text));
    if (answered) {
        if (toStash) {
            // The answer is read for a name and a code, not for a full record, so the stash list
            // is emptied and stays so until FetchStash loads it.
            if (self) self->StashItems.clear();
        } else if (code && !code->empty()) {
            // One unit per pick. Without a code nothing is added here; the id is not used in its
            // place.
            InventoryManager::EnsureInstance()->AddItem(code, 1);
        }
    }
    Report(onDone, true, name);
}

engine::Routine ItemManager::UseItem(std::int64_t itemId, ActionCallback onDone) {
    static constexpr std::string_view kError = "[ItemManager] Use item failed: ";
    auto reply = RequestAnswer::Make();
    RequestAnswer::Wait send =
        SendAction(AskRequest::Post("/items/" + Decimal(itemId) + "/use", "{}"), reply);
    co_await send;
    bool answered = false;
    std::string text;
    std::optional<std::string> removeText;
    const bool read = ReadAnswer(*reply, onDone, kError, [&](const std::optional<JsonObject>& a) {
        // Comes before the test for none, because DescribeUseResult has a plain sentence for that
        // case. It may throw on a bad value, so it has to be called inside ReadAnswer.
        text = DescribeUseResult(a);
        if (!a) return;
        answered = true;
        // The presence of the key decides. Without it the item is named by its id, so item 12 is
        // removed from the store as "12".
        removeText =
            JsonUtils::Get(a, "itemCode") ? JsonUtils::GetString(a, "itemCode") : Decimal(itemId);
    });
    if (!read) co_return;
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[ItemManager] Item used id={0}: {1}", itemId, reply->text));
    // When the answer is no object the use is still reported as done, but the store waits for the
    // next inventory load.
    if (answered) InventoryManager::EnsureInstance()->RemoveItem(removeText, 1);
    Report(onDone, true, text);
}

engine::Routine ItemManager::ExchangeItem(std::int64_t spiritId, std::int64_t itemId,
                                          ActionCallback onDone) {
    static constexpr std::string_view kError = "[ItemManager] Exchange failed: ";
    JsonWriter w;
    PlayerBodyStart(w);
    w.Field("spiritId", spiritId).Field("itemId", itemId).EndObject();
    auto reply = RequestAnswer::Make();
    RequestAnswer::Wait send = SendAction(AskRequest::Post("/items/exchange", w.Take()), reply);
    co_await send;
    bool answered = false;
    std::optional<std::string> message = "Дух поблагодарил вас.";
    std::optional<std::string> code;
    // Gains, not totals: they are added to the profile's current values further down.
    std::int32_t expGain = 0;
    double repGain = 0;
    std::vector<std::pair<std::string, std::int32_t>> gained;
    const bool read = ReadAnswer(*reply, onDone, kError, [&](const std::optional<JsonObject>& a) {
        if (!a) return;
        answered = true;
        message = JsonUtils::GetString(a, "message");
        code = JsonUtils::GetString(a, "itemCode");
        expGain = JsonUtils::GetInt(a, "experienceGain");
        repGain = JsonUtils::GetDouble(a, "reputationGain");
        const JsonValue* items = JsonUtils::Get(a, "items");
        const JsonArray* arr = items ? items->arrayValue() : nullptr;
        // Ends the reading, not the action: the message, the code and the gains above are already
        // taken.
        if (!arr) return;
        for (const JsonValue& el : *arr) {
            const JsonObject* obj = el.objectValue();
            if (!obj) continue;
            std::optional<std::string> c = JsonUtils::GetString(obj, "itemCode");
            // An item without a code cannot be put into the store, so it is passed over.
            if (!c || c->empty()) continue;
            // A quantity of 0 or below counts as one. The items are gathered first, so a bad value
            // in a later element leaves the store as it was.
            gained.emplace_back(*c, std::max(1, JsonUtils::GetInt(obj, "quantity")));
        }
    });
    if (!read) co_return;
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[ItemManager] Exchanged spirit={0} item={1}: {2}", spiritId,
                                     itemId, reply->text));
    if (answered) {
        // With 120 experience and a gain of 10 the profile becomes 130. This must come before the
        // report, because the exchange screen passes the new totals to the display when it hears
        // of success.
        if (PlayerManager* pm = PlayerManager::Instance.get())
            pm->UpdateProfileValues(pm->Experience() + expGain, pm->Reputation() + repGain);
    }
    // The given item leaves the store on any successful request, under its id when the answer has
    // no code. An absent store is not created just to remove from it.
    if (InventoryManager* store = InventoryManager::Instance.get())
        store->RemoveItem(CodeOrId(code, itemId), 1);
    // Here the store is created if needed, so that the gains have somewhere to go.
    for (const auto& [c, qty] : gained) InventoryManager::EnsureInstance()->AddItem(c, qty);
    Report(onDone, true, message);
}

namespace {

// The two stash moves differ only in their path, texts and the direction of the store's change.
struct StashMoveSpec {
    // True moves from the stash to the inventory, false the other way.
    bool take = false;
    const char* path;
    // {0} is the item's id, {1} the requested quantity and {2} the raw answer.
    const char* infoLine;
    std::string_view errorPrefix;
    const char* successText;
};

// The server's answer to a move is the item's stash entry as it stands afterwards. The store
// changes by the requested quantity, while the stash list takes over the returned entry with its
// own count.
engine::Routine StashMove(engine::Ref<ItemManager> self, StashMoveSpec spec, std::int64_t itemId,
                          std::int32_t quantity, ItemManager::ActionCallback onDone) {
    JsonWriter w;
    PlayerBodyStart(w);
    w.Field("itemId", itemId).Field("quantity", quantity).EndObject();
    auto reply = RequestAnswer::Make();
    RequestAnswer::Wait send = SendAction(AskRequest::Post(spec.path, w.Take()), reply);
    co_await send;
    std::optional<ItemManager::ItemInfo> entry;
    const bool read =
        ReadAnswer(*reply, onDone, spec.errorPrefix, [&](const std::optional<JsonObject>& a) {
            if (a) entry = ItemManager::ParseItem(*a);
        });
    if (!read) co_return;
    engine::Log::Info(
        engine::Format(engine::Culture::Invariant(), spec.infoLine, itemId, quantity, reply->text));
    // Read before the entry is moved into the stash list further down.
    const std::string codeOrId = CodeOrId(entry ? entry->Code : std::nullopt, itemId);
    if (spec.take) {
        InventoryManager::EnsureInstance()->AddItem(codeOrId, quantity);
    } else {
        InventoryManager::EnsureInstance()->RemoveItem(codeOrId, quantity);
    }
    // The store has a manager of its own and is updated regardless; the stash list belongs to
    // ItemManager and is skipped if that is gone.
    if (self) {
        // Taking 2 of 5 returns an entry with 3 left, which replaces the old one. Taking all 5
        // returns 0, and the entry is gone.
        DropStashEntries(self->StashItems, itemId);
        // An emptied entry leaves the stash list; a partly taken one moves to its end.
        if (entry && (!spec.take || entry->Quantity > 0))
            self->StashItems.push_back(std::move(*entry));
    }
    Report(onDone, true, std::string(spec.successText));
}

}  // namespace

engine::Routine ItemManager::PutToStash(std::int64_t itemId, std::int32_t quantity,
                                        ActionCallback onDone) {
    return StashMove(engine::Ref<ItemManager>(this),
                     {false, "/stash/put", "[ItemManager] Put to stash item={0} x{1}: {2}",
                      "[ItemManager] Put to stash failed: ", "Положено в чулан"},
                     itemId, quantity, std::move(onDone));
}

engine::Routine ItemManager::TakeFromStash(std::int64_t itemId, std::int32_t quantity,
                                           ActionCallback onDone) {
    return StashMove(engine::Ref<ItemManager>(this),
                     {true, "/stash/take", "[ItemManager] Take from stash item={0} x{1}: {2}",
                      "[ItemManager] Take from stash failed: ", "Взято из чулана"},
                     itemId, quantity, std::move(onDone));
}

// Quantity and radius are raised to at least 1, so a call with 0 and 0 sends 1 and 1. No local
// list changes here; a caller that shows the points has to load them again.
engine::Routine ItemManager::PlaceItem(std::int64_t itemId, double lat, double lng,
                                       std::int32_t quantity, std::int32_t radius,
                                       std::optional<std::string> description,
                                       ActionCallback onDone) {
    // One escaper for every free text in a body: quotes, backslashes and control characters.
    std::string body = JsonWriter(JsonEscape::Full)
                           .BeginObject()
                           .Field("itemId", itemId)
                           .Field("latitude", lat, 6)
                           .Field("longitude", lng, 6)
                           .Field("quantity", std::max(1, quantity))
                           .Field("radius", std::max(1, radius))
                           .Field("description", description.value_or(""))
                           .EndObject()
                           .Take();
    auto reply = RequestAnswer::Make();
    RequestAnswer::Wait send =
        SendAction(AskRequest::Post("/items/admin/place", std::move(body)), reply);
    co_await send;
    // The answer is not parsed: success rests on the request alone, and the text goes to the log.
    // Fail returns nothing, so it can be called in the co_return itself.
    if (!reply->ok) co_return Fail(onDone, "[ItemManager] Place failed: ", reply->text);
    engine::Log::Info("[ItemManager] Item placed: " + reply->text);
    Report(onDone, true, std::string("Предмет оставлен на улице"));
}

// Changes neither AdminSpawns nor StashItems; both show the removal after their next load.
engine::Routine ItemManager::RemoveSpawn(std::int64_t spawnId, ActionCallback onDone) {
    auto reply = RequestAnswer::Make();
    RequestAnswer::Wait send =
        SendAction(AskRequest::Delete("/items/admin/spawns/" + Decimal(spawnId)), reply);
    co_await send;
    if (!reply->ok) co_return Fail(onDone, "[ItemManager] Spawn remove failed: ", reply->text);
    engine::Log::Info(
        engine::Format(engine::Culture::Invariant(), "[ItemManager] Spawn removed: {0}", spawnId));
    Report(onDone, true, std::string("Предмет возвращён в чулан"));
}

// --- Texts -------------------------------------------------------------------------------------

std::string ItemManager::FormatRemaining(std::int64_t seconds) {
    // Whole units, rounded down: 59 gives "59 с", 3599 gives "59 мин", 3900 gives "1 ч 5 мин" and
    // 7200 gives "2 ч 0 мин".
    if (seconds <= 0) return "некоторое время";
    if (seconds < 60) return Decimal(seconds) + " с";
    if (seconds < 3600) return Decimal(seconds / 60) + " мин";
    return Decimal(seconds / 3600) + " ч " + Decimal((seconds % 3600) / 60) + " мин";
}

// Instant types name the gain, multiplier types name the factor and its duration, and an unknown
// or missing type gives the plain sentence. Throws when a value has the wrong kind.
std::string ItemManager::DescribeUseResult(const std::optional<JsonObject>& answer) {
    static constexpr std::string_view kPlain = "Предмет использован.";
    if (!answer) return std::string(kPlain);
    const std::optional<std::string> type = JsonUtils::GetString(answer, "effectType");
    if (!type) return std::string(kPlain);
    if (*type == "INSTANT_EXP")
        return "Бонус: " + Decimal(JsonUtils::GetInt(answer, "experienceGain")) + " опыта!";
    if (*type == "INSTANT_REP")
        return "Бонус: +" + FixedNumberText(JsonUtils::GetDouble(answer, "reputationGain"), 1) +
               " репутации!";
    if (*type == "INSTANT_COINS")
        return "Бонус: +" + Decimal(JsonUtils::GetLong(answer, "coinsGain")) + " выриков!";
    // From here on the effect lasts for a time; the label is chosen first because the rest of the
    // sentence is the same for the four types.
    std::string_view label;
    if (*type == "EXP_MULTIPLIER")
        label = "Опыт x";
    else if (*type == "REP_MULTIPLIER")
        label = "Репутация x";
    else if (*type == "PICK_RADIUS_MULTIPLIER")
        label = "Радиус подбора x";
    else if (*type == "NEARBY_RADIUS_MULTIPLIER")
        label = "Обзор предметов x";
    else
        return std::string(kPlain);
    // EXP_MULTIPLIER with a value of 1.5 and 1800 seconds left reads "Опыт x1.50 на 30 мин!". With
    // 0 seconds it ends in "на некоторое время!".
    return std::string(label) + FixedNumberText(JsonUtils::GetDouble(answer, "effectValue"), 2) +
           " на " + FormatRemaining(JsonUtils::GetLong(answer, "remainingSec")) + "!";
}

}  // namespace Vyr::Core
