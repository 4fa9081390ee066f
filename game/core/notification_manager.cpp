/*
 * Shows a short message bar and hides it again after displayDuration. Awake builds the bar when
 * the scene supplies none, Show fills it and resets the timer, and Update counts frame time until
 * it calls Hide. The isShowing flag and the timer link these steps, so code that shows the panel
 * directly would get no automatic hiding.
 */
#include "game/core/notification_manager.h"

#include "engine/render/sprite.h"
#include "engine/runtime/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "game/core/ui_builders.h"
#include "game/core/ui_theme.h"

namespace Vyr::UI {

engine::Ref<NotificationManager> NotificationManager::Instance;

namespace ui = engine::ui;

engine::Color NotificationManager::IconTint(NotificationType type) {
    switch (type) {
        case NotificationType::Success:
            return engine::Color::green();
        case NotificationType::Error:
            return engine::Color::red();
        case NotificationType::Warning:
            return engine::Color::yellow();
        // Info, and any value outside the enum, gets white, which leaves the icon's own colours
        // unchanged.
        default:
            return engine::Color::white();
    }
}

void NotificationManager::Awake() {
    Core::RegisteredComponent<NotificationManager>::Awake();
    // registered_ is set by the base Awake, so this check must follow it. A duplicate stops here
    // and does not build a second bar.
    if (!registered_) return;
    if (!notificationPanel) BuildPanel();
}

void NotificationManager::BuildPanel() {
    ui::Canvas* canvas = GetComponentInParent<ui::Canvas>(true);
    // Without a canvas above this object the bar gets its own overlay layer, created with
    // kSortingOrder.
    if (!canvas) canvas = CreateOverlayLayer("NotificationCanvas", kSortingOrder, gameObject());

    engine::GameObject* panel = ui::CreateUIObject("NotificationPanel", canvas->gameObject());
    ui::RectTransform* rt = ui::RectOf(panel);
    // Anchor and pivot are both the top centre, so the bar hangs from the top edge and covers 90
    // to 182 units below it.
    rt->SetAnchors({0.5f, 1}, {0.5f, 1});
    rt->SetPivot({0.5f, 1});
    rt->SetAnchoredPosition({0, -90});
    rt->SetSizeDelta({900, 92});
    auto* img = panel->AddComponent<ui::Image>();
    // Loaded directly: without the sprite the bar is a plain dark rectangle.
    img->SetSprite(engine::render::LoadSprite("UI/btn_card"));
    img->SetType(ui::ImageType::Sliced);
    img->SetColor({0.02f, 0.04f, 0.08f, 0.92f});
    // Neither the bar nor its text is a raycast target, so a toast does not catch touches meant
    // for the controls under it.
    img->SetRaycastTarget(false);

    engine::GameObject* textGo = ui::CreateUIObject("Text", panel);
    ui::RectTransform* trt = ui::RectOf(textGo);
    // Stretches with the bar, less 24 units on each side: 900 - 48 leaves 852 for the text.
    trt->SetAnchors({0, 0}, {1, 1});
    trt->SetOffsetMin({24, 0});
    trt->SetOffsetMax({-24, 0});
    auto* text = textGo->AddComponent<ui::Text>();
    text->SetFont(UiTheme::UiFont());
    text->SetFontSize(30);
    text->SetAlignment(ui::TextAnchor::MiddleCenter);
    text->SetColor({0.95f, 0.96f, 0.98f, 1});
    text->SetRaycastTarget(false);
    text->SetHorizontalOverflow(ui::HorizontalWrapMode::Wrap);
    text->SetVerticalOverflow(ui::VerticalWrapMode::Truncate);
    // The last line that fits ends in "…" when the message goes on below it.
    text->SetEllipsis(true);

    // Starts hidden; Show activates it.
    panel->SetActive(false);
    notificationPanel = panel;
    notificationText = text;
}

void NotificationManager::Show(const std::string& message, NotificationType type) {
    // Restarting the count gives a replacing message its full time, even if the previous one was
    // about to expire.
    timer = 0;
    isShowing = true;
    if (notificationPanel) notificationPanel->SetActive(true);
    if (notificationText) notificationText->SetText(message);
    if (notificationIcon) notificationIcon->SetColor(IconTint(type));
}

void NotificationManager::Hide() {
    isShowing = false;
    if (notificationPanel) notificationPanel->SetActive(false);
}

void NotificationManager::Update() {
    if (!isShowing) return;
    // At the default 3 s and 60 frames per second the bar stays for about 180 frames.
    timer += static_cast<float>(engine::Time::deltaTime());
    if (timer >= displayDuration) Hide();
}

}  // namespace Vyr::UI
