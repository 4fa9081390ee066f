// The calibration tool's pages as they look, with what their layout promises.
#include "engine/ui/rect_transform.h"
#include "tests/game/ar/calibration_fixture.h"

namespace Vyr::UI::testing {
namespace {

struct Size {
    int width, height;
};

TEST_F(CalibrationServerTest, PagesRenderAndTheItemsCardHoldsItsControls) {
    SignInAdmin();
    CalibrationUI* tool = OpenLoaded();
    Pick("соф", 9);
    // The tall size comes last, so the sign-in card after the loop is first drawn at 1080x2400
    // without the size being set again.
    for (Size s : {Size{540, 960}, Size{1080, 2400}}) {
        const std::string suffix = std::to_string(s.width) + "x" + std::to_string(s.height);
        h->SetScreenSize(s.width, s.height);
        // Each size gets a fresh opening with its own load, which is why the spirit has to be
        // picked again before the first picture.
        tool->Close();
        tool->Open();
        ASSERT_TRUE(WaitStatus("Загружено: "));
        Pick("соф", 9);
        h->Step(3);
        ASSERT_TRUE(h->RenderToPng(ShotPath("calibration_spirit_" + suffix + ".png")));
        ASSERT_TRUE(h->Tap(
            Path(kPanel, "ScrollArea/Viewport/Content/SpiritDropdown/SpiritDropdownButton")));
        h->Step(3);
        ASSERT_TRUE(h->RenderToPng(ShotPath("calibration_dropdown_" + suffix + ".png")));
        // The list is closed before the header is tapped, so that it takes no part in the page
        // change.
        tool->CloseDropdown();

        ASSERT_TRUE(h->Tap(Path(kPanel, "Header/ItemsButton")));
        ASSERT_TRUE(WaitItemsStatus("Каталог: "));
        h->Step(3);
        ASSERT_TRUE(h->RenderToPng(ShotPath("calibration_items_" + suffix + ".png")));
        // Every control of the action card lies inside it, and the list ends above it.
        const engine::Rect card = h->ReferenceRect(std::string(kItemsCard));
        for (const char* control : {"SelLabel", "ItemSelect", "CoordsLabel", "Coords", "QtyRow",
                                    "RadiusRow", "HereButton", "PlaceButton", "RefreshRow"}) {
            const engine::Rect r = h->ReferenceRect(Path(kItemsCard, control));
            // Rectangles are measured from the top, so y grows downwards. Half a unit of slack at
            // both edges absorbs rounding in the layout.
            EXPECT_GE(r.y, card.y - 0.5f) << control;
            EXPECT_LE(r.y + r.height, card.y + card.height + 0.5f) << control << " " << suffix;
        }
        const engine::Rect list = h->ReferenceRect(Path(kItems, "ScrollArea"));
        // The list's bottom edge may touch the card's top edge but not pass it; here there is no
        // slack.
        EXPECT_LE(list.y + list.height, card.y) << suffix;
        // Back on the spirits' page, where the next round starts.
        ASSERT_TRUE(h->Tap(Path(kItems, "Header/BackButton")));
    }
    // The sign-in card, as a player without the role meets it.
    tool->ShowLogin();
    h->Step(3);
    ASSERT_TRUE(h->RenderToPng(ShotPath("calibration_login_1080x2400.png")));
    h->SetScreenSize(540, 960);
    h->Step(3);
    ASSERT_TRUE(h->RenderToPng(ShotPath("calibration_login_540x960.png")));
}

}  // namespace
}  // namespace Vyr::UI::testing
