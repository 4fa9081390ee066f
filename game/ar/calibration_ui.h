#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/core/registered_component.h"
#include "game/core/screen_palette.h"
#include "game/core/ui_builders.h"
#include "game/items/item_manager.h"

namespace Vyr::UI {

struct ActionOutcome;

// The administrator's tool of the camera scene: standing at a place in the city, an
// administrator moves a spirit's zone there (or by steps), saves it and sees the spirit
// previewed in front of them, and lays item spawn points out around it. Built in code on its
// own layer the first time it opens; the backend decides what an administrator may change.
//
// The shell (calibration_ui.cpp): the main panel's frame, the role check and the sign-in card,
// the close keys. The zones (calibration_zones.cpp) and the items panel (calibration_items.cpp)
// are the tool's two pages.
class CalibrationUI : public Core::RegisteredComponent<CalibrationUI>, public ScreenPalette {
public:
    static engine::Ref<CalibrationUI> Instance;
    // The scene's tool, found by a search of the scene, else a new "CalibrationUI".
    static CalibrationUI* EnsureInstance();
    // Opens the scene's tool (the heads-up display's calibration button).
    static void OpenFromScene();
    static ScreenStyle Style();

    static constexpr Color BgColor{0.045f, 0.06f, 0.1f, 0.985f};
    static constexpr Color DangerColor = UiTheme::DangerColor;
    static constexpr Color OkGreen{0.3f, 0.75f, 0.45f, 1};
    static constexpr Color BadgeRed{0.45f, 0.22f, 0.28f, 1};
    static constexpr Color BadgeGreen{0.2f, 0.4f, 0.28f, 1};
    static constexpr Color PrimaryTextColor = UiTheme::PrimaryTextColor;

    // Limits of the controls.
    static constexpr int kMinZoneRadius = 10, kMaxZoneRadius = 5000;
    static constexpr int kMinSpawnRadius = 5, kMaxSpawnRadius = 5000;
    static constexpr int kMinQuantity = 1, kMaxQuantity = 99;
    // The items panel's action card: its nine rows with padding and spacing.
    static constexpr float kItemsCardHeight = 700;
    static constexpr float kItemsCardBottom = 88;

    // One spirit of the catalogue with its zone (Id 0: the spirit has none).
    struct ZoneItem {
        std::int64_t Id = 0;
        std::int64_t SpiritId = 0;
        std::optional<std::string> Name;
        std::optional<std::string> SpiritType;
        double Latitude = 0;
        double Longitude = 0;
        std::int32_t Radius = 50;
        std::optional<std::string> PlacementMode = std::string("PLAYER");
        double HeightOffset = 0;
    };

    // --- Shell.
    void Open();
    void Close();
    // The tool is shown (its main panel, with whatever lies over it).
    bool IsOpen() const;
    void SetStatus(const std::string& message);
    void ShowLogin();
    void HideLogin();
    engine::Routine RefreshAndOpen();
    engine::Routine DoLogin();

    // --- Zones.
    engine::Routine LoadZones();
    void SelectZone(int index);
    void ApplyCurrentZone();
    void RebuildZoneButtons();
    void ToggleDropdown();
    void OpenDropdown();
    void CloseDropdown();
    void OnSearchChanged(const std::string& value);
    void SetStep(float step);
    void MoveNorth(int dir);
    void MoveEast(int dir);
    void ChangeRadius(int delta);
    void SetPlacementMode(const std::string& mode);
    void UpdateDetails();
    engine::Routine PlaceAtMyPosition();
    void OnHereClicked();
    // The outcome: true when the PATCH was answered with success.
    engine::Routine SaveZone(std::shared_ptr<bool> saved = {});

    // --- Items.
    engine::Routine OpenItemsPanel();
    void CloseItemsPanel();
    void SetItemsStatus(const std::string& message);
    void CycleItemSelection();
    void RebuildItemSelection();
    void ChangeItemQuantity(int delta);
    void ChangeItemRadius(int delta);
    void UpdateItemCoordText(double lat, double lng);
    engine::Routine PlaceItemHere();
    engine::Routine PlaceItemAtCoords();
    engine::Routine DoPlaceItem();
    void RebuildItemRows();
    void OnItemRowClicked(const Core::ItemManager::SpawnInfo& spawn);
    void RemoveSpawnConfirm(std::int64_t spawnId);
    engine::Routine RemoveSpawnFromAdmin(std::int64_t spawnId);
    // After a placement or a removal: its outcome on the status line, then the list reloaded.
    engine::Routine ReportSpawnActionAndReload(std::shared_ptr<UI::ActionOutcome> outcome);

    // The position where the phone stands: the camera's point in the scene, else the device's;
    // none without either.
    static std::optional<std::pair<double, double>> HerePosition();
    // The server's reason in the player's words.
    static std::string Reason(const std::string& error);

    // --- Widgets (null until built).
    engine::Ref<engine::GameObject> layer;
    engine::Ref<engine::GameObject> panel, loginPanel, itemsPanel, dropdownOverlay;
    engine::Ref<engine::ui::Text> statusText, detailText, spiritNameText, zoneBadgeText;
    engine::Ref<engine::ui::Image> zoneBadgeImage;
    engine::Ref<engine::ui::InputField> searchInput;
    std::vector<engine::Ref<engine::GameObject>> zoneButtons;
    engine::Ref<engine::ui::Button> spiritDropdownButton;
    engine::Ref<engine::ui::Text> spiritDropdownLabel;
    engine::Ref<engine::GameObject> dropdownListContent;
    engine::Ref<engine::ui::Button> shift5Button, shift10Button, northButton, southButton,
        eastButton, westButton, radiusPlusButton, radiusMinusButton, modePlayerButton,
        modeWorldButton, hereButton, saveButton, refreshButton, resetButton, closeButton;
    engine::Ref<engine::GameObject> itemsListContent;
    engine::Ref<engine::ui::Text> itemsStatusText, itemsCoordText, itemsSelectLabel;
    engine::Ref<engine::ui::Button> itemsSelectButton, itemsHereButton, itemsPlaceButton,
        itemsQtyPlusButton, itemsQtyMinusButton, itemsRadiusPlusButton, itemsRadiusMinusButton,
        itemsRefreshButton, itemsBackButton;
    std::vector<engine::Ref<engine::GameObject>> itemRows;
    engine::Ref<engine::ui::InputField> loginUsernameInput, loginPasswordInput;
    engine::Ref<engine::ui::Button> loginButton;
    engine::Ref<engine::ui::Text> loginStatus;

    // --- State.
    std::string zoneFilter;
    std::vector<Core::ItemManager::ItemInfo> catalogItems;
    std::vector<Core::ItemManager::SpawnInfo> adminSpawns;
    int selectedItemIndex = -1;
    double itemsLat = 0, itemsLng = 0;
    int itemsQuantity = 1, itemsRadius = 50;
    bool itemsPending = false;
    std::vector<ZoneItem> zones;
    int currentIndex = 0;
    double currentLat = 0, currentLng = 0;
    int currentRadius = 50;
    std::string currentPlacementMode = "PLAYER";
    double currentHeightOffset = 0;
    float moveStep = 5;
    // A zone save is under way.
    bool pending = false;
    // A sign-in of the card is under way.
    bool loginPending = false;
    // Spawn points whose removal is under way.
    std::set<std::int64_t> removing;

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    // The header row of the tool's pages: a title block taking the free width, then buttons.
    struct PageHeader {
        engine::GameObject* header = nullptr;
        engine::GameObject* titleBlock = nullptr;
    };
    static PageHeader MakePageHeader(const ScreenStyle& style, engine::GameObject* page);

    void BuildUI();
    void BuildHeader();
    void BuildSearch();
    void BuildScrollArea();
    void BuildStatusBar();
    void BuildLoginPanel();
    void AddPasswordToggle(engine::ui::InputField* field);
    void BuildZoneList(engine::GameObject* content);
    void BuildActionCard(engine::GameObject* content);
    void BuildDropdownOverlay();
    void BuildItemsPanel();
    void CreateZoneButton(const ZoneItem& z, int index, bool selected);
    void UpdateStepVisual();
    void UpdateModeVisual();
    static void SetStepStyle(engine::ui::Button* button, bool selected);
    // Starts a routine of this tool from a widget.
    template <class F>
    std::function<void()> Do(F fn);

    // The newest zone load and the newest items load: an older one arriving later is dropped.
    std::uint64_t zonesGeneration_ = 0;
    std::uint64_t itemsGeneration_ = 0;
};

}  // namespace Vyr::UI

namespace Vyr::UI {

struct ActionOutcome;

template <class F>
std::function<void()> CalibrationUI::Do(F fn) {
    return [self = engine::Ref<CalibrationUI>(this), fn = std::move(fn)] {
        if (CalibrationUI* tool = self.get()) fn(*tool);
    };
}

}  // namespace Vyr::UI
