// One press of Escape or Backspace closes one layer of the item screens.
#include "game/core/escape_layers.h"

#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/input_field.h"
#include "game/core/ui_builders.h"
#include "game/items/inventory_ui.h"
#include "game/items/item_info_ui.h"
#include "game/items/item_pickup_ui.h"
#include "game/items/stash_ui.h"
#include "tests/game/items/items_fixture.h"

namespace Vyr::Core::testing {
namespace {

using UI::EscapeLayers;

// What the camera scene's display does with the key: it leaves the scene unless an item screen
// took the press.
class FakeHudKeys : public engine::Component {
public:
    int leaves = 0;

protected:
    void Update() override {
        if (EscapeLayers::Pressed() && !EscapeLayers::Handled()) ++leaves;
    }
};

class EscapeLayersTest : public ItemsFakeTest {
protected:
    EscapeLayersTest() {
        net.SetDefault(engine::net::FakeTransport::Reply(200, "[]"));
        // Created first, so it updates before every screen.
        hud = engine::GameObject::Create("HUD")->AddComponent<FakeHudKeys>();
    }
    FakeHudKeys* hud = nullptr;
};

TEST_F(EscapeLayersTest, TheTopmostScreenTakesThePressWhateverOrderTheyUpdateIn) {
    // The details popup (190) exists before the inventory (150), so it updates first.
    UI::ItemInfoUI* info = UI::ItemInfoUI::EnsureInstance();
    UI::InventoryUI* inventory = UI::InventoryUI::EnsureInstance();
    UI::ItemPickupUI* pickup = UI::ItemPickupUI::EnsureInstance();
    inventory->Show();
    pickup->Show(1, 1, "Перо", "", "feather", {});
    info->Show("Перо", "", "feather", "", 1);
    h.Step(2);

    h.Key(engine::KeyCode::Escape);
    EXPECT_FALSE(info->IsOpen());
    EXPECT_TRUE(pickup->IsOpen());
    EXPECT_TRUE(inventory->IsOpen());
    h.Key(engine::KeyCode::Backspace);
    EXPECT_FALSE(pickup->IsOpen());
    EXPECT_TRUE(inventory->IsOpen());
    EXPECT_EQ(hud->leaves, 0);
    h.Key(engine::KeyCode::Escape);
    EXPECT_FALSE(inventory->IsOpen());
    EXPECT_EQ(hud->leaves, 0);
    // With no item screen open the display has the key.
    h.Key(engine::KeyCode::Escape);
    EXPECT_EQ(hud->leaves, 1);
}

TEST_F(EscapeLayersTest, DetailsOpenedFromTheStashCloseTogetherWithIt) {
    UI::InventoryUI* inventory = UI::InventoryUI::EnsureInstance();
    UI::StashUI* stash = UI::StashUI::EnsureInstance();
    UI::ItemInfoUI* info = UI::ItemInfoUI::EnsureInstance();
    inventory->Show();
    stash->Show();
    info->Show("Перо", "", "feather", "", 1);
    EscapeLayers::CloseTogether(info, stash);
    h.Step(2);
    h.Key(engine::KeyCode::Escape);
    EXPECT_FALSE(info->IsOpen());
    EXPECT_FALSE(stash->IsOpen());
    EXPECT_TRUE(inventory->IsOpen());
    // The stash on top alone closes alone.
    stash->Show();
    info->Show("Перо", "", "feather", "", 1);
    info->Hide();
    h.Step();
    h.Key(engine::KeyCode::Escape);
    EXPECT_FALSE(stash->IsOpen());
    EXPECT_TRUE(inventory->IsOpen());
    EXPECT_EQ(hud->leaves, 0);
}

TEST_F(EscapeLayersTest, BackspaceInAFocusedFieldDeletesALetterAndClosesNothing) {
    UI::InventoryUI* inventory = UI::InventoryUI::EnsureInstance();
    inventory->Show();
    // A field drawn above the inventory (a chat's message line, say).
    engine::ui::Canvas* layer = UI::CreateOverlayLayer("FieldLayer", 900);
    engine::ui::InputField* field =
        UI::CreateField(UI::ScreenStyles::Inventory(), layer->gameObject(), "Field", "", 0);
    h.Step(2);
    ASSERT_TRUE(h.Type("FieldLayer/Field", "abc"));
    h.Key(engine::KeyCode::Backspace);
    EXPECT_EQ(field->text(), "ab");
    EXPECT_TRUE(inventory->IsOpen());
    EXPECT_EQ(hud->leaves, 0);
    // Escape still closes the topmost screen, and once the field lets go Backspace does too.
    h.Key(engine::KeyCode::Escape);
    EXPECT_FALSE(inventory->IsOpen());
    inventory->Show();
    h.Step(2);
    ASSERT_FALSE(field->isFocused());
    h.Key(engine::KeyCode::Backspace);
    EXPECT_FALSE(inventory->IsOpen());
    EXPECT_EQ(hud->leaves, 0);
}

// A layer that closes on the press it takes.
class PlainLayer : public engine::Component {
public:
    bool open = true;

protected:
    void Awake() override {
        EscapeLayers::Register(this, 100, [this] { return open; });
    }
    void Update() override {
        if (EscapeLayers::Take(this)) open = false;
    }
    void OnDestroy() override { EscapeLayers::Unregister(this); }
};

TEST_F(EscapeLayersTest, OfTwoLayersOfOneOrderTheLaterRegisteredTakesThePress) {
    auto* first = engine::GameObject::Create("First")->AddComponent<PlainLayer>();
    auto* second = engine::GameObject::Create("Second")->AddComponent<PlainLayer>();
    h.Step();
    h.Key(engine::KeyCode::Escape);
    EXPECT_TRUE(first->open);
    EXPECT_FALSE(second->open);
    h.Key(engine::KeyCode::Escape);
    EXPECT_FALSE(first->open);
    EXPECT_EQ(hud->leaves, 0);
}

}  // namespace
}  // namespace Vyr::Core::testing
