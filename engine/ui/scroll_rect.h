#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/ui/event.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

// Clips the drawing and the taps of everything below it to its rectangle.
class RectMask2D : public Component {
protected:
    void OnEnable() override;
    void OnDisable() override;
};

// Moves a content rectangle inside a viewport by dragging and scrolling.
//
// Bounds are the content's rectangle and the viewport's, in the viewport's space; content
// smaller than the viewport counts as the viewport's size, placed by its pivot. Clamped stops
// at the bounds, Elastic lets the content go past them with growing resistance and springs it
// back, Unrestricted has no bounds. After a drag, inertia keeps the content moving with the
// release velocity, decaying by decelerationRate per second; velocities under 1 unit/s stop.
class ScrollRect : public Component,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
public:
    enum class MovementType { Unrestricted, Elastic, Clamped };

    Event<Vector2> onValueChanged;

    RectTransform* content() const { return content_.get(); }
    void SetContent(RectTransform* content);
    // The viewport, or the scroll rect's own rectangle when none is set.
    RectTransform* viewport() const;
    void SetViewport(RectTransform* viewport);
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;
    float scrollSensitivity = 1;

    Vector2 velocity() const { return velocity_; }
    void SetVelocity(Vector2 v) { velocity_ = v; }
    bool dragging() const { return dragging_; }

    // 0 at the left or bottom end, 1 at the right or top end. Setting one runs pending layout
    // first so that the position counts against the content's current size.
    Vector2 normalizedPosition();
    void SetNormalizedPosition(Vector2 v);
    float horizontalNormalizedPosition();
    float verticalNormalizedPosition();
    void SetHorizontalNormalizedPosition(float v);
    void SetVerticalNormalizedPosition(float v);
    void StopMovement() { velocity_ = {}; }

    void OnInitializePotentialDrag(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void OnScroll(PointerEventData& e) override;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;

private:
    struct Bounds {
        Vector2 min, max;
        Vector2 size() const { return max - min; }
        Vector2 center() const { return (min + max) * 0.5f; }
        bool operator==(const Bounds&) const = default;
    };
    void UpdateBounds();
    Bounds ContentBoundsInView() const;
    Vector2 CalculateOffset(Vector2 delta) const;
    void SetContentAnchoredPosition(Vector2 position);
    void SetNormalized(int axis, float value);
    float Normalized(int axis);
    static float RubberDelta(float overStretching, float viewSize);

    Ref<RectTransform> content_;
    Ref<RectTransform> viewport_;
    Vector2 velocity_{};
    bool dragging_ = false;
    bool scrolling_ = false;
    Vector2 pointerStartLocal_{};
    Vector2 contentStartPosition_{};
    Bounds viewBounds_{};
    Bounds contentBounds_{};
    Bounds prevViewBounds_{};
    Bounds prevContentBounds_{};
    Vector2 prevPosition_{};
    bool hasPrev_ = false;
};

}  // namespace engine::ui
