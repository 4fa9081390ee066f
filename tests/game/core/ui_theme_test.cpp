/*
 * Checks how UI elements built in code turn out: which sprite they get, their rectangles on the
 * canvas, their effects, tints and callbacks, and how a panel fades in frame by frame. The tests
 * build objects under the shared canvas, then read components back or look rectangles up by
 * hierarchy path. The fade tests share a fixture that leaves the panel inactive, so each test sets
 * the duration first and starts the fade by activating the panel. From there frames are stepped by
 * hand with known time steps, which makes the opacity at each frame predictable.
 */
#include "game/core/ui_theme.h"
#include "game/core/calibration_text_extensions.h"
#include "game/core/ui_fade_in.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "engine/ui/layout.h"
#include "engine/ui/text.h"
#include "tests/game/core/core_ui_test.h"

namespace Vyr::testing {
namespace {

using UI::UiTheme;
namespace ui = engine::ui;

using UiThemeTest = CoreUiTest;

TEST_F(UiThemeTest, SpriteLookupFallsBackToRoundedButtonThenToNone) {
    EXPECT_EQ(UiTheme::Sprite("no_such_sprite"), nullptr);
    auto fallback = UiTheme::UiSprite("no_such_sprite");
    // Stops here on null; otherwise the next comparison could pass with both sides null.
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback, UiTheme::Sprite("rounded_button"));
    // Also proves that btn_card exists: if it were missing, the left side would be the rounded
    // fallback and the right side null.
    EXPECT_EQ(UiTheme::UiSprite("btn_card"), UiTheme::Sprite("btn_card"));
    // A name that climbs out of the sprite directory gives null, like an unknown one.
    EXPECT_EQ(UiTheme::Sprite("../VyrSettings"), nullptr);

    // Without the fallback either, a chip still draws: as a plain rectangle of its colour.
    std::filesystem::path empty = h.dataPath() / "no_resources";
    std::filesystem::create_directories(empty);
    // Stays in scope to the end of the test, so the lookup and the chip below both run against the
    // empty directory. btn_card was found a moment ago, so a null now also shows that the earlier
    // result is not reused after the root changes.
    ScopedResourcesRoot root(empty);
    EXPECT_EQ(UiTheme::UiSprite("btn_card"), nullptr);
    ui::Image* chip = UiTheme::CreateChip(canvas, "Chip", 200, 60);
    EXPECT_EQ(chip->sprite(), nullptr);
    EXPECT_TRUE(ColorNear(chip->color(), UiTheme::ChipColor));
}

TEST_F(UiThemeTest, CreateTextIsAnOverflowingCentred700By34Label) {
    ui::Text* t = UiTheme::CreateText(canvas, "Label", "Привет <b>мир</b>", 30, UiTheme::TextColor,
                                      ui::TextAnchor::MiddleLeft, true, true, true);
    // The string is kept as given, tags included.
    EXPECT_EQ(t->text(), "Привет <b>мир</b>");
    EXPECT_EQ(t->fontSize(), 30);
    EXPECT_EQ(t->fontStyle(), ui::FontStyle::Bold);
    EXPECT_EQ(t->alignment(), ui::TextAnchor::MiddleLeft);
    EXPECT_FALSE(t->raycastTarget());
    EXPECT_EQ(t->horizontalOverflow(), ui::HorizontalWrapMode::Overflow);
    EXPECT_EQ(t->verticalOverflow(), ui::VerticalWrapMode::Overflow);
    EXPECT_EQ(t->font()->family, UiTheme::UiFont()->family);
    // Centred on (540, 960): 540 - 700/2 = 190 and 960 - 34/2 = 943.
    EXPECT_TRUE(RectNear(Ref("Canvas/Label"), {190, 943, 700, 34}));

    // Shadow with the defaults, then an outline at (1.2, -1.2).
    auto effects = t->gameObject()->GetComponents<ui::Shadow>();
    // Outline derives from Shadow, so asking for shadows returns both effects. The casts below
    // tell them apart, and the indexes rely on the shadow being added first.
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(dynamic_cast<ui::Outline*>(effects[0]), nullptr);
    EXPECT_TRUE(ColorNear(effects[0]->effectColor(), {0, 0, 0, 0.65f}));
    EXPECT_EQ(effects[0]->effectDistance(), (engine::Vector2{0, -3}));
    ASSERT_NE(dynamic_cast<ui::Outline*>(effects[1]), nullptr);
    EXPECT_TRUE(ColorNear(effects[1]->effectColor(), {0, 0, 0, 0.6f}));
    EXPECT_EQ(effects[1]->effectDistance(), (engine::Vector2{1.2f, -1.2f}));
}

TEST_F(UiThemeTest, ShadowAndOutlineDoNotStackOrShadowAnOutline) {
    auto* a = ui::CreateUIObject("A", canvas)->AddComponent<ui::Image>();
    UiTheme::AddOutline(a);
    UiTheme::AddShadow(a);   // an outline is there: no shadow
    UiTheme::AddOutline(a);  // already outlined
    // The count includes outlines, so 1 means that neither the shadow nor the second outline was
    // added.
    EXPECT_EQ(a->gameObject()->GetComponents<ui::Shadow>().size(), 1u);
    ASSERT_NE(a->GetComponent<ui::Outline>(), nullptr);
    EXPECT_EQ(a->GetComponent<ui::Outline>()->effectDistance(), (engine::Vector2{1.5f, -1.5f}));

    auto* b = ui::CreateUIObject("B", canvas)->AddComponent<ui::Image>();
    UiTheme::AddShadow(b, engine::Color{1, 0, 0, 1}, engine::Vector2{2, -2});
    UiTheme::AddShadow(b);
    UiTheme::AddOutline(b);  // a drop shadow does not stop an outline
    // One drop shadow plus one outline; the second AddShadow added nothing.
    EXPECT_EQ(b->gameObject()->GetComponents<ui::Shadow>().size(), 2u);
    EXPECT_NE(b->GetComponent<ui::Outline>(), nullptr);
    // Still red: the repeated call with default arguments did not overwrite the first shadow's
    // colour.
    EXPECT_TRUE(ColorNear(b->GetComponent<ui::Shadow>()->effectColor(), {1, 0, 0, 1}));
    EXPECT_TRUE(b->GetComponent<ui::Shadow>()->useGraphicAlpha());

    UiTheme::AddShadow(nullptr);
    UiTheme::AddOutline(nullptr);
}

TEST_F(UiThemeTest, CardButtonCentresWithAWidthAndFillsWithout) {
    engine::GameObject* holder = ui::CreateUIObject("Holder", canvas);
    ui::RectOf(holder)->SetSizeDelta({600, 300});
    int clicks = 0;
    // A width that is not positive means fill the parent. The height of 90 then has no effect
    // either, and the button takes the holder's full 600 by 300.
    ui::Button* filling = UiTheme::CreateCardButton(holder, "Filling", "Все", -5, 90, {}, 28);
    // This overload has no width parameter: 90 is the height, and the result matches the filling
    // case.
    ui::Button* overload = UiTheme::CreateCardButton(holder, "Overload", "Все", 90, {}, 28);
    ui::Button* sized = UiTheme::CreateCardButton(
        holder, "Sized", "Ок", 240, 90, [&] { ++clicks; }, 32);

    // The holder is centred on (540, 960), so a 240 by 90 button starts at 540 - 120 = 420 and 960
    // - 45 = 915.
    EXPECT_TRUE(RectNear(Ref("Canvas/Holder/Sized"), {420, 915, 240, 90}));
    EXPECT_TRUE(RectNear(Ref("Canvas/Holder/Filling"), {240, 810, 600, 300}));
    EXPECT_TRUE(RectNear(Ref("Canvas/Holder/Overload"), {240, 810, 600, 300}));
    EXPECT_EQ(sized->GetComponent<ui::LayoutElement>(), nullptr);
    // An empty callback is not registered at all, so a click has nothing empty to invoke.
    EXPECT_EQ(filling->onClick.listenerCount(), 0);
    EXPECT_EQ(overload->onClick.listenerCount(), 0);

    auto* image = sized->GetComponent<ui::Image>();
    EXPECT_EQ(image->sprite(), UiTheme::UiSprite("btn_card"));
    EXPECT_EQ(image->type(), ui::ImageType::Sliced);
    EXPECT_EQ(sized->colors(), UI::TintColors(UI::TintSet::T1));

    auto* label = h.Find<ui::Text>("Canvas/Holder/Sized/Text");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Ок");
    EXPECT_EQ(label->fontSize(), 32);
    EXPECT_EQ(label->fontStyle(), ui::FontStyle::Bold);
    EXPECT_TRUE(ColorNear(label->color(), UiTheme::TextColor));
    EXPECT_NE(label->GetComponent<ui::Shadow>(), nullptr);
    EXPECT_EQ(label->GetComponent<ui::Outline>(), nullptr);

    h.Step();
    EXPECT_TRUE(h.Tap("Canvas/Holder/Sized"));
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiThemeTest, SetButtonColorsAppliesTintSetOne) {
    auto* btn = ui::CreateUIObject("B", canvas)->AddComponent<ui::Button>();
    UiTheme::SetButtonColors(btn);
    const ui::ColorBlock c = btn->colors();
    EXPECT_TRUE(ColorNear(c.normalColor, {1, 1, 1, 1}));
    EXPECT_TRUE(ColorNear(c.highlightedColor, {1.10f, 1.12f, 1.16f, 1}));
    EXPECT_TRUE(ColorNear(c.pressedColor, {0.78f, 0.84f, 0.94f, 1}));
    EXPECT_TRUE(ColorNear(c.selectedColor, {1, 1, 1, 1}));
    // The disabled colour is not part of the tint set and keeps the engine default.
    EXPECT_EQ(c.disabledColor, ui::ColorBlock::defaultColorBlock().disabledColor);
    EXPECT_FLOAT_EQ(c.colorMultiplier, 1);
    EXPECT_FLOAT_EQ(c.fadeDuration, 0.1f);
    UiTheme::SetButtonColors(nullptr);
}

TEST_F(UiThemeTest, ResizeHeightKeepsOneLayoutElementWithTheLastHeight) {
    ui::Text* t =
        UiTheme::CreateText(canvas, "T", "x", 20, UiTheme::TextColor, ui::TextAnchor::MiddleCenter);
    UI::CalibrationUITextExtensions::ResizeHeight(t, 54);
    UI::CalibrationUITextExtensions::ResizeHeight(t, 38);
    auto elements = t->gameObject()->GetComponents<ui::LayoutElement>();
    // The second call reuses the element made by the first, so 38 replaces 54 instead of competing
    // with it.
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_FLOAT_EQ(elements[0]->preferredHeight(), 38);
    EXPECT_FLOAT_EQ(elements[0]->minHeight(), 38);
    EXPECT_FLOAT_EQ(elements[0]->flexibleHeight(), 0);
    EXPECT_LT(elements[0]->preferredWidth(), 0);  // widths stay unset
    UI::CalibrationUITextExtensions::ResizeHeight(nullptr, 10);
}

// A panel that fades in when it is enabled, with its frame-by-frame opacity and interactivity.
class UIFadeInTest : public CoreUiTest {
protected:
    engine::GameObject* panel = nullptr;
    UI::UIFadeIn* fade = nullptr;

    // The base set-up comes first because it provides the canvas. The panel is switched off before
    // the fade component is added, so the fade cannot start until a test has chosen its duration.
    void SetUp() override {
        CoreUiTest::SetUp();
        panel = UI::CreateFullscreen(canvas, "Panel", UiTheme::PanelColor);
        panel->SetActive(false);
        fade = panel->AddComponent<UI::UIFadeIn>();
    }
    ui::CanvasGroup* group() const { return panel->GetComponent<ui::CanvasGroup>(); }
};

TEST_F(UIFadeInTest, OpacityFollowsSmoothstepAndTapsReturnAFrameAfterFullOpacity) {
    fade->duration = 0.375f;
    // Makes 0.125 the last frame's time before activation; the first sample is then 0.125 / 0.375
    // = 1/3.
    h.Step(1, 0.125);
    panel->SetActive(true);  // the first step runs at once, with the last frame's time
    ASSERT_NE(group(), nullptr);
    EXPECT_EQ(fade->group.get(), group());

    struct Frame {
        float alpha;
        bool interactive;
    };
    const std::vector<Frame> expected = {
        {UI::UIFadeIn::SmoothStep(1.0f / 3), false},
        {UI::UIFadeIn::SmoothStep(2.0f / 3), false},
        {1, false},  // full opacity, still letting taps through
        {1, true},
        {1, true},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        // Index 0 checks the state left by SetActive itself, so no frame is stepped for it.
        if (i > 0) h.Step(1, 0.125);
        SCOPED_TRACE(i);
        EXPECT_NEAR(group()->alpha(), expected[i].alpha, 1e-5);
        EXPECT_EQ(group()->interactable(), expected[i].interactive);
        EXPECT_EQ(group()->blocksRaycasts(), expected[i].interactive);
    }
    // Pins the curve to a number, since the table above is computed with the same function: 3 *
    // (1/9) - 2 * (1/27) = 7/27.
    EXPECT_NEAR(UI::UIFadeIn::SmoothStep(1.0f / 3), 0.259259f, 1e-5);
}

TEST_F(UIFadeInTest, ZeroDurationIsInteractiveAtOnceAndReenablingRestarts) {
    fade->duration = 0;
    panel->SetActive(true);
    // With no duration there is no extra frame between full opacity and accepting taps.
    EXPECT_FLOAT_EQ(group()->alpha(), 1);
    EXPECT_TRUE(group()->interactable());
    EXPECT_TRUE(group()->blocksRaycasts());

    fade->duration = 1;
    // Leaves 0.1 as the last frame's time, so re-enabling samples 0.1 / 1 straight away.
    h.Step(5, 0.1);
    panel->SetActive(false);
    panel->SetActive(true);
    EXPECT_NEAR(group()->alpha(), UI::UIFadeIn::SmoothStep(0.1f), 1e-5);
    EXPECT_FALSE(group()->blocksRaycasts());
    h.Step(4, 0.1);
    // Hidden mid-fade: the fade stops with the panel and starts over when shown again.
    panel->SetActive(false);
    h.Step(20, 0.1);
    // The 20 hidden frames add up to 2 seconds, twice the duration, so a fade that kept running
    // would have reached 1 by now.
    EXPECT_LT(group()->alpha(), 1);
    panel->SetActive(true);
    EXPECT_NEAR(group()->alpha(), UI::UIFadeIn::SmoothStep(0.1f), 1e-5);
    // The restart already counted 0.1; nine more steps reach full opacity and the tenth turns
    // raycast blocking back on.
    h.Step(10, 0.1);
    EXPECT_FLOAT_EQ(group()->alpha(), 1);
    EXPECT_TRUE(group()->blocksRaycasts());
}

TEST_F(UIFadeInTest, TapsPassThroughWhileFading) {
    int behind = 0;
    ui::Button* under = UiTheme::CreateCardButton(
        canvas, "Under", "Под", 300, 100, [&] { ++behind; }, 30);
    // The button is created after the panel and would otherwise sit on top of it, taking taps
    // whatever the panel's state.
    under->transform()->SetAsFirstSibling();
    fade->duration = 0.5f;
    panel->SetActive(true);
    h.Step();
    h.Tap("Canvas/Under");
    EXPECT_EQ(behind, 1);  // the fading panel lets the tap through
    h.Step(30);
    h.Tap("Canvas/Under");
    EXPECT_EQ(behind, 1);  // the faded-in panel swallows it
}

}  // namespace
}  // namespace Vyr::testing
