#include <gtest/gtest.h>

#include <string>

#include "engine/render/sprite.h"
#include "engine/resources/resources.h"

namespace {

// The shipped sprites load with the nine-slice borders their screens slice them by, and every
// border leaves a middle to stretch.
TEST(Content, SpritesLoadWithTheirBorders) {
    engine::Resources::SetRoot(VYR_SOURCE_DIR "/resources");
    struct Case {
        const char* path;
        bool sliced;
    };
    const Case cases[] = {
        {"UI/rounded_button", true}, {"UI/btn_card", true},         {"UI/btn_primary", true},
        {"UI/field_input", true},    {"UI/panel_card", true},       {"UI/chat_bubble", true},
        {"UI/circle", false},        {"Items/item_default", false}, {"Splash/backdrop", false},
        {"Splash/spirit", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto sprite = engine::render::LoadSprite(c.path);
        ASSERT_NE(sprite, nullptr);
        const auto& b = sprite->border;
        EXPECT_EQ(!b.IsZero(), c.sliced);
        if (c.sliced) {
            EXPECT_LT(b.left + b.right, sprite->width());
            EXPECT_LT(b.top + b.bottom, sprite->height());
        }
    }
    // Discs and icons are drawn with their aspect kept: square.
    for (const char* square : {"UI/circle", "Items/item_default"}) {
        auto s = engine::render::LoadSprite(square);
        EXPECT_EQ(s->width(), s->height()) << square;
    }
}

}  // namespace
