/*
 * Shows a full-screen welcome panel with a greeting, the task of the day and a start button.
 * ShowIfNeeded is the gate: it reads a stored flag, writes it, then either reactivates the
 * existing panel or has Build create one. Build hangs the panel on a canvas, picks the task
 * through ChallengeForDay, and routes both the back layer and the button to Close. Close only
 * deactivates the panel, so the `panel` reference stays usable for a later show.
 */
#include "game/account/onboarding_ui.h"

#include "engine/runtime/game_object.h"
#include "engine/storage/preferences.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "game/core/escape_layers.h"
#include "game/core/single_instance.h"
#include "game/core/ui_builders.h"
#include "game/core/ui_theme.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using engine::GameObject;

engine::Ref<OnboardingUI> OnboardingUI::Instance;

// The size is tied to the `key % 4` in ChallengeForDay: a fifth task needs both the array type and
// that divisor changed, or it would never be picked.
const std::array<std::string_view, 4> OnboardingUI::Challenges = {
    "Поговорите с духом и найдите предметы на карте. Вырики — валюта города: потратьте их на "
    "Бирже.",
    "Откройте «Чулан» и посмотрите, какие предметы и эффекты у вас уже есть. Всё пригодится.",
    "Духи спрятаны по всему Зимогорску. Откройте карту и выберите, куда отправиться сегодня.",
    "В профиле включите «Виден на карте» — другие игроки смогут увидеть вас и написать.",
};

namespace {

// 620 x 260 at the parent's centre, the toolkit's default alignment and overflow.
ui::Text* PanelText(GameObject* parent, const char* name, std::string text, int size,
                    const engine::Color& color, engine::Vector2 position) {
    GameObject* go = ui::CreateUIObject(name, parent);
    PlaceAtCentre(go, position, {620, 260});
    auto* t = go->AddComponent<ui::Text>();
    t->SetFont(UiTheme::UiFont());
    t->SetText(std::move(text));
    t->SetFontSize(size);
    t->SetColor(color);
    // Text takes no taps, so the label lying over the start button lets them through to the
    // button.
    t->SetRaycastTarget(false);
    return t;
}

}  // namespace

OnboardingUI* OnboardingUI::EnsureInstance() {
    // A registered instance is returned before anything is created, so repeated calls add no
    // second canvas.
    if (Instance) return Instance.get();
    GameObject* go = ui::CreateUIObject("OnboardingUI");
    go->AddComponent<ui::Canvas>()->SetRenderMode(ui::RenderMode::ScreenSpaceOverlay);
    auto* created = go->AddComponent<OnboardingUI>();
    // Instance is preferred over the new component, so callers get the registered one whenever
    // there is one.
    return Instance ? Instance.get() : created;
}

std::string_view OnboardingUI::ChallengeForDay(const engine::DateTime& date) {
    // The date becomes one number, yyyymmdd. Since 10000 and 100 both divide by 4, only the day of
    // the month decides the result: 14 March 2025 gives 20250314, and 20250314 % 4 = 14 % 4 = 2,
    // the third task. The choice is the same all day and for every player with the same local
    // date.
    const long key = static_cast<long>(date.year) * 10000 + date.month * 100 + date.day;
    return Challenges[static_cast<std::size_t>(key % 4)];
}

void OnboardingUI::ShowIfNeeded() {
    if (engine::storage::Preferences::GetInt(PrefsKey, 0) == 1) return;
    // The flag is stored before the panel appears, so quitting the game with the panel still open
    // does not bring it back at the next start.
    engine::storage::Preferences::SetInt(PrefsKey, 1);
    engine::storage::Preferences::Save();
    if (GameObject* p = panel.get()) {
        p->SetActive(true);
        // Siblings added to the canvas since the panel was built would otherwise be drawn over it.
        p->SetAsLastSibling();
    } else {
        Build();
    }
}

void OnboardingUI::Close() {
    if (GameObject* p = panel.get()) p->SetActive(false);
}

bool OnboardingUI::IsOpen() const {
    GameObject* p = panel.get();
    // Asks for activity in the hierarchy, so a panel under a deactivated parent counts as closed
    // even though Close was not called.
    return p && p->activeInHierarchy();
}

void OnboardingUI::Build() {
    // Any canvas found in the scene will do; the component's own, added by EnsureInstance, is the
    // fallback. With neither, no panel is built.
    ui::Canvas* canvas = engine::FindFirstObjectByType<ui::Canvas>();
    if (!canvas) canvas = GetComponent<ui::Canvas>();
    if (!canvas) return;
    // A layer without a tap receiver would leave "Начать" unpressable.
    if (!canvas->GetComponent<ui::GraphicRaycaster>())
        canvas->gameObject()->AddComponent<ui::GraphicRaycaster>();

    GameObject* root = ui::CreateUIObject("OnboardingPanel", canvas->gameObject());
    StretchToParent(ui::RectOf(root));
    auto* bg = root->AddComponent<ui::Image>();
    // Opaque: at 0.97 the menu's bright buttons showed through behind "Начать".
    bg->SetColor({0.055f, 0.065f, 0.11f, 1});
    // The background catches taps across the whole screen, so the menu beneath cannot be pressed
    // while the panel is up.
    bg->SetRaycastTarget(true);
    panel = root;
    // The handler holds a Ref instead of a bare `this`, because the panel may sit on another
    // object's canvas and outlive this component.
    BackLayer::Attach(root, [self = engine::Ref<OnboardingUI>(this)] {
        if (self) self->Close();
    });

    ui::Text* title =
        PanelText(root, "Title", "Добро пожаловать в Вырь!", 44, UiTheme::TextColor, {0, 520});
    title->SetFontStyle(ui::FontStyle::Bold);
    // Centred like the rest of the panel.
    title->SetAlignment(ui::TextAnchor::UpperCenter);
    ui::Text* body =
        PanelText(root, "Body",
                  "Зимогорск — город духов. Осмотритесь на карте, найдите духа и поговорите с "
                  "ним.\n\nСегодняшнее задание: " +
                      std::string(ChallengeForDay()),
                  30, UiTheme::DimColor, {0, 220});
    body->SetAlignment(ui::TextAnchor::MiddleCenter);
    // The longest task does not fit 260 pixels at this size: it runs on rather than being cut.
    body->SetVerticalOverflow(ui::VerticalWrapMode::Overflow);

    GameObject* start = ui::CreateUIObject("StartButton", root);
    PlaceAtCentre(start, {0, -200}, {560, 84});
    auto* img = start->AddComponent<ui::Image>();
    std::shared_ptr<engine::render::Sprite> sprite = UiTheme::Sprite("btn_primary");
    // The general button sprite stands in when the primary one cannot be found.
    img->SetSprite(sprite ? sprite : UiTheme::Sprite("rounded_button"));
    img->SetType(ui::ImageType::Sliced);
    img->SetColor(engine::Color::white());
    auto* button = start->AddComponent<ui::Button>();
    button->SetTargetGraphic(img);
    engine::Ref<OnboardingUI> self(this);
    button->onClick.AddListener([self] {
        if (self) self->Close();
    });
    ui::Text* label = PanelText(start, "Text", "Начать", 34, UiTheme::MenuPrimaryTextColor, {0, 0});
    label->SetFontStyle(ui::FontStyle::Bold);
    // On the button, not at the upper left of a rectangle larger than the button.
    label->SetAlignment(ui::TextAnchor::MiddleCenter);
    // PanelText made a 620 x 260 rectangle; this shrinks it to the button's 560 x 84, so centring
    // the text in it centres it on the button.
    ui::RectOf(label->gameObject())->SetSizeDelta({560, 84});
}

}  // namespace Vyr::UI
