#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/tourist/tourist_manager.h"

namespace Vyr::Tourist {

// The route list of the tourist scene: signs in as a guest when no token is held, loads the
// Russian routes and shows one card button per route. A chosen route is started on the backend
// and handed to the scene's RouteManager, and the list hides itself.
class TouristRouteUI : public engine::Component {
public:
    using RouteInfo = Core::TouristManager::RouteInfo;

    // Parent of the route buttons (the screen's own object when none); the scene sizes it as a
    // scroll list's content, so its height follows the buttons.
    engine::Ref<engine::GameObject> routesContainer;
    engine::Ref<engine::ui::Text> titleText;
    engine::Ref<engine::ui::Button> backButton;
    int routeButtonCount = 0;

    static constexpr std::string_view kNoRoutes = "Маршруты не найдены";
    static constexpr std::string_view kLoadFailed = "Не удалось загрузить маршруты";
    static constexpr std::string_view kLanguage = "ru";
    static constexpr int kLayerOrder = 20;

    void ShowRoutes(const std::optional<std::vector<RouteInfo>>& routes);
    void OnRouteSelected(RouteInfo route);
    // A start request is on its way: further taps on routes are ignored until it answers.
    bool StartInFlight() const { return startInFlight_; }

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    engine::Routine LoadRoutes();
    engine::Routine StartSelected(RouteInfo route);
    void CreateRouteButton(const RouteInfo& route);
    void ShowLoadFailed();
    engine::ui::Text* CreateText(engine::GameObject* parent, std::string name, std::string text);
    void OnBackClicked();

    bool startInFlight_ = false;
};

}  // namespace Vyr::Tourist
