/*
 * Drives a vertical ScrollRect with simulated drags, wheel turns and direct positions, and checks
 * where the content ends up. Each test starts from the same hierarchy of area, masked viewport and
 * content, already laid out by one frame. The content hangs from the viewport's top edge, so Y is
 * 0 at the top and 600 at the bottom, which is 1000 minus 400. Input takes effect as frames are
 * stepped, so injected events are followed by a step before Y or the velocity is read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/ui/scroll_rect.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui::testing {
namespace {

// A 400 x 400 viewport over a 1000 high column, scrolling vertically; the canvas is at scale 1,
// so screen pixels and reference units agree.
class ScrollTest : public UiTest {
protected:
    // Both pointers refer to components under the canvas and are set again for each test; the
    // fixture does not own them.
    ScrollRect* scroll = nullptr;
    RectTransform* content = nullptr;

    void SetUp() override {
        UiTest::SetUp();
        GameObject* area = Sized(canvas, "Area", {400, 400});
        scroll = area->AddComponent<ScrollRect>();
        scroll->horizontal = false;
        GameObject* view = Fill(area, "Viewport");
        Paint(view, {0, 0, 0, 1});
        view->AddComponent<RectMask2D>();
        GameObject* c = CreateUIObject("Content", view);
        content = Rt(c);
        // Anchors along the top edge and a pivot at the top make anchoredPosition.y the distance
        // scrolled down. The stretched anchors also let a size delta of 0 mean the full viewport
        // width.
        content->SetAnchors({0, 1}, {1, 1});
        content->SetPivot({0.5f, 1});
        content->SetSizeDelta({0, 1000});
        Paint(c, {0.2f, 0.2f, 0.3f, 1});
        scroll->SetViewport(Rt(view));
        scroll->SetContent(content);
        h.Step();
    }
    // In screen pixels, as the injected input expects.
    Vector2 Center() { return h.ScreenRect("Canvas/Area").center(); }
    float Y() const { return content->anchoredPosition().y; }
};

TEST_F(ScrollTest, ClampedDragsStopAtTheEnds) {
    scroll->movementType = ScrollRect::MovementType::Clamped;
    scroll->inertia = false;
    // The first step of 30 crosses the drag threshold; the content follows from there.
    h.Drag(Center(), Center() + Vector2{0, 300}, 10);
    EXPECT_NEAR(Y(), 270, 0.01);
    // Nine steps of 100 count after the threshold, which would take the content from 270 to 1170;
    // clamping holds it at 600.
    h.Drag(Center(), Center() + Vector2{0, 1000}, 10);
    EXPECT_NEAR(Y(), 600, 0.01);
    h.Drag(Center(), Center() - Vector2{0, 2000}, 10);
    EXPECT_NEAR(Y(), 0, 0.01);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1, 1e-4);
}

TEST_F(ScrollTest, ElasticPullsWithResistanceAndSpringsBack) {
    scroll->movementType = ScrollRect::MovementType::Elastic;
    scroll->inertia = false;
    Input& in = Input::Install(h.engine());
    in.InjectTouch(0, TouchPhase::Began, Center());
    h.Step();
    // This move of 20 only gets the drag going. The pull is then counted from here, so the next
    // event at 200 stands for 180.
    in.InjectTouch(0, TouchPhase::Moved, Center() - Vector2{0, 20});
    h.Step();
    in.InjectTouch(0, TouchPhase::Moved, Center() - Vector2{0, 200});
    h.Step();
    // 180 past the top edge, the content has moved (1 - 1 / (180 * 0.55 / 400 + 1)) * 400.
    const float pulled = (1 - 1 / (180 * 0.55f / 400 + 1)) * 400;
    EXPECT_NEAR(Y(), -pulled, 0.01);
    in.InjectTouch(0, TouchPhase::Ended, Center() - Vector2{0, 200});
    h.Step();
    std::vector<float> track;
    for (int i = 0; i < 30; ++i) {
        track.push_back(Y());
        h.Step();
    }
    // The way back must not reverse, which rules out bouncing around the end. The small allowance
    // is for float rounding.
    for (size_t i = 1; i < track.size(); ++i) EXPECT_GE(track[i], track[i - 1] - 1e-4f) << i;
    // By the fourth sample more than half of the pull has to be undone.
    EXPECT_GT(track[3], -pulled * 0.5f);
    EXPECT_NEAR(Y(), 0, 0.5);
}

TEST_F(ScrollTest, InertiaDecaysByTheDecelerationRate) {
    scroll->movementType = ScrollRect::MovementType::Clamped;
    scroll->inertia = true;
    h.Drag(Center(), Center() + Vector2{0, 200}, 4);
    // Three of the four 50 pixel steps move the content, so it is near 150 here with plenty of
    // room left to glide.
    const float released = Y();
    EXPECT_GT(scroll->velocity().y, 500);
    std::vector<float> steps;
    float last = released;
    for (int i = 0; i < 3; ++i) {
        h.Step();
        steps.push_back(Y() - last);
        last = Y();
    }
    // The rate is what remains of the speed after one second. One frame of 1/30 second keeps 0.135
    // to the power 1/30, about 0.935. Distances per frame shrink by the same ratio, as long as the
    // content has not reached the end.
    const float perFrame = std::pow(0.135f, 1.0f / 30);
    EXPECT_NEAR(steps[1] / steps[0], perFrame, 1e-3);
    EXPECT_NEAR(steps[2] / steps[1], perFrame, 1e-3);
    // It glides on and stops at the bottom end.
    h.StepSeconds(6);
    EXPECT_NEAR(Y(), 600, 0.01);
    EXPECT_EQ(scroll->velocity().y, 0);

    // A press stops a glide at once.
    scroll->SetVerticalNormalizedPosition(1);
    scroll->SetVelocity({0, -1500});
    h.Step();
    Input& in = Input::Install(h.engine());
    in.InjectTouch(0, TouchPhase::Began, Center());
    h.Step();
    EXPECT_EQ(scroll->velocity().y, 0);
}

TEST_F(ScrollTest, WheelMovesBySensitivity) {
    scroll->movementType = ScrollRect::MovementType::Clamped;
    scroll->scrollSensitivity = 40;
    Input& in = Input::Install(h.engine());
    in.InjectScroll({0, -1}, Center());
    h.Step();
    EXPECT_NEAR(Y(), 40, 0.01);
    // Three notches up would move it by 120, from 40 to -80, so the clamp at the top is tested as
    // well.
    in.InjectScroll({0, 3}, Center());
    h.Step();
    EXPECT_NEAR(Y(), 0, 0.01);
    // Outside the list the wheel does nothing to it.
    in.InjectScroll({0, -1}, {5, 5});
    h.Step();
    EXPECT_NEAR(Y(), 0, 0.01);
}

TEST_F(ScrollTest, NormalizedPositionCountsAgainstTheCurrentContent) {
    std::vector<Vector2> changes;
    scroll->onValueChanged.AddListener([&](Vector2 v) { changes.push_back(v); });
    // 0 is the bottom and 1 the top, the reverse of Y.
    scroll->SetVerticalNormalizedPosition(0);
    EXPECT_NEAR(Y(), 600, 0.01);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0, 1e-4);
    scroll->SetVerticalNormalizedPosition(0.5f);
    EXPECT_NEAR(Y(), 300, 0.01);
    // The listener's last value is read after a frame, so the change has been reported by then.
    h.Step();
    ASSERT_FALSE(changes.empty());
    EXPECT_NEAR(changes.back().y, 0.5f, 1e-4);

    // Rows added this frame count at once: the bottom is the bottom of the new content.
    auto* column = content->gameObject()->AddComponent<VerticalLayoutGroup>();
    column->SetChildForceExpandHeight(false);
    content->gameObject()->AddComponent<ContentSizeFitter>()->SetVerticalFit(
        ContentSizeFitter::FitMode::PreferredSize);
    // Each row is 100 high and does not stretch, so 25 of them make the content 2500 high.
    for (int i = 0; i < 25; ++i)
        Element(CreateUIObject("Row" + std::to_string(i), content->gameObject()), -1, -1, -1, 100,
                100, 0);
    // No frame is stepped after adding the rows, so the call itself has to take their heights into
    // account. The old height would give 600 and not 2100.
    scroll->SetVerticalNormalizedPosition(0);
    EXPECT_NEAR(Y(), 2500 - 400, 0.01);

    // Content that shrinks below the view's height springs back to the top.
    for (int i = 3; i < 25; ++i)
        h.Find("Canvas/Area/Viewport/Content/Row" + std::to_string(i))->SetActive(false);
    h.StepSeconds(2);
    EXPECT_NEAR(Y(), 0, 0.5);
}

}  // namespace
}  // namespace engine::ui::testing
