/*
 * Keeps the player's items as shared stacks in one map and finds them by code, by numeric id or by
 * a hash of the text. SyncFromServer rebuilds the map from scratch, while AddItem and RemoveItem
 * adjust single stacks in between, AddItem taking names and details from ItemManager's catalogue.
 * AddItem keys a new stack by its catalogue id, or by the text's hash when no nonzero id is known,
 * so the map key and not the stack's Id is what removal has to go by.
 */
#include "game/items/inventory_manager.h"

#include <algorithm>
#include <charconv>

#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "engine/runtime/text.h"

namespace Vyr::Core {

engine::Ref<InventoryManager> InventoryManager::Instance;

std::int64_t InventoryManager::HashCode(std::string_view value) {
    // Unsigned arithmetic makes the overflow wrap, where signed overflow would be undefined. For
    // "a": 5381 * 33 = 177573, and 177573 ^ 97 = 177604.
    std::uint64_t h = 5381;
    for (char16_t unit : engine::text::Utf8ToUtf16(value)) h = (h * 33) ^ unit;
    return static_cast<std::int64_t>(h);
}

std::optional<std::int64_t> InventoryManager::ParseId(std::string_view text) {
    std::string_view t = engine::text::Trim(text);
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        // "+-5" is no number.
        if (!t.empty() && t.front() == '-') return std::nullopt;
    }
    if (t.empty()) return std::nullopt;
    std::int64_t v = 0;
    // from_chars accepts a minus but no plus, hence the stripping above. Stopping short of the end
    // rejects "12a", and a value beyond 64 bits sets ec.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

InventoryManager::StackRef InventoryManager::FindByCode(std::string_view code) const {
    // A linear scan in key order, so if two stacks share a code the one with the lowest key wins.
    for (const auto& [key, stack] : items_) {
        if (stack->Code && *stack->Code == code) return stack;
    }
    return nullptr;
}

InventoryManager::StackRef InventoryManager::FindById(std::string_view idText) const {
    const std::optional<std::int64_t> id = ParseId(idText);
    if (!id) return nullptr;
    auto it = items_.find(*id);
    return it == items_.end() ? nullptr : it->second;
}

void InventoryManager::SyncFromServer(const std::vector<ItemManager::ItemInfo>* serverItems) {
    items_.clear();
    if (!serverItems) return;
    for (const ItemManager::ItemInfo& info : *serverItems) {
        // Fresh objects are made, so a StackRef handed out before the sync stays valid but no
        // longer belongs to the store.
        auto stack = std::make_shared<ItemStack>();
        stack->Id = info.Id;
        stack->Code = info.Code;
        stack->Name = info.Name;
        stack->Description = info.Description;
        stack->Icon = info.Icon;
        stack->Rarity = info.Rarity;
        stack->Quantity = info.Quantity;
        stack->EffectType = info.EffectType;
        // A repeated id replaces the earlier entry instead of adding to it: quantities 2 and 3
        // under one id leave 3.
        items_[info.Id] = std::move(stack);
    }
    engine::Log::Info(engine::Format(engine::Culture::Invariant(), "[Inventory] Synced {0} stacks",
                                     items_.size()));
}

namespace {

// The result points into the service's Catalogue, so it must not be kept past a change to that
// list.
const ItemManager::ItemInfo* CatalogEntry(const ItemManager* service, std::string_view code) {
    if (!service) return nullptr;
    for (const ItemManager::ItemInfo& item : service->Catalogue) {
        if (item.Code && *item.Code == code) return &item;
    }
    return nullptr;
}

const ItemManager::ItemInfo* CatalogEntry(const ItemManager* service, std::int64_t id) {
    // An id of 0 stands for "no id" and matches no entry.
    if (!service || id == 0) return nullptr;
    for (const ItemManager::ItemInfo& item : service->Catalogue) {
        if (item.Id == id) return &item;
    }
    return nullptr;
}

// Overwrites the descriptive fields only; Id, Code and Quantity are left to the caller.
void TakeDetails(InventoryManager::ItemStack& stack, const ItemManager::ItemInfo& item) {
    stack.Name = item.Name;
    stack.Description = item.Description;
    stack.Icon = item.Icon;
    stack.Rarity = item.Rarity;
    stack.EffectType = item.EffectType;
}

// A stack made from the store's own list may lack what the catalogue knows; fill only the gaps.
void FillGaps(InventoryManager::ItemStack& stack, const ItemManager::ItemInfo& item) {
    // An empty code counts as a gap, while an empty but present name or icon is kept.
    if (!stack.Code || stack.Code->empty()) stack.Code = item.Code;
    if (!stack.Name) stack.Name = item.Name;
    if (!stack.Description) stack.Description = item.Description;
    if (!stack.Icon) stack.Icon = item.Icon;
    if (!stack.Rarity) stack.Rarity = item.Rarity;
    if (!stack.EffectType) stack.EffectType = item.EffectType;
}

}  // namespace

void InventoryManager::AddItem(const std::optional<std::string>& itemIdOrCode,
                               std::int32_t quantity) {
    if (!itemIdOrCode || itemIdOrCode->empty() || quantity <= 0) return;
    const std::string& text = *itemIdOrCode;
    const ItemManager* service = ItemManager::Instance.get();

    // Codes are tried before ids, so a stack whose code is "12" is found ahead of one with the id
    // 12.
    StackRef stack = FindByCode(text);
    if (stack) {
        stack->Quantity += quantity;
    } else if (const ItemManager::ItemInfo* entry = CatalogEntry(service, text)) {
        // FindByCode has missed, yet a stack may sit under this id with no code or a different
        // one.
        auto existing = entry->Id != 0 ? items_.find(entry->Id) : items_.end();
        if (existing != items_.end()) {
            // A stack from the server's list under the same id is the same item: join it.
            stack = existing->second;
            FillGaps(*stack, *entry);
            stack->Quantity += quantity;
        } else {
            stack = std::make_shared<ItemStack>();
            stack->Code = text;
            stack->Quantity = quantity;
            TakeDetails(*stack, *entry);
            if (!stack->Name) stack->Name = text;
            stack->Id = entry->Id;
            // Under a key of 0, two catalogue items without an id would overwrite each other, so
            // such an item goes under its code's hash.
            items_[entry->Id != 0 ? entry->Id : HashCode(text)] = stack;
        }
    } else if (const std::optional<std::int64_t> id = ParseId(text)) {
        auto existing = items_.find(*id);
        const ItemManager::ItemInfo* byId = CatalogEntry(service, *id);
        if (existing != items_.end()) {
            stack = existing->second;
            if (byId) FillGaps(*stack, *byId);
            stack->Quantity += quantity;
        } else if (byId) {
            stack = std::make_shared<ItemStack>();
            stack->Id = *id;
            stack->Code = byId->Code;
            stack->Quantity = quantity;
            TakeDetails(*stack, *byId);
            if (!stack->Name) stack->Name = byId->Code ? byId->Code : text;
            items_[*id] = stack;
        }
    }
    // Also reached by a number that is neither a stored key nor a catalogue id; it is then kept as
    // a code.
    if (!stack) {
        stack = std::make_shared<ItemStack>();
        stack->Code = text;
        stack->Name = text;
        stack->Quantity = quantity;
        items_[HashCode(text)] = stack;
    }
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[Inventory] Added {0}x {1} (total {2})", quantity, text,
                                     stack->Quantity));
}

void InventoryManager::Subtract(std::int64_t key, const StackRef& stack, std::int32_t quantity) {
    stack->Quantity -= quantity;
    // Taking 5 from a stack of 3 gives -2 and drops it, so no removal leaves a stack at 0 or
    // below. The caller may pass the map's own reference, which the erase destroys, so stack must
    // not be used afterwards.
    if (stack->Quantity <= 0) items_.erase(key);
}

void InventoryManager::RemoveItem(const std::optional<std::string>& itemIdOrCode,
                                  std::int32_t quantity) {
    if (!itemIdOrCode || itemIdOrCode->empty() || quantity <= 0) return;
    const std::string& text = *itemIdOrCode;
    StackRef stack = FindByCode(text);
    if (!stack) stack = FindById(text);
    if (!stack) return;
    // The stack sits under its catalogue id or, for a code the catalogue lacks, its code's hash.
    for (const auto& [key, s] : items_) {
        // Compared by pointer, because the key cannot be derived from the stack's Id when it is a
        // hash.
        if (s == stack) {
            Subtract(key, stack, quantity);
            // Subtract may have erased the entry the loop stands on, so the loop must not advance.
            break;
        }
    }
    engine::Log::Info(engine::Format(engine::Culture::Invariant(), "[Inventory] Removed {0}x {1}",
                                     quantity, text));
}

void InventoryManager::RemoveItem(std::int64_t itemId, std::int32_t quantity) {
    if (quantity <= 0) return;
    // Looks up the map key directly, so a stack stored under a hash is reached only by that hash.
    auto it = items_.find(itemId);
    if (it == items_.end()) return;
    Subtract(itemId, it->second, quantity);
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[Inventory] Removed {0}x id={1}", quantity, itemId));
}

std::int32_t InventoryManager::GetItemCount(const std::optional<std::string>& itemIdOrCode) const {
    if (!itemIdOrCode) return 0;
    StackRef stack = FindByCode(*itemIdOrCode);
    return stack ? stack->Quantity : 0;
}

std::int32_t InventoryManager::GetItemCount(std::int64_t itemId) const {
    auto it = items_.find(itemId);
    return it == items_.end() ? 0 : it->second->Quantity;
}

std::vector<InventoryManager::StackRef> InventoryManager::GetAllStacks() const {
    std::vector<std::pair<std::optional<std::u16string>, StackRef>> keyed;
    keyed.reserve(items_.size());
    // The map is walked in key order, and the stable sort keeps that order among equal names.
    for (const auto& [key, stack] : items_) {
        std::optional<std::u16string> name;
        // Converted once per stack, not in every comparison. UTF-8 byte order would differ: an
        // emoji's first unit, such as 0xD83D, sorts before U+FF01 in UTF-16 but after it in UTF-8.
        if (stack->Name) name = engine::text::Utf8ToUtf16(*stack->Name);
        keyed.emplace_back(std::move(name), stack);
    }
    // std::optional orders none before every value, as an unnamed stack sorts first.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<StackRef> out;
    out.reserve(keyed.size());
    // Only the pointers move into the new list; the stacks themselves remain shared with the
    // store.
    for (auto& [name, stack] : keyed) out.push_back(std::move(stack));
    return out;
}

}  // namespace Vyr::Core
