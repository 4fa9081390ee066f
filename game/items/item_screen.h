#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/render/sprite.h"
#include "engine/runtime/component.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/ref.h"
#include "engine/ui/graphic.h"
#include "game/core/single_instance.h"
#include "game/core/ui_builders.h"
#include "game/items/escape_layers.h"

namespace Vyr::UI {

// What the item screens share: one instance each, a widget tree built once (on the first Show,
// or hidden when the component starts), a panel whose activity is the screen's openness, and
// Escape or Backspace closing the topmost open one.
//
// T provides: static engine::Ref<T> Instance, static constexpr kObjectName, static ScreenStyle
// Style(), and GameObject* Build() that builds the tree and returns its panel.
template <class T>
class ItemScreen : public engine::Component {
public:
    static T* EnsureInstance() { return Core::SingleInstance<T>::Ensure(T::kObjectName); }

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
        registered_ = Core::SingleInstance<T>::Claim(static_cast<T*>(this));
        if (registered_)
            EscapeLayers::Register(this, T::Style().sortingOrder, [this] { return IsOpen(); });
    }
    void Start() override { EnsureBuilt(); }
    void Update() override {
        if (IsOpen() && EscapeLayers::Take(this)) Hide();
    }
    void OnDestroy() override {
        if (!registered_) return;
        EscapeLayers::Unregister(this);
        Core::SingleInstance<T>::Release(static_cast<T*>(this));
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

private:
    engine::Ref<engine::GameObject> panel_;
    bool registered_ = false;
};

// An icon name stays inside "Items/": no path separators, no "..", no NUL, not empty.
bool IsSafeIconName(std::string_view name);
// "Items/" + icon, or "Items/item_default" without one; null when no sprite loads there or the
// name would leave the folder.
std::shared_ptr<engine::render::Sprite> LoadItemIcon(const std::optional<std::string>& icon);
// The first character (one UTF-16 unit) of the name, "?" for a missing or empty one.
std::string FirstLetter(const std::optional<std::string>& name);

// The placeholder circle behind an icon letter.
inline constexpr Color kIconPlaceholderColor{0.28f, 0.40f, 0.68f, 1};

// Gives `frame` its image: the item's icon in white, or the "circle" tinted with a text
// "IconLetter" filling it. Returns the image.
engine::ui::Image* FillIconFrame(const ScreenStyle& style, engine::GameObject* frame,
                                 const std::optional<std::string>& icon,
                                 const std::optional<std::string>& name, int letterSize,
                                 bool keepAspect);

// Shows `image` with the item's icon when one loads, else hides it.
void ShowIconOrHide(engine::ui::Image* image, const std::optional<std::string>& icon);

}  // namespace Vyr::UI
