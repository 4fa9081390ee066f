#pragma once

#include <vector>

#include "engine/render/text.h"
#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

using TextAnchor = render::TextAnchor;

// Sizes that an object offers to the layout group above it, per axis. A negative value is
// unset. Among the enabled elements of one object the highest priority with a set value wins;
// equal priorities take the largest value.
class ILayoutElement {
public:
    virtual ~ILayoutElement() = default;
    // Called bottom-up before the sizes are read: widths first, heights after widths are set.
    virtual void CalculateLayoutInputHorizontal() = 0;
    virtual void CalculateLayoutInputVertical() = 0;
    virtual float minWidth() const = 0;
    virtual float preferredWidth() const = 0;
    virtual float flexibleWidth() const = 0;
    virtual float minHeight() const = 0;
    virtual float preferredHeight() const = 0;
    virtual float flexibleHeight() const = 0;
    virtual int layoutPriority() const = 0;
};

// An element that offers only a preferred size (no minimum, no flexible share) at priority 0,
// as graphics do.
class PreferredSizeElement : public ILayoutElement {
public:
    void CalculateLayoutInputHorizontal() override {}
    void CalculateLayoutInputVertical() override {}
    float minWidth() const override { return 0; }
    float flexibleWidth() const override { return -1; }
    float minHeight() const override { return 0; }
    float flexibleHeight() const override { return -1; }
    int layoutPriority() const override { return 0; }
};

// Sets sizes and positions, top-down: widths, then heights.
class ILayoutController {
public:
    virtual ~ILayoutController() = default;
    virtual void SetLayoutHorizontal() = 0;
    virtual void SetLayoutVertical() = 0;
};
// A controller of its own object's rectangle; runs before the object's other controllers.
class ILayoutSelfController : public ILayoutController {};
class ILayoutIgnorer {
public:
    virtual ~ILayoutIgnorer() = default;
    virtual bool ignoreLayout() const = 0;
};

struct RectOffset {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    int horizontal() const { return left + right; }
    int vertical() const { return top + bottom; }
    bool operator==(const RectOffset&) const = default;
};

// Overrides the sizes an object offers to its layout group (priority 1; -1 leaves one unset).
class LayoutElement : public Component, public ILayoutElement, public ILayoutIgnorer {
public:
    bool ignoreLayout() const override { return ignoreLayout_; }
    void SetIgnoreLayout(bool value);
    float minWidth() const override { return minWidth_; }
    float minHeight() const override { return minHeight_; }
    float preferredWidth() const override { return preferredWidth_; }
    float preferredHeight() const override { return preferredHeight_; }
    float flexibleWidth() const override { return flexibleWidth_; }
    float flexibleHeight() const override { return flexibleHeight_; }
    void SetMinWidth(float v);
    void SetMinHeight(float v);
    void SetPreferredWidth(float v);
    void SetPreferredHeight(float v);
    void SetFlexibleWidth(float v);
    void SetFlexibleHeight(float v);
    int layoutPriority() const override { return priority_; }
    void SetLayoutPriority(int priority);

    void CalculateLayoutInputHorizontal() override {}
    void CalculateLayoutInputVertical() override {}

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    bool ignoreLayout_ = false;
    float minWidth_ = -1, minHeight_ = -1;
    float preferredWidth_ = -1, preferredHeight_ = -1;
    float flexibleWidth_ = -1, flexibleHeight_ = -1;
    int priority_ = 1;
};

// Base of the layout groups: lays out the active children that do not ignore layout.
class LayoutGroup : public Component, public ILayoutElement, public ILayoutController {
public:
    const RectOffset& padding() const { return padding_; }
    void SetPadding(const RectOffset& padding);
    TextAnchor childAlignment() const { return alignment_; }
    void SetChildAlignment(TextAnchor alignment);

    float minWidth() const override { return totalMin_[0]; }
    float preferredWidth() const override { return totalPreferred_[0]; }
    float flexibleWidth() const override { return totalFlexible_[0]; }
    float minHeight() const override { return totalMin_[1]; }
    float preferredHeight() const override { return totalPreferred_[1]; }
    float flexibleHeight() const override { return totalFlexible_[1]; }
    int layoutPriority() const override { return 0; }

    // The children laid out, in sibling order (filled by the horizontal input pass).
    const std::vector<RectTransform*>& rectChildren() const { return children_; }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnTransformChildrenChanged() override;

    void CollectChildren();
    RectTransform* rectTransform() const;
    void SetInput(int axis, float min, float preferred, float flexible);
    // Where content of this size (padding excluded) starts along the axis.
    float StartOffset(int axis, float requiredWithoutPadding) const;
    float AlignmentOnAxis(int axis) const;
    // Places a child from the top-left corner of this rectangle.
    static void PlaceChild(RectTransform* child, int axis, float pos, float size);
    static void PlaceChild(RectTransform* child, int axis, float pos);
    void Changed();

    std::vector<RectTransform*> children_;
    float totalMin_[2] = {0, 0};
    float totalPreferred_[2] = {0, 0};
    float totalFlexible_[2] = {0, 0};

private:
    RectOffset padding_;
    TextAnchor alignment_ = TextAnchor::UpperLeft;
};

// A row or a column of children.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    float spacing() const { return spacing_; }
    void SetSpacing(float spacing);
    bool childForceExpandWidth() const { return expand_[0]; }
    bool childForceExpandHeight() const { return expand_[1]; }
    bool childControlWidth() const { return control_[0]; }
    bool childControlHeight() const { return control_[1]; }
    void SetChildForceExpandWidth(bool v);
    void SetChildForceExpandHeight(bool v);
    void SetChildControlWidth(bool v);
    void SetChildControlHeight(bool v);

protected:
    explicit HorizontalOrVerticalLayoutGroup(bool vertical) : vertical_(vertical) {}
    void Measure(int axis);
    void Arrange(int axis);

private:
    struct ChildSizes {
        float min, preferred, flexible;
    };
    ChildSizes SizesOf(RectTransform* child, int axis) const;

    bool vertical_;
    float spacing_ = 0;
    bool expand_[2] = {true, true};
    bool control_[2] = {true, true};
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    HorizontalLayoutGroup() : HorizontalOrVerticalLayoutGroup(false) {}
    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override;
    void SetLayoutHorizontal() override;
    void SetLayoutVertical() override;
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    VerticalLayoutGroup() : HorizontalOrVerticalLayoutGroup(true) {}
    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override;
    void SetLayoutHorizontal() override;
    void SetLayoutVertical() override;
};

// Children in cells of one size, filled row by row (or column by column) from a corner.
class GridLayoutGroup : public LayoutGroup {
public:
    enum class Corner { UpperLeft, UpperRight, LowerLeft, LowerRight };
    enum class StartAxis { Horizontal, Vertical };
    enum class Constraint { Flexible, FixedColumnCount, FixedRowCount };

    Vector2 cellSize() const { return cellSize_; }
    void SetCellSize(Vector2 size);
    Vector2 spacing() const { return spacing_; }
    void SetSpacing(Vector2 spacing);
    Corner startCorner() const { return corner_; }
    void SetStartCorner(Corner corner);
    StartAxis startAxis() const { return axis_; }
    void SetStartAxis(StartAxis axis);
    Constraint constraint() const { return constraint_; }
    void SetConstraint(Constraint constraint);
    int constraintCount() const { return constraintCount_; }
    void SetConstraintCount(int count);

    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override;
    void SetLayoutHorizontal() override;
    void SetLayoutVertical() override;

private:
    void PlaceCells(int axis);
    // Cells that fit along the axis in the current rectangle (at least 1).
    int CellsThatFit(int axis) const;

    Vector2 cellSize_{100, 100};
    Vector2 spacing_{0, 0};
    Corner corner_ = Corner::UpperLeft;
    StartAxis axis_ = StartAxis::Horizontal;
    Constraint constraint_ = Constraint::Flexible;
    int constraintCount_ = 2;
};

// Sizes its own rectangle to the minimum or preferred size of its object's layout elements.
class ContentSizeFitter : public Component, public ILayoutSelfController {
public:
    enum class FitMode { Unconstrained, MinSize, PreferredSize };

    FitMode horizontalFit() const { return fit_[0]; }
    FitMode verticalFit() const { return fit_[1]; }
    void SetHorizontalFit(FitMode mode);
    void SetVerticalFit(FitMode mode);

    void SetLayoutHorizontal() override { Fit(0); }
    void SetLayoutVertical() override { Fit(1); }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void Fit(int axis);
    FitMode fit_[2] = {FitMode::Unconstrained, FitMode::Unconstrained};
};

// Sizes its own rectangle to an aspect ratio (width / height) within its parent, centred:
// FitInParent shows all of it inside the parent; EnvelopeParent covers the parent and lets the
// parent's edges crop it, as a full-screen backdrop on any screen shape.
class AspectRatioFitter : public Component, public ILayoutSelfController {
public:
    enum class AspectMode { None, FitInParent, EnvelopeParent };

    AspectMode aspectMode() const { return mode_; }
    void SetAspectMode(AspectMode mode);
    float aspectRatio() const { return ratio_; }
    // Ignored unless positive and finite.
    void SetAspectRatio(float ratio);

    void SetLayoutHorizontal() override { Fit(0); }
    void SetLayoutVertical() override { Fit(1); }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void Fit(int axis);
    AspectMode mode_ = AspectMode::None;
    float ratio_ = 1;
};

// Reading the layout values of an object.
class LayoutUtility {
public:
    static float GetMinSize(const RectTransform* rect, int axis);
    static float GetPreferredSize(const RectTransform* rect, int axis);
    static float GetFlexibleSize(const RectTransform* rect, int axis);
    static float GetMinWidth(const RectTransform* r) { return GetMinSize(r, 0); }
    static float GetPreferredWidth(const RectTransform* r) { return GetPreferredSize(r, 0); }
    static float GetFlexibleWidth(const RectTransform* r) { return GetFlexibleSize(r, 0); }
    static float GetMinHeight(const RectTransform* r) { return GetMinSize(r, 1); }
    static float GetPreferredHeight(const RectTransform* r) { return GetPreferredSize(r, 1); }
    static float GetFlexibleHeight(const RectTransform* r) { return GetFlexibleSize(r, 1); }
    // True when an enabled ILayoutIgnorer on the object ignores layout.
    static bool IgnoresLayout(const RectTransform* rect);
};

class LayoutRebuilder {
public:
    // Lays out the subtree below `rect` now, inside its current rectangle.
    static void ForceRebuildLayoutImmediate(RectTransform* rect);
    // Lays the UI out again before the next use.
    static void MarkLayoutForRebuild(RectTransform* rect);
};

// Runs the layout passes over a subtree.
class LayoutDriver {
public:
    static void Run(RectTransform* root);

private:
    // Pass 1 and 3: each object's layout inputs, children before parents.
    static void Measure(RectTransform* rect, int axis);
    // Pass 2 and 4: controllers set sizes, parents before children.
    static void Arrange(RectTransform* rect, int axis);
};

}  // namespace engine::ui
