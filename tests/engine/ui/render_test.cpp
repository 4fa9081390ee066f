/*
 * Renders whole UI screens to PNG files and checks selected pixels, layout sizes and draw
 * counters. The fixture halves the screen to 540 x 960 before the canvas is made, so reference
 * coordinates divided by two are frame pixels. The snapshot tests build a hierarchy, render it,
 * and only then sample colours, because a sample reads the rendered frame. One test attaches a
 * renderer instead and compares counters before and after a change, to show that unchanged frames
 * and images cost no new work.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/render/renderer.h"
#include "engine/render/sprite.h"
#include "engine/testing/screen_fixtures.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui::testing {
namespace {

std::string OutPath(const std::string& name) {
    // The separator is added here, so callers pass a bare file name.
    return std::string(VYR_BINARY_DIR) + "/" + name;
}

class UiRenderTest : public UiTest {
protected:
    void SetUp() override {
        // The size is set before the base class makes the canvas, so the canvas starts at scale
        // 0.5. At relies on exactly that factor.
        h.SetScreenSize(540, 960);
        UiTest::SetUp();
    }
    // The pixel at reference coordinates (origin top-left) on the 540 x 960 frame.
    static Color At(float rx, float ry) {
        // The cast drops the fraction, so reference coordinates 10 and 11 both read pixel 5.
        // Coordinates must stay below 1080 and 1920 to land on the frame.
        return engine::testing::FramePixel(static_cast<int>(rx / 2), static_cast<int>(ry / 2));
    }
};

::testing::AssertionResult ColorNear(const Color& got, const Color& want, float tol = 0.03f) {
    // Each channel is compared by itself and alpha is ignored. The default tolerance of 0.03 is
    // about 8 steps of a 0 to 255 channel, which leaves room for rounding and blending.
    auto near = [tol](float a, float b) { return std::fabs(a - b) <= tol; };
    if (near(got.r, want.r) && near(got.g, want.g) && near(got.b, want.b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.r << "," << got.g << "," << got.b
                                         << " want " << want.r << "," << want.g << "," << want.b;
}

TEST_F(UiRenderTest, ListScreenSnapshot) {
    auto list = engine::testing::BuildListSkeleton(canvas, "Инвентарь");
    list.count->SetText("Предметов: 4");
    const char* names[] = {"Чай из трав", "Оберег «Ветер»", "Старый ключ ★", "Записка"};
    // The lengths matter: the third line is long enough to wrap further than the first, which the
    // height comparison at the end depends on. The second carries markup that has to appear as
    // typed.
    const char* lines[] = {
        "Согревает и придаёт сил: опыт x1.50 на полчаса.",
        "Говорят, он отводит непогоду. <b>Теги</b> & прочее видны как есть.",
        "Открывает что-то в старом городе… Никто не помнит, что именно, но дух у моста "
        "явно знает больше, чем говорит.",
        "Короткая строка.",
    };
    for (int i = 0; i < 4; ++i)
        engine::testing::AddListRow(list, "Item_" + std::to_string(i), names[i], lines[i]);
    list.status->SetText("Загрузка…");
    const std::string file = OutPath("ui_list_screen.png");
    // A failed render ends the test here, since the colour checks below would have no fresh frame
    // to read.
    ASSERT_TRUE(h.RenderToPng(file));
    EXPECT_TRUE(std::filesystem::exists(file));

    // The panel's background fills the screen; a row's card is lighter than it.
    EXPECT_TRUE(ColorNear(At(10, 900), {0.045f, 0.06f, 0.10f}, 0.02f));
    const Rect row = Ref("Canvas/Panel/ScrollArea/Viewport/Content/Item_0");
    // Three quarters across and halfway down the row, a point meant to show the card itself.
    const Color card = At(row.x + row.width * 0.75f, row.y + row.height * 0.5f);
    // The check above lets the background's blue reach 0.12 at the most, so anything over that is
    // lighter than the background.
    EXPECT_GT(card.b, 0.12f);
    // The long line wraps: its row is taller than a row with a short line.
    EXPECT_GT(Ref("Canvas/Panel/ScrollArea/Viewport/Content/Item_2").height, row.height);
}

TEST_F(UiRenderTest, ControlsSnapshot) {
    GameObject* panel = Fill(canvas, "Panel");
    Paint(panel, {0.055f, 0.075f, 0.13f, 1});
    auto sprite = [](const char* n) { return render::LoadSprite(std::string("UI/") + n); };

    // A primary button, a card button (pressed tint), a toggle, a slider, a field and a
    // dropdown, stacked.
    auto button = [&](const std::string& name, const char* spr, float y, const std::string& s,
                      const Color& textColor) {
        GameObject* b = Sized(panel, name, {480, 90});
        // The offset is from the panel's centre with y up, in reference units: 600 puts the
        // button's centre 960 - 600 = 360 below the top edge.
        Rt(b)->SetAnchoredPosition({0, y});
        auto* img = b->AddComponent<Image>();
        img->SetSprite(sprite(spr));
        img->SetType(ImageType::Sliced);
        b->AddComponent<Button>();
        Text* t = Label(Fill(b, "Text"), s, 34);
        t->SetColor(textColor);
        t->SetFontStyle(FontStyle::Bold);
        t->SetAlignment(TextAnchor::MiddleCenter);
        return b;
    };
    button("Primary", "btn_primary", 600, "Войти", {0.02f, 0.14f, 0.17f, 1});
    button("Card", "btn_card", 480, "Гость ➤", {0.92f, 0.94f, 0.97f, 1});

    GameObject* toggleRow = Sized(panel, "Toggle", {480, 60});
    Rt(toggleRow)->SetAnchoredPosition({0, 360});
    auto* toggle = toggleRow->AddComponent<Toggle>();
    // Anchored to the middle of the row's left edge, which makes a 60 x 60 box. The check mark
    // inside it is inset by 12 on each side and so is 36 x 36, and the label starts at 80 to clear
    // the box by 20.
    GameObject* box = Box(toggleRow, "Box", {0, 0.5f}, {0, 0.5f}, {0, -30}, {60, 30});
    auto* boxImg = box->AddComponent<Image>();
    boxImg->SetSprite(sprite("rounded_button"));
    boxImg->SetType(ImageType::Sliced);
    toggle->SetTargetGraphic(boxImg);
    GameObject* check = Box(box, "Check", {0, 0}, {1, 1}, {12, 12}, {-12, -12});
    toggle->SetGraphic(Paint(check, {0.35f, 0.95f, 0.5f, 1}));
    toggle->SetIsOn(true);
    Text* tl = Label(Box(toggleRow, "Label", {0, 0}, {1, 1}, {80, 0}, {0, 0}), "Вибрация", 30);
    tl->SetAlignment(TextAnchor::MiddleLeft);

    GameObject* sliderGo = Sized(panel, "Slider", {480, 40});
    Rt(sliderGo)->SetAnchoredPosition({0, 260});
    // The anchors span the middle half of the 40 high slider, so the bar is 20 high. The fill area
    // below uses the same span and lies exactly over it.
    Paint(Box(sliderGo, "Background", {0, 0.25f}, {1, 0.75f}, {0, 0}, {0, 0}),
          {0.2f, 0.25f, 0.35f, 1});
    GameObject* fillArea = Box(sliderGo, "Fill Area", {0, 0.25f}, {1, 0.75f}, {0, 0}, {0, 0});
    GameObject* fill = Fill(fillArea, "Fill");
    Paint(fill, {0.35f, 0.75f, 0.95f, 1});
    GameObject* handleArea = Fill(sliderGo, "Handle Slide Area");
    // Anchored to the left edge over the full height and 40 wide, centred on the anchor, so the
    // handle's middle marks the value as the slider moves it.
    GameObject* handle = Box(handleArea, "Handle", {0, 0}, {0, 1}, {-20, 0}, {20, 0});
    auto* handleImg = handle->AddComponent<Image>();
    handleImg->SetSprite(sprite("circle"));
    auto* slider = sliderGo->AddComponent<Slider>();
    slider->SetFillRect(Rt(fill));
    slider->SetHandleRect(Rt(handle));
    slider->SetTargetGraphic(handleImg);
    slider->SetValue(0.7f);

    GameObject* fieldGo = Sized(panel, "Field", {480, 90});
    Rt(fieldGo)->SetAnchoredPosition({0, 140});
    auto* fimg = fieldGo->AddComponent<Image>();
    fimg->SetSprite(sprite("field_input"));
    fimg->SetType(ImageType::Sliced);
    auto* field = fieldGo->AddComponent<InputField>();
    Text* ft = Label(Box(fieldGo, "Text", {0, 0}, {1, 1}, {26, 0}, {-26, 0}), "", 30);
    ft->SetAlignment(TextAnchor::MiddleLeft);
    field->SetTextComponent(ft);
    field->SetContentType(InputField::ContentType::Password);
    // Six Cyrillic letters and three digits make 9 characters but 15 bytes in UTF-8. The mask
    // checked at the end has 9 asterisks, so it must count characters.
    field->SetText("секрет123");

    GameObject* ddGo = Sized(panel, "Quality", {480, 90});
    Rt(ddGo)->SetAnchoredPosition({0, 20});
    auto* ddImg = ddGo->AddComponent<Image>();
    ddImg->SetSprite(sprite("btn_card"));
    ddImg->SetType(ImageType::Sliced);
    auto* dd = ddGo->AddComponent<Dropdown>();
    // Left empty because the dropdown writes the chosen option's text into it; index 1 below is
    // the second option.
    Text* cap = Label(Box(ddGo, "Label", {0, 0}, {1, 1}, {26, 0}, {-26, 0}), "", 30);
    cap->SetAlignment(TextAnchor::MiddleLeft);
    dd->SetCaptionText(cap);
    dd->AddOptions({"Низкое", "Среднее", "Высокое"});
    dd->SetValue(1);

    GameObject* shadowText = Sized(panel, "Shadowed", {900, 60});
    Rt(shadowText)->SetAnchoredPosition({0, -160});
    Text* st = Label(shadowText, "Тень и контур ✕ ➤ ★ … «»", 40);
    st->SetAlignment(TextAnchor::MiddleCenter);
    // Shadow and Outline sit on the same text, so the snapshot shows the two effects combined.
    auto* sh = shadowText->AddComponent<Shadow>();
    sh->SetEffectColor({0, 0, 0, 0.65f});
    sh->SetEffectDistance({0, -3});
    auto* ol = shadowText->AddComponent<Outline>();
    ol->SetEffectColor({0.6f, 0.1f, 0.1f, 0.8f});
    ol->SetEffectDistance({1.5f, -1.5f});

    // Press the card button and hold it, then open the dropdown's list in a second snapshot.
    Input& in = Input::Install(h.engine());
    // Touches are injected in screen pixels, so this needs ScreenRect and not the reference
    // rectangle that Ref returns.
    const Rect card = h.ScreenRect("Canvas/Panel/Card");
    in.InjectTouch(0, TouchPhase::Began, card.center());
    // Half a second with the finger down gives the pressed tint time to show before the first
    // snapshot.
    h.StepSeconds(0.5);
    ASSERT_TRUE(h.RenderToPng(OutPath("ui_controls.png")));
    // The finger is lifted and a frame run before the tap, so the card button is no longer held
    // when the dropdown is pressed.
    in.InjectTouch(0, TouchPhase::Ended, card.center());
    h.Step();
    EXPECT_TRUE(h.Tap("Canvas/Panel/Quality"));
    // Without this check a tap that missed would still save a picture, but of a closed dropdown.
    ASSERT_TRUE(dd->IsExpanded());
    ASSERT_TRUE(h.RenderToPng(OutPath("ui_controls_dropdown.png")));

    // The password is drawn masked; the fill reaches 70 % of the slider.
    EXPECT_EQ(ft->text(), "*********");
    // The track is as wide as the slider, 480 units, so a value of 0.7 should give a fill 336
    // wide.
    const Rect track = Ref("Canvas/Panel/Slider/Fill Area");
    EXPECT_NEAR(Ref("Canvas/Panel/Slider/Fill Area/Fill").width, track.width * 0.7f, 0.01);
}

TEST_F(UiRenderTest, StillFramesAreNotDrawnAgain) {
    auto list = engine::testing::BuildListSkeleton(canvas, "Список");
    engine::testing::AddListRow(list, "Row", "Заголовок", "Строка");
    auto renderer = render::Renderer::Attach(h.engine(), 540, 960);
    // Lets the first layout and drawing finish, so the counters read next are a settled baseline.
    h.Step(2);
    const auto drawn = renderer->framesDrawn();
    // The count is shared by all images, so the test compares differences and never an absolute
    // number.
    const auto composed = Image::composedCount();
    h.Step(10);
    EXPECT_EQ(renderer->framesDrawn(), drawn);
    list.title->SetText("Другой");
    h.Step();
    // Exactly one more frame: the change has to be drawn, and drawn once.
    EXPECT_EQ(renderer->framesDrawn(), drawn + 1);
    // The row's card and the button were composed once and are reused while their sizes stay.
    EXPECT_EQ(Image::composedCount(), composed);
    // Moving a row changes where its card is drawn but not its size, so no new composition is due.
    Rt(h.Find("Canvas/Panel/ScrollArea/Viewport/Content/Row"))->SetAnchoredPosition({0, -40});
    h.Step();
    EXPECT_EQ(Image::composedCount(), composed);
    list.title->SetFontSize(80);
    // The two-line text gives this row's card a height not seen before. That is the single new
    // composition expected; the title's larger font adds none.
    engine::testing::AddListRow(list, "Taller", "Заголовок", "Строка\nи ещё одна");
    h.Step();
    EXPECT_EQ(Image::composedCount(), composed + 1);
}

TEST_F(UiRenderTest, GroupAlphaMasksAndSortingOrderShowInPixels) {
    // Back canvas red; front canvas (higher order, created first) a green strip; a half
    // transparent blue group; a clipped child that only shows inside its mask.
    GameObject* front = MakeCanvas("Front", 10);
    Paint(Box(front, "Green", {0, 0}, {0.25f, 1}, {0, 0}, {0, 0}), Color::green());
    Paint(Fill(canvas, "Red"), Color::red());
    // The lower right quarter of the screen. Blue at half alpha over the back canvas's red gives
    // (0.5, 0, 0.5).
    GameObject* group = Box(front, "Group", {0.5f, 0}, {1, 0.5f}, {0, 0}, {0, 0});
    group->AddComponent<CanvasGroup>()->SetAlpha(0.5f);
    Paint(Fill(group, "Blue"), Color::blue());
    // The top offset of -480 lowers the upper edge, so the mask spans x 540 to 1080 and y 480 to
    // 960, counted from the top.
    GameObject* mask = Box(front, "Mask", {0.5f, 0.5f}, {1, 1}, {0, 0}, {0, -480});
    mask->AddComponent<RectMask2D>();
    // Reaches 600 units past the mask to the left and below, so unclipped it would span x -60 to
    // 1080 and y 480 to 1560. The samples at (200, 960), (400, 700) and (800, 1500) would then
    // turn white.
    Paint(Box(mask, "Wide", {0, 0}, {1, 1}, {-600, -600}, {0, 0}), Color::white());
    ASSERT_TRUE(h.RenderToPng(OutPath("ui_layers.png")));

    EXPECT_TRUE(ColorNear(At(200, 960), Color::green()));
    EXPECT_TRUE(ColorNear(At(800, 1500), {0.5f, 0, 0.5f}));
    // The mask covers the lower half of the top-right quarter: the wide child shows there and
    // nowhere else.
    EXPECT_TRUE(ColorNear(At(800, 700), Color::white()));
    EXPECT_TRUE(ColorNear(At(400, 700), Color::red()));
    EXPECT_TRUE(ColorNear(At(800, 300), Color::red()));
}

}  // namespace
}  // namespace engine::ui::testing
