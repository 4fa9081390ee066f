#include "engine/runtime/game_object.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "game/account/player_manager.h"
#include "game/core/save_manager.h"
#include "game/core/ui_builders.h"
#include "game/core/ui_theme.h"
#include "game/tourist/route_manager.h"
#include "game/tourist/tourist_route_ui.h"
#include "scenes/scenes.h"

namespace Vyr::Scenes {

namespace {

namespace ui = engine::ui;
using engine::GameObject;
using UI::UiTheme;

constexpr float kHeaderHeight = 120;

// The panel left on screen once a route is started: its name, a bar and the point now sought.
void BuildProgressPanel(const UI::ScreenStyle& style, GameObject* layer) {
    GameObject* panel = UI::CreateFullscreen(layer, "RouteProgressPanel", UiTheme::BgColor);
    auto* progress = panel->AddComponent<UI::RouteProgressUI>();
    progress->routeNameText = UI::CreateTextAt(style, panel, "RouteName", "", 44,
                                               UiTheme::TextColor, {0, 360}, {960, 60}, true);
    progress->progressSlider = UI::CreateProgressBar(panel, "ProgressBar", {0, 260}, {760, 22});
    progress->locationText = UI::CreateTextAt(style, panel, "LocationText", "", 34,
                                              UiTheme::AccentColor, {0, 190}, {960, 50}, true);
    progress->backButton = UI::CreateButton(style, panel, "BackButton", "В меню", true, {420, 110},
                                            {0, -620}, nullptr);
}

// The route list over it: a scrolling column of route buttons under a fixed header.
void BuildRouteList(const UI::ScreenStyle& style, GameObject* layer) {
    // Opaque: the progress panel waits beneath it.
    engine::Color background = UiTheme::BgColor;
    background.a = 1;
    GameObject* panel = UI::CreateFullscreen(layer, "RouteListPanel", background);
    UI::ScrollContent list = UI::CreateScrollContent(style, panel, "RouteScroll", {0, 0}, {1, 1},
                                                     {0, 0}, {0, 0}, 0, /*column=*/false);
    // The header stands over the list, so buttons scroll away beneath it.
    GameObject* header =
        UI::CreateAbsoluteRect(panel, "Header", {0, 1}, {1, 1}, {0, -kHeaderHeight}, {0, 0})
            ->gameObject();
    auto* headerBg = header->AddComponent<ui::Image>();
    headerBg->SetColor(UiTheme::PanelColor);
    auto* routes = panel->AddComponent<Tourist::TouristRouteUI>();
    routes->routesContainer = list.content;
    routes->titleText = UI::CreateTextAt(style, header, "TitleText", "Маршруты", 40,
                                         UiTheme::TextColor, {0, 0}, {700, 60}, true);
    routes->backButton =
        UI::CreateButton(style, header, "BackButton", "←", true, {110, 84}, {0, 0}, nullptr);
    // Held to the left edge, which moves with the screen's aspect.
    ui::RectTransform* back = ui::RectOf(routes->backButton->gameObject());
    back->SetAnchors({0, 0.5f}, {0, 0.5f});
    back->SetAnchoredPosition({28 + 55, 0});
}

}  // namespace

void BuildTouristScene() {
    CreateGameServices();
    CreateHttpClient();
    CreateLocationManager();
    engine::GameObject::Create("Managers")->AddComponent<Core::SaveManager>();
    // A start straight into this scene restores the stored session here, as the menu would.
    Core::AddPlayerManager();

    const UI::ScreenStyle style = UI::ScreenStyles::Tourist();
    ui::Canvas* canvas = UI::CreateOverlayLayer(style.layerName, style.sortingOrder);
    GameObject* layer = canvas->gameObject();
    BuildProgressPanel(style, layer);
    // After the panel, so that the tracker finds it when it is created.
    engine::GameObject::Create("RouteManager")->AddComponent<Tourist::RouteManager>();
    BuildRouteList(style, layer);
}

}  // namespace Vyr::Scenes
