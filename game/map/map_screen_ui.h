#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/sprite.h"
#include "engine/runtime/component.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/core/registered_component.h"
#include "game/core/ui_builders.h"
#include "game/items/item_manager.h"
#include "game/map/map_renderer.h"
#include "game/map/map_tile_loader.h"
#include "game/map/map_viewport.h"

namespace Vyr::Map {

using engine::Color;

// The city map screen: a grid of slippy-map tiles around a centre, the player's position, the
// free spirits, the items lying in the city and the exchange point, and a spirit card that leads
// into the camera scene. In "MapScene" it opens at start and its close button leaves for the
// menu; in the camera scene it lies hidden until the heads-up display opens it.
class MapScreenUI : public Core::RegisteredComponent<MapScreenUI> {
public:
    static engine::Ref<MapScreenUI> Instance;

    static constexpr int GridSize = 9;
    static constexpr int TilePx = 256;
    static constexpr int MinVisibleZoom = 14;
    static constexpr int MaxVisibleZoom = 18;
    static constexpr int SpiritMarkersVisibleZoom = 16;
    static constexpr int OpenZoom = 16;
    static constexpr double ItemRadiusMeters = 2000;
    static constexpr double ItemRefreshSeconds = 15;
    static constexpr double PlayerRefreshSeconds = 0.5;
    // The first view's wait for a tile: 80 steps of 0.1 s.
    static constexpr int TileWaitSteps = 80;
    static constexpr float ExchangePickRadius = 64;
    static constexpr float SpiritPickRadius = 48;
    static constexpr Color PlaceholderColor{0.09f, 0.10f, 0.16f, 1};
    static constexpr Color CardBgColor = UI::UiTheme::OverlayCardColor;
    static constexpr Color CardTextColor = UI::UiTheme::TextColor;
    static constexpr Color CardDimColor = UI::UiTheme::DimColor;
    static constexpr const char* DefaultDescription =
        "Этот дух — хранитель истории. Подойдите к нему в AR-режиме, чтобы поговорить.";

    // Scene objects (any may be missing).
    engine::Ref<engine::GameObject> mapPanel;
    engine::Ref<engine::ui::Button> closeButton;
    engine::Ref<engine::ui::Text> statusText;
    engine::Ref<engine::ui::RectTransform> markerRoot;
    engine::Ref<engine::ui::RectTransform> tileRoot;
    engine::Ref<engine::ui::Button> locateButton;
    engine::Ref<engine::ui::RectTransform> playerMarker;
    bool showOnStart = false;
    bool backToMenuOnClose = false;
    engine::Ref<MapRenderer> mapRenderer;
    engine::Ref<MapTileLoader> tileLoader;
    engine::Ref<MapViewport> mapViewport;

    void Show();
    void Hide();
    void OnCloseClicked();
    void CenterOnPlayer();
    bool IsShown() const;
    bool IsSpiritCardOpen() const;
    engine::Vector2 GetPlayerMarkerPosition() const;
    void UpdatePlayerMarker();
    void BuildTileGrid();
    void QueueVisibleTiles();
    void PositionTiles();

    // Gestures (the viewport's handlers).
    void HandlePan(engine::Vector2 screenDelta);
    void HandleZoom(float ratio, engine::Vector2 screenPivot);
    void HandleTap(engine::Vector2 screenPosition);
    // Whether a touch that begins here belongs to the map: it lands on the map's own panel (not
    // a screen above it, not one of its buttons) while the map is shown and nothing covers it.
    bool AcceptsTouchAt(engine::Vector2 screenPosition) const;
    void CheckRebase();
    void RebaseTiles();
    // How far the grid sits from where the centre's tile fraction puts it, in canvas units.
    engine::Vector2 CurrentGridShift() const;
    void RefreshMarkers();
    void RepositionMarkers();
    void UpdateMarkerVisibility();
    void RepositionExchangeMarker();

    // Data and markers.
    engine::Routine LoadZones();
    engine::Routine LoadStructures();
    engine::Routine LoadItemMarkers();
    void ApplyMarkers(std::vector<SpiritMarkerData> markers);
    void UpdateMarkers(const std::vector<SpiritMarkerData>& markers);
    void ApplyItemMarkers(const std::vector<Core::ItemManager::SpawnInfo>& spawns);
    void CreateExchangeMarker();
    static Color GetTypeColor(const std::optional<std::string>& type);
    // The zone list's free spirits, in the answer's order.
    static std::vector<SpiritMarkerData> ParseZones(const std::string& body);
    // The first "EXCHANGE" element's position.
    static std::optional<std::pair<double, double>> ParseExchange(const std::string& body);

    // The spirit card.
    void OpenSpiritCard(const SpiritMarkerData& spirit);
    void HideSpiritCard();
    void OnCardChatClicked();

    // The grid's size for a canvas of this size: at least 9 per side, odd, and large enough to
    // cover the canvas at every pan offset the rebase rule allows.
    static int GridColumnsFor(float canvasWidth);
    // The grid's shift inside its root on one axis: the centre's position in its tile and the
    // pan offset, as the distance from where the grid covers the view evenly.
    static float GridShift(float fraction, float offset);
    // Tiles to rebase by on one axis (nearest whole tile, halves to even), and whether the grid
    // must rebase to keep covering a canvas with this margin.
    static int RebaseTilesFor(float shift);

    // State read by tests and the journeys.
    struct Slot {
        engine::Ref<engine::ui::Image> image;
        // The tile the slot shows or waits for; none outside the map's rows.
        std::optional<std::string> key;
        MapTileLoader::Ticket ticket = 0;
    };
    const std::vector<Slot>& slots() const { return tiles; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    bool tilesReady = false;
    bool pendingRefresh = false;
    const std::vector<SpiritMarkerData>& markers() const { return lastMarkers; }
    engine::ui::Image* SpiritMarker(std::int64_t id) const;
    const std::vector<engine::Ref<engine::ui::Image>>& itemMarkerImages() const {
        return itemImages;
    }
    engine::ui::Image* exchangeMarkerImage() const { return exchangeMarker.get(); }
    bool exchangeLoaded() const { return exchangeMarkerLoaded; }
    engine::GameObject* spiritCardObject() const { return spiritCard.get(); }
    engine::ui::Text* spiritCardTitleText() const { return spiritCardTitle.get(); }
    engine::ui::Text* spiritCardTypeText() const { return spiritCardType.get(); }
    engine::ui::Text* spiritCardDescText() const { return spiritCardDesc.get(); }
    engine::ui::Text* spiritCardStatusText() const { return spiritCardStatus.get(); }
    engine::Vector2 gridOffset() const;

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    engine::Routine LoadMapTiles();
    engine::Routine LoadSpiritCardData(std::int64_t spiritId, std::uint64_t generation);
    void BuildSpiritCard();
    void LayoutSpiritCard();
    void SetStatus(const std::string& text);
    void HideSpinner();
    bool HasFix(double& lat, double& lng) const;
    bool ToMarkerLayer(engine::Vector2 screen, engine::Vector2& local) const;
    bool IsTapOverButton(const engine::ui::Button* button, engine::Vector2 screen) const;
    bool TryPickExchangeMarker(engine::Vector2 screen);
    bool TryPickSpiritMarker(engine::Vector2 screen);
    bool ExchangeOpen() const;
    void SetOffset(engine::Vector2 offset);
    void FoldOffsetIntoCentre();
    void ApplyTile(const engine::ui::Image* image, const std::string& key,
                   MapTileLoader::SpritePtr sprite);
    float CanvasScale() const;
    engine::Vector2 CanvasSize() const;
    void SizeGrid();
    const std::shared_ptr<engine::render::Sprite>& GetMarkerCircleSprite();
    engine::ui::Image* MakeMarker(const std::string& name, float size, const Color& color);

    std::vector<Slot> tiles;
    int columns_ = GridSize;
    int rows_ = GridSize;
    engine::Ref<engine::GameObject> loadingSpinner;
    double playerMarkerRefresh = 0;
    double itemMarkerRefresh = 0;

    std::vector<SpiritMarkerData> lastMarkers;
    std::map<std::int64_t, engine::Ref<engine::ui::Image>> spiritMarkerPool;
    std::vector<Core::ItemManager::SpawnInfo> itemMarkers;
    std::vector<engine::Ref<engine::ui::Image>> itemImages;
    bool itemMarkersLoading = false;
    bool itemsFetchedSinceShow_ = false;
    engine::Ref<engine::ui::Image> exchangeMarker;
    engine::Ref<engine::ui::Text> exchangeMarkerLabel;
    double exchangeLatitude = 0;
    double exchangeLongitude = 0;
    bool exchangeMarkerLoaded = false;
    bool structuresLoading = false;
    std::shared_ptr<engine::render::Sprite> markerCircleSprite;
    bool markerSpriteLoaded = false;

    engine::Ref<engine::GameObject> spiritCard;
    engine::Ref<engine::GameObject> spiritCardPanel;
    engine::Ref<engine::ui::Text> spiritCardTitle;
    engine::Ref<engine::ui::Text> spiritCardType;
    engine::Ref<engine::ui::Text> spiritCardDesc;
    engine::Ref<engine::ui::Text> spiritCardStatus;
    // Bumped by every card opening: catalogue data for an earlier one is dropped.
    std::uint64_t cardGeneration_ = 0;
};

}  // namespace Vyr::Map
