/*
 * Builds the tourist route list and starts the chosen route. Start launches LoadRoutes, which
 * signs in as a guest if no token is held, requests the routes and passes the result to ShowRoutes
 * or ShowLoadFailed. A tap on a card goes through OnRouteSelected to StartSelected, which posts
 * the start, gives the points to the RouteManager and deactivates the screen. routeButtonCount
 * drives the layout, and startInFlight_ keeps two starts from overlapping. The back button and the
 * escape layer both end in OnBackClicked.
 */
#include "game/tourist/tourist_route_ui.h"

#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "game/account/player_manager.h"
#include "game/core/escape_layers.h"
#include "game/core/http_client.h"
#include "game/core/request_answer.h"
#include "game/core/scene_manager.h"
#include "game/core/ui_builders.h"
#include "game/core/ui_theme.h"
#include "game/tourist/route_manager.h"

namespace Vyr::Tourist {

namespace ui = engine::ui;
using Core::TouristManager;
using engine::Color;
using engine::GameObject;
using UI::EscapeLayers;
using UI::UiTheme;

namespace {

std::string Invariant(std::string_view format, auto... args) {
    return engine::Format(engine::Culture::Invariant(), format, args...);
}

constexpr float kFirstButtonTop = 140;
// A card is 150 high, so a step of 168 leaves a gap of 18 between neighbours. Change the step
// together with the button size, or the cards may overlap.
constexpr float kButtonStep = 168;
constexpr engine::Vector2 kButtonSize{600, 150};
// Room under the last button so it can be scrolled clear of the screen's lower edge.
constexpr float kListBottomMargin = 40;

}  // namespace

void TouristRouteUI::Awake() {
    // The predicate is true only while this object is active in the hierarchy, which ends when
    // StartSelected hides it. The lambda holds this, so the layer has to be unregistered in
    // OnDestroy.
    EscapeLayers::Register(this, kLayerOrder, [this] { return gameObject()->activeInHierarchy(); });
}

void TouristRouteUI::OnDestroy() {
    EscapeLayers::Unregister(this);
}

void TouristRouteUI::Start() {
    engine::Log::Info("[TouristUI] Start called");
    if (backButton) backButton->onClick.AddListener([this] { OnBackClicked(); });
    StartRoutine(LoadRoutes());
}

void TouristRouteUI::Update() {
    if (EscapeLayers::Take(this)) OnBackClicked();
}

engine::Routine TouristRouteUI::LoadRoutes() {
    // Needed for the guest sign-in, which is not given this object and may outlast it. The route
    // request further down does receive this and reports through the result of its wait.
    engine::Ref<TouristRouteUI> self(this);
    engine::Log::Info("[TouristUI] LoadRoutes start");
    if (!Core::PlayerManager::Instance) {
        engine::Log::Error("[TouristUI] PlayerManager.Instance is null");
    } else if (Core::HttpClient::AuthToken.empty()) {
        engine::Routine guest = Core::PlayerManager::Instance->GuestAuth();
        // The outcome of the sign-in is not examined here; the route request follows either way,
        // and its answer decides what the player sees.
        co_await guest;
        if (!self) co_return;
    }

    auto answer = Core::RequestAnswer::Make();
    Core::RequestAnswer::Wait wait =
        Core::Ask(answer,
                  Core::AskRequest::Get(TouristManager::RoutesPath(kLanguage))
                      .RefusedAs(TouristManager::kNoClientError),
                  this);
    if (!co_await wait) co_return;

    // Stays empty after a failed request and after an unreadable body, so one test below handles
    // both. A list that was read but holds no routes has a value and goes on to ShowRoutes.
    std::optional<std::vector<RouteInfo>> routes;
    if (answer->ok) {
        routes = TouristManager::ParseRoutes(answer->text);
        if (routes) {
            engine::Log::Info(Invariant("[TouristUI] fetched locally, count={0}", routes->size()));
        } else {
            engine::Log::Error("[TouristUI] Fetch error: unreadable answer");
        }
    } else {
        engine::Log::Error("[TouristUI] Fetch error: " + answer->text);
    }
    if (!routes) {
        // A failure is not an empty city: the player is told the list could not be loaded.
        ShowLoadFailed();
        co_return;
    }
    engine::Log::Info(Invariant("[TouristUI] after fetch, routes={0}", routes->size()));
    ShowRoutes(routes);
}

// Adds one card per route, or the "no routes" text for both nullopt and an empty list. The log
// tells those two apart: -1 for nullopt, 0 for an empty list. Cards are appended, since
// routeButtonCount is not reset: a second call places its cards below the first ones.
void TouristRouteUI::ShowRoutes(const std::optional<std::vector<RouteInfo>>& routes) {
    engine::Log::Info(Invariant("[TouristUI] ShowRoutes called, count={0}",
                                routes ? static_cast<long long>(routes->size()) : -1LL));
    if (routes && !routes->empty()) {
        for (const RouteInfo& r : *routes) {
            engine::Log::Info(Invariant("[TouristUI] Route: {0} ({1} min) id={2}",
                                        r.Name.value_or(""), r.DurationMinutes, r.Id));
            const engine::Vector2 pos = ui::RectOf(gameObject())->anchoredPosition();
            engine::Log::Info(
                Invariant("[TouristUI] creating button, parent={0} pos=({1:F1}, {2:F1})",
                          gameObject()->name(), pos.x, pos.y));
            CreateRouteButton(r);
        }
        return;
    }
    CreateText(gameObject(), "NoRoutesText", std::string(kNoRoutes));
    engine::Log::Info("[TouristUI] No routes");
}

void TouristRouteUI::ShowLoadFailed() {
    CreateText(gameObject(), "RoutesErrorText", std::string(kLoadFailed));
}

ui::Text* TouristRouteUI::CreateText(GameObject* parent, std::string name, std::string text) {
    return UI::CreateCentredText(parent, std::move(name), std::move(text), 28, Color{1, 1, 1, 1},
                                 ui::TextAnchor::MiddleCenter, true, true, false);
}

void TouristRouteUI::CreateRouteButton(const RouteInfo& route) {
    // Without a container the cards hang directly on the screen's own object, and the height
    // adjustment at the end is skipped.
    GameObject* parent = routesContainer ? routesContainer.get() : gameObject();
    GameObject* go = ui::CreateUIObject("RouteButton_" + Invariant("{0}", route.Id), parent);

    auto* img = go->AddComponent<ui::Image>();
    img->SetSprite(UI::FindUiSprite("btn_card"));
    img->SetType(ui::ImageType::Sliced);
    img->SetColor({1, 1, 1, 1});
    UI::AddOutline(img, Color{0.35f, 0.55f, 0.85f, 0.45f}, engine::Vector2{1.5f, -1.5f});
    UI::AddShadow(img, Color{0, 0, 0, 0.5f}, engine::Vector2{0, -4});

    auto* btn = go->AddComponent<ui::Button>();
    btn->SetTargetGraphic(img);
    ui::ColorBlock colors = btn->colors();
    colors.normalColor = {1, 1, 1, 1};
    colors.highlightedColor = {1.1f, 1.12f, 1.16f, 1};
    colors.pressedColor = {0.8f, 0.84f, 0.92f, 1};
    colors.selectedColor = {1, 1, 1, 1};
    colors.fadeDuration = 0.12f;
    btn->SetColors(colors);

    ui::RectTransform* rt = ui::RectOf(go);
    // Anchors and pivot all sit at the top centre, so a card is placed by how far its top edge
    // lies below the parent's: the first at -140, the second at -308, the third at -476.
    rt->SetAnchors({0.5f, 1}, {0.5f, 1});
    rt->SetPivot({0.5f, 1});
    rt->SetSizeDelta(kButtonSize);
    rt->SetAnchoredPosition({0, -kFirstButtonTop - kButtonStep * routeButtonCount});
    // Raised after the position is computed, which needs the number of earlier cards, and before
    // the content height, which must include this one.
    ++routeButtonCount;

    ui::Text* title =
        UI::CreateCentredText(go, "Name", route.Name.value_or(""), 30, UiTheme::TextColor,
                              ui::TextAnchor::MiddleCenter, true, true, false);
    ui::RectTransform* trt = title->rectTransform();
    trt->SetAnchors({0, 1}, {1, 1});
    trt->SetPivot({0.5f, 1});
    trt->SetAnchoredPosition({0, -14});
    trt->SetSizeDelta({560, 40});

    const std::string description = route.Description.value_or("");
    // Without a description the duration stands alone, so the text does not begin with a blank
    // line.
    const std::string line = description.empty()
                                 ? Invariant("{0} мин", route.DurationMinutes)
                                 : Invariant("{0}\n⏱ {1} мин", description, route.DurationMinutes);
    ui::Text* desc = UI::CreateCentredText(go, "Description", line, 22, UiTheme::DimColor,
                                           ui::TextAnchor::UpperCenter, false, true, false);
    ui::RectTransform* drt = desc->rectTransform();
    // Stretched over the card with margins. The title ends 14 + 40 = 54 below the top edge, which
    // is the upper margin here, so the two texts do not overlap. On a 600 by 150 card this leaves
    // 568 by 84.
    drt->SetAnchors({0, 0}, {1, 1});
    drt->SetPivot({0.5f, 0.5f});
    drt->SetOffsetMin({16, 12});
    drt->SetOffsetMax({-16, -54});

    // The route is captured by value because the list given to ShowRoutes belongs to LoadRoutes
    // and is gone by the time a card is tapped.
    btn->onClick.AddListener([this, route] { OnRouteSelected(route); });

    // The list scrolls: its content is as tall as its buttons.
    if (routesContainer) {
        ui::RectTransform* content = ui::RectOf(routesContainer.get());
        const engine::Vector2 size = content->sizeDelta();
        // Three cards give 140 + 168 * 3 + 40 = 684. The third ends at 476 + 150 = 626, so 58
        // stays free below it: the gap of 18 plus the margin of 40. The width stays as it was.
        content->SetSizeDelta(
            {size.x, kFirstButtonTop + kButtonStep * routeButtonCount + kListBottomMargin});
    }
    engine::Log::Info("[TouristUI] Created RouteButton_" + Invariant("{0}", route.Id) + " on " +
                      parent->name());
}

void TouristRouteUI::OnRouteSelected(RouteInfo route) {
    // One start at a time: a second tap while the first is on its way is ignored.
    if (startInFlight_) return;
    engine::Log::Info(Invariant("[TouristUI] Selected route: {0}", route.Id));
    // Set before the routine is started, because StartSelected clears it; set afterwards, it could
    // stay raised if the answer came at once.
    startInFlight_ = true;
    StartRoutine(StartSelected(std::move(route)));
}

engine::Routine TouristRouteUI::StartSelected(RouteInfo route) {
    auto answer = Core::RequestAnswer::Make();
    Core::RequestAnswer::Wait wait =
        Core::Ask(answer,
                  Core::AskRequest::Post(TouristManager::StartPath(route.Id),
                                         TouristManager::StartBody(Core::PlayerManager::PlayerId()))
                      .RefusedAs(TouristManager::kNoClientError),
                  this);
    if (!co_await wait) co_return;
    // Cleared before the outcome is examined, so after a refused start the player can tap a route
    // again.
    startInFlight_ = false;
    if (!answer->ok) {
        engine::Log::Error("[TouristUI] Start route failed: " + answer->text);
        co_return;
    }
    engine::Log::Info(Invariant("[TouristUI] Started route: {0}", route.Id));
    RouteManager* manager = engine::FindFirstObjectByType<RouteManager>();
    if (!manager) {
        engine::Log::Error("[TouristUI] RouteManager not found");
        co_return;
    }
    // The points stay JSON text in every card and are parsed only for the route that was started.
    std::vector<TouristLocation> points = RouteManager::ParseLocations(route.Locations);
    engine::Log::Info(Invariant("[TouristUI] RouteManager start: points={0}", points.size()));
    manager->StartRoute(route.Id, std::move(points), route.Name.value_or(""));
    gameObject()->SetActive(false);
}

void TouristRouteUI::OnBackClicked() {
    // Without a SceneManager the back action does nothing.
    if (Core::SceneManager* scenes = Core::SceneManager::Instance.get()) scenes->GoToMainMenu();
}

}  // namespace Vyr::Tourist
