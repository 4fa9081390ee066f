#pragma once

#include <functional>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/ref.h"
#include "engine/ui/rect_transform.h"

namespace Vyr::UI {

// A run of equal rows inside a layout column under a scroll view, of which only those in or near
// the viewport exist: the run takes the height of all its rows in the column, and rows leaving
// the view are bound again to the ones coming into it. So a book of a thousand levels costs the
// layout and the drawing of a screenful of rows.
//
// The component sits on the run's own object (a child of the column); rows are its children,
// anchored across its top, one every rowHeight + spacing.
class VirtualRows : public engine::Component {
public:
    // Makes an empty row under the run; Bind fills it for one index.
    using MakeRow = std::function<engine::GameObject*(engine::GameObject* run)>;
    using BindRow = std::function<void(engine::GameObject* row, int index)>;

    // Rows bound beyond each edge of the viewport, so that a short scroll finds them ready.
    static constexpr int kMargin = 3;

    void Setup(engine::ui::RectTransform* viewport, float rowHeight, float spacing, MakeRow make,
               BindRow bind);
    // The run now stands for `count` rows; every shown row is bound afresh.
    void SetCount(int count);
    int count() const { return count_; }
    // The row showing the index, or nullptr while it is out of view.
    engine::GameObject* RowFor(int index) const;
    // The first and one-past-last index bound now.
    int firstBound() const { return first_; }
    int endBound() const { return end_; }
    // Binds the rows for the current scroll position now (also done each frame).
    void Refresh();

protected:
    void LateUpdate() override;

private:
    struct Slot {
        engine::Ref<engine::GameObject> row;
        int index = -1;
    };
    void Place(engine::GameObject* row, int index) const;

    engine::Ref<engine::ui::RectTransform> viewport_;
    float rowHeight_ = 0;
    float spacing_ = 0;
    MakeRow make_;
    BindRow bind_;
    int count_ = 0;
    int first_ = 0;
    int end_ = 0;
    std::vector<Slot> slots_;
};

}  // namespace Vyr::UI
