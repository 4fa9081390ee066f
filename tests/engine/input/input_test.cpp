/*
 * Feeds raw touches, keys, text and scroll into Input and checks what game code would read after
 * each harness frame. Injected touch events wait in a queue until Step, which publishes at most
 * one phase per finger per frame; the rest carry over to later frames. The tests therefore
 * alternate between injecting, stepping and reading.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/input/input.h"
#include "engine/testing/harness.h"

namespace engine {
namespace {

class InputTest : public ::testing::Test {
protected:
    // Must stay declared above the Input reference: members are initialised in declaration order,
    // and Install needs the engine owned by this harness.
    testing::Harness h;
    Input& in = Input::Install(h.engine());

    std::vector<TouchPhase> Phases() {
        std::vector<TouchPhase> out;
        for (const Touch& t : Input::touches()) out.push_back(t.phase);
        return out;
    }
};

TEST_F(InputTest, APressAndReleaseInOneGoAreSeenInTwoFrames) {
    in.InjectTouch(0, TouchPhase::Began, {10, 20});
    in.InjectTouch(0, TouchPhase::Ended, {10, 20});
    // Nothing is visible until a frame has run, however many events are waiting.
    EXPECT_EQ(Input::touchCount(), 0);
    h.Step();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(Input::GetTouch(0).position, (Vector2{10, 20}));
    h.Step();
    EXPECT_EQ(Phases(), (std::vector<TouchPhase>{TouchPhase::Ended}));
    h.Step();
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputTest, MovesCoalesceAndStillFingersAreStationary) {
    in.InjectTouch(3, TouchPhase::Began, {0, 0});
    h.Step();
    in.InjectTouch(3, TouchPhase::Moved, {5, 0});
    in.InjectTouch(3, TouchPhase::Moved, {9, 4});
    h.Step();
    Touch t = Input::GetTouch(0);
    EXPECT_EQ(t.fingerId, 3);
    EXPECT_EQ(t.phase, TouchPhase::Moved);
    // The delta is measured from the position of the previous frame, (0, 0), and not from the
    // intermediate move to (5, 0), so two moves count as one of (9, 4).
    EXPECT_EQ(t.deltaPosition, (Vector2{9, 4}));
    h.Step();
    t = Input::GetTouch(0);
    EXPECT_EQ(t.phase, TouchPhase::Stationary);
    // With no event in the frame the finger stays listed, but the delta must fall back to zero
    // instead of repeating the last move.
    EXPECT_EQ(t.deltaPosition, (Vector2{}));
    // A move and a lift in one frame: the move now, the lift next frame where it happened.
    in.InjectTouch(3, TouchPhase::Moved, {20, 4});
    in.InjectTouch(3, TouchPhase::Ended, {20, 4});
    h.Step();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    h.Step();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(Input::GetTouch(0).position, (Vector2{20, 4}));
}

TEST_F(InputTest, TwoFingersAndStrayEvents) {
    in.InjectTouch(0, TouchPhase::Began, {100, 100});
    in.InjectTouch(1, TouchPhase::Began, {200, 100});
    h.Step();
    EXPECT_EQ(Input::touchCount(), 2);
    in.InjectTouch(1, TouchPhase::Moved, {260, 100});
    h.Step();
    EXPECT_EQ(Phases(), (std::vector<TouchPhase>{TouchPhase::Stationary, TouchPhase::Moved}));
    // A finger going down again without a release cancels the old touch first.
    in.InjectTouch(0, TouchPhase::Began, {50, 50});
    h.Step();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Canceled);
    h.Step();
    ASSERT_EQ(Input::touchCount(), 2);
    // The new touch comes second: finger 0's cancelled entry has left the list, finger 1 has moved
    // up to index 0, and the fresh press was added behind it.
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Began);
    // Moves and lifts of fingers that are not down are ignored.
    in.InjectTouch(7, TouchPhase::Moved, {1, 1});
    in.InjectTouch(8, TouchPhase::Ended, {1, 1});
    h.Step();
    EXPECT_EQ(Input::touchCount(), 2);
    // Losing focus lifts everything.
    in.Reset();
    h.Step();
    // Reset does not empty the list at once. Both fingers still appear for one frame as Canceled,
    // so code that follows a touch gets to see its end.
    EXPECT_EQ(Phases(), (std::vector<TouchPhase>{TouchPhase::Canceled, TouchPhase::Canceled}));
}

TEST_F(InputTest, KeysTextScrollCompassAndVibration) {
    in.InjectKey(KeyCode::Escape, true);
    in.InjectKey(KeyCode::Escape, false);
    in.InjectKey(KeyCode::LeftShift, true);
    // The newline, the tab and the delete character are filtered out, while the multi-byte
    // characters must come through whole.
    in.InjectText("Дух\n\t✕\x7f");
    in.InjectScroll({0, -2}, {30, 40});
    h.Step();
    // Unlike a touch, a key pressed and released between two frames reports both edges in the same
    // frame, and GetKey already gives its final, released state.
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
    EXPECT_FALSE(Input::GetKey(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKey(KeyCode::LeftShift));
    EXPECT_TRUE(Input::anyKeyDown());
    EXPECT_EQ(Input::inputString(), "Дух✕");
    EXPECT_EQ(Input::mouseScrollDelta(), (Vector2{0, -2}));
    EXPECT_EQ(Input::mousePosition(), (Vector2{30, 40}));
    h.Step();
    // The down edge lasts one frame. LeftShift was not released, so GetKey stays true for it while
    // GetKeyDown turns false.
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::LeftShift));
    EXPECT_TRUE(Input::GetKey(KeyCode::LeftShift));
    // Text and scroll belong to a single frame and start empty in the next one, or the same input
    // would be handled twice.
    EXPECT_EQ(Input::inputString(), "");
    EXPECT_EQ(Input::mouseScrollDelta(), (Vector2{}));

    Input::compass().enabled = true;
    in.SetCompassHeading(271.5f);
    // No Step comes in between: the heading is readable as soon as it is set. The same holds for
    // the vibration count and the screen size below.
    EXPECT_FLOAT_EQ(Input::compass().trueHeading, 271.5f);
    EXPECT_TRUE(Input::supportsVibration());
    Input::Vibrate();
    Input::Vibrate();
    EXPECT_EQ(in.vibrationCount(), 2);

    EXPECT_EQ(Screen::width(), 1080);
    Screen::SetSize(540, 960);
    EXPECT_EQ(Screen::height(), 960);
}

}  // namespace
}  // namespace engine
