/*
 * Assembles the map's object tree and hands its parts to MapScreenUI. The nesting carries the
 * behaviour: the markers sit under the tile root, so moving that one rect pans tiles and markers
 * together, while the header, buttons and status bar hang on the panel and stay still. The click
 * listeners are added later, in MapScreenUI::Start, which also reads the fields filled in here.
 * The ownScene flag chooses between a map that opens itself and one that waits hidden for the
 * camera scene's link.
 */
#include "game/map/map_scene_content.h"

#include "engine/runtime/game_object.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "game/core/ui_builders.h"
#include "game/core/ui_theme.h"
#include "game/items/camera_scene_link.h"
#include "game/map/map_screen_ui.h"

namespace Vyr::Map {

namespace ui = engine::ui;
using engine::Color;
using engine::GameObject;

namespace {

// The sorting order of the map's canvas. MapScreenUI::Start reads the order back from the canvas
// and registers for Escape one below it.
constexpr int kMapLayerOrder = 100;

// Anchors and pivot are all in the middle, so position (0, 0) is the parent's centre. Marker
// positions from MapRenderer are measured from the view's centre and depend on this.
ui::RectTransform* Centred(GameObject* parent, const char* name, engine::Vector2 size) {
    GameObject* go = ui::CreateUIObject(name, parent);
    ui::RectTransform* rt = ui::RectOf(go);
    rt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetSizeDelta(size);
    return rt;
}

// The anchor doubles as the pivot, so the position is the inset from that corner or edge. For the
// locate button, {1, 0} with {-28, 150} puts its bottom right corner 28 from the right and 150 up,
// which leaves 40 above the status bar of height 110.
ui::Button* CornerButton(const UI::ScreenStyle& style, GameObject* parent, const char* name,
                         const char* label, engine::Vector2 anchor, engine::Vector2 position,
                         engine::Vector2 size) {
    // No click action is passed; MapScreenUI::Start attaches it to the close and locate buttons.
    ui::Button* b = UI::CreateCardButton(style, parent, name, label, size.x, size.y, {});
    ui::RectTransform* rt = ui::RectOf(b->gameObject());
    rt->SetAnchors(anchor, anchor);
    rt->SetPivot(anchor);
    rt->SetAnchoredPosition(position);
    rt->SetSizeDelta(size);
    return b;
}

}  // namespace

MapScreenUI* AddMapScreen(bool ownScene) {
    UI::ScreenStyle style = UI::ScreenStyles::MapCard();
    style.labelSize = 30;
    ui::Canvas* canvas = UI::CreateOverlayLayer("MapCanvas", kMapLayerOrder);
    // The panel takes every touch, so nothing behind the map (the camera view) is picked.
    GameObject* panel =
        UI::CreateFullscreen(canvas->gameObject(), "MapPanel", MapScreenUI::PlaceholderColor);

    // Its anchored position is the current pan, which MapScreenUI reads and writes directly, so
    // nothing else should move it.
    ui::RectTransform* tileRoot = Centred(panel, "TileRoot", {0, 0});
    ui::RectTransform* markerRoot = Centred(tileRoot->gameObject(), "MarkerRoot", {0, 0});
    ui::RectTransform* player = Centred(markerRoot->gameObject(), "PlayerMarker", {40, 40});
    auto* ring = player->gameObject()->AddComponent<ui::Image>();
    ring->SetSprite(UI::UiTheme::Sprite("circle"));
    ring->SetColor(Color::white());
    // The marker images take no touches, so a drag that begins on the player still reaches the
    // panel.
    ring->SetRaycastTarget(false);
    // A dot of 28 inside a disc of 40 leaves a white rim 6 wide.
    ui::RectTransform* dot = Centred(player->gameObject(), "Dot", {28, 28});
    auto* dotImage = dot->gameObject()->AddComponent<ui::Image>();
    dotImage->SetSprite(UI::UiTheme::Sprite("circle"));
    dotImage->SetColor({0.20f, 0.52f, 1, 1});
    dotImage->SetRaycastTarget(false);

    // The header: title and close button; the locate button and the status line at the bottom.
    ui::RectTransform* header =
        UI::CreateAbsoluteRect(panel, "Header", {0, 1}, {1, 1}, {0, -132}, {0, 0});
    auto* headerBg = header->gameObject()->AddComponent<ui::Image>();
    headerBg->SetColor({0.03f, 0.04f, 0.08f, 0.78f});
    headerBg->SetRaycastTarget(true);
    ui::Text* title = UI::CreateText(style, header->gameObject(), "Title", "Карта города", 40,
                                     UI::UiTheme::TextColor, ui::TextAnchor::MiddleCenter);
    title->SetFontStyle(ui::FontStyle::Bold);
    ui::Button* close =
        CornerButton(style, header->gameObject(), "CloseButton", "✕", {0, 0.5f}, {24, 0}, {96, 96});
    ui::Button* locate =
        CornerButton(style, panel, "LocateButton", "Я здесь", {1, 0}, {-28, 150}, {220, 96});

    ui::RectTransform* bar =
        UI::CreateAbsoluteRect(panel, "StatusBar", {0, 0}, {1, 0}, {0, 0}, {0, 110});
    auto* barBg = bar->gameObject()->AddComponent<ui::Image>();
    barBg->SetColor({0.03f, 0.04f, 0.08f, 0.78f});
    barBg->SetRaycastTarget(true);
    ui::Text* status = UI::CreateText(style, bar->gameObject(), "StatusText", "", 30,
                                      UI::UiTheme::TextColor, ui::TextAnchor::MiddleCenter);

    GameObject* view = engine::GameObject::Create("MapRenderer");
    auto* renderer = view->AddComponent<MapRenderer>();

    GameObject* screenObject = engine::GameObject::Create("MapScreen");
    // The fields can be filled after the component is added because MapScreenUI reads them in
    // Start and not in Awake.
    auto* screen = screenObject->AddComponent<MapScreenUI>();
    screen->mapPanel = panel;
    screen->closeButton = close;
    screen->locateButton = locate;
    screen->statusText = status;
    screen->tileRoot = tileRoot;
    screen->markerRoot = markerRoot;
    screen->playerMarker = player;
    screen->mapRenderer = renderer;
    // A map with its own scene shows itself in Start and leaves for the menu on close; the other
    // one is opened and hidden in place.
    screen->showOnStart = ownScene;
    screen->backToMenuOnClose = ownScene;
    if (!ownScene) {
        panel->SetActive(false);
        // The link looks the map up at each call and holds no pointer to it. It answers false when
        // there is no map, so the caller can tell that nothing opened.
        Core::CameraSceneLink::openMap = [] {
            MapScreenUI* map = MapScreenUI::Instance.get();
            if (!map) return false;
            map->Show();
            return true;
        };
    }
    return screen;
}

}  // namespace Vyr::Map
