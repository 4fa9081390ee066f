/*
 * Builds the settings screen as a layer of its own: a full-screen panel with a header, a card of
 * labelled rows and a button bar at the bottom. Small helpers make the rows and controls, and the
 * layout groups position them in the order of creation. SettingsUI on the panel receives a pointer
 * to each control, and three of the controls call back into it through a checked reference. The
 * layer is switched off at the end and its root is returned, so opening the screen means
 * activating that root.
 */
#include <functional>
#include <string>

#include "engine/runtime/game_object.h"
#include "engine/runtime/ref.h"
#include "engine/ui/canvas.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/core/calibration_text_extensions.h"
#include "game/core/settings_ui.h"
#include "game/core/ui_builders.h"
#include "game/core/ui_fade_in.h"
#include "game/core/ui_theme.h"
#include "scenes/core_content.h"

namespace Vyr::Scenes {

namespace ui = engine::ui;
using engine::GameObject;
using UI::StackLayout;
using UI::UiTheme;

namespace {

constexpr engine::Color kTrackColor{0.19f, 0.24f, 0.36f, 1};
// Above the main menu's layer, which has order 0, so the open settings cover it.
constexpr int kSettingsOrder = 120;

// Only the layer's name and order are set; the other style values keep their defaults.
UI::ScreenStyle Style() {
    UI::ScreenStyle s;
    s.layerName = "SettingsCanvas";
    s.sortingOrder = kSettingsOrder;
    return s;
}

// Fixes a layout size. A negative width or height leaves that axis alone, while zero counts as a
// real size. Size(row, -1, 96) sets the height to 96 and doesn't touch the width. The flexible
// width is written on every call, so a later call without it resets an earlier value to -1.
ui::LayoutElement* Size(GameObject* go, float prefW, float prefH, float flexW = -1) {
    // An existing element is reused, so that an object never carries two with conflicting sizes.
    auto* le = go->GetComponent<ui::LayoutElement>();
    if (!le) le = go->AddComponent<ui::LayoutElement>();
    if (prefW >= 0) {
        le->SetPreferredWidth(prefW);
        // The minimum equals the preferred size, so a crowded layout group can't squeeze the
        // object below it.
        le->SetMinWidth(prefW);
    }
    if (prefH >= 0) {
        le->SetPreferredHeight(prefH);
        le->SetMinHeight(prefH);
    }
    le->SetFlexibleWidth(flexW);
    return le;
}

// The last two vectors are offsets from the anchored corners. The header's {28, -148} and {-28,
// -16}, anchored to the top edge, give a strip 132 tall, 16 below the top and 28 in from each
// side.
GameObject* Stretch(GameObject* parent, const char* name, engine::Vector2 amin,
                    engine::Vector2 amax, engine::Vector2 omin, engine::Vector2 omax) {
    return UI::CreateAbsoluteRect(parent, name, amin, amax, omin, omax)->gameObject();
}

// Adds a new image each time, so the object must not have one yet. Slicing keeps a frame's corners
// in shape when it is stretched; the round knob passes false because it has no frame to keep.
ui::Image* Paint(GameObject* go, const char* sprite, engine::Color color, bool sliced = true) {
    auto* img = go->AddComponent<ui::Image>();
    img->SetSprite(UI::UiSprite(sprite));
    img->SetType(sliced ? ui::ImageType::Sliced : ui::ImageType::Simple);
    img->SetColor(color);
    return img;
}

// A labelled row of the settings card: the label on the left, the control on the right.
GameObject* Row(const UI::ScreenStyle& style, GameObject* card, const std::string& name,
                const std::string& label) {
    GameObject* row = ui::CreateUIObject(name, card);
    // As tall as the screen asks, whatever room the card has: the row's own group would
    // otherwise claim a share of it (its children fill its height).
    Size(row, -1, 96)->SetFlexibleHeight(0);
    UI::AddRowLayout(row,
                     StackLayout().Spacing(24).Align(ui::TextAnchor::MiddleLeft).ExpandHeight());
    ui::Text* text = UI::CreateText(style, row, "Label", label, 32, UiTheme::TextColor,
                                    ui::TextAnchor::MiddleLeft);
    // The label takes all the spare width, which pushes the control added after it to the row's
    // right edge.
    Size(text->gameObject(), -1, -1, 1);
    return row;
}

void Section(const UI::ScreenStyle& style, GameObject* card, const char* name,
             const std::string& title) {
    ui::Text* t = UI::CreateText(style, card, name, title, 28, UiTheme::AccentColor,
                                 ui::TextAnchor::LowerLeft);
    t->SetFontStyle(ui::FontStyle::Bold);
    UI::CalibrationUITextExtensions::ResizeHeight(t, 52);
}

// Builds the slider's parts first and the component last, because it needs the fill and handle
// rectangles. The caller passes a row that already has its label, so the slider lands to the right
// of it.
ui::Slider* MakeSlider(GameObject* row, const char* name) {
    GameObject* go = ui::CreateUIObject(name, row);
    Size(go, 440, -1);
    // Both track and fill area are anchored at half height with offsets of 8 up and down, so the
    // bar stays 16 thick whatever the row's height.
    GameObject* track = Stretch(go, "Background", {0, 0.5f}, {1, 0.5f}, {0, -8}, {0, 8});
    Paint(track, "rounded_button", kTrackColor);
    GameObject* area = Stretch(go, "Fill Area", {0, 0.5f}, {1, 0.5f}, {0, -8}, {0, 8});
    GameObject* fill = Stretch(area, "Fill", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    Paint(fill, "rounded_button", UiTheme::AccentColor);
    // The area is inset by 22 on each side, close to half the knob's width of 48, so at either end
    // of the range the knob stays almost within the slider.
    GameObject* slide = Stretch(go, "Handle Slide Area", {0, 0}, {1, 1}, {22, 0}, {-22, 0});
    GameObject* handle = ui::CreateUIObject("Handle", slide);
    // The negative height is relative to the slide area once the handle's anchors span it: a row
    // of 96 leaves 52. Preserving the aspect then keeps the knob round in a box of 48 by 52.
    ui::RectOf(handle)->SetSizeDelta({48, -44});
    ui::Image* knob = Paint(handle, "circle", engine::Color::white(), false);
    knob->SetPreserveAspect(true);

    auto* slider = go->AddComponent<ui::Slider>();
    slider->SetTargetGraphic(knob);
    slider->SetFillRect(ui::RectOf(fill));
    slider->SetHandleRect(ui::RectOf(handle));
    // The range is set before the value, which has to lie inside it. The value is set silently, so
    // building the screen reports no volume change.
    slider->SetMinValue(0);
    slider->SetMaxValue(1);
    slider->SetValueWithoutNotify(1);
    return slider;
}

ui::Toggle* MakeToggle(const UI::ScreenStyle& style, GameObject* row, const char* name, bool on) {
    GameObject* go = ui::CreateUIObject(name, row);
    Size(go, 76, -1);
    GameObject* box = ui::CreateUIObject("Background", go);
    ui::RectTransform* brt = ui::RectOf(box);
    // Anchor and pivot are both the middle of the right edge, so the box of 68 lines up with the
    // right end of the other controls, and the spare 8 of the 76 falls on its left.
    brt->SetAnchors({1, 0.5f}, {1, 0.5f});
    brt->SetPivot({1, 0.5f});
    brt->SetSizeDelta({68, 68});
    ui::Image* bg = Paint(box, "rounded_button", kTrackColor);
    ui::Text* check = UI::CreateText(style, box, "Checkmark", "✓", 44, UiTheme::AccentColor,
                                     ui::TextAnchor::MiddleCenter);
    check->SetFontStyle(ui::FontStyle::Bold);
    auto* toggle = go->AddComponent<ui::Toggle>();
    // The box is the part tinted on interaction; the check mark is the part that shows the on
    // state.
    toggle->SetTargetGraphic(bg);
    toggle->SetGraphic(check);
    toggle->SetIsOnWithoutNotify(on);
    toggle->SetColors(UI::TintColors(UI::TintSet::T1));
    return toggle;
}

// Only the control is made here. It has no options yet and its caption is empty, so both must be
// filled before it is useful.
ui::Dropdown* MakeDropdown(const UI::ScreenStyle& style, GameObject* row, const char* name) {
    GameObject* go = ui::CreateUIObject(name, row);
    Size(go, 440, -1);
    ui::Image* bg = Paint(go, "btn_card", engine::Color::white());
    ui::Text* caption =
        UI::CreateText(style, go, "Label", "", 30, UiTheme::TextColor, ui::TextAnchor::MiddleLeft);
    // The caption is inset by 28 on the left and 64 on the right, which keeps a long option name
    // clear of the arrow, itself 26 from the right edge.
    ui::RectOf(caption->gameObject())->SetOffsetMin({28, 0});
    ui::RectOf(caption->gameObject())->SetOffsetMax({-64, 0});
    ui::Text* arrow =
        UI::CreateText(style, go, "Arrow", "▾", 34, UiTheme::DimColor, ui::TextAnchor::MiddleRight);
    ui::RectOf(arrow->gameObject())->SetOffsetMax({-26, 0});
    auto* dropdown = go->AddComponent<ui::Dropdown>();
    dropdown->SetTargetGraphic(bg);
    dropdown->SetCaptionText(caption);
    dropdown->SetColors(UI::TintColors(UI::TintSet::T1));
    dropdown->listSprite = UI::UiSprite("panel_card");
    return dropdown;
}

}  // namespace

GameObject* BuildSettingsScreen() {
    const UI::ScreenStyle style = Style();
    ui::Canvas* canvas = UI::CreateOverlayLayer(style.layerName, style.sortingOrder);
    GameObject* root = canvas->gameObject();

    GameObject* panel = UI::CreateFullscreen(root, "SettingsPanel", UiTheme::BgColor);
    panel->AddComponent<UI::UIFadeIn>();
    auto* screen = panel->AddComponent<UI::SettingsUI>();
    // The listeners below copy this reference instead of the raw pointer and test it on each call,
    // so an event that finds no screen is dropped.
    engine::Ref<UI::SettingsUI> self(screen);

    // Header: the title and the way back, as on the other full-screen panels.
    GameObject* header = Stretch(panel, "Header", {0, 1}, {1, 1}, {28, -148}, {-28, -16});
    UI::AddRowLayout(header, StackLayout()
                                 .Padding({8, 8, 4, 4})
                                 .Spacing(16)
                                 .Align(ui::TextAnchor::MiddleCenter)
                                 .ExpandHeight());
    ui::Text* title = UI::CreateText(style, header, "Title", "Настройки", 40, UiTheme::TextColor,
                                     ui::TextAnchor::MiddleLeft);
    title->SetFontStyle(ui::FontStyle::Bold);
    title->SetEllipsis(true);
    // The title takes the spare width, so the back button stays at the right edge, and a title too
    // long for that room is cut with an ellipsis.
    Size(title->gameObject(), -1, -1, 1);
    screen->backButton = UI::CreateCardButton(style, header, "BackButton", "✕", 96, 96, nullptr);

    // The card is as tall as its rows, hanging from below the header.
    GameObject* card = Stretch(panel, "Card", {0, 1}, {1, 1}, {28, -1560}, {-28, -176});
    // With the pivot on the top edge, the fitter changes the height downwards only and the top
    // stays 176 below the screen's edge. The offsets above give a first height of 1384, which the
    // fitter replaces: the seven rows take 672, plus section titles, gaps and padding.
    ui::RectOf(card)->SetPivot({0.5f, 1});
    ui::RectOf(card)->SetAnchoredPosition({0, -176});
    card->AddComponent<ui::ContentSizeFitter>()->SetVerticalFit(
        ui::ContentSizeFitter::FitMode::PreferredSize);
    Paint(card, "panel_card", engine::Color::white());
    UI::AddColumnLayout(card, StackLayout()
                                  .Padding({44, 44, 28, 28})
                                  .Spacing(10)
                                  .Align(ui::TextAnchor::UpperCenter)
                                  .ExpandWidth());

    // Creation order is display order in this column, so a new row belongs after its section's
    // title and before the next one.
    Section(style, card, "SoundSection", "Звук");
    screen->masterVolumeSlider =
        MakeSlider(Row(style, card, "MasterVolume", "Общая громкость"), "MasterVolumeSlider");
    screen->musicVolumeSlider =
        MakeSlider(Row(style, card, "MusicVolume", "Музыка"), "MusicVolumeSlider");
    screen->sfxVolumeSlider = MakeSlider(Row(style, card, "SfxVolume", "Звуки"), "SfxVolumeSlider");
    Section(style, card, "ScreenSection", "Экран");
    screen->qualityDropdown =
        MakeDropdown(style, Row(style, card, "Quality", "Качество графики"), "QualityDropdown");
    screen->fullscreenToggle = MakeToggle(
        style, Row(style, card, "Fullscreen", "Полноэкранный режим"), "FullscreenToggle", false);
    Section(style, card, "GeneralSection", "Общее");
    screen->languageDropdown =
        MakeDropdown(style, Row(style, card, "Language", "Язык"), "LanguageDropdown");
    screen->hapticToggle =
        MakeToggle(style, Row(style, card, "Haptic", "Вибрация"), "HapticToggle", true);

    // The quality, language and master-volume controls report to the screen.
    screen->qualityDropdown->onValueChanged.AddListener([self](int i) {
        // The listeners are added after the silent starting values, so they hear only later
        // changes.
        if (UI::SettingsUI* s = self.get()) s->OnQualityChanged(i);
    });
    screen->languageDropdown->onValueChanged.AddListener([self](int i) {
        if (UI::SettingsUI* s = self.get()) s->OnLanguageChanged(i);
    });
    screen->masterVolumeSlider->onValueChanged.AddListener([self](float v) {
        if (UI::SettingsUI* s = self.get()) s->OnMasterVolumeChanged(v);
    });

    // Anchored to the bottom edge from 60 to 180, which gives the 120 that both buttons ask for.
    // The row shares its width between them.
    GameObject* buttons = Stretch(panel, "Buttons", {0, 0}, {1, 0}, {28, 60}, {-28, 180});
    UI::AddRowLayout(
        buttons,
        StackLayout().Spacing(24).Align(ui::TextAnchor::MiddleCenter).ExpandWidth().ExpandHeight());
    screen->resetButton =
        UI::CreateCardButton(style, buttons, "ResetButton", "Сбросить", 0, 120, nullptr);
    screen->saveButton =
        UI::CreatePrimaryButton(style, buttons, "SaveButton", "Сохранить", 120, nullptr);

    // The layer's root is switched off, not the panel inside it, so activating the panel alone
    // would show nothing.
    root->SetActive(false);
    return root;
}

}  // namespace Vyr::Scenes
