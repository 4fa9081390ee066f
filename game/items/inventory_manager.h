#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "game/core/registered_component.h"
#include "game/items/item_manager.h"

namespace Vyr::Core {

// The player's inventory in memory, one stack per item kind, so that screens show counts at once.
// Every inventory load replaces it with the server's list; every gain or loss that the client
// learns of adjusts it in between. Not saved, no limits.
class InventoryManager : public Core::RegisteredComponent<InventoryManager> {
public:
    // The item record, declared once (ItemManager::ItemInfo). Shared with the store: a change
    // made through a stack from GetAllStacks changes the store.
    using ItemStack = ItemManager::ItemInfo;
    using StackRef = std::shared_ptr<ItemStack>;

    static constexpr const char* kObjectName = "InventoryManager";
    static engine::Ref<InventoryManager> Instance;

    // Replaces the whole store; none empties it without a log line.
    void SyncFromServer(const std::vector<ItemManager::ItemInfo>* serverItems);
    void SyncFromServer(const std::vector<ItemManager::ItemInfo>& serverItems) {
        SyncFromServer(&serverItems);
    }
    // Adds to the stack the text names, resolved in this order: the stack with that code; the
    // catalogue item with that code (joining the stack under its id when there is one); a decimal
    // id of a stack or of a catalogue item; else a new stack under the text's hash. Nothing
    // happens for an empty text or a quantity of 0 or less.
    void AddItem(const std::optional<std::string>& itemIdOrCode, std::int32_t quantity);
    // The stack with that code, else the one whose key the text reads as.
    void RemoveItem(const std::optional<std::string>& itemIdOrCode, std::int32_t quantity);
    void RemoveItem(std::int64_t itemId, std::int32_t quantity);
    // The stack with exactly that code; an id text is not looked up.
    std::int32_t GetItemCount(const std::optional<std::string>& itemIdOrCode) const;
    std::int32_t GetItemCount(std::int64_t itemId) const;
    // A new list of every stack, sorted by name in UTF-16 code-unit order, unnamed ones first.
    std::vector<StackRef> GetAllStacks() const;

    // h = 5381; h = (h * 33) ^ unit for each UTF-16 unit, 64-bit wrapping, read as signed.
    static std::int64_t HashCode(std::string_view value);
    // A signed 64-bit decimal, blanks around it and a leading sign allowed.
    static std::optional<std::int64_t> ParseId(std::string_view text);

    std::size_t StackCount() const { return items_.size(); }

protected:
private:
    StackRef FindByCode(std::string_view code) const;
    StackRef FindById(std::string_view idText) const;
    void Subtract(std::int64_t key, const StackRef& stack, std::int32_t quantity);

    std::map<std::int64_t, StackRef> items_;
};

}  // namespace Vyr::Core
