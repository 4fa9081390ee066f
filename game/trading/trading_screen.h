#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "engine/runtime/component.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "game/core/escape_layers.h"
#include "game/core/registered_component.h"
#include "game/core/screen_palette.h"
#include "game/core/single_instance.h"
#include "game/core/ui_builders.h"
#include "game/trading/trading_input.h"

namespace Vyr::UI {

// The palette the market and the exchange share.
struct TradingPalette : ScreenPalette {
    static constexpr Color BgColor = UiTheme::ScreenBgColor;
    // The second layer (offer or order panel) over the screen.
    static constexpr Color LayerColor{0.02f, 0.03f, 0.06f, 1};
};

// The screen word the table gives a status; an unknown status is shown as it is, none as nothing.
struct StatusWord {
    const char* status;
    const char* word;
};
template <std::size_t N>
std::string StatusWordOf(const std::optional<std::string>& status, const StatusWord (&words)[N]) {
    if (!status) return {};
    for (const StatusWord& w : words) {
        if (*status == w.status) return w.word;
    }
    return *status;
}

// What the two trading screens share: one instance per scene, a full-screen panel built on first
// use on the scene's layer, a second full-screen layer over it, and Back closing one of them per
// press (the second layer first). A screen placed in a scene starts hidden; one that Show has
// already built stays open.
//
// T provides: BuildUI() (sets `panel`), OnShow() (what Show does after showing the panel), and
// static constexpr kObjectName.
template <class T>
class TradingScreen : public Core::RegisteredComponent<T>, public TradingPalette {
public:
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
    void SetStatus(const std::string& text, const Color* color = nullptr) {
        if (!statusText) return;
        statusText->SetText(text);
        if (color) statusText->SetColor(*color);
    }

    // The second layer over the screen: its panel with the close button, the title and the line
    // that names the item. The caller adds the rest and then the status line (LayerStatus).
    struct LayerShell {
        engine::GameObject* panel = nullptr;
        engine::ui::Text* title = nullptr;
        engine::ui::Text* selected = nullptr;
    };
    LayerShell BuildLayer(const char* panelName, const char* closeName, const char* titleText,
                          const char* selectedName, const char* selectedText) {
        LayerShell shell;
        shell.panel = CreateFullscreen(Canvas()->gameObject(), panelName, LayerColor);
        layer = shell.panel;
        engine::ui::Button* close =
            CreateCardButton(style, shell.panel, closeName, "✕", 96, 96, [this] { HideLayer(); });
        PlaceAt(engine::ui::RectOf(close->gameObject()), {1, 1}, {-28, -28}, {96, 96});
        shell.title = CreateText(style, shell.panel, "Title", titleText, 38, TextColor,
                                 engine::ui::TextAnchor::MiddleCenter);
        TopStrip(shell.title->rectTransform(), -60, 70);
        shell.selected = CreateText(style, shell.panel, selectedName, selectedText, 26, AccentColor,
                                    engine::ui::TextAnchor::MiddleCenter);
        TopStrip(shell.selected->rectTransform(), -130, 50);
        return shell;
    }
    // The layer's own status line along its bottom edge.
    engine::ui::Text* LayerStatus(engine::GameObject* layerPanel, const char* name) {
        engine::ui::Text* status = CreateText(style, layerPanel, name, "", 24, DimColor,
                                              engine::ui::TextAnchor::MiddleCenter);
        engine::ui::RectTransform* rt = status->rectTransform();
        rt->SetAnchors({0, 0}, {1, 0});
        rt->SetPivot({0.5f, 0});
        rt->SetAnchoredPosition({0, 40});
        rt->SetSizeDelta({0, 70});
        return status;
    }

    bool IsLayerOpen() const { return layer && layer->activeSelf(); }
    void HideLayer() {
        if (layer) layer->SetActive(false);
    }

    // The scene's layer (its own only in a scene without one). Back presses are shared out by
    // the order of the layer the screen draws on.
    engine::ui::Canvas* Canvas() {
        engine::ui::Canvas* canvas = FindOrCreateCanvas(style, this);
        if (this->registered_) {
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
        moneyText = shell.screen.count;
        statusText = shell.screen.status;
        engine::ui::RectTransform* tabs =
            CreateAbsoluteRect(shell.screen.panel, "Tabs", {0, 1}, {1, 1}, {28, -200}, {-28, -148});
        AddRowLayout(tabs->gameObject(), StackLayout()
                                             .Padding({4, 4, 4, 4})
                                             .Spacing(12)
                                             .Align(engine::ui::TextAnchor::MiddleCenter)
                                             .ExpandWidth()
                                             .ExpandHeight());
        shell.tabs = tabs->gameObject();
        return shell;
    }

    void Awake() override {
        Core::RegisteredComponent<T>::Awake();
        if (this->registered_)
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
        if (!IsOpen() || !EscapeLayers::Take(this)) return;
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
        if (!this->registered_) return;
        EscapeLayers::Unregister(this);
    }

    T* Self() { return static_cast<T*>(this); }

    ScreenStyle style;
    engine::Ref<engine::GameObject> panel;
    // The status line at the bottom and the balance line under the title.
    engine::Ref<engine::ui::Text> statusText;
    engine::Ref<engine::ui::Text> moneyText;
    // The offer or order panel.
    engine::Ref<engine::GameObject> layer;

private:
};

}  // namespace Vyr::UI
