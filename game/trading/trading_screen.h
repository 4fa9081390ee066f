#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout.h"
#include "game/core/single_instance.h"
#include "game/core/ui_builders.h"
#include "game/items/escape_layers.h"
#include "game/trading/trading_input.h"

namespace Vyr::UI {

// The palette the market and the exchange share.
struct TradingPalette {
    static constexpr Color BgColor{0.05f, 0.065f, 0.11f, 0.99f};
    static constexpr Color TextColor{0.92f, 0.94f, 0.97f, 1};
    static constexpr Color DimColor{0.68f, 0.73f, 0.84f, 1};
    static constexpr Color ErrorColor{1, 0.45f, 0.45f, 1};
    static constexpr Color SuccessColor{0.55f, 0.95f, 0.65f, 1};
    static constexpr Color AccentColor{0.55f, 0.75f, 1, 1};
    static constexpr Color GoldColor{1, 0.84f, 0.4f, 1};
    // The second layer (offer or order panel) over the screen.
    static constexpr Color LayerColor{0.02f, 0.03f, 0.06f, 0.96f};
};

// What the two trading screens share: one instance per scene, a full-screen panel built on first
// use on the scene's layer, a second full-screen layer over it, and Back closing one of them per
// press (the second layer first). A screen placed in a scene starts hidden; one that Show has
// already built stays open.
//
// T provides: BuildUI() (sets `panel`), OnShow() (what Show does after showing the panel), and
// static constexpr kObjectName.
template <class T>
class TradingScreen : public engine::Component, public TradingPalette {
public:
    static T* EnsureInstance() { return Core::SingleInstance<T>::Ensure(T::kObjectName); }

    void Show() {
        if (!panel) Self()->BuildUI();
        panel->SetActive(true);
        Self()->OnShow();
    }
    // Hides the screen and its second layer; running routines go on.
    void Hide() {
        if (panel) panel->SetActive(false);
        if (layer) layer->SetActive(false);
    }
    bool IsOpen() const { return panel && panel->activeSelf(); }

protected:
    bool IsLayerOpen() const { return layer && layer->activeSelf(); }
    void HideLayer() {
        if (layer) layer->SetActive(false);
    }

    // The scene's layer (its own only in a scene without one). Back presses are shared out by
    // the order of the layer the screen draws on.
    engine::ui::Canvas* Canvas() {
        engine::ui::Canvas* canvas = FindOrCreateCanvas(style, this);
        if (registered_) {
            EscapeLayers::Register(this, canvas->sortingOrder(), [this] { return IsOpen(); });
        }
        return canvas;
    }

    // The screen's panel on the scene's layer: header with the title and the balance line
    // ("Money"), the list (none when scrollTopInset is 0), the status line, and the empty tab
    // strip under the header, returned.
    struct Shell {
        ListScreen screen;
        engine::GameObject* tabs = nullptr;
    };
    Shell BuildShell(const char* panelName, const char* title, float scrollTopInset) {
        ListScreenOptions options;
        options.panelName = panelName;
        options.background = BgColor;
        options.headerDepth = 148;
        options.scrollTopInset = scrollTopInset;
        options.scrollArea = scrollTopInset > 0;
        options.title = title;
        options.titleColor = TextColor;
        options.countName = "Money";
        options.countColor = GoldColor;
        options.statusColor = TextColor;
        options.onClose = [this] { Hide(); };
        Shell shell;
        shell.screen = BuildListScreen(style, Canvas()->gameObject(), options);
        panel = shell.screen.panel;
        engine::ui::RectTransform* tabs =
            CreateAbsoluteRect(shell.screen.panel, "Tabs", {0, 1}, {1, 1}, {28, -200}, {-28, -148});
        auto* row = tabs->gameObject()->AddComponent<engine::ui::HorizontalLayoutGroup>();
        row->SetPadding({4, 4, 4, 4});
        row->SetSpacing(12);
        row->SetChildAlignment(engine::ui::TextAnchor::MiddleCenter);
        row->SetChildControlWidth(true);
        row->SetChildControlHeight(true);
        row->SetChildForceExpandWidth(true);
        row->SetChildForceExpandHeight(true);
        shell.tabs = tabs->gameObject();
        return shell;
    }

    void Awake() override {
        registered_ = Core::SingleInstance<T>::Claim(Self());
        if (registered_)
            EscapeLayers::Register(this, style.sortingOrder, [this] { return IsOpen(); });
    }
    void Start() override {
        if (!panel) {
            Self()->BuildUI();
            Hide();
        }
    }
    // One press closes one layer; Backspace deleting in a field closes nothing. A popup drawn
    // above the screen takes the press itself.
    void Update() override {
        if (!IsOpen() || !EscapeLayers::Take(this) || BackspaceIsTyping()) return;
        if (IsLayerOpen()) {
            HideLayer();
        } else {
            Hide();
        }
    }
    void OnDestroy() override {
        // The widgets live on the scene's layer, not under this object; their actions call this
        // component, so they go with it.
        if (panel) engine::Destroy(panel.get());
        if (layer) engine::Destroy(layer.get());
        if (!registered_) return;
        EscapeLayers::Unregister(this);
        Core::SingleInstance<T>::Release(Self());
    }

    T* Self() { return static_cast<T*>(this); }

    ScreenStyle style;
    engine::Ref<engine::GameObject> panel;
    // The offer or order panel.
    engine::Ref<engine::GameObject> layer;

private:
    bool registered_ = false;
};

}  // namespace Vyr::UI
