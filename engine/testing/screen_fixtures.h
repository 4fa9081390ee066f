#pragma once

#include <string>

#include "engine/runtime/game_object.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/text.h"

// Screens built the way the game's full-screen lists are, for layout tests, pixel snapshots and
// the frame benchmark.
namespace engine::testing {

// An overlay canvas scaled from the 1080 x 1920 reference with width and height matched at 0.5,
// receiving taps.
GameObject* MakeReferenceCanvas(const std::string& name, int sortingOrder);

// A UI object under `parent` with the given anchors and offsets.
GameObject* AbsoluteRect(GameObject* parent, const std::string& name, Vector2 amin, Vector2 amax,
                         Vector2 omin, Vector2 omax);

// The list-screen skeleton: a full-screen panel; a header row (28 in from the sides, from 16
// below the top down to `headerDepth`) with a title block and a 96 x 96 close button; a
// vertically scrolling area (inset 20 at the sides, 60 at the bottom, `scrollTop` at the top)
// whose content column grows with its rows; a status strip along the bottom.
struct ListSkeleton {
    GameObject* panel = nullptr;
    GameObject* header = nullptr;
    ui::Text* title = nullptr;
    ui::Text* count = nullptr;
    GameObject* closeButton = nullptr;
    ui::ScrollRect* scroll = nullptr;
    GameObject* viewport = nullptr;
    GameObject* content = nullptr;
    ui::Text* status = nullptr;
};
ListSkeleton BuildListSkeleton(GameObject* canvas, const std::string& title,
                               float headerDepth = 128, float scrollTop = 180);

// A row of the list: a card with a bold title and a wrapped line below it; its height follows
// its texts.
GameObject* AddListRow(const ListSkeleton& list, const std::string& name, const std::string& title,
                       const std::string& line);

}  // namespace engine::testing
