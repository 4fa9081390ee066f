#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/runtime/ref.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "game/core/screen_palette.h"
#include "game/items/item_screen.h"

namespace Vyr::UI {

// A read-only popup with one item's name, count and rarity, icon and description. Callers pass
// plain values, so it needs no item service:
//   ItemInfoUI::EnsureInstance()->Show(name, description, icon, rarity, quantity);
class ItemInfoUI : public ItemScreen<ItemInfoUI> {
public:
    static constexpr const char* kObjectName = "ItemInfoUI";
    static constexpr Color BgColor{0.02f, 0.03f, 0.06f, 0.96f};
    static constexpr Color UniqueColor{0.91f, 0.55f, 0.94f, 1};

    static engine::Ref<ItemInfoUI> Instance;
    static ScreenStyle Style();

    void Show(const std::optional<std::string>& name, const std::optional<std::string>& description,
              const std::optional<std::string>& icon, const std::optional<std::string>& rarity,
              std::int32_t quantity);

    // The quantity-and-rarity line, "" when it has neither.
    static std::string MetaLine(const std::optional<std::string>& rarity, std::int32_t quantity);

    engine::GameObject* Build();

private:
    engine::Ref<engine::ui::Text> titleText_, metaText_, descText_;
    engine::Ref<engine::ui::Image> iconImage_;
};

}  // namespace Vyr::UI
