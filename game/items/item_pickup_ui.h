#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/core/screen_palette.h"
#include "game/items/item_screen.h"

namespace Vyr::UI {

// The camera view's popup for an item lying in the world: it picks the item up with the best
// position known ("ВЗЯТЬ"), or lets an administrator take it off the street, then tells the
// item spawner through the callback and closes 1.4 s later. Each Show is a generation of its
// own: an outcome reaches the callback and spawn id of the Show it was started from, and only
// the current generation's outcome writes the card or closes it.
class ItemPickupUI : public ItemScreen<ItemPickupUI> {
public:
    using PickedCallback = std::function<void(std::int64_t)>;

    struct ItemWorldState {
        std::int64_t SpawnId = 0;
        std::int64_t ItemId = 0;
        std::optional<std::string> Name;
        std::optional<std::string> Description;
        std::optional<std::string> Icon;
        PickedCallback OnPicked;
    };

    static constexpr const char* kObjectName = "ItemPickupUI";
    static constexpr Color BgColor = UiTheme::OverlayCardColor;
    static constexpr Color PrimaryTextColor = UiTheme::PrimaryTextColor;
    static constexpr double kCloseDelaySeconds = 1.4;

    static engine::Ref<ItemPickupUI> Instance;
    static ScreenStyle Style();

    void Show(std::int64_t spawnId, std::int64_t itemId, const std::optional<std::string>& name,
              const std::optional<std::string>& description, const std::optional<std::string>& icon,
              PickedCallback onPicked);
    void OnTakeClicked();
    void OnRemoveClicked();

    // The position a pick sends: the zone detector's stable one once it is ready, else the
    // device fix, else what the detector wrote, else the scene's origin; 0, 0 without any.
    static std::pair<double, double> ChoosePickPosition();

    const ItemWorldState& current() const { return current_; }

    engine::GameObject* Build();

private:
    engine::Routine DoPick(ItemWorldState item, std::uint64_t generation);
    engine::Routine DoRemove(ItemWorldState item, std::uint64_t generation);
    // Shows the outcome in the status line, calls the item's callback and closes the popup after
    // the delay, unless it has been shown again meanwhile.
    engine::Routine Succeed(ItemWorldState item, std::uint64_t generation, std::string text);
    void SetStatus(const std::string& text, const Color& color);

    engine::Ref<engine::ui::Text> titleText_, descText_, statusText_;
    engine::Ref<engine::ui::Image> iconImage_;
    engine::Ref<engine::ui::Button> takeButton_, removeButton_;
    ItemWorldState current_;
    std::uint64_t generation_ = 0;
};

}  // namespace Vyr::UI
