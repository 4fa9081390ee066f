/*
 * Drives the map screen: loads spirits, structures and items as markers, keeps a fixed set of tile
 * images covering the view, and answers gestures and taps. A pan first moves the tile root; once
 * the grid would run out, CheckRebase turns whole tiles of that offset into a move of
 * MapRenderer's centre, and tiles and markers are placed again. The centre, the zoom and the
 * root's offset together define the view, so code that changes the centre or zoom must reposition
 * what depends on it. Show and Hide stop the running routines, so they also reset the loading
 * flags those would have cleared.
 */
#include "game/map/map_screen_ui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <set>

#include "engine/runtime/log.h"
#include "engine/runtime/text.h"
#include "engine/runtime/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/factory.h"
#include "engine/ui/layout.h"
#include "game/account/player_manager.h"
#include "game/core/escape_layers.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/loading_spinner.h"
#include "game/core/location_manager.h"
#include "game/core/request_answer.h"
#include "game/core/scene_manager.h"
#include "game/core/single_instance.h"
#include "game/core/ui_builders.h"
#include "game/items/camera_scene_link.h"
#include "game/spirits/spirit_manager.h"
#include "game/trading/exchange_ui.h"

namespace Vyr::Map {

using engine::GameObject;
using engine::Log;
using engine::Vector2;
namespace ui = engine::ui;

engine::Ref<MapScreenUI> MapScreenUI::Instance;

namespace {

// Grid geometry is reckoned from tile middles, because the images are placed by their centres.
constexpr float kHalfTile = MapScreenUI::TilePx / 2.0f;

// Nearest whole number, halves to the even neighbour.
int RoundHalfEven(float v) {
    // nearbyint follows the current rounding mode, which by default takes halves to the even side:
    // 0.5 gives 0 and 1.5 gives 2.
    return static_cast<int>(std::nearbyint(v));
}

// Walks up from the object to the top of its tree. The root counts as under itself, and a null
// object is under nothing.
bool IsUnder(const GameObject* go, const GameObject* root) {
    for (const GameObject* g = go; g; g = g->parent())
        if (g == root) return true;
    return false;
}

std::string Upper(const std::optional<std::string>& s) {
    return s ? engine::text::ToUpperInvariant(*s) : std::string();
}

}  // namespace

// --- Geometry --------------------------------------------------------------------------------

int MapScreenUI::GridColumnsFor(float canvasExtent) {
    // A rebase keeps the grid's shift within half a tile, so the grid must reach half a tile past
    // the canvas on each side.
    int n = static_cast<int>(std::ceil((canvasExtent / 2 + kHalfTile) / kHalfTile));
    // The count is made odd so that one slot, at index n / 2, is the middle one. A canvas two
    // tiles wide needs (2 + 1) / 1 = 3 half-tile steps and so 3 columns; one three tiles wide
    // needs 4, raised to 5. GridSize is the least in either case.
    n = std::max(n, GridSize);
    if (n % 2 == 0) ++n;
    return n;
}

// How far the middle tile's centre lies from the view's centre along one axis. The fraction is the
// position inside that tile, so a quarter tile in, with no pan, gives a shift of a quarter tile.
float MapScreenUI::GridShift(float fraction, float offset) {
    return (kHalfTile - fraction) + offset;
}

// The whole tiles to move out of a shift so that at most half a tile remains: a shift of 1.2 tiles
// gives 1 and leaves 0.2.
int MapScreenUI::RebaseTilesFor(float shift) {
    return RoundHalfEven(shift / TilePx);
}

// The pan has no field of its own; it is the tile root's position, and it reads as zero without a
// root.
Vector2 MapScreenUI::gridOffset() const {
    return tileRoot ? tileRoot->anchoredPosition() : Vector2{};
}

void MapScreenUI::SetOffset(Vector2 offset) {
    if (tileRoot) tileRoot->SetAnchoredPosition(offset);
}

// Canvas scale for turning screen pixels into canvas units. 0 means no canvas was found, and
// HandlePan then uses the pixels as they are.
float MapScreenUI::CanvasScale() const {
    ui::Canvas* canvas = mapPanel ? mapPanel->GetComponentInParent<ui::Canvas>(true) : nullptr;
    if (canvas) canvas = canvas->rootCanvas();
    return canvas ? canvas->scaleFactor() : 0;
}

Vector2 MapScreenUI::CanvasSize() const {
    ui::Canvas* canvas = mapPanel ? mapPanel->GetComponentInParent<ui::Canvas>(true) : nullptr;
    if (canvas) canvas = canvas->rootCanvas();
    // The fallback size lets the grid be sized when the panel has no canvas.
    return canvas ? canvas->CanvasSize() : Vector2{1080, 1920};
}

// --- Life ------------------------------------------------------------------------------------

void MapScreenUI::Awake() {
    Core::RegisteredComponent<MapScreenUI>::Awake();
}

void MapScreenUI::OnDestroy() {
    // An instance that was not registered never reached the Escape registration in Start, so it
    // has nothing to take back.
    if (!registered_) return;
    UI::EscapeLayers::Unregister(this);
}

// Finds or creates the helpers the scene did not supply, connects the gestures and builds the tile
// grid. Show comes last because it uses the view state and the loader settled above it.
void MapScreenUI::Start() {
    if (!registered_) return;
    // Below the screens drawn over the map (the exchange shares the map's layer), so that they
    // take Back first.
    int order = 0;
    if (mapPanel)
        if (auto* c = mapPanel->GetComponentInParent<ui::Canvas>(true)) order = c->sortingOrder();
    UI::EscapeLayers::Register(this, order - 1, [this] { return IsShown(); });
    if (mapPanel && !showOnStart) mapPanel->SetActive(false);
    if (closeButton) closeButton->onClick.AddListener([this] { OnCloseClicked(); });
    if (locateButton) locateButton->onClick.AddListener([this] { CenterOnPlayer(); });
    // Fields filled by the scene builder win; the search and then the new component are fallbacks
    // for empty ones.
    if (!mapRenderer) mapRenderer = engine::FindFirstObjectByType<MapRenderer>(true);
    if (!tileLoader) tileLoader = engine::FindFirstObjectByType<MapTileLoader>(true);
    if (!tileLoader) tileLoader = gameObject()->AddComponent<MapTileLoader>();
    if (!mapViewport) mapViewport = engine::FindFirstObjectByType<MapViewport>(true);
    if (!mapViewport) mapViewport = gameObject()->AddComponent<MapViewport>();
    mapViewport->OnPan = [this](Vector2 d) { HandlePan(d); };
    mapViewport->OnZoom = [this](float r, Vector2 p) { HandleZoom(r, p); };
    mapViewport->OnTap = [this](Vector2 p) { HandleTap(p); };
    // Lets the viewport ask whether a touch belongs to the map, so a touch on a button or an
    // overlay does not become a pan.
    mapViewport->acceptsTouchAt = [this](Vector2 p) { return AcceptsTouchAt(p); };
    BuildTileGrid();
    if (showOnStart) Show();
}

bool MapScreenUI::IsShown() const {
    return mapPanel && mapPanel->activeInHierarchy();
}

bool MapScreenUI::IsSpiritCardOpen() const {
    return spiritCard && spiritCard->activeSelf();
}

bool MapScreenUI::ExchangeOpen() const {
    return UI::ExchangeUI::Instance && UI::ExchangeUI::Instance->IsOpen();
}

// A position of exactly 0, 0 counts as no fix. On false the outputs are left alone, and
// LoadMapTiles relies on that to keep its default city.
bool MapScreenUI::HasFix(double& lat, double& lng) const {
    auto* loc = Core::LocationManager::Instance.get();
    if (!loc || (loc->Latitude == 0 && loc->Longitude == 0)) return false;
    lat = loc->Latitude;
    lng = loc->Longitude;
    return true;
}

// Opens the map afresh: centres on the player when there is a fix, drops the work of the previous
// opening and starts the loads side by side. Showing a map that is already open restarts
// everything in the same way.
void MapScreenUI::Show() {
    if (Core::CameraSceneLink::hudHide) Core::CameraSceneLink::hudHide();
    if (mapPanel) mapPanel->SetActive(true);
    HideSpiritCard();
    if (!mapRenderer) mapRenderer = engine::FindFirstObjectByType<MapRenderer>(true);
    double lat = 0, lng = 0;
    if (mapRenderer && HasFix(lat, lng)) mapRenderer->SetMapCenter(lat, lng);
    // Must come before the flags are reset and the new routines start; later it would stop those
    // as well.
    StopAllRoutines();
    tilesReady = false;
    // Routines stopped above may have left their flags behind.
    itemMarkersLoading = false;
    itemsFetchedSinceShow_ = false;
    structuresLoading = false;
    if (!loadingSpinner && mapPanel) loadingSpinner = UI::LoadingSpinner::Show(mapPanel.get());
    StartRoutine(LoadZones());
    StartRoutine(LoadMapTiles());
    // The periodic reload counts from now, since the line below already starts the first load.
    itemMarkerRefresh = ItemRefreshSeconds;
    StartRoutine(LoadItemMarkers());
}

// The map's routines stop along with the panel, so their flags are cleared by hand; a flag left
// set would make the next load return at once.
void MapScreenUI::Hide() {
    HideSpiritCard();
    HideSpinner();
    if (mapPanel) mapPanel->SetActive(false);
    StopAllRoutines();
    itemMarkersLoading = false;
    structuresLoading = false;
    if (Core::CameraSceneLink::hudShow) Core::CameraSceneLink::hudShow();
}

// The close button and Escape both end here. In its own scene the map has nothing beneath it, so
// closing means leaving for the menu.
void MapScreenUI::OnCloseClicked() {
    if (backToMenuOnClose) {
        if (Core::SceneManager::Instance) Core::SceneManager::Instance->GoToMainMenu();
        return;
    }
    Hide();
}

void MapScreenUI::HideSpinner() {
    if (loadingSpinner) UI::LoadingSpinner::Hide(loadingSpinner.get());
    loadingSpinner.reset();
}

void MapScreenUI::SetStatus(const std::string& text) {
    if (statusText) statusText->SetText(text);
}

// Each frame handles Escape first, then the refresh timers. A hidden map does neither, so its
// timers stand still while it is closed.
void MapScreenUI::Update() {
    if (!registered_ || !IsShown()) return;
    // One press does one thing: it closes the spirit card if that is open, otherwise the map.
    if (UI::EscapeLayers::Take(this)) {
        // The exchange over the map registers above it and takes its own presses.
        if (IsSpiritCardOpen()) {
            HideSpiritCard();
        } else if (!ExchangeOpen()) {
            OnCloseClicked();
        }
        return;
    }
    const double dt = engine::Time::deltaTime();
    // The timer counts down and is set again after each run, so the marker moves at intervals and
    // not every frame.
    playerMarkerRefresh -= dt;
    if (playerMarkerRefresh <= 0) {
        UpdatePlayerMarker();
        playerMarkerRefresh = PlayerRefreshSeconds;
    }
    itemMarkerRefresh -= dt;
    // The first fix usually comes after the map opened: the items load then, not 15 s later.
    double lat = 0, lng = 0;
    if (!itemsFetchedSinceShow_ && !itemMarkersLoading && HasFix(lat, lng))
        StartRoutine(LoadItemMarkers());
    // The timer restarts even if LoadItemMarkers returns at once because a load is still running
    // or there is no fix.
    if (itemMarkerRefresh <= 0) {
        StartRoutine(LoadItemMarkers());
        itemMarkerRefresh = ItemRefreshSeconds;
    }
}

// --- Tiles -----------------------------------------------------------------------------------

void MapScreenUI::SizeGrid() {
    const Vector2 size = CanvasSize();
    columns_ = GridColumnsFor(size.x);
    rows_ = GridColumnsFor(size.y);
}

// Adds the slots that are missing and keeps those that exist, so it can be called again when the
// canvas grows. New slots have no key and show the placeholder colour until QueueVisibleTiles
// gives them a tile.
void MapScreenUI::BuildTileGrid() {
    if (!tileRoot) return;
    SizeGrid();
    const int count = columns_ * rows_;
    for (int i = static_cast<int>(tiles.size()); i < count; ++i) {
        GameObject* go = ui::CreateUIObject("Tile_" + std::to_string(i), tileRoot->gameObject());
        UI::PlaceAtCentre(go, {0, 0}, {TilePx, TilePx});
        auto* img = go->AddComponent<ui::Image>();
        img->SetColor(PlaceholderColor);
        img->SetRaycastTarget(false);
        tiles.push_back(Slot{engine::Ref<ui::Image>(img), std::nullopt, 0});
    }
    // New tiles are appended after the marker layer and would cover it, so the layer is moved back
    // to the end.
    if (markerRoot) markerRoot->transform()->SetAsLastSibling();
}

// Sets the opening view, requests its tiles and waits until one has arrived or the time runs out.
// The wait delays the marker refresh and the structures request, not the tiles themselves.
engine::Routine MapScreenUI::LoadMapTiles() {
    if (!tileLoader || !mapRenderer) co_return;
    double lat = Core::DefaultCity::Latitude, lng = Core::DefaultCity::Longitude;
    // The result is ignored on purpose: without a fix the two default city coordinates stay in
    // place.
    HasFix(lat, lng);
    mapRenderer->SetMapCenter(lat, lng);
    mapRenderer->SetZoom(OpenZoom);
    SetOffset({0, 0});
    pendingRefresh = false;
    QueueVisibleTiles();
    // Whole steps, so that the wait ends after exactly 8 s.
    for (int step = 0; step < TileWaitSteps && !tilesReady; ++step) co_await engine::Seconds{0.1};
    RefreshMarkers();
    // LoadZones asks for the structures as well; the flags inside LoadStructures keep the two from
    // sending the request twice.
    if (!exchangeMarkerLoaded) {
        engine::Routine structures = LoadStructures();
        co_await structures;
    }
}

void MapScreenUI::ApplyTile(const ui::Image* image, const std::string& key,
                            MapTileLoader::SpritePtr sprite) {
    // A late tile for a key its image no longer waits for never lands in it.
    auto it = std::find_if(tiles.begin(), tiles.end(), [&](const Slot& s) {
        // Both image and key must match, because images move between slots and are given new tiles
        // while requests are under way.
        return s.image.get() == image && s.key && *s.key == key;
    });
    if (it == tiles.end()) return;
    // The ticket is cleared for a failed tile too, so the next QueueVisibleTiles asks for it
    // again.
    it->ticket = 0;
    // A null sprite means the tile failed; the slot keeps its placeholder.
    if (!sprite || !it->image) return;
    if (it->image->sprite() != sprite) it->image->SetSprite(sprite);
    if (it->image->color() != Color::white()) it->image->SetColor(Color::white());
    tilesReady = true;
}

// Gives each slot the tile that the current centre and zoom call for. It works out the wanted
// keys, lets images that already hold a wanted tile keep it, hands the remaining images to the
// unfilled slots, then requests what is missing from the middle outwards. Slots trade places in
// the vector, so PositionTiles must run at the end to put each image where its slot now is.
void MapScreenUI::QueueVisibleTiles() {
    if (!mapRenderer || !tileLoader) return;
    if (tileRoot && static_cast<int>(tiles.size()) <
                        GridColumnsFor(CanvasSize().x) * GridColumnsFor(CanvasSize().y))
        BuildTileGrid();
    const int z = mapRenderer->Zoom;
    const int n = 1 << z;
    const int cx = TileMath::TileX(mapRenderer->CenterLng(), z);
    const int cy = TileMath::TileY(mapRenderer->CenterLat(), z);
    // The tiles vector can hold more slots than the grid uses; those beyond this count are not
    // assigned a tile here.
    const int count = std::min(static_cast<int>(tiles.size()), columns_ * rows_);

    // Each slot's tile for this view.
    std::vector<std::optional<std::string>> wanted(count);
    for (int i = 0; i < count; ++i) {
        // Slots run row by row from the north-west, and the middle slot gets the centre tile. In a
        // 5 by 5 grid slot 7 is column 2, row 1: the centre's column, one row north.
        const int y = cy + i / columns_ - rows_ / 2;
        // The world has no tiles past its poles, so such slots get no key and stay blank. Columns
        // do wrap round, hence WrapX below.
        if (y < 0 || y >= n) continue;
        wanted[i] = MapTileLoader::Key(z, TileMath::WrapX(cx + i % columns_ - columns_ / 2, n), y);
    }
    // A tile already in one of the images moves with its image to its new slot, so that a pan
    // across a tile changes no picture (each image keeps what it has drawn).
    std::map<std::string, Slot> holding;
    // Slots free to be given a new tile: first those without a key, later those whose tile is no
    // longer wanted.
    std::vector<Slot> spare;
    for (int i = 0; i < count; ++i) {
        Slot& s = tiles[i];
        if (s.key) {
            // Relies on no two slots sharing a key, which holds while the grid has fewer columns
            // than the world has tiles. A duplicate would not be stored, and the spares would then
            // run short below.
            holding.emplace(*s.key, std::move(s));
        } else {
            spare.push_back(std::move(s));
        }
    }
    std::vector<bool> placed(count, false);
    for (int i = 0; i < count; ++i) {
        if (!wanted[i]) continue;
        auto h = holding.find(*wanted[i]);
        if (h == holding.end()) continue;
        // The whole slot moves, including the ticket, so a request still under way for this tile
        // stays valid.
        tiles[i] = std::move(h->second);
        holding.erase(h);
        placed[i] = true;
    }
    // What is left holds tiles outside the new view, and its images can be reused.
    for (auto& [key, slot] : holding) spare.push_back(std::move(slot));
    for (int i = 0; i < count; ++i) {
        if (placed[i]) continue;
        // There is a spare for each unplaced slot: every slot went into holding or spare, and each
        // placed one took exactly one out.
        tiles[i] = std::move(spare.back());
        spare.pop_back();
        Slot& s = tiles[i];
        // The image still waits for its former tile; that request is dropped before the key
        // changes.
        if (s.ticket) tileLoader->Cancel(s.ticket);
        s.ticket = 0;
        s.key = wanted[i];
        // Until its own tile comes the slot shows the placeholder, not its old tile.
        MapTileLoader::SpritePtr cached;
        if (s.key) {
            int tx = 0, ty = 0;
            // The key has the form zoom_x_y. The zoom is skipped, since it is the z used to build
            // the key.
            std::sscanf(s.key->c_str(), "%*d_%d_%d", &tx, &ty);
            cached = tileLoader->GetCached(z, tx, ty);
        }
        if (s.image) {
            s.image->SetSprite(cached);
            s.image->SetColor(cached ? Color::white() : PlaceholderColor);
        }
    }

    // Requests in order of distance from the middle: the centre slot first.
    std::vector<std::pair<int, int>> order;
    order.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int dc = i % columns_ - columns_ / 2;
        const int dr = i / columns_ - rows_ / 2;
        // The squared distance in slots is enough for sorting: a direct neighbour scores 1 and a
        // diagonal one 2. Equal distances fall back to the slot index.
        order.emplace_back(dc * dc + dr * dr, i);
    }
    std::stable_sort(order.begin(), order.end());
    // The callback can run after the screen is gone; the reference then tests false and the tile
    // is ignored.
    engine::Ref<MapScreenUI> self(this);
    for (const auto& [distance, i] : order) {
        Slot& s = tiles[i];
        // Skips slots without a tile and those already waiting, so repeated calls during a pan do
        // not request a tile twice.
        if (!s.key || s.ticket != 0) continue;
        int x = 0, y = 0;
        std::sscanf(s.key->c_str(), "%*d_%d_%d", &x, &y);
        auto cached = tileLoader->GetCached(z, x, y);
        // The image already shows its tile from memory, so nothing is requested and the opening
        // wait can end.
        if (cached && s.image && s.image->sprite() == cached) {
            tilesReady = true;
            continue;
        }
        // The callback remembers the key and the image, not the slot index, because a later call
        // may have moved the slot by the time the tile arrives.
        const std::string k = *s.key;
        const ui::Image* image = s.image.get();
        // Marked as waiting before a memory hit can answer inside Request.
        s.ticket = ~MapTileLoader::Ticket{0};
        const MapTileLoader::Ticket t =
            tileLoader->Request(z, x, y, [self, image, k](MapTileLoader::SpritePtr sprite) {
                if (self) self->ApplyTile(image, k, std::move(sprite));
            });
        // The ticket is stored only if the slot is still waiting. When the tile was answered
        // inside Request, ApplyTile has already set 0, and storing the ticket then would mark a
        // finished slot as waiting for good.
        if (tiles[i].key == k && tiles[i].ticket == ~MapTileLoader::Ticket{0}) tiles[i].ticket = t;
    }
    PositionTiles();
}

// Lays the images out so that the centre position falls on the tile root's origin. If the centre
// lies a quarter tile in from the west and north edges of its tile, that tile's middle goes a
// quarter tile right and a quarter tile down. The pan is not included here; it is the position of
// the root itself.
void MapScreenUI::PositionTiles() {
    if (!tileRoot || !mapRenderer) return;
    const int z = mapRenderer->Zoom;
    const double ux = TileMath::TileXf(mapRenderer->CenterLng(), z);
    const double uy = TileMath::TileYf(mapRenderer->CenterLat(), z);
    const float fx = static_cast<float>((ux - std::floor(ux)) * TilePx);
    const float fy = static_cast<float>((uy - std::floor(uy)) * TilePx);
    const float left = -static_cast<float>(columns_ / 2) * TilePx;
    // Rows go down the screen while y grows upwards, so row 0 starts at the positive end.
    const float top = static_cast<float>(rows_ / 2) * TilePx;
    for (int i = 0; i < static_cast<int>(tiles.size()); ++i) {
        if (!tiles[i].image) continue;
        const int col = i % columns_;
        const int row = i / columns_;
        tiles[i].image->rectTransform()->SetAnchoredPosition(
            {left + TilePx * col + kHalfTile - fx, top - TilePx * row + fy - kHalfTile});
    }
}

// --- Player ----------------------------------------------------------------------------------

Vector2 MapScreenUI::GetPlayerMarkerPosition() const {
    double lat = 0, lng = 0;
    // Without a fix the marker rests at the view's centre position.
    if (!mapRenderer || !HasFix(lat, lng)) return {0, 0};
    return mapRenderer->GetMarkerCanvasPosition(lat, lng);
}

void MapScreenUI::UpdatePlayerMarker() {
    if (playerMarker) playerMarker->SetAnchoredPosition(GetPlayerMarkerPosition());
}

// Returns the view to the player and drops any pan. Without a fix it changes nothing. Markers are
// placed relative to the centre, so each kind must be placed again after the move.
void MapScreenUI::CenterOnPlayer() {
    if (!mapRenderer) mapRenderer = engine::FindFirstObjectByType<MapRenderer>(true);
    double lat = 0, lng = 0;
    if (!mapRenderer || !HasFix(lat, lng)) return;
    mapRenderer->SetMapCenter(lat, lng);
    SetOffset({0, 0});
    pendingRefresh = false;
    UpdatePlayerMarker();
    RepositionExchangeMarker();
    QueueVisibleTiles();
    RepositionMarkers();
    UpdateMarkerVisibility();
}

// --- Gestures --------------------------------------------------------------------------------

bool MapScreenUI::AcceptsTouchAt(Vector2 screen) const {
    // While the spirit card or the exchange is open, touches belong to it.
    if (!IsShown() || IsSpiritCardOpen() || ExchangeOpen()) return false;
    auto* events = ui::EventSystem::current();
    if (!events) return false;
    // The topmost object under the finger decides: if it is not part of the map's panel, something
    // else lies over the map there.
    const ui::RaycastResult hit = events->Raycast(screen);
    if (!hit.isValid() || !IsUnder(hit.gameObject.get(), mapPanel.get())) return false;
    // A press on either button must stay a click and not start a pan.
    for (const ui::Button* b : {closeButton.get(), locateButton.get()})
        if (b && IsUnder(hit.gameObject.get(), b->gameObject())) return false;
    return true;
}

// Moves the tile root with the finger, and the markers ride along as its children. The delta is
// divided by the canvas scale: at scale 2, 100 screen pixels move the map by 50 units.
void MapScreenUI::HandlePan(Vector2 screenDelta) {
    if (!IsShown() || !mapRenderer) return;
    const float scale = CanvasScale();
    const Vector2 local = scale > 0 ? screenDelta * (1.0f / scale) : screenDelta;
    SetOffset(gridOffset() + local);
    // Tells CheckRebase that there is a pan to consider; without it that method returns at once.
    pendingRefresh = true;
    CheckRebase();
}

// The middle tile's distance from the view's centre, pan included, in canvas axes. It matches the
// place PositionTiles gives that tile plus the root's offset. mapRenderer must be set; both
// callers check it.
Vector2 MapScreenUI::CurrentGridShift() const {
    const int z = mapRenderer->Zoom;
    const double ux = TileMath::TileXf(mapRenderer->CenterLng(), z);
    const double uy = TileMath::TileYf(mapRenderer->CenterLat(), z);
    const Vector2 o = gridOffset();
    const float sx = GridShift(static_cast<float>((ux - std::floor(ux)) * TilePx), o.x);
    // Rows count southwards: the shift is measured the other way.
    const float sy = -GridShift(static_cast<float>((uy - std::floor(uy)) * TilePx), -o.y);
    return {sx, sy};
}

// Decides whether the pan has gone far enough to shift the grid by whole tiles. Most small pans
// stop here, so tiles are not queued again for each movement of the finger.
void MapScreenUI::CheckRebase() {
    if (!pendingRefresh || !tileRoot || !mapRenderer) return;
    const Vector2 o = gridOffset();
    const Vector2 shift = CurrentGridShift();
    const float sx = shift.x, sy = shift.y;
    const Vector2 canvas = CanvasSize();
    // How far the grid can slide before its edge enters the canvas: half the grid less half the
    // canvas. With 5 columns and a canvas 4 tiles wide that is half a tile.
    const float marginX = columns_ * kHalfTile - canvas.x / 2;
    const float marginY = rows_ * kHalfTile - canvas.y / 2;
    const bool far = std::abs(o.x) >= TilePx || std::abs(o.y) >= TilePx;
    const bool exposed = std::abs(sx) > marginX || std::abs(sy) > marginY;
    // A rebase must also have a whole tile to move, or it would change nothing. With a margin of
    // 0.5 tile, a shift of 0.6 is exposed and rounds to 1, and the grid ends 0.4 on the other
    // side.
    if ((far || exposed) && (RebaseTilesFor(sx) != 0 || RebaseTilesFor(sy) != 0)) RebaseTiles();
}

// Moves the centre by whole tiles and takes the same amount off the root's offset. With a shift of
// 1.2 tiles and an offset of 1.3, the centre moves one tile and the offset becomes 0.3.
void MapScreenUI::RebaseTiles() {
    if (!tileRoot || !mapRenderer) return;
    const Vector2 o = gridOffset();
    const Vector2 shift = CurrentGridShift();
    const int tx = RebaseTilesFor(shift.x);
    const int ty = RebaseTilesFor(shift.y);
    // Whole tiles move the centre; the rest of the pan stays on the grid, so the ground under
    // the finger stays put.
    mapRenderer->PanCenterByTiles({static_cast<float>(tx), static_cast<float>(ty)}, TilePx);
    SetOffset({o.x - static_cast<float>(tx) * TilePx, o.y - static_cast<float>(ty) * TilePx});
    pendingRefresh = false;
    // Marker positions are relative to the centre that has just moved, so they must be recomputed
    // together with the offset or they would jump by a tile.
    RepositionMarkers();
    UpdatePlayerMarker();
    RepositionExchangeMarker();
    QueueVisibleTiles();
}

// Turns the entire pan, fractions included, into a move of the centre. RebaseTiles in contrast
// moves whole tiles and leaves the rest on the root.
void MapScreenUI::FoldOffsetIntoCentre() {
    const Vector2 o = gridOffset();
    if (mapRenderer && (o.x != 0 || o.y != 0))
        mapRenderer->PanCenterByTiles(o * (1.0f / TilePx), TilePx);
    SetOffset({0, 0});
    pendingRefresh = false;
}

// Changes the zoom by at most one level per call. Ratios from 0.98 to 1.02 are ignored, so a
// slight tremor of the fingers does nothing. The pinch point is unused: zooming is about the
// view's middle.
void MapScreenUI::HandleZoom(float ratio, Vector2) {
    if (!IsShown() || !mapRenderer) return;
    const int z = mapRenderer->Zoom;
    int next = z;
    if (ratio > 1.02f && z < MaxVisibleZoom) {
        next = z + 1;
    } else if (ratio < 0.98f && z > MinVisibleZoom) {
        next = z - 1;
    }
    if (next == z) return;
    // The view's middle keeps its ground: the pan so far becomes part of the centre first.
    FoldOffsetIntoCentre();
    mapRenderer->SetZoom(next);
    // Tile keys contain the zoom, so no image can keep its tile here and all the slots are
    // assigned anew.
    QueueVisibleTiles();
    RefreshMarkers();
}

// Brings the markers in line with the current centre and zoom. The final CheckRebase acts only if
// a pan is still pending, for example one made while LoadMapTiles was waiting.
void MapScreenUI::RefreshMarkers() {
    RepositionMarkers();
    UpdateMarkerVisibility();
    UpdatePlayerMarker();
    CheckRebase();
}

// --- Markers ---------------------------------------------------------------------------------

Color MapScreenUI::GetTypeColor(const std::optional<std::string>& type) {
    // The comparison ignores case; a missing or unknown type ends up white.
    const std::string t = engine::text::ToLowerInvariant(type.value_or(""));
    if (t == "good") return {0.2f, 0.8f, 0.3f, 1};
    if (t == "evil") return {0.9f, 0.3f, 0.3f, 1};
    if (t == "mysterious") return {0.8f, 0.2f, 0.9f, 1};
    if (t == "neutral") return {0.95f, 0.85f, 0.2f, 1};
    if (t == "group") return {0.2f, 0.8f, 0.9f, 1};
    return {1, 1, 1, 1};
}

// A flag records that the sprite was looked up, so a lookup that found nothing is not repeated for
// each marker.
const std::shared_ptr<engine::render::Sprite>& MapScreenUI::GetMarkerCircleSprite() {
    if (!markerSpriteLoaded) {
        markerSpriteLoaded = true;
        markerCircleSprite = UI::FindUiSprite("circle");
    }
    return markerCircleSprite;
}

// Creates a round marker at the layer's centre; the caller places it. markerRoot must be set,
// which the callers check first.
ui::Image* MapScreenUI::MakeMarker(const std::string& name, float size, const Color& color) {
    GameObject* go = ui::CreateUIObject(name, markerRoot->gameObject());
    UI::PlaceAtCentre(go, {0, 0}, {size, size});
    auto* img = go->AddComponent<ui::Image>();
    img->SetSprite(GetMarkerCircleSprite());
    img->SetType(ui::ImageType::Simple);
    img->SetColor(color);
    // Markers take no touches themselves; taps find them by distance, so dragging across one still
    // pans the map.
    img->SetRaycastTarget(false);
    // The player's marker stays on top of everything else on the map.
    if (playerMarker) playerMarker->transform()->SetAsLastSibling();
    return img;
}

// Null both for an id without a marker and for a marker whose image has been destroyed.
ui::Image* MapScreenUI::SpiritMarker(std::int64_t id) const {
    auto it = spiritMarkerPool.find(id);
    return it == spiritMarkerPool.end() ? nullptr : it->second.get();
}

// Reads the free spirits out of the zone list. A body that is not an array gives an empty list,
// and one unreadable entry is skipped without losing the others.
std::vector<SpiritMarkerData> MapScreenUI::ParseZones(const std::string& body) {
    std::vector<SpiritMarkerData> out;
    auto array = Core::JsonUtils::ParseObjectArray(body);
    if (!array) return out;
    for (const Core::JsonObject& z : *array) {
        const auto state = Core::JsonUtils::GetString(z, "spiritState");
        // Spirits in these two states are no longer free; a zone without a state is kept.
        if (state && (*state == "CAUGHT" || *state == "FRIEND")) continue;
        SpiritMarkerData m;
        try {
            m.Id = Core::JsonUtils::GetLong(z, "spiritId");
            m.Latitude = Core::JsonUtils::GetDouble(z, "latitude");
            m.Longitude = Core::JsonUtils::GetDouble(z, "longitude");
        } catch (const std::exception&) {
            continue;
        }
        m.Name = Core::JsonUtils::GetString(z, "spiritName");
        m.Type = Core::JsonUtils::GetString(z, "spiritType");
        out.push_back(std::move(m));
    }
    return out;
}

// The first entry of type EXCHANGE decides. If its coordinates cannot be read, the result is empty
// and later entries are not tried.
std::optional<std::pair<double, double>> MapScreenUI::ParseExchange(const std::string& body) {
    auto array = Core::JsonUtils::ParseObjectArray(body);
    if (!array) return std::nullopt;
    for (const Core::JsonObject& s : *array) {
        if (Core::JsonUtils::GetString(s, "type") != std::optional<std::string>("EXCHANGE"))
            continue;
        try {
            return std::make_pair(Core::JsonUtils::GetDouble(s, "latitude"),
                                  Core::JsonUtils::GetDouble(s, "longitude"));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Loads the spirits and then the structures. It first gives the sign-in up to 60 steps of 0.25 s,
// 15 s in all, to supply a token, and sends the request after that even without one.
engine::Routine MapScreenUI::LoadZones() {
    SetStatus("Загрузка карты...");
    for (int i = 0; i < 60 && (!Core::HttpClient::Instance || Core::HttpClient::AuthToken.empty());
         ++i) {
        co_await engine::Seconds{0.25};
    }
    Core::HttpClient* client = Core::HttpClient::Instance.get();
    if (!client) {
        SetStatus("Нет соединения с сервером");
        HideSpinner();
        co_return;
    }
    auto answer = Core::RequestAnswer::Make();
    engine::Routine request = client->Get("/zones", answer->Success(), answer->Error());
    co_await request;
    answer->Settle();
    std::vector<SpiritMarkerData> list;
    if (answer->ok) {
        list = ParseZones(answer->text);
    } else {
        Log::Error("[Map] Load zones failed: " + answer->text);
        SetStatus("Не удалось загрузить карту");
    }
    // Counted before the list is moved away in the next line.
    const std::size_t count = list.size();
    // Runs after a failure too, with an empty list: that removes the earlier spirit markers and
    // hides the spinner.
    ApplyMarkers(std::move(list));
    // After a failure the error text set above must stay, so no count is written.
    if (answer->ok) {
        SetStatus(count == 0 ? std::string("Поблизости нет свободных духов")
                             : "Свободных духов: " + std::to_string(count));
    }
    engine::Routine structures = LoadStructures();
    co_await structures;
}

// The list is kept because RepositionMarkers and the tap test need the coordinates and names after
// the load has ended.
void MapScreenUI::ApplyMarkers(std::vector<SpiritMarkerData> markers) {
    lastMarkers = std::move(markers);
    UpdateMarkers(lastMarkers);
    HideSpinner();
}

// Brings the pool in line with the list: markers of vanished spirits are destroyed, known ones are
// reused and new ones made. The list entries are drawn by id, so two entries with one id share a
// marker and the later one sets its colour and place.
void MapScreenUI::UpdateMarkers(const std::vector<SpiritMarkerData>& markers) {
    if (!markerRoot) return;
    std::set<std::int64_t> ids;
    for (const auto& m : markers) ids.insert(m.Id);
    for (auto it = spiritMarkerPool.begin(); it != spiritMarkerPool.end();) {
        if (!ids.count(it->first)) {
            if (it->second) engine::Destroy(it->second->gameObject());
            // erase returns the next entry; advancing the erased iterator would be invalid.
            it = spiritMarkerPool.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& m : markers) {
        try {
            // Looking up a new id adds an empty entry. If making its marker throws, the entry
            // stays empty and the next update tries again.
            engine::Ref<ui::Image>& img = spiritMarkerPool[m.Id];
            if (!img) img = MakeMarker("Marker_" + std::to_string(m.Id), 34, Color::white());
            img->SetColor(GetTypeColor(m.Type));
            if (mapRenderer)
                img->rectTransform()->SetAnchoredPosition(
                    mapRenderer->GetMarkerCanvasPosition(m.Latitude, m.Longitude));
        } catch (const std::exception& e) {
            Log::Error("[Map] Marker " + std::to_string(m.Id) + " failed: exception: " + e.what());
        }
    }
    UpdateMarkerVisibility();
}

engine::Routine MapScreenUI::LoadStructures() {
    Core::HttpClient* client = Core::HttpClient::Instance.get();
    // Asked once per Show until an answer has come.
    if (!client || exchangeMarkerLoaded || structuresLoading) co_return;
    // Set before the wait so that the second caller returns at once. It is not cleared here: after
    // a failure it blocks further requests until Show or Hide resets it.
    structuresLoading = true;
    auto answer = Core::RequestAnswer::Make();
    engine::Routine request = client->Get("/structures", answer->Success(), answer->Error());
    co_await request;
    answer->Settle();
    if (answer->ok) {
        if (auto point = ParseExchange(answer->text)) {
            exchangeLatitude = point->first;
            exchangeLongitude = point->second;
            CreateExchangeMarker();
        }
        // Set for any successful answer, even one without an exchange, so the structures are not
        // asked for again.
        exchangeMarkerLoaded = true;
    } else {
        // Asked again at the next Show.
        Log::Warning("[Map] Structures load failed: " + answer->text);
    }
}

// Makes the marker and its label once; a second call finds the marker and returns.
void MapScreenUI::CreateExchangeMarker() {
    if (!markerRoot || exchangeMarker) return;
    try {
        exchangeMarker = MakeMarker("ExchangeMarker", 44, {1, 0.84f, 0.40f, 1});
        GameObject* label = ui::CreateUIObject("ExchangeLabel", markerRoot->gameObject());
        UI::PlaceAtCentre(label, {0, 0}, {140, 34});
        auto* text = label->AddComponent<ui::Text>();
        text->SetText("БИРЖА");
        text->SetFont(UI::UiFont());
        text->SetFontSize(20);
        text->SetFontStyle(ui::FontStyle::Bold);
        text->SetAlignment(ui::TextAnchor::MiddleCenter);
        text->SetColor({1, 0.90f, 0.60f, 1});
        text->SetRaycastTarget(false);
        UI::AddOutline(text);
        exchangeMarkerLabel = text;
        // The label was added after MakeMarker had put the player on top, so the player is raised
        // again.
        if (playerMarker) playerMarker->transform()->SetAsLastSibling();
        RepositionExchangeMarker();
        UpdateMarkerVisibility();
    } catch (const std::exception& e) {
        Log::Error(std::string("[Map] Exchange marker failed: exception: ") + e.what());
    }
}

// The label is a sibling and not a child of the marker, so it is moved along with it. Its middle
// sits 52 below the marker's, which leaves 13 between a marker of 44 and a label of 34.
void MapScreenUI::RepositionExchangeMarker() {
    if (!exchangeMarker || !mapRenderer || exchangeLatitude == 0) return;
    const Vector2 p = mapRenderer->GetMarkerCanvasPosition(exchangeLatitude, exchangeLongitude);
    exchangeMarker->rectTransform()->SetAnchoredPosition(p);
    if (exchangeMarkerLabel)
        exchangeMarkerLabel->rectTransform()->SetAnchoredPosition(p + Vector2{0, -52});
}

// Loads the item markers: administrators get the list of all spawns without needing a position,
// other players those within ItemRadiusMeters of their fix. One load runs at a time, because the
// timer and the first fix can both start one.
engine::Routine MapScreenUI::LoadItemMarkers() {
    if (itemMarkersLoading || !Core::HttpClient::Instance) co_return;
    itemMarkersLoading = true;
    Core::ItemManager* items = Core::ItemManager::EnsureInstance();
    double lat = 0, lng = 0;
    // Marks the first load as made only when it can really be sent; without a fix Update keeps
    // trying until one comes.
    if (Core::PlayerManager::IsAdmin() || HasFix(lat, lng)) itemsFetchedSinceShow_ = true;
    if (Core::PlayerManager::IsAdmin()) {
        engine::Routine r = items->FetchAdminSpawns();
        co_await r;
        ApplyItemMarkers(items->AdminSpawns);
    } else {
        if (!HasFix(lat, lng)) {
            // Each way out after the flag is set must clear it, or no later load would start.
            itemMarkersLoading = false;
            co_return;
        }
        engine::Routine r = items->FetchNearbyItems(lat, lng, ItemRadiusMeters);
        co_await r;
        // The list is read after the wait, when the fetch has finished with it.
        ApplyItemMarkers(items->NearbySpawns);
    }
    itemMarkersLoading = false;
}

// Item markers are not pooled like the spirits': each load destroys them all and builds new ones.
// itemImages and itemMarkers run in parallel, so index i in both means the same spawn.
void MapScreenUI::ApplyItemMarkers(const std::vector<Core::ItemManager::SpawnInfo>& spawns) {
    for (auto& img : itemImages)
        if (img) engine::Destroy(img->gameObject());
    itemImages.clear();
    itemMarkers.clear();
    if (!markerRoot) return;
    for (const auto& s : spawns) {
        try {
            // A missing state counts as not active and gets the grey colour.
            const bool active = s.State && *s.State == "ACTIVE";
            ui::Image* img =
                MakeMarker("ItemMarker_" + std::to_string(s.SpawnId), 28,
                           active ? Color{0.95f, 0.65f, 0.25f, 1} : Color{0.45f, 0.48f, 0.55f, 1});
            if (mapRenderer)
                img->rectTransform()->SetAnchoredPosition(
                    mapRenderer->GetMarkerCanvasPosition(s.Latitude, s.Longitude));
            // Both lists grow only after the marker was made and placed, so a marker that throws
            // earlier leaves no entry in either and the indices still match.
            itemMarkers.push_back(s);
            itemImages.emplace_back(img);
        } catch (const std::exception& e) {
            Log::Error("[Map] Item marker " + std::to_string(s.SpawnId) +
                       " failed: exception: " + e.what());
        }
    }
    UpdateMarkerVisibility();
}

// Recomputes the markers' places from the stored coordinates, without a request. It is needed
// after each change of centre or zoom; the player's marker is handled by UpdatePlayerMarker.
void MapScreenUI::RepositionMarkers() {
    if (!mapRenderer || !markerRoot) return;
    for (const auto& m : lastMarkers) {
        if (ui::Image* img = SpiritMarker(m.Id))
            img->rectTransform()->SetAnchoredPosition(
                mapRenderer->GetMarkerCanvasPosition(m.Latitude, m.Longitude));
    }
    for (std::size_t i = 0; i < itemImages.size() && i < itemMarkers.size(); ++i) {
        if (itemImages[i])
            itemImages[i]->rectTransform()->SetAnchoredPosition(
                mapRenderer->GetMarkerCanvasPosition(itemMarkers[i].Latitude,
                                                     itemMarkers[i].Longitude));
    }
    RepositionExchangeMarker();
}

// Below SpiritMarkersVisibleZoom the spirits, items and exchange are all switched off, while the
// player's marker stays. Hidden markers also fail the activity test in the tap methods, so they
// cannot be tapped.
void MapScreenUI::UpdateMarkerVisibility() {
    if (!mapRenderer || !markerRoot) return;
    const bool visible = mapRenderer->Zoom >= SpiritMarkersVisibleZoom;
    auto show = [visible](ui::Graphic* g) {
        if (g && g->gameObject()->activeSelf() != visible) g->gameObject()->SetActive(visible);
    };
    for (auto& [id, img] : spiritMarkerPool) show(img.get());
    for (auto& img : itemImages) show(img.get());
    show(exchangeMarker.get());
    show(exchangeMarkerLabel.get());
}

// --- Taps ------------------------------------------------------------------------------------

bool MapScreenUI::ToMarkerLayer(Vector2 screen, Vector2& local) const {
    if (!markerRoot) return false;
    // The result is in the same space as the markers' anchored positions. The layer moves with the
    // tile root, so the pan is already accounted for.
    return markerRoot->ScreenPointToLocal(screen, local);
}

// A hidden button does not block the map beneath it.
bool MapScreenUI::IsTapOverButton(const ui::Button* button, Vector2 screen) const {
    if (!button || !button->gameObject()->activeInHierarchy()) return false;
    return ui::RectOf(button->gameObject())->ContainsScreenPoint(screen);
}

// Buttons come first, then the exchange, then the spirits, so where markers overlap the exchange
// wins over a spirit.
void MapScreenUI::HandleTap(Vector2 screen) {
    if (!IsShown() || IsSpiritCardOpen() || ExchangeOpen()) return;
    if (IsTapOverButton(closeButton.get(), screen) || IsTapOverButton(locateButton.get(), screen))
        return;
    if (TryPickExchangeMarker(screen)) return;
    TryPickSpiritMarker(screen);
}

bool MapScreenUI::TryPickExchangeMarker(Vector2 screen) {
    if (!exchangeMarker || (exchangeLatitude == 0 && exchangeLongitude == 0) ||
        !exchangeMarker->gameObject()->activeInHierarchy())
        return false;
    Vector2 local;
    if (!ToMarkerLayer(screen, local)) return false;
    // The hit area is a circle around the marker's middle with its own radius, independent of the
    // drawn size.
    if ((local - exchangeMarker->rectTransform()->anchoredPosition()).magnitude() >
        ExchangePickRadius)
        return false;
    Log::Info("[Map] Exchange marker tapped — opening exchange");
    UI::ExchangeUI::EnsureInstance()->Show();
    return true;
}

bool MapScreenUI::TryPickSpiritMarker(Vector2 screen) {
    if (!mapRenderer || !markerRoot) return false;
    Vector2 local;
    if (!ToMarkerLayer(screen, local)) return false;
    // The first marker in list order within the radius is opened, even if a later one is closer to
    // the finger.
    for (const auto& m : lastMarkers) {
        ui::Image* img = SpiritMarker(m.Id);
        if (!img || !img->gameObject()->activeInHierarchy()) continue;
        if ((local - img->rectTransform()->anchoredPosition()).magnitude() <= SpiritPickRadius) {
            OpenSpiritCard(m);
            return true;
        }
    }
    return false;
}

// --- Spirit card -----------------------------------------------------------------------------

void MapScreenUI::BuildSpiritCard() {
    // The card is built once and reused; OpenSpiritCard rewrites its texts each time.
    if (spiritCard) return;
    const UI::ScreenStyle style = UI::ScreenStyles::MapCard();
    ui::Canvas* canvas = UI::FindOrCreateCanvas(style, this);
    GameObject* overlay =
        UI::CreateFullscreen(canvas->gameObject(), "SpiritCardOverlay", CardBgColor);
    // The dimmed background is itself a button, so a tap beside the card closes it.
    auto* backdrop = overlay->AddComponent<ui::Button>();
    backdrop->SetTransition(ui::Selectable::Transition::None);
    backdrop->onClick.AddListener([this] { HideSpiritCard(); });

    GameObject* card = ui::CreateUIObject("Card", overlay);
    UI::PlaceAtCentre(card, {0, 0}, {760, 480});
    auto* bg = card->AddComponent<ui::Image>();
    bg->SetSprite(UI::UiSprite("panel_card"));
    bg->SetType(ui::ImageType::Sliced);
    bg->SetColor(Color::white());
    bg->SetRaycastTarget(true);
    UI::AddColumnLayout(card, UI::StackLayout()
                                  .Padding({40, 40, 32, 32})
                                  .Spacing(14)
                                  .Align(ui::TextAnchor::UpperCenter)
                                  .ExpandWidth());

    spiritCardTitle = UI::CreateCardText(style, card, "Title", "Дух", 40, CardTextColor, false, 54);
    spiritCardTitle->SetFontStyle(ui::FontStyle::Bold);
    spiritCardType = UI::CreateCardText(style, card, "Type", "", 24, CardDimColor, false, 34);
    spiritCardDesc = UI::CreateCardText(style, card, "Desc", "", 28, CardDimColor, true, 120);
    // The story can be long: it wraps inside the card.
    spiritCardStatus = UI::CreateCardText(style, card, "Status", "", 24, CardTextColor, true, 50);
    UI::CreateCardButton(style, card, "ChatButton", "ПОГОВОРИТЬ", 0, 96,
                         [this] { OnCardChatClicked(); });
    UI::CreateCardButton(style, card, "CloseButton", "ЗАКРЫТЬ", 0, 80,
                         [this] { HideSpiritCard(); });
    // The overlay is what gets shown and hidden, taking the card with it; the inner panel is kept
    // for resizing.
    spiritCard = overlay;
    spiritCardPanel = card;
    overlay->SetActive(false);
}

void MapScreenUI::LayoutSpiritCard() {
    if (!spiritCardPanel) return;
    // The text width is the card's 760 less its side padding of 40 + 40.
    constexpr float kInner = 760 - 80;
    constexpr float kMaxText = 520;
    auto fit = [&](ui::Text* t, float least) {
        if (!t) return least;
        // Each text gets the height it needs at that width, but not less than its row's usual
        // height nor more than 520.
        const float h = std::clamp(t->PreferredHeightAt(kInner), least, kMaxText);
        UI::FixLayoutHeight(t, h);
        return h;
    };
    const float desc = fit(spiritCardDesc.get(), 120);
    const float status = fit(spiritCardStatus.get(), 50);
    // As tall as what it holds: margins, the six rows and the five gaps between them.
    const float height = 32 + 32 + 54 + 34 + desc + status + 96 + 80 + 5 * 14;
    // With both texts at their least the sum is 568, and with both at their most it is 1438.
    ui::RectOf(spiritCardPanel.get())->SetSizeDelta({760, std::max(480.0f, height)});
}

// Opens the card at once with what the map already knows, then starts a routine to fill in the
// rest. The texts are all reset because the card may still hold those of the previous spirit.
void MapScreenUI::OpenSpiritCard(const SpiritMarkerData& spirit) {
    BuildSpiritCard();
    spiritCardTitle->SetText(spirit.Name && !spirit.Name->empty() ? *spirit.Name : "Дух");
    spiritCardType->SetText(Upper(spirit.Type));
    spiritCardDesc->SetText(DefaultDescription);
    spiritCardStatus->SetText("");
    // LoadSpiritCardData dims this line when it shows a story, so the colour is restored for the
    // next spirit.
    spiritCardStatus->SetColor(CardTextColor);
    LayoutSpiritCard();
    spiritCard->SetActive(true);
    // Each opening gets a new number, and a load started for an earlier card finds that its own no
    // longer matches.
    const std::uint64_t generation = ++cardGeneration_;
    StartRoutine(LoadSpiritCardData(spirit.Id, generation));
    Log::Info("[Map] Spirit card opened: " + std::to_string(spirit.Id) + " (" +
              spirit.Name.value_or("") + ")");
}

engine::Routine MapScreenUI::LoadSpiritCardData(std::int64_t spiritId, std::uint64_t generation) {
    Core::SpiritManager* manager = Core::SpiritManager::Instance.get();
    if (!manager) co_return;
    // The full list is fetched when it is still empty; afterwards the cards are filled from
    // memory.
    if (manager->allSpirits.empty()) {
        engine::Routine fetch = manager->FetchAllSpirits();
        co_await fetch;
    }
    // Data that comes for a card no longer shown is dropped.
    if (generation != cardGeneration_ || !IsSpiritCardOpen() || !Core::SpiritManager::Instance)
        co_return;
    const Core::SpiritInfo* found = nullptr;
    for (const auto& s : Core::SpiritManager::Instance->allSpirits) {
        if (s.Id == spiritId) {
            // The pointer leads into the manager's list. It stays valid because there is no wait
            // between here and its last use.
            found = &s;
            break;
        }
    }
    if (!found || found->Id == 0) co_return;
    // An empty value counts as missing, so it does not overwrite the text the card opened with.
    auto given = [](const std::optional<std::string>& v) { return v && !v->empty(); };
    if (given(found->Name)) spiritCardTitle->SetText(*found->Name);
    if (given(found->Type)) spiritCardType->SetText(Upper(found->Type));
    if (given(found->Description)) spiritCardDesc->SetText(*found->Description);
    if (given(found->Story)) {
        spiritCardStatus->SetText(*found->Story);
        spiritCardStatus->SetColor(CardDimColor);
    }
    // The new texts may wrap to more lines, so the rows and the card are measured again.
    LayoutSpiritCard();
}

// The generation is left alone; a load still running sees that the card is closed and drops its
// data.
void MapScreenUI::HideSpiritCard() {
    if (spiritCard) spiritCard->SetActive(false);
}

void MapScreenUI::OnCardChatClicked() {
    // The card is closed before the scene change, so it is not left open if there is no
    // SceneManager to carry it out.
    HideSpiritCard();
    if (Core::SceneManager::Instance) {
        Core::SceneManager::Instance->GoToAR();
    } else {
        Log::Warning("[Map] SceneManager.Instance is null — cannot open AR");
    }
}

}  // namespace Vyr::Map
