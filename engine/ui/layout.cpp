/*
 * Computes the sizes and positions of a tree of UI rectangles in four walks: measure widths, apply
 * widths, measure heights, apply heights. Components report min, preferred and flexible sizes;
 * row, column and grid groups combine what their children report and then drive the children's
 * rectangles, while the two fitters resize the object they sit on. A group's child list is filled
 * by its horizontal measuring step and reused by the later steps, so that step has to run first.
 * Property setters ignore unchanged values and otherwise report through detail::LayoutChanged()
 * rather than laying out on the spot.
 */
#include "engine/ui/layout.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/runtime/game_object.h"
#include "engine/ui/factory.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

namespace {

using Getter = float (ILayoutElement::*)() const;

// Picks one value from the enabled layout elements on the object: the highest priority wins and a
// tie goes to the larger value. With 50 at priority 0 and 30 and 40 at priority 1 the result is
// 40; if both priority 1 elements report -1, it is 50. The fallback is returned when no element
// gives a usable value.
float LayoutProperty(const RectTransform* rect, Getter get, float fallback) {
    if (!rect || !rect->gameObject()) return fallback;
    float value = fallback;
    int best = INT_MIN;
    for (Component* c : rect->gameObject()->components()) {
        auto* element = dynamic_cast<ILayoutElement*>(c);
        if (!element || !c->enabled() || c->IsDestroyed()) continue;
        const int priority = element->layoutPriority();
        // Equal priority passes this test on purpose, so that the tie can be settled by size
        // below. `best` rises only with a usable value, so an unset element of high priority does
        // not hide the ones beneath it.
        if (priority < best) continue;
        const float v = (element->*get)();
        // Unset (negative) and nonsense values leave the choice to other elements.
        if (!(v >= 0) || !std::isfinite(v)) continue;
        if (priority > best) {
            value = v;
            best = priority;
        } else if (v > value) {
            value = v;
        }
    }
    return value;
}

float Axis(Vector2 v, int axis) {
    return axis == 0 ? v.x : v.y;
}

}  // namespace

float LayoutUtility::GetMinSize(const RectTransform* rect, int axis) {
    return LayoutProperty(rect, axis == 0 ? &ILayoutElement::minWidth : &ILayoutElement::minHeight,
                          0);
}

// Preferred is raised to the min size when it is smaller: min 80 with preferred 50 gives 80. The
// group code relies on this order when it interpolates between the two.
float LayoutUtility::GetPreferredSize(const RectTransform* rect, int axis) {
    const float pref = LayoutProperty(
        rect, axis == 0 ? &ILayoutElement::preferredWidth : &ILayoutElement::preferredHeight, 0);
    return std::max(GetMinSize(rect, axis), pref);
}

float LayoutUtility::GetFlexibleSize(const RectTransform* rect, int axis) {
    return LayoutProperty(
        rect, axis == 0 ? &ILayoutElement::flexibleWidth : &ILayoutElement::flexibleHeight, 0);
}

// A missing rectangle or object counts as ignored, so callers can skip it without a separate null
// check. One enabled ignorer is enough to take the object out of its parent's layout.
bool LayoutUtility::IgnoresLayout(const RectTransform* rect) {
    if (!rect || !rect->gameObject()) return true;
    for (Component* c : rect->gameObject()->components()) {
        auto* ignorer = dynamic_cast<ILayoutIgnorer*>(c);
        if (ignorer && c->enabled() && !c->IsDestroyed() && ignorer->ignoreLayout()) return true;
    }
    return false;
}

// ---- the passes ----

void LayoutDriver::Run(RectTransform* root) {
    if (!root || !root->gameObject()) return;
    // Held until the function returns, so it spans all four walks.
    UISystem::LayoutScope scope(UISystem::Find());
    // 1. Widths, bottom-up: a group's width needs its children's.
    Measure(root, 0);
    // 2. Widths, top-down: a child's width is set by its parent's controller.
    Arrange(root, 0);
    // 3. Heights, bottom-up: wrapped texts measure their height at the width just set.
    Measure(root, 1);
    // 4. Heights, top-down.
    Arrange(root, 1);
}

// Children are visited before the object's own components, because a group adds up what its
// children have just computed. An inactive or destroyed child is skipped together with everything
// below it.
void LayoutDriver::Measure(RectTransform* rect, int axis) {
    GameObject* go = rect->gameObject();
    for (GameObject* child : go->children()) {
        if (child->IsDestroyed() || !child->activeSelf()) continue;
        if (auto* crt = RectOf(child)) Measure(crt, axis);
    }
    for (Component* c : go->components()) {
        auto* element = dynamic_cast<ILayoutElement*>(c);
        if (!element || !c->enabled() || c->IsDestroyed()) continue;
        if (axis == 0)
            element->CalculateLayoutInputHorizontal();
        else
            element->CalculateLayoutInputVertical();
    }
}

// The reverse order of Measure: the object's own controllers run first, then the children, so a
// child's controllers see the size that the parent has just given it.
void LayoutDriver::Arrange(RectTransform* rect, int axis) {
    GameObject* go = rect->gameObject();
    auto components = go->components();
    // A controller of its own rectangle first, so that the others lay out inside the result.
    for (int pass = 0; pass < 2; ++pass) {
        for (Component* c : components) {
            auto* controller = dynamic_cast<ILayoutController*>(c);
            if (!controller || !c->enabled() || c->IsDestroyed()) continue;
            const bool self = dynamic_cast<ILayoutSelfController*>(c) != nullptr;
            // Pass 0 takes only self controllers and pass 1 only the others, so each enabled
            // controller runs once per axis.
            if (self != (pass == 0)) continue;
            if (axis == 0)
                controller->SetLayoutHorizontal();
            else
                controller->SetLayoutVertical();
        }
    }
    for (GameObject* child : go->children()) {
        if (child->IsDestroyed() || !child->activeSelf()) continue;
        if (auto* crt = RectOf(child)) Arrange(crt, axis);
    }
}

// Runs all four walks for this subtree before returning, unlike MarkLayoutForRebuild, which only
// reports a change.
void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform* rect) {
    LayoutDriver::Run(rect);
}

// The rectangle is not used: the notice is the same general one that the setters send, not tied to
// a subtree.
void LayoutRebuilder::MarkLayoutForRebuild(RectTransform*) {
    detail::LayoutChanged();
}

// ---- LayoutElement ----

namespace {
// NaN and infinity are dropped without notice and the old value stays. Negative numbers are
// stored, since LayoutProperty reads them as "unset"; that is how a property is switched off
// again.
void SetValue(float& field, float v) {
    if (!std::isfinite(v)) return;
    if (field == v) return;
    field = v;
    detail::LayoutChanged();
}
}  // namespace

void LayoutElement::SetIgnoreLayout(bool value) {
    if (value == ignoreLayout_) return;
    ignoreLayout_ = value;
    detail::LayoutChanged();
}
void LayoutElement::SetMinWidth(float v) {
    SetValue(minWidth_, v);
}
void LayoutElement::SetMinHeight(float v) {
    SetValue(minHeight_, v);
}
void LayoutElement::SetPreferredWidth(float v) {
    SetValue(preferredWidth_, v);
}
void LayoutElement::SetPreferredHeight(float v) {
    SetValue(preferredHeight_, v);
}
void LayoutElement::SetFlexibleWidth(float v) {
    SetValue(flexibleWidth_, v);
}
void LayoutElement::SetFlexibleHeight(float v) {
    SetValue(flexibleHeight_, v);
}
// Priority decides which element on the same object LayoutProperty listens to, so changing it can
// change the result even though no size was touched.
void LayoutElement::SetLayoutPriority(int priority) {
    if (priority == priority_) return;
    priority_ = priority;
    detail::LayoutChanged();
}
void LayoutElement::OnEnable() {
    detail::LayoutChanged();
}
void LayoutElement::OnDisable() {
    detail::LayoutChanged();
}

// ---- LayoutGroup ----

void LayoutGroup::SetPadding(const RectOffset& padding) {
    if (padding == padding_) return;
    padding_ = padding;
    Changed();
}

void LayoutGroup::SetChildAlignment(TextAnchor alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    Changed();
}

void LayoutGroup::OnEnable() {
    Changed();
}
void LayoutGroup::OnDisable() {
    Changed();
}
void LayoutGroup::OnTransformChildrenChanged() {
    Changed();
}
void LayoutGroup::Changed() {
    detail::LayoutChanged();
}

RectTransform* LayoutGroup::rectTransform() const {
    return RectOf(gameObject());
}

// Rebuilds the list from scratch in child order, which is also the placing order. Inactive
// children and those that ignore layout take no space and no spacing. The stored pointers are
// plain ones, valid for the layout run that collected them.
void LayoutGroup::CollectChildren() {
    children_.clear();
    GameObject* go = gameObject();
    if (!go) return;
    for (GameObject* child : go->children()) {
        if (child->IsDestroyed() || !child->activeSelf()) continue;
        RectTransform* rt = RectOf(child);
        if (!rt || LayoutUtility::IgnoresLayout(rt)) continue;
        children_.push_back(rt);
    }
}

// Min and preferred include the group's padding; flexible is a weight, not a length, and has no
// padding in it.
void LayoutGroup::SetInput(int axis, float min, float preferred, float flexible) {
    totalMin_[axis] = min;
    totalPreferred_[axis] = preferred;
    totalFlexible_[axis] = flexible;
}

float LayoutGroup::AlignmentOnAxis(int axis) const {
    const int a = static_cast<int>(alignment_);
    return axis == 0 ? (a % 3) * 0.5f : (a / 3) * 0.5f;
}

// Distance from the left or top edge at which content of the given length starts. In a width of
// 200 with padding 10 on both sides, content of 100 leaves 80 spare, so centred content starts at
// 10 + 40 = 50. When the content is too large the surplus is negative, and centred content sticks
// out on both sides.
float LayoutGroup::StartOffset(int axis, float requiredWithoutPadding) const {
    const float required =
        requiredWithoutPadding + (axis == 0 ? padding_.horizontal() : padding_.vertical());
    const RectTransform* rt = rectTransform();
    const float available = rt ? Axis(rt->rect().size(), axis) : 0;
    const float surplus = available - required;
    return (axis == 0 ? padding_.left : padding_.top) + surplus * AlignmentOnAxis(axis);
}

// Turns a distance from the left or top edge into the position of the child's pivot, and sets the
// size as well.
void LayoutGroup::PlaceChild(RectTransform* child, int axis, float pos, float size) {
    const float piv = Axis(child->pivot(), axis);
    // Layout counts downwards from the top while anchored y grows upwards, hence the minus signs
    // and the 1 - piv. With pos 10, size 40 and pivot 0.5, x becomes 30 and y becomes -30; with
    // pivot 1 on y it would be -10.
    const float anchored = axis == 0 ? pos + size * piv : -pos - size * (1 - piv);
    child->DriveAxis(axis, anchored, size, true);
}

// For children whose size the group does not control: the child's own size is read to find the
// pivot position and handed back unchanged.
void LayoutGroup::PlaceChild(RectTransform* child, int axis, float pos) {
    const float size = Axis(child->sizeDelta(), axis);
    const float piv = Axis(child->pivot(), axis);
    const float anchored = axis == 0 ? pos + size * piv : -pos - size * (1 - piv);
    child->DriveAxis(axis, anchored, size, false);
}

// ---- rows and columns ----

void HorizontalOrVerticalLayoutGroup::SetSpacing(float spacing) {
    // Negative spacing is accepted and makes neighbours overlap; only non-finite values are
    // refused.
    if (!std::isfinite(spacing) || spacing == spacing_) return;
    spacing_ = spacing;
    Changed();
}
void HorizontalOrVerticalLayoutGroup::SetChildForceExpandWidth(bool v) {
    if (v == expand_[0]) return;
    expand_[0] = v;
    Changed();
}
void HorizontalOrVerticalLayoutGroup::SetChildForceExpandHeight(bool v) {
    if (v == expand_[1]) return;
    expand_[1] = v;
    Changed();
}
void HorizontalOrVerticalLayoutGroup::SetChildControlWidth(bool v) {
    if (v == control_[0]) return;
    control_[0] = v;
    Changed();
}
void HorizontalOrVerticalLayoutGroup::SetChildControlHeight(bool v) {
    if (v == control_[1]) return;
    control_[1] = v;
    Changed();
}

// Gives both Measure and Arrange the same view of a child, so the space a group asks for matches
// the space it later hands out.
HorizontalOrVerticalLayoutGroup::ChildSizes HorizontalOrVerticalLayoutGroup::SizesOf(
    RectTransform* child, int axis) const {
    ChildSizes s{};
    if (!control_[axis]) {
        // An uncontrolled child keeps its own size.
        s.min = s.preferred = Axis(child->sizeDelta(), axis);
        s.flexible = 0;
    } else {
        s.min = LayoutUtility::GetMinSize(child, axis);
        s.preferred = LayoutUtility::GetPreferredSize(child, axis);
        s.flexible = LayoutUtility::GetFlexibleSize(child, axis);
    }
    // Forced expansion guarantees a weight of at least 1 but keeps a larger one. For an
    // uncontrolled child this widens the cell around it, not the child itself.
    if (expand_[axis]) s.flexible = std::max(s.flexible, 1.0f);
    return s;
}

// Adds up the group's own needs along one axis from the children collected earlier.
void HorizontalOrVerticalLayoutGroup::Measure(int axis) {
    const float padding = axis == 0 ? this->padding().horizontal() : this->padding().vertical();
    // Along the main axis sizes add up; across it the largest child counts.
    const bool across = vertical_ != (axis == 1);
    // Starting from the padding means that a group without children still asks for its padding.
    float totalMin = padding, totalPreferred = padding, totalFlexible = 0;
    for (RectTransform* child : children_) {
        ChildSizes s = SizesOf(child, axis);
        if (across) {
            totalMin = std::max(s.min + padding, totalMin);
            totalPreferred = std::max(s.preferred + padding, totalPreferred);
            totalFlexible = std::max(s.flexible, totalFlexible);
        } else {
            totalMin += s.min + spacing_;
            totalPreferred += s.preferred + spacing_;
            totalFlexible += s.flexible;
        }
    }
    // The loop added a spacing after every child, one more than there are gaps. Three children of
    // 50 with spacing 10 and total padding 20 give 20 + 180 - 10 = 190. Without the empty check a
    // childless group would shrink by one spacing.
    if (!across && !children_.empty()) {
        totalMin -= spacing_;
        totalPreferred -= spacing_;
    }
    totalPreferred = std::max(totalMin, totalPreferred);
    SetInput(axis, totalMin, totalPreferred, totalFlexible);
}

// Hands out the group's actual size along one axis, which may be smaller or larger than what
// Measure asked for.
void HorizontalOrVerticalLayoutGroup::Arrange(int axis) {
    const RectTransform* rt = rectTransform();
    if (!rt) return;
    const float size = Axis(rt->rect().size(), axis);
    const float padding = axis == 0 ? this->padding().horizontal() : this->padding().vertical();
    const float alignment = AlignmentOnAxis(axis);
    // True for the width of a column and the height of a row, false for the direction in which the
    // children follow each other.
    const bool across = vertical_ != (axis == 1);

    if (across) {
        // Across the main axis each child fills the inner size within its min and max.
        const float inner = size - padding;
        for (RectTransform* child : children_) {
            ChildSizes s = SizesOf(child, axis);
            // A flexible child may grow to the full size, others stop at their preferred size.
            // With inner 180, a child of min 40 and preferred 100 gets 100, or 180 if flexible;
            // with inner 30 it gets 40 and overflows. The inner max keeps the upper bound from
            // falling below the lower one, which std::clamp requires.
            const float maxSize = s.flexible > 0 ? size : s.preferred;
            const float space = std::clamp(inner, s.min, std::max(s.min, maxSize));
            const float start = StartOffset(axis, space);
            if (control_[axis]) {
                PlaceChild(child, axis, start, space);
            } else {
                // The child keeps its size and is aligned within its cell: a child of 60 in a cell
                // of 100 is shifted by 20 when centred.
                const float inCell = (space - Axis(child->sizeDelta(), axis)) * alignment;
                PlaceChild(child, axis, start + inCell);
            }
        }
        return;
    }

    // Along the main axis: sizes grow from min towards preferred as space allows, then free
    // space beyond the preferred total is shared by flexible weight. Without flexible children
    // the row is placed by the alignment instead.
    float pos = axis == 0 ? this->padding().left : this->padding().top;
    const float totalMin = axis == 0 ? minWidth() : minHeight();
    const float totalPreferred = axis == 0 ? preferredWidth() : preferredHeight();
    const float totalFlexible = axis == 0 ? flexibleWidth() : flexibleHeight();
    float perFlexible = 0;
    // With size 300, a preferred total of 200 and weights 1 and 3, the 100 left over gives 25 per
    // unit of weight, so the children grow by 25 and 75. When nothing is left over, both the start
    // position and the zero share stay as they are.
    const float surplus = size - totalPreferred;
    if (surplus > 0) {
        // StartOffset adds the padding itself, so it is taken out of the total here to avoid
        // counting it twice.
        if (totalFlexible == 0)
            pos = StartOffset(axis, totalPreferred - padding);
        else if (totalFlexible > 0)
            perFlexible = surplus / totalFlexible;
    }
    float minToPreferred = 0;
    // The same fraction applies to all children. Min total 100, preferred total 300 and size 200
    // give 0.5, so a child with min 20 and preferred 60 gets 40. Below the min total the fraction
    // is 0 and the children overflow rather than shrink further. The test avoids dividing by zero
    // when the totals are equal.
    if (totalMin != totalPreferred)
        minToPreferred = Clamp01((size - totalMin) / (totalPreferred - totalMin));

    for (RectTransform* child : children_) {
        ChildSizes s = SizesOf(child, axis);
        float childSize = LerpUnclamped(s.min, s.preferred, minToPreferred);
        childSize += s.flexible * perFlexible;
        if (control_[axis]) {
            PlaceChild(child, axis, pos, childSize);
        } else {
            const float inCell = (childSize - Axis(child->sizeDelta(), axis)) * alignment;
            PlaceChild(child, axis, pos + inCell);
        }
        // Advances by the cell, not by the child's own size, so an uncontrolled child that is
        // smaller or larger than its cell does not move the ones after it.
        pos += childSize + spacing_;
    }
}

// Collects before measuring; the other three steps work on this list and do not look for new
// children.
void HorizontalLayoutGroup::CalculateLayoutInputHorizontal() {
    CollectChildren();
    Measure(0);
}
// Runs after the widths are set, so children whose height depends on their width report the right
// one.
void HorizontalLayoutGroup::CalculateLayoutInputVertical() {
    Measure(1);
}
void HorizontalLayoutGroup::SetLayoutHorizontal() {
    Arrange(0);
}
void HorizontalLayoutGroup::SetLayoutVertical() {
    Arrange(1);
}

// Same steps as the row group; the difference comes from `vertical_`, which Measure and Arrange
// use to tell the main axis from the other.
void VerticalLayoutGroup::CalculateLayoutInputHorizontal() {
    CollectChildren();
    Measure(0);
}
void VerticalLayoutGroup::CalculateLayoutInputVertical() {
    Measure(1);
}
void VerticalLayoutGroup::SetLayoutHorizontal() {
    Arrange(0);
}
void VerticalLayoutGroup::SetLayoutVertical() {
    Arrange(1);
}

// ---- grid ----

void GridLayoutGroup::SetCellSize(Vector2 size) {
    if (size == cellSize_) return;
    cellSize_ = size;
    Changed();
}
void GridLayoutGroup::SetSpacing(Vector2 spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    Changed();
}
void GridLayoutGroup::SetStartCorner(Corner corner) {
    if (corner == corner_) return;
    corner_ = corner;
    Changed();
}
void GridLayoutGroup::SetStartAxis(StartAxis axis) {
    if (axis == axis_) return;
    axis_ = axis;
    Changed();
}
void GridLayoutGroup::SetConstraint(Constraint constraint) {
    if (constraint == constraint_) return;
    constraint_ = constraint;
    Changed();
}
// Raised to at least 1, because the count is used as a divisor when children are split into rows
// and columns.
void GridLayoutGroup::SetConstraintCount(int count) {
    count = std::max(1, count);
    if (count == constraintCount_) return;
    constraintCount_ = count;
    Changed();
}

namespace {
// Integer division rounded up: 7 children in rows of 3 need (7 + 2) / 3 = 3 rows. A divisor of
// zero or less gives 0.
int CeilDiv(int a, int b) {
    return b <= 0 ? 0 : (a + b - 1) / b;
}
}  // namespace

// Number of whole cells that fit inside the padding at the rectangle's current size, so the answer
// is meaningful only once that axis has been laid out.
int GridLayoutGroup::CellsThatFit(int axis) const {
    const RectTransform* rt = rectTransform();
    const float size = rt ? Axis(rt->rect().size(), axis) : 0;
    const float padding = axis == 0 ? this->padding().horizontal() : this->padding().vertical();
    const float cell = Axis(cellSize_, axis), gap = Axis(spacing_, axis);
    if (cell + gap <= 0) return INT_MAX;
    // n cells have n - 1 gaps, so one gap is added to the space before dividing. Size 320, padding
    // 20, cell 90 and gap 10 give 310 / 100, so 3 cells. The small extra keeps a cell that fits
    // exactly from being lost to rounding.
    const float n = std::floor((size - padding + gap + 0.001f) / (cell + gap));
    // Written as a negation so that NaN also ends up here. A rectangle too small for a single cell
    // still gets one.
    if (!(n >= 1)) return 1;
    // Limited before the cast, since converting a float beyond the range of int is undefined.
    return n > 1e6f ? 1000000 : static_cast<int>(n);
}

// A fixed column count is requested in full even with fewer children. With a fixed row count, the
// columns follow from the number of children.
void GridLayoutGroup::CalculateLayoutInputHorizontal() {
    CollectChildren();
    const int count = static_cast<int>(children_.size());
    int minColumns = 0, preferredColumns = 0;
    if (constraint_ == Constraint::FixedColumnCount) {
        minColumns = preferredColumns = constraintCount_;
    } else if (constraint_ == Constraint::FixedRowCount) {
        minColumns = preferredColumns = CeilDiv(count, constraintCount_);
    } else {
        // Without a constraint one column is enough, but a roughly square block is preferred: 10
        // children ask for 4 columns.
        minColumns = 1;
        preferredColumns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    }
    const float pad = static_cast<float>(padding().horizontal());
    // The last column has no gap after it, so one spacing is subtracted: 3 columns of 100 with
    // spacing 10 take 320 plus padding. The -1 leaves the flexible size unset, so LayoutProperty
    // passes over it.
    SetInput(0, pad + (cellSize_.x + spacing_.x) * minColumns - spacing_.x,
             pad + (cellSize_.x + spacing_.x) * preferredColumns - spacing_.x, -1);
}

// Without a constraint the row count depends on how many columns fit the width, so the horizontal
// arranging must already have set it. With 7 children and room for 3 columns, 3 rows are
// requested.
void GridLayoutGroup::CalculateLayoutInputVertical() {
    const int count = static_cast<int>(children_.size());
    int minRows = 0;
    if (constraint_ == Constraint::FixedColumnCount)
        minRows = CeilDiv(count, constraintCount_);
    else if (constraint_ == Constraint::FixedRowCount)
        minRows = constraintCount_;
    else
        minRows = CeilDiv(count, std::max(1, CellsThatFit(0)));
    const float space = padding().vertical() + (cellSize_.y + spacing_.y) * minRows - spacing_.y;
    SetInput(1, space, space, -1);
}

void GridLayoutGroup::SetLayoutHorizontal() {
    PlaceCells(0);
}
void GridLayoutGroup::SetLayoutVertical() {
    PlaceCells(1);
}

void GridLayoutGroup::PlaceCells(int axis) {
    const int count = static_cast<int>(children_.size());
    if (axis == 0) {
        // Cells have a fixed size; positions wait for the vertical pass, which knows both
        // extents.
        for (RectTransform* child : children_) {
            PlaceChild(child, 0, 0, cellSize_.x);
            PlaceChild(child, 1, 0, cellSize_.y);
        }
        return;
    }
    // Beyond saving work, this keeps the clamps below valid: their upper bounds must not fall
    // under 1.
    if (count == 0) return;

    int cellsX = 1, cellsY = 1;
    if (constraint_ == Constraint::FixedColumnCount) {
        cellsX = constraintCount_;
        cellsY = count > cellsX ? CeilDiv(count, cellsX) : 1;
    } else if (constraint_ == Constraint::FixedRowCount) {
        cellsY = constraintCount_;
        cellsX = count > cellsY ? CeilDiv(count, cellsY) : 1;
    } else {
        cellsX = CellsThatFit(0);
        cellsY = CellsThatFit(1);
    }
    // The corner's value holds two choices: odd values start at the right, and values of 2 or more
    // start at the bottom.
    const int cornerX = static_cast<int>(corner_) % 2;
    const int cornerY = static_cast<int>(corner_) / 2;

    int perMainAxis = 0, actualX = 0, actualY = 0;
    if (axis_ == StartAxis::Horizontal) {
        perMainAxis = cellsX;
        // Counts the cells really in use, so that the alignment moves the visible block and not
        // the empty capacity. With 2 children and room for 5 columns, the block is 2 wide and 1
        // high.
        actualX = std::clamp(cellsX, 1, count);
        actualY = std::clamp(cellsY, 1, CeilDiv(count, perMainAxis));
    } else {
        perMainAxis = cellsY;
        actualY = std::clamp(cellsY, 1, count);
        actualX = std::clamp(cellsX, 1, CeilDiv(count, perMainAxis));
    }
    const Vector2 required{actualX * cellSize_.x + (actualX - 1) * spacing_.x,
                           actualY * cellSize_.y + (actualY - 1) * spacing_.y};
    const Vector2 start{StartOffset(0, required.x), StartOffset(1, required.y)};

    for (int i = 0; i < count; ++i) {
        int px = 0, py = 0;
        // The start axis fills first: with 3 cells per line, child 7 goes to column 1 of row 2
        // when filling horizontally, and to column 2 of row 1 when filling vertically.
        if (axis_ == StartAxis::Horizontal) {
            px = i % perMainAxis;
            py = i / perMainAxis;
        } else {
            px = i / perMainAxis;
            py = i % perMainAxis;
        }
        // Mirrors the index within the used block, so in a block 3 wide the first child moves from
        // column 0 to column 2.
        if (cornerX == 1) px = actualX - 1 - px;
        if (cornerY == 1) py = actualY - 1 - py;
        PlaceChild(children_[i], 0, start.x + (cellSize_.x + spacing_.x) * px, cellSize_.x);
        PlaceChild(children_[i], 1, start.y + (cellSize_.y + spacing_.y) * py, cellSize_.y);
    }
}

// ---- ContentSizeFitter ----

void ContentSizeFitter::SetHorizontalFit(FitMode mode) {
    if (mode == fit_[0]) return;
    fit_[0] = mode;
    detail::LayoutChanged();
}
void ContentSizeFitter::SetVerticalFit(FitMode mode) {
    if (mode == fit_[1]) return;
    fit_[1] = mode;
    detail::LayoutChanged();
}
void ContentSizeFitter::OnEnable() {
    detail::LayoutChanged();
}
void ContentSizeFitter::OnDisable() {
    detail::LayoutChanged();
}

// Sizes the object from the values its own layout elements report, so those must be measured for
// this axis beforehand. Unconstrained leaves the size on that axis alone.
void ContentSizeFitter::Fit(int axis) {
    RectTransform* rt = RectOf(gameObject());
    if (!rt || fit_[axis] == FitMode::Unconstrained) return;
    const float size = fit_[axis] == FitMode::MinSize ? LayoutUtility::GetMinSize(rt, axis)
                                                      : LayoutUtility::GetPreferredSize(rt, axis);
    rt->SetSizeWithCurrentAnchors(
        axis == 0 ? RectTransform::Axis::Horizontal : RectTransform::Axis::Vertical, size);
}

// ---- AspectRatioFitter ----

void AspectRatioFitter::SetAspectMode(AspectMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    detail::LayoutChanged();
}

void AspectRatioFitter::SetAspectRatio(float ratio) {
    // Refusing zero, negative and non-finite ratios matters because Fit divides by the ratio.
    if (!std::isfinite(ratio) || ratio <= 0 || ratio == ratio_) return;
    ratio_ = ratio;
    detail::LayoutChanged();
}

void AspectRatioFitter::OnEnable() {
    detail::LayoutChanged();
}
void AspectRatioFitter::OnDisable() {
    detail::LayoutChanged();
}

// Works out both sides from the parent's size but changes only the given axis. Without a parent
// rectangle there is nothing to follow, and the object stays as it is.
void AspectRatioFitter::Fit(int axis) {
    RectTransform* rt = RectOf(gameObject());
    GameObject* parentObject = gameObject() ? gameObject()->parent() : nullptr;
    RectTransform* parent = parentObject ? RectOf(parentObject) : nullptr;
    if (!rt || !parent || mode_ == AspectMode::None) return;
    const Rect p = parent->rect();
    // The negated comparisons also catch NaN, and a height of zero would otherwise be a divisor
    // just below.
    if (!(p.width > 0) || !(p.height > 0)) return;
    // The parent's shape against ours decides which side follows the parent.
    const bool parentWider = p.width / p.height > ratio_;
    // In a parent of 400 x 200 with ratio 1, EnvelopeParent follows the width and gives 400 x 400,
    // which covers the parent. The other modes follow the height and give 200 x 200, which fits
    // inside.
    const bool widthFollows = mode_ == AspectMode::EnvelopeParent ? parentWider : !parentWider;
    const float width = widthFollows ? p.width : p.height * ratio_;
    const float height = widthFollows ? p.width / ratio_ : p.height;
    // Stretched to the parent and grown (or shrunk) by the difference, so it stays centred.
    Vector2 amin = rt->anchorMin(), amax = rt->anchorMax(), delta = rt->sizeDelta();
    Vector2 pos = rt->anchoredPosition(), pivot = rt->pivot();
    if (axis == 0) {
        amin.x = 0;
        amax.x = 1;
        // With the anchors at the parent's two edges, the size delta is the difference from the
        // parent's size: a width of 200 in a parent of 400 needs -200.
        delta.x = width - p.width;
        pos.x = 0;
        pivot.x = 0.5f;
    } else {
        amin.y = 0;
        amax.y = 1;
        delta.y = height - p.height;
        pos.y = 0;
        pivot.y = 0.5f;
    }
    // The values were all read before the first setter runs, so the axis not being fitted is
    // written back with what it had.
    rt->SetPivot(pivot);
    rt->SetAnchors(amin, amax);
    rt->SetSizeDelta(delta);
    rt->SetAnchoredPosition(pos);
}

}  // namespace engine::ui
