#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

class JsonObject;

// The client of the backend's item endpoints. Each load keeps its last answer in a public list
// that other components read once the load has ended; each action changes the player's items on
// the backend and mirrors the outcome at once in the stack store, the stash list or the profile.
//
// Every load and action returns a step routine that sends nothing until the caller starts it
// (usually on the caller's own component) and may wait on. The lists are created with the
// component and never replaced, so a reader may keep a reference to one.
class ItemManager : public Core::RegisteredComponent<ItemManager> {
public:
    struct ItemInfo {
        std::int64_t Id = 0;
        std::optional<std::string> Code;
        std::optional<std::string> Name;
        std::optional<std::string> Description;
        std::optional<std::string> Icon;
        std::optional<std::string> Rarity;
        std::int32_t Quantity = 0;
        std::optional<std::string> EffectType;
        double EffectValue = 0;
        std::int32_t EffectDurationSec = 0;
    };

    struct SpawnInfo {
        std::int64_t SpawnId = 0;
        std::int64_t ItemId = 0;
        std::optional<std::string> ItemCode;
        std::optional<std::string> ItemName;
        std::optional<std::string> Icon;
        std::optional<std::string> Description;
        double Latitude = 0;
        double Longitude = 0;
        std::int32_t Radius = 0;
        std::optional<std::string> State;
        std::int32_t Quantity = 0;
        std::optional<std::string> EffectType;
        double EffectValue = 0;
        std::int32_t EffectDurationSec = 0;
    };

    struct ExchangeInfo {
        std::int64_t ItemId = 0;
        std::optional<std::string> ItemCode;
        std::optional<std::string> ItemName;
        std::optional<std::string> Icon;
        // The text of a JSON object: experience, reputation and items.
        std::optional<std::string> Reward;
        std::optional<std::string> Message;
    };

    struct EffectInfo {
        std::int64_t Id = 0;
        std::int64_t ItemId = 0;
        std::optional<std::string> ItemCode;
        std::optional<std::string> ItemName;
        std::optional<std::string> Icon;
        std::optional<std::string> EffectType;
        double EffectValue = 0;
        std::int64_t RemainingSec = 0;
    };

    // A load's end: called with true once the load has ended, after a failure too.
    using LoadCallback = std::function<void(bool)>;
    // A load's outcome for callers that report it: success, else the error text. Called once
    // the load has ended (not at all when the scene has no REST client or the service went).
    using LoadOutcome = std::function<void(bool, const std::string&)>;
    // An action's outcome: success and the text to show (none where the answer gave none).
    using ActionCallback = std::function<void(bool, const std::optional<std::string>&)>;

    static constexpr std::string_view kNoConnection = "Нет соединения с сервером";
    static constexpr std::string_view kUnreadableAnswer = "Некорректный ответ сервера";

    static constexpr const char* kObjectName = "ItemManager";
    static engine::Ref<ItemManager> Instance;

    std::vector<ItemInfo> Catalogue;
    // The former spelling, kept while screens written against it move over.
    std::vector<ItemInfo>& Catalog = Catalogue;
    std::vector<ItemInfo> InventoryItems;
    std::vector<ItemInfo> StashItems;
    std::vector<EffectInfo> ActiveEffects;
    std::vector<SpawnInfo> NearbySpawns;
    std::vector<SpawnInfo> AdminSpawns;
    std::vector<ExchangeInfo> CurrentExchanges;

    // --- Loads. Without a REST client each ends at once: no request, no change, no callback.
    engine::Routine FetchCatalogue(LoadOutcome outcome = {});
    // The former spelling.
    engine::Routine FetchCatalog(LoadOutcome outcome = {}) {
        return FetchCatalogue(std::move(outcome));
    }
    engine::Routine FetchInventory(LoadCallback onDone = {});
    engine::Routine FetchStash(LoadCallback onDone = {}, LoadOutcome outcome = {});
    engine::Routine FetchActiveEffects(LoadCallback onDone = {});
    // The radius goes out in its shortest form ("800", "800.5").
    engine::Routine FetchNearbyItems(double lat, double lng, double radius);
    engine::Routine FetchAdminSpawns(LoadOutcome outcome = {});
    engine::Routine FetchExchanges(std::int64_t spiritId);

    // --- Actions. onDone runs exactly once, before the routine ends; without a REST client it
    // reports (false, "Нет соединения с сервером") and nothing is sent.
    engine::Routine PickItem(std::int64_t spawnId, double lat, double lng,
                             ActionCallback onDone = {});
    engine::Routine UseItem(std::int64_t itemId, ActionCallback onDone = {});
    engine::Routine ExchangeItem(std::int64_t spiritId, std::int64_t itemId,
                                 ActionCallback onDone = {});
    engine::Routine PutToStash(std::int64_t itemId, std::int32_t quantity,
                               ActionCallback onDone = {});
    engine::Routine TakeFromStash(std::int64_t itemId, std::int32_t quantity,
                                  ActionCallback onDone = {});
    // Quantity and radius are raised to at least 1; a missing description goes out empty.
    engine::Routine PlaceItem(std::int64_t itemId, double lat, double lng, std::int32_t quantity,
                              std::int32_t radius, std::optional<std::string> description,
                              ActionCallback onDone = {});
    engine::Routine RemoveSpawn(std::int64_t spawnId, ActionCallback onDone = {});

    // Throws JsonConversionError when a value cannot be converted.
    static ItemInfo ParseItem(const JsonObject& d);
    static SpawnInfo ParseSpawn(const JsonObject& d, bool readQuantity);
    static ExchangeInfo ParseExchange(const JsonObject& d);
    static EffectInfo ParseEffect(const JsonObject& d);

    // Refills InventoryItems from an answer text; false (and the list kept) when a value cannot
    // be read. An answer that is not an array empties the list.
    bool SyncInventory(std::string_view response);
    // Copies; the empty record when none matches. An empty or missing code matches nothing.
    ItemInfo FindInInventory(std::int64_t itemId) const;
    ItemInfo FindInInventoryByCode(const std::optional<std::string>& code) const;

    // The player's text for a use answer (none, or not an object: "Предмет использован.").
    static std::string DescribeUseResult(const std::optional<JsonObject>& answer);
    // "некоторое время", "N с", "N мин", "H ч M мин".
    static std::string FormatRemaining(std::int64_t seconds);

protected:
private:
};

}  // namespace Vyr::Core
