/*
 * Checks the rectangles that layout groups, size fitters and aspect-ratio fitters give to their
 * children or themselves. Each test builds a small tree under the canvas and sets sizes and layout
 * options. Most then read rectangles by path through Ref, which lays the tree out first, so a
 * change made between two reads shows in the second. Those rectangles are measured from the
 * canvas's top-left corner with y growing downwards, while the offsets used to build boxes grow
 * upwards. The tests of when layout runs step frames or read the transform directly instead.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/testing/screen_fixtures.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui::testing {
namespace {

class LayoutTest : public UiTest {
protected:
    // A 600 x 100 box at the canvas's top-left, so that reference rectangles read as offsets.
    GameObject* MakeRow(const std::string& name, Vector2 size = {600, 100}) {
        // Both anchors are the top-left corner and the offsets give the bottom-left and top-right
        // corners. Since offsets grow upwards, the bottom is at -size.y; the result reads back as
        // {0, 0, size.x, size.y}.
        return Box(canvas, name, {0, 1}, {0, 1}, {0, -size.y}, {size.x, 0});
    }
    // A box hanging from the canvas's top-left corner, `width` wide; its height is left to a
    // fitter.
    GameObject* TopLeft(const std::string& name, float width) {
        GameObject* go = CreateUIObject(name, canvas);
        auto* rt = Rt(go);
        rt->SetAnchors({0, 1}, {0, 1});
        // With the pivot at the top, a fitter that changes the height moves the bottom edge and
        // the top stays at 0. Because the two anchors coincide, the size delta below is the size
        // itself.
        rt->SetPivot({0, 1});
        rt->SetAnchoredPosition({0, 0});
        rt->SetSizeDelta({width, 0});
        return go;
    }
};

// The flags say whether the group sets a child's size on an axis, and whether it spreads the free
// space over the cells. The two are independent: a cell can grow while its child keeps its own
// size.
struct GroupCase {
    const char* name;
    bool controlWidth, controlHeight, expandWidth, expandHeight;
    TextAnchor alignment;
    // Rectangles of the three children, relative to the row's top-left corner.
    Rect a, b, c;
};

// Three children preferring 100 x 50 (at least 40 x 20) in a 600 x 100 row with padding 10 left
// and right, 5 top and bottom, and spacing 10. Uncontrolled children keep their 80 x 30.
TEST_F(LayoutTest, HorizontalGroupControlAndExpandCombinations) {
    // The space left over per child when widths are controlled: 600 - 20 padding - 20 spacing -
    // 300 preferred = 260. For uncontrolled children of 80 it is 600 - 20 - 20 - 240 = 320, hence
    // the 320 / 3 per cell below, and 320 / 6 as the margin on each side of a centred child.
    // Without expansion the alignment moves the whole block: centred, 320 wide in the inner 580,
    // it starts at 10 + 130 = 140.
    const float third = 260.0f / 3;
    const GroupCase cases[] = {
        {"control",
         true,
         true,
         false,
         false,
         TextAnchor::UpperLeft,
         {10, 5, 100, 50},
         {120, 5, 100, 50},
         {230, 5, 100, 50}},
        {"control, expand width",
         true,
         true,
         true,
         false,
         TextAnchor::UpperLeft,
         {10, 5, 100 + third, 50},
         {120 + third, 5, 100 + third, 50},
         {230 + 2 * third, 5, 100 + third, 50}},
        {"control, expand both",
         true,
         true,
         true,
         true,
         TextAnchor::UpperLeft,
         {10, 5, 100 + third, 90},
         {120 + third, 5, 100 + third, 90},
         {230 + 2 * third, 5, 100 + third, 90}},
        {"own sizes",
         false,
         false,
         false,
         false,
         TextAnchor::UpperLeft,
         {10, 5, 80, 30},
         {100, 5, 80, 30},
         {190, 5, 80, 30}},
        {"own sizes in expanded cells",
         false,
         false,
         true,
         false,
         TextAnchor::UpperLeft,
         {10, 5, 80, 30},
         {10 + 80 + 320.0f / 3 + 10, 5, 80, 30},
         {10 + 2 * (80 + 320.0f / 3 + 10), 5, 80, 30}},
        {"own sizes centred in expanded cells",
         false,
         false,
         true,
         true,
         TextAnchor::MiddleCenter,
         {10 + 320.0f / 6, 35, 80, 30},
         {10 + 80 + 320.0f / 3 + 10 + 320.0f / 6, 35, 80, 30},
         {10 + 2 * (80 + 320.0f / 3 + 10) + 320.0f / 6, 35, 80, 30}},
        {"control, centred",
         true,
         true,
         false,
         false,
         TextAnchor::MiddleCenter,
         {140, 25, 100, 50},
         {250, 25, 100, 50},
         {360, 25, 100, 50}},
        {"control, lower right",
         true,
         true,
         false,
         false,
         TextAnchor::LowerRight,
         {270, 45, 100, 50},
         {380, 45, 100, 50},
         {490, 45, 100, 50}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string row = "Row" + std::to_string(n++);
        GameObject* go = MakeRow(row);
        auto* g = go->AddComponent<HorizontalLayoutGroup>();
        // The order is left, right, top, bottom.
        g->SetPadding({10, 10, 5, 5});
        g->SetSpacing(10);
        g->SetChildAlignment(c.alignment);
        g->SetChildControlWidth(c.controlWidth);
        g->SetChildControlHeight(c.controlHeight);
        g->SetChildForceExpandWidth(c.expandWidth);
        g->SetChildForceExpandHeight(c.expandHeight);
        for (const char* child : {"A", "B", "C"}) {
            GameObject* k = Sized(go, child, {80, 30});
            // The numbers are minimum, preferred and flexible width, then the same three for
            // height; -1 leaves a value unset. The 80 x 30 above differs from the preferred size
            // so that the cases show which of the two the group used.
            Element(k, 40, 100, -1, 20, 50, -1);
        }
        const std::string base = "Canvas/" + row + "/";
        EXPECT_TRUE(RectNear(Ref(base + "A"), c.a, 0.01f)) << c.name;
        EXPECT_TRUE(RectNear(Ref(base + "B"), c.b, 0.01f)) << c.name;
        EXPECT_TRUE(RectNear(Ref(base + "C"), c.c, 0.01f)) << c.name;
        // The rows all lie at the canvas's top-left corner, so each is put away once it has been
        // checked.
        go->SetActive(false);
    }
}

TEST_F(LayoutTest, FlexibleWidthsShareTheFreeSpaceByWeight) {
    GameObject* row = MakeRow("Row");
    auto* g = row->AddComponent<HorizontalLayoutGroup>();
    // Turned off so that the weights alone decide who gets the free width, and "Fixed" with weight
    // 0 stays at its preferred 100.
    g->SetChildForceExpandWidth(false);
    g->SetChildForceExpandHeight(true);
    Element(Sized(row, "One", {10, 10}), 0, 100, 1);
    Element(Sized(row, "Two", {10, 10}), 0, 100, 2);
    Element(Sized(row, "Fixed", {10, 10}), 0, 100, 0);
    // 300 free units: one third and two thirds.
    EXPECT_TRUE(RectNear(Ref("Canvas/Row/One"), {0, 0, 200, 100}));
    EXPECT_TRUE(RectNear(Ref("Canvas/Row/Two"), {200, 0, 300, 100}));
    EXPECT_TRUE(RectNear(Ref("Canvas/Row/Fixed"), {500, 0, 100, 100}));
}

TEST_F(LayoutTest, NarrowRowsShrinkFromPreferredTowardsMinimum) {
    struct Case {
        float width;
        float childWidth;
    };
    // Two children, 40 minimum and 100 preferred each.
    const Case cases[] = {{140, 70}, {80, 40}, {50, 40}, {300, 100}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "Row" + std::to_string(n++);
        GameObject* row = MakeRow(name, {c.width, 50});
        auto* g = row->AddComponent<HorizontalLayoutGroup>();
        g->SetChildForceExpandWidth(false);
        Element(Sized(row, "A", {10, 10}), 40, 100, -1);
        Element(Sized(row, "B", {10, 10}), 40, 100, -1);
        EXPECT_NEAR(Ref("Canvas/" + name + "/A").width, c.childWidth, 0.01) << c.width;
        // With no spacing or padding, the second child starts where the first ends, so its x
        // equals the child width.
        EXPECT_NEAR(Ref("Canvas/" + name + "/B").x, c.childWidth, 0.01) << c.width;
    }
}

TEST_F(LayoutTest, InactiveAndIgnoringChildrenAreLeftOut) {
    GameObject* column = MakeRow("Column", {200, 400});
    auto* g = column->AddComponent<VerticalLayoutGroup>();
    g->SetSpacing(10);
    g->SetChildForceExpandHeight(false);
    Element(Sized(column, "A", {10, 10}), -1, -1, -1, -1, 50, -1);
    GameObject* hidden = Sized(column, "Hidden", {10, 10});
    Element(hidden, -1, -1, -1, -1, 50, -1);
    hidden->SetActive(false);
    // Anchored to the column's bottom-right corner, it keeps its own rectangle: 200 - 30 = 170 and
    // 400 - 30 = 370. It comes before B among the children, so counting it would push B down.
    GameObject* free = Box(column, "Free", {1, 0}, {1, 0}, {-30, 0}, {0, 30});
    Element(free, -1, -1, -1, -1, 50, -1)->SetIgnoreLayout(true);
    Element(Sized(column, "B", {10, 10}), -1, -1, -1, -1, 50, -1);

    EXPECT_TRUE(RectNear(Ref("Canvas/Column/A"), {0, 0, 200, 50}));
    // A's 50 plus one spacing of 10. A hidden child takes neither height nor spacing; once shown
    // it adds both, which moves B to 120.
    EXPECT_TRUE(RectNear(Ref("Canvas/Column/B"), {0, 60, 200, 50}));
    EXPECT_TRUE(RectNear(Ref("Canvas/Column/Free"), {170, 370, 30, 30}));

    // Showing the hidden child lays the column out again.
    hidden->SetActive(true);
    EXPECT_TRUE(RectNear(Ref("Canvas/Column/B"), {0, 120, 200, 50}));
}

TEST_F(LayoutTest, LayoutElementOverridesAndUnsetDiffersFromZero) {
    GameObject* row = MakeRow("Row", {600, 60});
    auto* g = row->AddComponent<HorizontalLayoutGroup>();
    g->SetChildForceExpandWidth(false);
    // A text offers its own width; an element with preferred width 0 replaces it, an element
    // with the width unset does not.
    GameObject* own = Sized(row, "Own", {10, 10});
    Text* t1 = Label(own, "Инвентарь", 40);
    GameObject* zero = Sized(row, "Zero", {10, 10});
    Label(zero, "Инвентарь", 40);
    // Zero is a real value here and hides the text's width, whereas the -1 given to "Unset" lets
    // the text's width through.
    Element(zero, -1, 0, -1);
    GameObject* unset = Sized(row, "Unset", {10, 10});
    Label(unset, "Инвентарь", 40);
    Element(unset, -1, -1, -1, -1, 30, -1);

    const float w = t1->preferredWidth();
    // Makes sure the text's width is clearly different from 0, or the checks below could not tell
    // a replaced width from a kept one.
    EXPECT_GT(w, 100);
    EXPECT_NEAR(Ref("Canvas/Row/Own").width, w, 0.01);
    EXPECT_NEAR(Ref("Canvas/Row/Zero").width, 0, 0.01);
    EXPECT_NEAR(Ref("Canvas/Row/Unset").width, w, 0.01);
    EXPECT_NEAR(LayoutUtility::GetPreferredHeight(Rt(unset)), 30, 0.01);
    // A minimum above the preferred size wins.
    Element(own, 400, -1, -1)->SetPreferredWidth(300);
    EXPECT_NEAR(Ref("Canvas/Row/Own").width, 400, 0.01);
}

TEST_F(LayoutTest, WrappedTextHeightsFollowTheWidthTheColumnGives) {
    GameObject* column = TopLeft("Column", 300);
    auto* g = column->AddComponent<VerticalLayoutGroup>();
    g->SetPadding({10, 10, 10, 10});
    g->SetChildForceExpandHeight(false);
    column->AddComponent<ContentSizeFitter>()->SetVerticalFit(
        ContentSizeFitter::FitMode::PreferredSize);
    GameObject* para = Sized(column, "Para", {10, 10});
    Text* t = Label(para, "Ссылка приходит на почту и действует 30 минут. «Спам» ★ …", 26);
    // Wrapping makes the height depend on the width, so widths have to be settled before heights
    // are asked for. The column's 300 less the padding gives 280, and the height is then measured
    // at that width.
    t->SetHorizontalOverflow(HorizontalWrapMode::Wrap);

    const Rect r = Ref("Canvas/Column/Para");
    EXPECT_NEAR(r.width, 280, 0.01);
    EXPECT_NEAR(r.height, t->layout().PreferredHeight(280), 0.01);
    EXPECT_GT(t->layout().LineCount(280), 1);
    // The fitter adds the top and bottom padding of 10 each to the paragraph's height.
    EXPECT_NEAR(Ref("Canvas/Column").height, r.height + 20, 0.01);

    // A wider column needs fewer lines.
    Rt(column)->SetSizeDelta({750, 0});
    // Inside the padding the paragraph now has 730 units. The height of 0 written with the new
    // width doesn't last, as the fitter sets it again.
    EXPECT_LT(Ref("Canvas/Column/Para").height, r.height);
}

TEST_F(LayoutTest, GridFillsRowsFromTheStartCorner) {
    GameObject* grid = TopLeft("Grid", 340);
    auto* g = grid->AddComponent<GridLayoutGroup>();
    g->SetCellSize({100, 100});
    g->SetSpacing({10, 10});
    grid->AddComponent<ContentSizeFitter>()->SetVerticalFit(
        ContentSizeFitter::FitMode::PreferredSize);
    // The 10 x 10 given here is replaced by the group's cell size.
    for (int i = 0; i < 5; ++i) Sized(grid, "Cell" + std::to_string(i), {10, 10});

    // Three cells fit in 340: two rows.
    const Rect expected[] = {{0, 0, 100, 100},
                             {110, 0, 100, 100},
                             {220, 0, 100, 100},
                             {0, 110, 100, 100},
                             {110, 110, 100, 100}};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(RectNear(Ref("Canvas/Grid/Cell" + std::to_string(i)), expected[i])) << i;
    EXPECT_NEAR(Ref("Canvas/Grid").height, 210, 0.01);

    // Two fixed columns from the upper right, centred in the grid.
    g->SetConstraint(GridLayoutGroup::Constraint::FixedColumnCount);
    // Five cells in two columns make three rows, 3 * 100 + 2 * 10 = 320 high. The columns take 210
    // of 340, so the block starts at (340 - 210) / 2 = 65. Filling from the right puts Cell0 in
    // the right column at 65 + 110, and Cell4, first in the third row, below it at y 220.
    g->SetConstraintCount(2);
    g->SetStartCorner(GridLayoutGroup::Corner::UpperRight);
    g->SetChildAlignment(TextAnchor::UpperCenter);
    EXPECT_NEAR(Ref("Canvas/Grid").height, 320, 0.01);
    EXPECT_TRUE(RectNear(Ref("Canvas/Grid/Cell0"), {65 + 110, 0, 100, 100}));
    EXPECT_TRUE(RectNear(Ref("Canvas/Grid/Cell1"), {65, 0, 100, 100}));
    EXPECT_TRUE(RectNear(Ref("Canvas/Grid/Cell4"), {65 + 110, 220, 100, 100}));
}

TEST_F(LayoutTest, FitterSizesToMinimumOrPreferred) {
    GameObject* chip = Sized(canvas, "Chip", {10, 10});
    Label(chip, "Биржа", 40);
    auto* fit = chip->AddComponent<ContentSizeFitter>();
    fit->SetHorizontalFit(ContentSizeFitter::FitMode::PreferredSize);
    fit->SetVerticalFit(ContentSizeFitter::FitMode::PreferredSize);
    const Text* t = chip->GetComponent<Text>();
    EXPECT_NEAR(Ref("Canvas/Chip").width, t->preferredWidth(), 0.01);
    EXPECT_NEAR(Ref("Canvas/Chip").height, t->layout().LineHeight(), 0.5);
    fit->SetHorizontalFit(ContentSizeFitter::FitMode::MinSize);
    // A text asks for no minimum width, so this mode collapses the box to 0 even though the text
    // is not empty.
    EXPECT_NEAR(Ref("Canvas/Chip").width, 0, 0.01);
}

// The full-screen list skeleton that the list screens build, with three rows of 110.
TEST_F(LayoutTest, ListScreenSkeleton) {
    auto list = engine::testing::BuildListSkeleton(canvas, "Инвентарь");
    for (int i = 0; i < 3; ++i) {
        GameObject* row = CreateUIObject("Item_" + std::to_string(i), list.content);
        // Equal minimum and preferred heights with flexible 0 keep a row at 110, whether the list
        // is short of space or has some to spare.
        Element(row, -1, -1, -1, 110, 110, 0);
    }
    const Rect header{28, 16, 1024, 112};
    EXPECT_TRUE(RectNear(Ref("Canvas/Panel"), {0, 0, 1080, 1920}));
    EXPECT_TRUE(RectNear(Ref("Canvas/Panel/Header"), header));
    // Title block takes the free width; the close button keeps 96 wide and stretches to the
    // row's inner height.
    EXPECT_TRUE(RectNear(Ref("Canvas/Panel/Header/TitleBlock"), {28 + 8, 16 + 4, 896, 104}));
    EXPECT_TRUE(RectNear(Ref("Canvas/Panel/Header/CloseButton"), {28 + 920, 16 + 4, 96, 104}));
    // Title and count are centred as a block (54 + 2 + 36) in the 104 high title block.
    EXPECT_TRUE(RectNear(Ref("Canvas/Panel/Header/TitleBlock/Title"), {36, 20 + 6, 896, 54}));
    EXPECT_TRUE(RectNear(Ref("Canvas/Panel/Header/TitleBlock/Count"), {36, 20 + 62, 896, 36}));

    EXPECT_TRUE(RectNear(Ref("Canvas/Panel/ScrollArea"), {20, 180, 1040, 1680}));
    EXPECT_TRUE(RectNear(Ref("Canvas/Panel/ScrollArea/Viewport"), {20, 180, 1040, 1680}));
    // The content is as high as its rows, 362, and is not stretched to the viewport's 1680. Rows
    // are inset by 4 and repeat every 110 + 12 = 122.
    EXPECT_TRUE(RectNear(Ref("Canvas/Panel/ScrollArea/Viewport/Content"),
                         {20, 180, 1040, 4 + 3 * 110 + 2 * 12 + 4}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(
            RectNear(Ref("Canvas/Panel/ScrollArea/Viewport/Content/Item_" + std::to_string(i)),
                     {24, 184 + 122.0f * i, 1032, 110}))
            << i;
    EXPECT_TRUE(RectNear(Ref("Canvas/Panel/StatusBar"), {20, 1858, 1040, 50}));
}

TEST_F(LayoutTest, LayoutRunsOnlyAfterAChange) {
    auto list = engine::testing::BuildListSkeleton(canvas, "Список");
    engine::testing::AddListRow(list, "Row", "Заголовок", "Строка");
    // Lets the layouts caused by building the list finish before the baseline is taken; otherwise
    // they would be counted as runs of the idle frames.
    h.Step(2);
    UISystem* ui = UISystem::Find();
    const auto runs = ui->layoutRuns();
    h.Step(5);
    EXPECT_EQ(ui->layoutRuns(), runs);
    list.count->SetText("Предметов: 1");
    h.Step();
    // One changed text costs exactly one run, although it sits several levels deep in nested
    // groups.
    EXPECT_EQ(ui->layoutRuns(), runs + 1);
    // Colour changes redraw without a layout.
    list.title->SetColor(Color::red());
    h.Step();
    EXPECT_EQ(ui->layoutRuns(), runs + 1);
}

TEST_F(LayoutTest, ForceRebuildLaysOutASubtreeAtOnce) {
    GameObject* column = Box(canvas, "Column", {0, 1}, {0, 1}, {0, -500}, {300, 0});
    column->AddComponent<VerticalLayoutGroup>()->SetChildForceExpandHeight(false);
    GameObject* a = Sized(column, "A", {10, 10});
    Element(a, -1, -1, -1, -1, 70, -1);
    // No frame has been stepped since the tree was built, so the sizes read below can come from
    // nothing but this call.
    LayoutRebuilder::ForceRebuildLayoutImmediate(Rt(column));
    // Read straight from the transform, without the harness's own layout pass.
    EXPECT_FLOAT_EQ(Rt(a)->rect().height, 70);
    EXPECT_FLOAT_EQ(Rt(a)->rect().width, 300);
}

}  // namespace
// An aspect-ratio fitter keeps its shape in any parent, centred: inside it (FitInParent) or
// covering it (EnvelopeParent).
TEST_F(LayoutTest, AspectRatioFitterFitsOrCoversItsParentCentred) {
    struct Case {
        AspectRatioFitter::AspectMode mode;
        Vector2 parent;
        Rect want;  // in the parent, origin top-left
    };
    using M = AspectRatioFitter::AspectMode;
    // At 9:16 a height of 1000 goes with a width of 562.5. In a 400 wide parent that covers it,
    // overhanging by (562.5 - 400) / 2 = 81.25 on each side, hence the negative x. In a 900 wide
    // parent it falls short, so covering takes the full width and a height of 1600. Fitting inside
    // makes the opposite choice in each parent: 400 x 711.11 and 562.5 x 1000.
    const Case cases[] = {
        {M::EnvelopeParent, {400, 1000}, {-81.25f, 0, 562.5f, 1000}},
        {M::EnvelopeParent, {900, 1000}, {0, -300, 900, 1600}},
        {M::FitInParent, {400, 1000}, {0, 144.4444f, 400, 711.1111f}},
        {M::FitInParent, {900, 1000}, {168.75f, 0, 562.5f, 1000}},
    };
    for (const Case& c : cases) {
        GameObject* parent = Sized(canvas, "Parent", c.parent);
        GameObject* art = Sized(parent, "Art", {10, 10});
        auto* fitter = art->AddComponent<AspectRatioFitter>();
        fitter->SetAspectRatio(9.0f / 16.0f);
        fitter->SetAspectMode(c.mode);
        h.Step();
        const Rect p = h.ReferenceRect("Canvas/Parent");
        const Rect r = h.ReferenceRect("Canvas/Parent/Art");
        // The parent is not at the canvas's top-left corner, so its position is subtracted to get
        // a rectangle within the parent.
        EXPECT_TRUE(
            engine::testing::RectNear(Rect{r.x - p.x, r.y - p.y, r.width, r.height}, c.want, 0.05f))
            << static_cast<int>(c.mode) << " in " << c.parent.x << "x" << c.parent.y;
        // The next case uses the same names, so the old parent has to be gone before its path is
        // looked up again; the step comes between the two for that.
        engine::Destroy(parent);
        h.Step();
    }
}

}  // namespace engine::ui::testing
