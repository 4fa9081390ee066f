#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/render/sprite.h"
#include "engine/runtime/component.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/ref.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/text.h"
#include "game/core/escape_layers.h"
#include "game/core/registered_component.h"
#include "game/core/screen_palette.h"
#include "game/core/single_instance.h"
#include "game/core/ui_builders.h"

namespace Vyr::UI {

// What the item screens share: one instance each, a widget tree built once (on the first Show,
// or hidden when the component starts), a panel whose activity is the screen's openness, and
// Escape or Backspace closing the topmost open one.
//
// T provides: static engine::Ref<T> Instance, static constexpr kObjectName, static ScreenStyle
// Style(), and GameObject* Build() that builds the tree and returns its panel.
template <class T>
class ItemScreen : public Core::RegisteredComponent<T>, public ScreenPalette {
public:
    bool IsOpen() const {
        engine::GameObject* p = panel_.get();
        return p && p->activeSelf();
    }
    void Hide() {
        if (engine::GameObject* p = panel_.get()) p->SetActive(false);
    }
    engine::GameObject* panel() const { return panel_.get(); }

protected:
    void Awake() override {
        Core::RegisteredComponent<T>::Awake();
        if (this->registered_)
            EscapeLayers::Register(this, T::Style().sortingOrder, [this] { return IsOpen(); });
    }
    void Start() override { EnsureBuilt(); }
    void Update() override {
        if (IsOpen() && EscapeLayers::Take(this)) Hide();
    }
    void OnDestroy() override {
        if (!this->registered_) return;
        EscapeLayers::Unregister(this);
    }

    // Builds the tree when it is not built yet; a new tree is hidden.
    void EnsureBuilt() {
        if (panel_) return;
        engine::GameObject* p = static_cast<T*>(this)->Build();
        p->SetActive(false);
        panel_ = p;
    }
    void Open() {
        EnsureBuilt();
        panel_->SetActive(true);
    }

    // A widget callback that runs `fn(screen)` only while the screen lives: the widgets sit on
    // the screen's layer, not under its object, so they may outlive it.
    template <class F>
    std::function<void()> WhileAlive(F fn) {
        return [self = engine::Ref<T>(static_cast<T*>(this)), fn = std::move(fn)] {
            if (T* screen = self.get()) fn(*screen);
        };
    }

    // The screen's style with T's palette.
    static ScreenStyle WithPalette(ScreenStyle s) {
        s.textColor = T::TextColor;
        s.textDimColor = T::DimColor;
        return s;
    }
    // The list-screen skeleton on the screen's layer: panel `panelName` in T::BgColor, title and
    // status line in T::TextColor, the count line (none for countSize 0) in T::DimColor, 36
    // high; the close button hides the screen.
    ListScreen BuildItemList(std::string panelName, std::string title, float headerDepth,
                             float scrollTopInset, int countSize, int statusSize) {
        const ScreenStyle style = T::Style();
        ListScreenOptions o;
        o.panelName = std::move(panelName);
        o.background = T::BgColor;
        o.headerDepth = headerDepth;
        o.scrollTopInset = scrollTopInset;
        o.title = std::move(title);
        o.titleColor = T::TextColor;
        o.countSize = countSize;
        o.countColor = T::DimColor;
        o.countHeight = 36;
        o.statusSize = statusSize;
        o.statusColor = T::TextColor;
        o.onClose = WhileAlive([](T& screen) { screen.Hide(); });
        return BuildListScreen(style, FindOrCreateCanvas(style, this)->gameObject(), o);
    }

private:
    engine::Ref<engine::GameObject> panel_;
};

// An icon name stays inside "Items/": no path separators, no "..", no NUL, not empty.
bool IsSafeIconName(std::string_view name);
// "Items/" + icon, or "Items/item_default" without one; null when no sprite loads there or the
// name would leave the folder.
std::shared_ptr<engine::render::Sprite> LoadItemIcon(const std::optional<std::string>& icon);
// The first character (one UTF-16 unit) of the name, "?" for a missing or empty one.
std::string FirstLetter(const std::optional<std::string>& name);

// The placeholder circle behind an icon letter.
inline constexpr Color kIconPlaceholderColor = UiTheme::IconCircleColor;

// Gives `frame` its image: the item's icon in white, or the "circle" tinted with a text
// "IconLetter" filling it. Returns the image.
engine::ui::Image* FillIconFrame(const ScreenStyle& style, engine::GameObject* frame,
                                 const std::optional<std::string>& icon,
                                 const std::optional<std::string>& name, int letterSize,
                                 bool keepAspect);

// What an item action reported, kept for the screen routine that waits on the action.
struct ActionOutcome {
    bool ok = false;
    std::optional<std::string> text;
};
// The action callback that fills `outcome`.
inline std::function<void(bool, const std::optional<std::string>&)> Into(
    const std::shared_ptr<ActionOutcome>& outcome) {
    return [outcome](bool ok, const std::optional<std::string>& text) {
        outcome->ok = ok;
        outcome->text = text;
    };
}

// The card's "Icon": `size` high, the sprite's aspect kept, no tap target; hidden at first.
engine::ui::Image* CreateCardIcon(engine::GameObject* card, float size);

// Shows `image` with the item's icon when one loads, else hides it.
void ShowIconOrHide(engine::ui::Image* image, const std::optional<std::string>& icon);

}  // namespace Vyr::UI
