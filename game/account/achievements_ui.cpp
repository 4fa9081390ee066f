/*
 * Builds the achievements screen in code, loads the list through AchievementManager and shows it
 * as a grid of tiles. Start creates the panel and launches RefreshRoutine, which waits for the
 * manager and hands its list to RebuildList; that sorts a copy and adds one tile per entry. Each
 * tile keeps its own copy of the achievement and passes it to ShowDetail on a click. The detail
 * popup is built on the first such click and then reused. Widgets are held through references that
 * are checked before use, since a wait or a click can come after they are gone.
 */
#include "game/account/achievements_ui.h"

#include <algorithm>

#include "engine/input/input.h"
#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/ui/factory.h"
#include "engine/ui/layout.h"
#include "game/account/error_text.h"
#include "game/core/escape_layers.h"
#include "game/core/loading_spinner.h"
#include "game/core/scene_manager.h"
#include "game/core/single_instance.h"
#include "game/core/ui_builders.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using Core::AchievementManager;
using engine::GameObject;

engine::Ref<AchievementsUI> AchievementsUI::Instance;

namespace {

// Only an absent Title falls back to Code; with neither present the result is an empty string.
std::string TitleOf(const AchievementsUI::AchievementInfo& a) {
    return a.Title ? *a.Title : a.Code.value_or("");
}

// Progress is capped at the target for display: 12 of 10 reads "10 / 10", while 3 of 10 stays "3 /
// 10".
std::string ProgressLine(const AchievementsUI::AchievementInfo& a) {
    return "Прогресс: " + engine::ToString(std::min(a.Progress, a.Target)) + " / " +
           engine::ToString(a.Target);
}

// A "circle" badge of a fixed height with its glyph.
ui::Image* Badge(GameObject* parent, const char* name, float side, ui::Text** glyph) {
    GameObject* go = ui::CreateUIObject(name, parent);
    ui::RectTransform* rt = ui::RectOf(go);
    rt->SetAnchors({0.5f, 1}, {0.5f, 1});
    rt->SetPivot({0.5f, 1});
    rt->SetSizeDelta({side, side});
    auto* img = go->AddComponent<ui::Image>();
    img->SetSprite(UiSprite("circle"));
    img->SetPreserveAspect(true);
    // The image takes no pointer hits itself; in the grid the click belongs to the tile that holds
    // it.
    img->SetRaycastTarget(false);
    FixLayoutHeight(go, side);
    ui::Text* g = CreateText(ScreenStyles::Achievements(), go, "Glyph", "★", 64,
                             AchievementsUI::GoldColor, ui::TextAnchor::MiddleCenter);
    g->SetFontStyle(ui::FontStyle::Bold);
    *glyph = g;
    return img;
}

// Shared by the tiles and the popup. Either pointer may be null, and the other part is still
// painted.
void PaintBadge(ui::Image* badge, ui::Text* glyph, bool unlocked) {
    if (badge)
        badge->SetColor(unlocked ? AchievementsUI::BadgeGoldColor : AchievementsUI::BadgeDimColor);
    if (glyph) {
        glyph->SetText(unlocked ? "★" : "🔒");
        glyph->SetColor(unlocked ? AchievementsUI::GoldColor : AchievementsUI::DimColor);
    }
}

}  // namespace

void AchievementsUI::Start() {
    // An instance that is not registered builds no panel and sends no request.
    if (!registered_) return;
    // Build runs only while there is no panel; one that is already set is shown again as it is.
    if (!panel) Build();
    if (GameObject* p = panel.get()) p->SetActive(true);
    StartRoutine(RefreshRoutine());
}

void AchievementsUI::Update() {
    if (!registered_ || !EscapeLayers::Take(this)) return;
    // One press closes one layer: with a badge's details open it only hides them, and the next
    // press leaves the screen.
    if (IsDetailOpen())
        HideDetail();
    else
        OnBackClicked();
}

void AchievementsUI::OnBackClicked() {
    engine::Log::Info("[Achievements] Back to menu");
    // Without a scene manager the click is logged and nothing else happens.
    if (auto* sm = Core::SceneManager::Instance.get()) sm->GoToMainMenu();
}

void AchievementsUI::Build() {
    const ScreenStyle style = ScreenStyles::Achievements();
    ui::Canvas* canvas = FindOrCreateCanvas(style, this);
    // The whole scene is this screen: it is open while its panel shows.
    EscapeLayers::Register(this, canvas->sortingOrder(),
                           [this] { return panel && panel->activeInHierarchy(); });
    // The close handler tests this reference when it is clicked, so it does not call into a
    // component that has gone.
    engine::Ref<AchievementsUI> self(this);
    ListScreenOptions options;
    options.panelName = "AchievementsPanel";
    options.background = BgColor;
    options.headerDepth = 148;
    options.scrollTopInset = 190;
    options.title = "Достижения";
    options.titleColor = TextColor;
    options.countSize = 26;
    options.countColor = AccentColor;
    options.countHeight = 38;
    options.statusSize = 26;
    options.statusColor = TextColor;
    options.onClose = [self] {
        if (self) self->OnBackClicked();
    };
    ListScreen s = BuildListScreen(style, canvas->gameObject(), options);
    panel = s.panel;
    countText = s.count;
    content = s.content;
    statusText = s.status;
}

// Runs on the first ShowDetail and leaves the labels blank or generic, because the texts depend on
// the badge that was clicked.
void AchievementsUI::BuildDetail() {
    const ScreenStyle style = ScreenStyles::Achievements();
    // The popup becomes a sibling of the list panel, which lets ShowDetail raise it above the list
    // by sibling order. If the panel or its parent is missing, the canvas itself is used.
    GameObject* parent = panel ? panel->parent() : nullptr;
    if (!parent) parent = FindOrCreateCanvas(style, this)->gameObject();
    engine::Ref<AchievementsUI> self(this);
    GameObject* detail = CreateFullscreen(parent, "AchievementDetail", BgColor);
    detailPanel = detail;

    ui::Button* close = CreateCardButton(style, detail, "CloseButton", "✕", 96, 96, [self] {
        if (self) self->HideDetail();
    });
    PlaceAt(ui::RectOf(close->gameObject()), {1, 1}, {-28, -28}, {96, 96});

    GameObject* card = ui::CreateUIObject("Card", detail);
    PlaceAtCentre(card, {0, 0}, {760, 660});
    auto* img = card->AddComponent<ui::Image>();
    img->SetSprite(UiSprite("panel_card"));
    img->SetType(ui::ImageType::Sliced);
    img->SetColor(engine::Color::white());
    img->SetRaycastTarget(true);
    AddColumnLayout(card, StackLayout()
                              .Padding({40, 40, 36, 32})
                              .Spacing(14)
                              .Align(ui::TextAnchor::UpperCenter)
                              .ExpandWidth());

    ui::Text* glyph = nullptr;
    // Only the badge image is kept in a member; ShowDetail finds the glyph again among its
    // children.
    detailIcon = Badge(card, "Icon", 160, &glyph);
    ui::Text* title = CreateCardText(style, card, "Title", "Достижение", 40, TextColor, false, 60);
    title->SetFontStyle(ui::FontStyle::Bold);
    detailTitle = title;
    detailStatus = CreateCardText(style, card, "Status", "", 28, GoldColor, false, 44);
    detailProgress = CreateCardText(style, card, "Progress", "", 26, AccentColor, false, 40);
    detailReward = CreateCardText(style, card, "Reward", "", 26, GoldColor, false, 40);
    detailDesc = CreateCardText(style, card, "Desc", "", 26, DimColor, true, 110);
    // Stays hidden until ShowDetail has filled in the texts.
    detail->SetActive(false);
}

// Shows a loading text and a spinner, waits for the manager, then either reports the failure or
// fills the count and the grid. Both ways out hide the spinner.
engine::Routine AchievementsUI::RefreshRoutine() {
    if (auto* t = statusText.get()) t->SetText("Загрузка…");
    // Kept as a reference because the spinner must be found again after the wait, when its object
    // may no longer exist.
    engine::Ref<GameObject> spinner(LoadingSpinner::Show(panel.get()));
    AchievementManager* manager = AchievementManager::EnsureInstance();
    {
        // The routine object lives only in this block and is destroyed as soon as the wait ends.
        engine::Routine refresh = manager->Refresh();
        co_await refresh;
    }
    // Everything needed from here on is looked up again: the manager or the label may have been
    // destroyed during the wait, and a raw pointer taken before it would dangle.
    manager = AchievementManager::Instance.get();
    ui::Text* status = statusText.get();
    // LastError is read only when the manager exists. A manager that has gone counts as a failure
    // too, and has kBadAnswer as its text.
    if (!manager || manager->LastError()) {
        LoadingSpinner::Hide(spinner.get());
        if (status) {
            status->SetText(
                "Не удалось загрузить: " +
                (manager ? Core::ErrorForPlayer(*manager->LastError()) : std::string(kBadAnswer)));
            status->SetColor(ErrorColor);
        }
        // The count and the existing tiles are left alone on failure; only the status line
        // changes.
        co_return;
    }
    if (auto* c = countText.get())
        c->SetText("Открыто: " + engine::ToString(manager->UnlockedCount()) + " из " +
                   engine::ToString(static_cast<std::int64_t>(manager->Achievements.size())));
    if (status) {
        status->SetText("");
        // Takes back the error colour that an earlier failed load may have left on this label.
        status->SetColor(TextColor);
    }
    RebuildList(manager->Achievements);
    LoadingSpinner::Hide(spinner.get());
}

// The list is taken by value, so the manager's own vector keeps the order of the reply. Locked 1,
// unlocked 5 and unlocked 2 come out as unlocked 2, unlocked 5, locked 1. The sort is not stable:
// entries with the same state and the same SortOrder may land in either order.
std::vector<AchievementsUI::AchievementInfo> AchievementsUI::Sorted(
    std::vector<AchievementInfo> list) {
    std::sort(list.begin(), list.end(), [](const AchievementInfo& a, const AchievementInfo& b) {
        if (a.Unlocked != b.Unlocked) return a.Unlocked;
        return a.SortOrder < b.SortOrder;
    });
    return list;
}

void AchievementsUI::RebuildList(const std::vector<AchievementInfo>& list) {
    GameObject* parent = content.get();
    if (!parent) return;
    // Old tiles go first, otherwise a second call would add its tiles to those already there.
    ClearChildren(parent);
    const ScreenStyle style = ScreenStyles::Achievements();
    if (list.empty()) {
        ui::Text* empty =
            CreateText(style, parent, "EmptyText",
                       "Достижений пока нет. Они появятся, когда сервер пополнит список.", 26,
                       DimColor, ui::TextAnchor::MiddleCenter, true);
        EnsureLayoutElement(empty->gameObject())->SetPreferredHeight(240);
        return;
    }
    // Three cells of 300, two gaps of 14 and 6 of padding at each side make the grid 940 wide.
    ui::RectTransform* grt = CreateRect(style, parent, "BadgeGrid", 0);
    GameObject* grid = grt->gameObject();
    // A tile's column (padding 14 + 12, badge 150, name 66, status 34, two gaps of 6) needs
    // 288: a shorter cell pushes the status line out of the tile.
    AddGridLayout(grid, GridLayout()
                            .Padding({6, 6, 6, 6})
                            .Cell({300, 290})
                            .Spacing({14, 14})
                            .Columns(3)
                            .Align(ui::TextAnchor::UpperCenter));
    for (const AchievementInfo& a : Sorted(list)) AddTile(grid, a);
}

void AchievementsUI::AddTile(GameObject* grid, const AchievementInfo& a) {
    const ScreenStyle style = ScreenStyles::Achievements();
    // An achievement without a code still gets a tile, named just "Ach_".
    GameObject* tile = ui::CreateUIObject("Ach_" + a.Code.value_or(""), grid);
    engine::Ref<AchievementsUI> self(this);
    // The achievement is copied into the handler. The reference passed in points into the sorted
    // temporary of RebuildList, which is gone long before a click.
    AddCardButton(tile, [self, a] {
        if (self) self->ShowDetail(a);
    });
    AddColumnLayout(tile, StackLayout()
                              .Padding({12, 12, 14, 12})
                              .Spacing(6)
                              .Align(ui::TextAnchor::UpperCenter)
                              .ExpandWidth());

    ui::Text* glyph = nullptr;
    ui::Image* badge = Badge(tile, "Badge", 150, &glyph);
    PaintBadge(badge, glyph, a.Unlocked);

    ui::Text* name = CreateText(style, tile, "Name", TitleOf(a), 26, TextColor,
                                ui::TextAnchor::MiddleCenter, true);
    name->SetFontStyle(ui::FontStyle::Bold);
    ui::LayoutElement* le = EnsureLayoutElement(name->gameObject());
    // This height and the 34 of the status line below are part of the 288 counted for the grid
    // cell; changing either means changing the cell too.
    le->SetPreferredHeight(66);
    le->SetMinHeight(40);

    ui::Text* status =
        CreateText(style, tile, "Status", "", 22, TextColor, ui::TextAnchor::MiddleCenter);
    FixLayoutHeight(status, 34);
    if (a.Unlocked) {
        status->SetText("Открыто");
        status->SetColor(GoldColor);
    } else {
        status->SetText(ProgressLine(a));
        status->SetColor(AccentColor);
    }
}

// Rewrites every label on each call, because the popup is reused and would otherwise still show
// the previous badge's texts and colours.
void AchievementsUI::ShowDetail(const AchievementInfo& a) {
    if (!detailPanel) BuildDetail();
    if (auto* t = detailTitle.get()) t->SetText(TitleOf(a));
    if (auto* t = detailStatus.get()) {
        t->SetText(a.Unlocked ? "Открыто" : "Не открыто");
        t->SetColor(a.Unlocked ? GoldColor : DimColor);
    }
    if (auto* t = detailProgress.get()) {
        t->SetText(a.Unlocked ? "Прогресс выполнен" : ProgressLine(a));
        t->SetColor(a.Unlocked ? GoldColor : AccentColor);
    }
    // A reward of zero or less blanks the line instead of printing an amount.
    if (auto* t = detailReward.get())
        t->SetText(a.RewardVyriks > 0 ? "Награда: " + engine::ToString(a.RewardVyriks) + " выриков"
                                      : "");
    // A missing description and an empty one both give the placeholder sentence.
    if (auto* t = detailDesc.get())
        t->SetText(a.Description && !a.Description->empty() ? *a.Description
                                                            : "Описание не добавлено.");
    ui::Text* glyph = nullptr;
    // The search covers inactive children too, as the popup is usually still hidden at this point.
    if (ui::Image* icon = detailIcon.get()) glyph = icon->GetComponentInChildren<ui::Text>(true);
    PaintBadge(detailIcon.get(), glyph, a.Unlocked);
    if (GameObject* d = detailPanel.get()) {
        d->SetActive(true);
        // Later siblings are drawn over earlier ones, so this puts the popup above the list.
        d->SetAsLastSibling();
    }
}

// The popup is kept for the next ShowDetail; calling this before it was ever built does nothing.
void AchievementsUI::HideDetail() {
    if (GameObject* d = detailPanel.get()) d->SetActive(false);
}

// False before the first ShowDetail, as there is no popup yet. Update relies on this to choose
// between closing the popup and leaving.
bool AchievementsUI::IsDetailOpen() const {
    GameObject* d = detailPanel.get();
    return d && d->activeSelf();
}

}  // namespace Vyr::UI
