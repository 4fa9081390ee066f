/*
 * Drives the UI through injected touches: scenes are built on a canvas, frames are stepped, and
 * then the hit object, the click counters or the widget state are checked. The first half is a
 * table of scenes for EventSystem::Raycast, which decides what lies on top at a point. The second
 * half covers what follows from a hit: presses, clicks, drags, and the button, toggle, slider and
 * dropdown. Injected input is handled in the next Step, so each touch phase is followed by one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/ui/dropdown.h"
#include "engine/ui/event_system.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui::testing {
namespace {

// ---- which graphic a tap hits ----

struct HitCase {
    // Also becomes part of the test's name once other characters are replaced by underscores, so
    // two cases mustn't end up with the same one.
    const char* name;
    // Builds the scene on the fixture's canvas ("Canvas", order 0).
    std::function<void(UiTest&, GameObject* canvas)> build;
    // Reference point (origin top-left of 1080 x 1920) and the object expected on top.
    Vector2 point;
    const char* expected;  // nullptr: nothing hit
};

class HitTest : public UiTest, public ::testing::WithParamInterface<HitCase> {
public:
    // Makes a painted box that fills the given part of its parent, from amin to amax as fractions
    // with y counted from the bottom. With zero offsets, {0, 0} to {0.5, 1} is the left half.
    // Paint supplies the Image that a raycast can hit. Static and public, because the scene
    // builders in the table are lambdas outside the fixture.
    static GameObject* Target(GameObject* parent, const std::string& name, Vector2 amin,
                              Vector2 amax) {
        GameObject* go = Box(parent, name, amin, amax, {0, 0}, {0, 0});
        Paint(go);
        return go;
    }
};

TEST_P(HitTest, TopmostTargetUnderThePoint) {
    const HitCase& c = GetParam();
    c.build(*this, canvas);
    h.Step();
    auto* es = EventSystem::current();
    // The table counts y down from the top, the screen up from the bottom: 400 becomes 1520, in
    // the upper half.
    const Vector2 screen{c.point.x, 1920 - c.point.y};
    GameObject* hit = es->Raycast(screen).gameObject.get();
    if (!c.expected) {
        // The message is evaluated on failure alone, when hit is not null.
        EXPECT_EQ(hit, nullptr) << hit->name();
    } else {
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->name(), c.expected);
    }
}

// Where a case expects "Under", that full-size box lies beneath the object being tested, so the
// tap must have passed through and not simply missed.
const HitCase kHitCases[] = {
    {"later sibling on top",
     [](UiTest&, GameObject* cv) {
         HitTest::Target(cv, "Under", {0, 0}, {1, 1});
         HitTest::Target(cv, "Over", {0, 0}, {1, 1});
     },
     {540, 960},
     "Over"},
    {"child above its parent",
     [](UiTest&, GameObject* cv) {
         GameObject* p = HitTest::Target(cv, "Parent", {0, 0}, {1, 1});
         // Covers x from 0 to 540, so the point at 100 lies in both boxes and the child takes it.
         HitTest::Target(p, "Child", {0, 0}, {0.5f, 1});
     },
     {100, 960},
     "Child"},
    {"not a raycast target passes through",
     [](UiTest&, GameObject* cv) {
         HitTest::Target(cv, "Under", {0, 0}, {1, 1});
         HitTest::Target(cv, "Label", {0, 0}, {1, 1})
             ->GetComponent<Image>()
             ->SetRaycastTarget(false);
     },
     {540, 960},
     "Under"},
    {"transparent image still catches",
     [](UiTest&, GameObject* cv) {
         HitTest::Target(cv, "Under", {0, 0}, {1, 1});
         // The hit depends on the rectangle and the raycast flag, not on the colour's alpha.
         HitTest::Target(cv, "Glass", {0, 0}, {1, 1})
             ->GetComponent<Image>()
             ->SetColor(Color::clear());
     },
     {540, 960},
     "Glass"},
    {"outside every rectangle",
     [](UiTest&, GameObject* cv) {
         HitTest::Target(cv, "Left", {0, 0}, {0.5f, 1});
     },
     {800, 960},
     nullptr},
    {"group that does not block",
     [](UiTest&, GameObject* cv) {
         HitTest::Target(cv, "Under", {0, 0}, {1, 1});
         GameObject* g = HitTest::Target(cv, "Group", {0, 0}, {1, 1});
         // The setting covers the group's own image as well as Inside, so both let the tap
         // through.
         g->AddComponent<CanvasGroup>()->SetBlocksRaycasts(false);
         HitTest::Target(g, "Inside", {0, 0}, {1, 1});
     },
     {540, 960},
     "Under"},
    {"group ignoring its parent group blocks again",
     [](UiTest&, GameObject* cv) {
         HitTest::Target(cv, "Under", {0, 0}, {1, 1});
         GameObject* g = HitTest::Target(cv, "Group", {0, 0}, {1, 1});
         g->AddComponent<CanvasGroup>()->SetBlocksRaycasts(false);
         GameObject* inner = HitTest::Target(g, "Inner", {0, 0}, {1, 1});
         // Inner starts a group of its own that blocks by default; the outer group no longer
         // reaches it.
         inner->AddComponent<CanvasGroup>()->SetIgnoreParentGroups(true);
     },
     {540, 960},
     "Inner"},
    {"invisible group still blocks",
     [](UiTest&, GameObject* cv) {
         HitTest::Target(cv, "Under", {0, 0}, {1, 1});
         GameObject* g = HitTest::Target(cv, "Faded", {0, 0}, {1, 1});
         g->AddComponent<CanvasGroup>()->SetAlpha(0);
     },
     {540, 960},
     "Faded"},
    {"masked child outside its mask",
     [](UiTest&, GameObject* cv) {
         HitTest::Target(cv, "Under", {0, 0}, {1, 1});
         // No image here, so the viewport itself can't be hit; it spans the upper half, 0 to 960
         // in the table's coordinates.
         GameObject* view = UiTest::Box(cv, "Viewport", {0, 0.5f}, {1, 1}, {0, 0}, {0, 0});
         view->AddComponent<RectMask2D>();
         // From -1 to 1 of a 960 high parent, so Row covers all 1920 units. At 1500 it is under
         // the point, and the mask alone keeps it from being hit.
         HitTest::Target(view, "Row", {0, -1}, {1, 1});
     },
     {540, 1500},
     "Under"},
    {"masked child inside its mask",
     [](UiTest&, GameObject* cv) {
         HitTest::Target(cv, "Under", {0, 0}, {1, 1});
         GameObject* view = UiTest::Box(cv, "Viewport", {0, 0.5f}, {1, 1}, {0, 0}, {0, 0});
         view->AddComponent<RectMask2D>();
         HitTest::Target(view, "Row", {0, -1}, {1, 1});
     },
     {540, 400},
     "Row"},
    {"higher sorting order wins though created first",
     [](UiTest& t, GameObject* cv) {
         GameObject* front = cv;
         cv->GetComponent<Canvas>()->SetSortingOrder(200);
         HitTest::Target(front, "Front", {0, 0}, {1, 1});
         // Created later, which would win at equal orders; 200 against 150 decides first.
         GameObject* back = t.MakeCanvas("Back", 150);
         HitTest::Target(back, "Back", {0, 0}, {1, 1});
     },
     {540, 960},
     "Front"},
    {"equal orders: later in the hierarchy wins",
     [](UiTest& t, GameObject* cv) {
         HitTest::Target(cv, "First", {0, 0}, {1, 1});
         GameObject* second = t.MakeCanvas("Second", 0);
         HitTest::Target(second, "Later", {0, 0}, {1, 1});
     },
     {540, 960},
     "Later"},
    {"canvas without a raycaster lets taps through",
     [](UiTest& t, GameObject* cv) {
         HitTest::Target(cv, "Under", {0, 0}, {1, 1});
         GameObject* deaf = t.MakeCanvas("Deaf", 50);
         // The order of 50 would put this canvas on top, but without a raycaster its graphics take
         // no part.
         Destroy(deaf->GetComponent<GraphicRaycaster>());
         HitTest::Target(deaf, "Unheard", {0, 0}, {1, 1});
     },
     {540, 960},
     "Under"},
    {"disabled canvas and inactive objects are not hit",
     [](UiTest& t, GameObject* cv) {
         HitTest::Target(cv, "Under", {0, 0}, {1, 1});
         GameObject* off = t.MakeCanvas("Off", 50);
         HitTest::Target(off, "Hidden", {0, 0}, {1, 1});
         // Three ways to switch something off: the whole canvas, one object, one image. Each would
         // otherwise lie above Under.
         off->GetComponent<Canvas>()->SetEnabled(false);
         HitTest::Target(cv, "Inactive", {0, 0}, {1, 1})->SetActive(false);
         HitTest::Target(cv, "Disabled", {0, 0}, {1, 1})->GetComponent<Image>()->SetEnabled(false);
     },
     {540, 960},
     "Under"},
};

INSTANTIATE_TEST_SUITE_P(Ui, HitTest, ::testing::ValuesIn(kHitCases),
                         [](const ::testing::TestParamInfo<HitCase>& info) {
                             // Test names may hold letters, digits and underscores, so "child
                             // above its parent" becomes "child_above_its_parent". The cast
                             // matters because isalnum is undefined for negative char values.
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// ---- clicks, presses and drags ----

class ClickTest : public UiTest {
protected:
    // The listener keeps the pointer, so the counter has to live as long as the button can be
    // clicked. No target graphic is set here: the button uses the Image that Paint put on the same
    // object.
    Button* MakeButton(GameObject* parent, const std::string& name, Vector2 size, int* clicks) {
        GameObject* go = Sized(parent, name, size);
        Paint(go);
        auto* b = go->AddComponent<Button>();
        b->onClick.AddListener([clicks] { ++*clicks; });
        return b;
    }
};

TEST_F(ClickTest, ClickReachesTheNearestButtonAboveTheHit) {
    int clicks = 0;
    Button* b = MakeButton(canvas, "OkButton", {300, 120}, &clicks);
    GameObject* icon = Box(b->gameObject(), "Icon", {0, 0}, {0.5f, 1}, {10, 10}, {-10, -10});
    Paint(icon);
    Label(Fill(b->gameObject(), "Text"), "Готово", 30);
    // The icon has no click handler, so the click goes up the hierarchy to the button.
    EXPECT_TRUE(h.Tap("Canvas/OkButton/Icon"));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(h.Tap("Canvas/OkButton"));
    EXPECT_EQ(clicks, 2);

    // A plain image swallows the tap without a click.
    Paint(Sized(canvas, "Plain", {100, 100}));
    Rt(h.Find("Canvas/Plain"))->SetAnchoredPosition({0, 400});
    EXPECT_TRUE(h.Tap("Canvas/Plain"));
    EXPECT_EQ(clicks, 2);
}

TEST_F(ClickTest, BlockedOrDisabledButtonsDoNotClick) {
    int clicks = 0;
    Button* b = MakeButton(canvas, "OkButton", {300, 120}, &clicks);
    GameObject* backdrop = Fill(canvas, "Backdrop");
    Paint(backdrop, {0, 0, 0, 0.55f});
    // Tap's result is about the touch reaching the object, not about a click: it is false under
    // the backdrop, but true below for a button that is disabled.
    EXPECT_FALSE(h.Tap("Canvas/OkButton"));
    EXPECT_EQ(clicks, 0);

    backdrop->SetActive(false);
    b->SetInteractable(false);
    EXPECT_TRUE(h.Tap("Canvas/OkButton"));
    EXPECT_EQ(clicks, 0);

    b->SetInteractable(true);
    // Disables the button from above while its own flag stays true.
    canvas->AddComponent<CanvasGroup>()->SetInteractable(false);
    EXPECT_TRUE(h.Tap("Canvas/OkButton"));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(b->currentSelectionState(), Selectable::SelectionState::Disabled);
    // Press obeys the same rule as a touch, so code can't click a disabled button either.
    b->Press();
    EXPECT_EQ(clicks, 0);
    canvas->GetComponent<CanvasGroup>()->SetInteractable(true);
    b->Press();
    EXPECT_EQ(clicks, 1);
}

TEST_F(ClickTest, ReleasingAwayFromThePressedButtonDoesNotClick) {
    int clicks = 0;
    MakeButton(canvas, "OkButton", {300, 120}, &clicks);
    const Rect r = h.ScreenRect("Canvas/OkButton");
    // The button is 120 high, so it ends 60 above its centre and a release at 400 is well outside.
    h.Drag(r.center(), r.center() + Vector2{0, 400}, 5);
    EXPECT_EQ(clicks, 0);
    // Sliding off and back before the release still clicks.
    Input& in = Input::Install(h.engine());
    // Each phase gets a frame of its own, so the event system sees the finger leave and come back.
    in.InjectTouch(0, TouchPhase::Began, r.center());
    h.Step();
    in.InjectTouch(0, TouchPhase::Moved, r.center() + Vector2{0, 400});
    h.Step();
    in.InjectTouch(0, TouchPhase::Moved, r.center());
    h.Step();
    in.InjectTouch(0, TouchPhase::Ended, r.center());
    h.Step();
    EXPECT_EQ(clicks, 1);
}

TEST_F(ClickTest, DraggingAListTakesThePressFromItsButton) {
    GameObject* area = Box(canvas, "Area", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    Paint(area, {0, 0, 0, 1});
    auto* scroll = area->AddComponent<ScrollRect>();
    scroll->horizontal = false;
    // Without limits or inertia the content moves exactly as far as the finger once the drag has
    // begun, which the distance check below needs.
    scroll->movementType = ScrollRect::MovementType::Unrestricted;
    scroll->inertia = false;
    GameObject* content = Box(area, "Content", {0, 1}, {1, 1}, {0, -3000}, {0, 0});
    scroll->SetContent(Rt(content));
    int clicks = 0;
    MakeButton(content, "Row", {600, 200}, &clicks);
    Rt(h.Find("Canvas/Area/Content/Row"))->SetAnchoredPosition({0, 1400});

    const Rect r = h.ScreenRect("Canvas/Area/Content/Row");
    const float start = Rt(content)->anchoredPosition().y;
    // Six steps of 50 px, of which the content follows five: 300 - 50 = 250. It trails the finger
    // by 50, and the row reaches 100 from its centre, so the release is still over the button and
    // the click is lost to the drag, not to a miss.
    h.Drag(r.center(), r.center() + Vector2{0, 300}, 6);
    EXPECT_EQ(clicks, 0);
    // The content follows from where the drag began: the first 50 px step crossed the
    // threshold.
    EXPECT_NEAR(Rt(content)->anchoredPosition().y - start, 250, 0.01);
    // A tap that stays within the drag threshold is still a click.
    h.Drag(h.ScreenRect("Canvas/Area/Content/Row").center(),
           h.ScreenRect("Canvas/Area/Content/Row").center() + Vector2{0, 6}, 3);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ClickTest, ACancelledTouchNeverClicks) {
    int clicks = 0;
    MakeButton(canvas, "OkButton", {300, 120}, &clicks);
    const Rect r = h.ScreenRect("Canvas/OkButton");
    Input& in = Input::Install(h.engine());
    in.InjectTouch(0, TouchPhase::Began, r.center());
    h.Step();
    in.InjectTouch(0, TouchPhase::Canceled, r.center());
    h.Step();
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(h.Tap("Canvas/OkButton")) << "the next touch clicks as usual";
    EXPECT_EQ(clicks, 1);
}

// Counts the drags it receives.
class DragCounter : public Component, public IBeginDragHandler, public IDragHandler {
public:
    int begun = 0;
    void OnBeginDrag(PointerEventData&) override { ++begun; }
    void OnDrag(PointerEventData&) override {}
};

TEST_F(ClickTest, ADragStartsAtExactlyTheThresholdDistance) {
    GameObject* area = Sized(canvas, "Area", {800, 800});
    Paint(area);
    auto* counter = area->AddComponent<DragCounter>();
    const float threshold = static_cast<float>(EventSystem::current()->pixelDragThreshold);
    const Rect r = h.ScreenRect("Canvas/Area");
    Input& in = Input::Install(h.engine());
    // A hundredth of a pixel short starts nothing and the exact distance starts one drag, so the
    // comparison includes the threshold.
    for (float distance : {threshold - 0.01f, threshold}) {
        counter->begun = 0;
        in.InjectTouch(0, TouchPhase::Began, r.center());
        h.Step();
        in.InjectTouch(0, TouchPhase::Moved, r.center() + Vector2{0, distance});
        h.Step();
        EXPECT_EQ(counter->begun, distance >= threshold ? 1 : 0) << distance;
        in.InjectTouch(0, TouchPhase::Ended, r.center() + Vector2{0, distance});
        h.Step();
    }
}

TEST_F(ClickTest, PointerOverUiReportsTheFingersState) {
    int clicks = 0;
    MakeButton(canvas, "OkButton", {300, 120}, &clicks);
    Input& in = Input::Install(h.engine());
    auto* es = EventSystem::current();
    const Rect r = h.ScreenRect("Canvas/OkButton");

    in.InjectTouch(0, TouchPhase::Began, r.center());
    h.Step();
    EXPECT_TRUE(es->IsPointerOverGameObject(0));
    // Without an id the question is about another pointer than finger 0, which is why the answer
    // differs.
    EXPECT_FALSE(es->IsPointerOverGameObject());
    in.InjectTouch(0, TouchPhase::Moved, {5, 5});
    h.Step();
    EXPECT_FALSE(es->IsPointerOverGameObject(0));
    in.InjectTouch(0, TouchPhase::Ended, {5, 5});
    h.Step();
    in.InjectTouch(1, TouchPhase::Began, r.center());
    h.Step();
    EXPECT_TRUE(es->IsPointerOverGameObject(1));
    EXPECT_FALSE(es->IsPointerOverGameObject(0));
    in.InjectTouch(1, TouchPhase::Ended, r.center());
    h.Step(2);
    EXPECT_FALSE(es->IsPointerOverGameObject(1));
}

TEST_F(ClickTest, TintFollowsTheStateAndFades) {
    int clicks = 0;
    Button* b = MakeButton(canvas, "OkButton", {300, 120}, &clicks);
    Graphic* g = b->targetGraphic();
    ASSERT_EQ(g, b->GetComponent<Image>());
    EXPECT_EQ(g->tint(), (Color{1, 1, 1, 1}));

    Input& in = Input::Install(h.engine());
    const Vector2 at = h.ScreenRect("Canvas/OkButton").center();
    in.InjectTouch(0, TouchPhase::Began, at);
    h.Step(1, 0.05);
    EXPECT_EQ(b->currentSelectionState(), Selectable::SelectionState::Pressed);
    // The press frame sets the target at once but leaves the fade at its start. Two frames of 0.05
    // s then cover it: 1, 0.89, 0.78.
    EXPECT_EQ(g->tintTarget(), (Color{0.78f, 0.78f, 0.78f, 1}));
    // Half way through the 0.1 s fade.
    h.Step(1, 0.05);
    EXPECT_NEAR(g->tint().r, 0.89f, 0.01f);
    h.Step(1, 0.05);
    EXPECT_NEAR(g->tint().r, 0.78f, 1e-4f);

    // Released, the tapped button keeps the selection until something else is pressed.
    in.InjectTouch(0, TouchPhase::Ended, at);
    // Twice the fade time, so the tint has arrived.
    h.StepSeconds(0.2);
    EXPECT_EQ(b->currentSelectionState(), Selectable::SelectionState::Selected);
    EXPECT_NEAR(g->tint().r, 0.96f, 1e-4f);
    h.TapAt({5, 5});
    h.StepSeconds(0.2);
    EXPECT_EQ(b->currentSelectionState(), Selectable::SelectionState::Normal);

    b->SetInteractable(false);
    h.StepSeconds(0.2);
    EXPECT_EQ(g->tint(), (Color{0.78f, 0.78f, 0.78f, 0.5f}));

    // A custom block with a multiplier and no fade applies at once.
    ColorBlock cb;
    cb.normalColor = {1.1f, 1.12f, 1.16f, 1};
    cb.disabledColor = {0.55f, 0.60f, 0.70f, 0.55f};
    cb.colorMultiplier = 1;
    cb.fadeDuration = 0;
    // The button is still not interactable, so disabledColor applies, and with no fade it is there
    // without a Step.
    b->SetColors(cb);
    EXPECT_EQ(g->tint(), (Color{0.55f, 0.60f, 0.70f, 0.55f}));
}

TEST_F(ClickTest, TogglesFlipAndGroupsKeepOneOn) {
    // A null group makes a toggle that stands alone. Check is the mark whose tint shows the state.
    auto make = [&](const std::string& name, float y, ToggleGroup* group) {
        GameObject* go = Sized(canvas, name, {200, 80});
        Rt(go)->SetAnchoredPosition({0, y});
        Paint(go);
        auto* t = go->AddComponent<Toggle>();
        t->SetGraphic(Paint(Fill(go, "Check"), Color::green()));
        if (group) t->SetGroup(group);
        return t;
    };
    Toggle* solo = make("Solo", 600, nullptr);
    std::vector<bool> seen;
    solo->onValueChanged.AddListener([&](bool on) { seen.push_back(on); });
    h.Tap("Canvas/Solo");
    h.Tap("Canvas/Solo");
    // A new toggle is off, so the first tap reports true.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    h.StepSeconds(0.2);
    EXPECT_FLOAT_EQ(solo->graphic()->tint().a, 0);

    auto* group = canvas->AddComponent<ToggleGroup>();
    Toggle* a = make("A", 0, group);
    Toggle* b = make("B", -200, group);
    a->SetIsOn(true);
    h.Tap("Canvas/B");
    EXPECT_FALSE(a->isOn());
    EXPECT_TRUE(b->isOn());
    // The only toggle on cannot be switched off.
    h.Tap("Canvas/B");
    EXPECT_TRUE(b->isOn());
    group->allowSwitchOff = true;
    h.Tap("Canvas/B");
    EXPECT_FALSE(b->isOn());
}

TEST_F(ClickTest, SliderFollowsPressAndDrag) {
    GameObject* go = Sized(canvas, "Slider", {400, 40});
    GameObject* fillArea = Box(go, "Fill Area", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    GameObject* fill = Fill(fillArea, "Fill");
    GameObject* handleArea = Fill(go, "Handle Slide Area");
    // Zero width between its anchors and 10 to each side makes the handle 20 wide, centred on the
    // value's position.
    GameObject* handle = Box(handleArea, "Handle", {0, 0}, {0, 1}, {-10, 0}, {10, 0});
    Paint(go);
    auto* s = go->AddComponent<Slider>();
    s->SetFillRect(Rt(fill));
    s->SetHandleRect(Rt(handle));
    std::vector<float> values;
    s->onValueChanged.AddListener([&](float v) { values.push_back(v); });

    const Rect r = h.ScreenRect("Canvas/Slider");
    // A press alone sets the value: a quarter of 400 is 100, so the fill is 100 wide and the
    // handle's left edge lies at 100 - 10 = 90.
    h.TapAt({r.x + r.width * 0.25f, r.center().y});
    EXPECT_NEAR(s->value(), 0.25f, 1e-4f);
    EXPECT_NEAR(Ref("Canvas/Slider/Fill Area/Fill").width, 100, 0.01);
    EXPECT_NEAR(Ref("Canvas/Slider/Handle Slide Area/Handle").x, Ref("Canvas/Slider").x + 100 - 10,
                0.01);

    h.Drag({r.x + r.width * 0.25f, r.center().y}, {r.xMax() + 200, r.center().y}, 4);
    EXPECT_FLOAT_EQ(s->value(), 1);

    s->SetMinValue(0);
    s->SetMaxValue(10);
    s->SetWholeNumbers(true);
    // Whole numbers round 3.4 to 3, and 42 is cut to the maximum of 10.
    s->SetValue(3.4f);
    EXPECT_FLOAT_EQ(s->value(), 3);
    s->SetValue(42);
    EXPECT_FLOAT_EQ(s->value(), 10);
    const auto count = values.size();
    s->SetValueWithoutNotify(5);
    EXPECT_EQ(values.size(), count);
}

TEST_F(ClickTest, DropdownOpensAListAndChooses) {
    GameObject* go = Sized(canvas, "Quality", {480, 90});
    Paint(go);
    auto* dd = go->AddComponent<Dropdown>();
    Text* caption = Label(Fill(go, "Label"), "", 30);
    dd->SetCaptionText(caption);
    dd->AddOptions({"Низкое", "Среднее", "Высокое"});
    std::vector<int> chosen;
    dd->onValueChanged.AddListener([&](int v) { chosen.push_back(v); });
    EXPECT_EQ(caption->text(), "Низкое");
    dd->SetValue(1);
    EXPECT_EQ(caption->text(), "Среднее");
    // Setting the value it already has notifies no one, so 1 is recorded once.
    dd->SetValue(1);
    EXPECT_EQ(chosen, (std::vector<int>{1}));

    EXPECT_TRUE(h.Tap("Canvas/Quality"));
    ASSERT_TRUE(dd->IsExpanded());
    // The list opens below the control.
    const Rect list = Ref("Canvas/Dropdown List");
    // Ref counts y down from the top, so yMax is the control's lower edge.
    EXPECT_NEAR(list.y, Ref("Canvas/Quality").yMax(), 0.01);
    // Items are named by index and text, and the index becomes the value.
    EXPECT_TRUE(h.Tap("Canvas/Dropdown List/Item 2: Высокое"));
    h.Step();
    EXPECT_FALSE(dd->IsExpanded());
    EXPECT_EQ(dd->value(), 2);
    EXPECT_EQ(caption->text(), "Высокое");
    EXPECT_EQ(chosen, (std::vector<int>{1, 2}));

    // A tap beside the list closes it and changes nothing.
    h.Tap("Canvas/Quality");
    ASSERT_TRUE(dd->IsExpanded());
    h.TapAt({5, 5});
    h.Step();
    EXPECT_FALSE(dd->IsExpanded());
    EXPECT_EQ(dd->value(), 2);
    // Nothing named Blocker may stay under the canvas, where it could catch later taps.
    EXPECT_EQ(h.Find("Canvas/Blocker"), nullptr);
}

}  // namespace
}  // namespace engine::ui::testing
