/*
 * Keeps a content rectangle placed within a viewport in response to drags, wheel scrolling,
 * inertia and direct position requests. Pointer handlers and the normalized setters move the
 * content's anchored position at once; LateUpdate then springs it back or lets it coast, samples
 * the drag velocity and reports changes. Decisions rest on two cached boxes in the viewport's
 * local space, so UpdateBounds has to run before CalculateOffset or any normalized arithmetic.
 * Clearing hasPrev_ makes the next LateUpdate record a baseline without notifying listeners.
 */
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/runtime/game_object.h"
#include "engine/runtime/time.h"
#include "engine/ui/factory.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

namespace {

float& At(Vector2& v, int axis) {
    return axis == 0 ? v.x : v.y;
}
float At(const Vector2& v, int axis) {
    return axis == 0 ? v.x : v.y;
}

// A critically damped spring towards target (the content springing back after an overshoot).
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * dt;
    // Approximates exp(-x) and stays within 0 to 1 for x >= 0, so a long frame cannot make the
    // spring diverge. From 0 at rest towards 100, with smoothTime 0.1 and dt 0.02: x is 0.4, decay
    // about 0.67, temp -40, and the output 100 - 140 * 0.67, about 6.
    const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    float output = target + (change + temp) * decay;
    // Never overshoot the target.
    if ((target - current > 0) == (output > target)) {
        output = target;
        velocity = dt > 0 ? (output - target) / dt : 0;
    }
    return output;
}

void EnsureLayout() {
    if (UISystem* ui = UISystem::Find()) ui->EnsureLayout();
}

}  // namespace

void RectMask2D::OnEnable() {
    detail::VisualChanged();
}
void RectMask2D::OnDisable() {
    detail::VisualChanged();
}

void ScrollRect::SetContent(RectTransform* content) {
    content_ = content;
    hasPrev_ = false;
}

RectTransform* ScrollRect::viewport() const {
    if (RectTransform* v = viewport_.get()) return v;
    return RectOf(gameObject());
}

void ScrollRect::SetViewport(RectTransform* viewport) {
    viewport_ = viewport;
    hasPrev_ = false;
}

// Maps the four content corners into the viewport's space and takes the box around them, which
// also covers rotated content. A missing rectangle or a viewport matrix with no inverse gives an
// empty box at the origin.
ScrollRect::Bounds ScrollRect::ContentBoundsInView() const {
    RectTransform* view = viewport();
    RectTransform* content = content_.get();
    if (!view || !content) return {};
    Matrix2D toView;
    if (!view->WorldMatrix().Inverse(toView)) return {};
    const Matrix2D m = toView * content->WorldMatrix();
    const Rect r = content->rect();
    Vector2 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    Vector2 hi{-lo.x, -lo.y};
    for (Vector2 c : {Vector2{r.xMin(), r.yMin()}, Vector2{r.xMin(), r.yMax()},
                      Vector2{r.xMax(), r.yMax()}, Vector2{r.xMax(), r.yMin()}}) {
        const Vector2 p = m.Apply(c);
        lo = Vector2::Min(lo, p);
        hi = Vector2::Max(hi, p);
    }
    return {lo, hi};
}

void ScrollRect::UpdateBounds() {
    RectTransform* view = viewport();
    if (!view) return;
    const Rect vr = view->rect();
    viewBounds_ = {vr.min(), vr.max()};
    if (!content_) {
        contentBounds_ = {};
        return;
    }
    Bounds b = ContentBoundsInView();
    // Content smaller than the view counts as the view's size, placed by the content's pivot.
    Vector2 size = b.size(), center = b.center();
    const Vector2 pivot = content_->pivot();
    const Vector2 excess = viewBounds_.size() - size;
    for (int axis = 0; axis < 2; ++axis) {
        if (At(excess, axis) > 0) {
            // Grows the box away from the pivot. With a view of 0..100, content at 0..60 and pivot
            // 0, the excess is 40 and the centre moves from 30 to 50, giving 0..100 with the left
            // edge kept; pivot 0.5 grows both sides equally.
            At(center, axis) -= At(excess, axis) * (At(pivot, axis) - 0.5f);
            At(size, axis) = At(viewBounds_.size(), axis);
        }
    }
    contentBounds_ = {center - size * 0.5f, center + size * 0.5f};
}

// Returns the correction that brings the content box, once moved by delta, back over the view; an
// axis that is switched off or within bounds gets 0. With view 0..100 and content 0..300, delta 20
// leaves a gap on the left and returns -20, while delta -250 ends the content at 50 and returns
// 50.
Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
    Vector2 offset{};
    if (movementType == MovementType::Unrestricted) return offset;
    const Vector2 min = contentBounds_.min + delta, max = contentBounds_.max + delta;
    if (horizontal) {
        const float minOffset = viewBounds_.min.x - min.x;
        const float maxOffset = viewBounds_.max.x - max.x;
        if (minOffset < -0.001f)
            offset.x = minOffset;
        else if (maxOffset > 0.001f)
            offset.x = maxOffset;
    }
    if (vertical) {
        const float minOffset = viewBounds_.min.y - min.y;
        const float maxOffset = viewBounds_.max.y - max.y;
        if (maxOffset > 0.001f)
            offset.y = maxOffset;
        else if (minOffset < -0.001f)
            offset.y = minOffset;
    }
    return offset;
}

// Resistance curve: the result keeps the sign of the stretch, grows ever more slowly and stays
// below viewSize. A stretch of 100 in a view of 100 gives (1 - 1/1.55) * 100, about 35.
float ScrollRect::RubberDelta(float overStretching, float viewSize) {
    if (!(viewSize > 0)) return 0;
    return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize *
           (overStretching < 0 ? -1.0f : 1.0f);
}

// Shared by drags, the wheel and LateUpdate. A switched-off axis keeps its coordinate, a
// non-finite position is dropped whole, and the bounds are refreshed after a move so that later
// steps see the new place.
void ScrollRect::SetContentAnchoredPosition(Vector2 position) {
    RectTransform* content = content_.get();
    if (!content) return;
    const Vector2 current = content->anchoredPosition();
    if (!horizontal) position.x = current.x;
    if (!vertical) position.y = current.y;
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) return;
    if (position != current) {
        content->SetAnchoredPosition(position);
        UpdateBounds();
    }
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData&) {
    velocity_ = {};
}

void ScrollRect::OnBeginDrag(PointerEventData& e) {
    if (!isActiveAndEnabled() || !content_) return;
    RectTransform* view = viewport();
    if (!view) return;
    UpdateBounds();
    // OnDrag measures from this start pair instead of adding up steps, so rounding and resistance
    // do not accumulate over the drag.
    pointerStartLocal_ = {};
    view->ScreenPointToLocal(e.position, pointerStartLocal_);
    contentStartPosition_ = content_->anchoredPosition();
    dragging_ = true;
}

void ScrollRect::OnDrag(PointerEventData& e) {
    if (!dragging_ || !isActiveAndEnabled() || !content_) return;
    RectTransform* view = viewport();
    Vector2 local;
    if (!view || !view->ScreenPointToLocal(e.position, local)) return;
    UpdateBounds();
    Vector2 position = contentStartPosition_ + (local - pointerStartLocal_);
    // Past the bounds: clamp, or let the content follow with growing resistance.
    const Vector2 offset = CalculateOffset(position - content_->anchoredPosition());
    position += offset;
    if (movementType == MovementType::Elastic) {
        // The offset has put the content back on its bound; this gives part of the overshoot back.
        // Pulled 100 past the left edge of a 100-wide view, offset is -100 and the content rests
        // about 35 past it.
        if (offset.x != 0) position.x -= RubberDelta(offset.x, viewBounds_.size().x);
        if (offset.y != 0) position.y -= RubberDelta(offset.y, viewBounds_.size().y);
    }
    SetContentAnchoredPosition(position);
}

void ScrollRect::OnEndDrag(PointerEventData&) {
    dragging_ = false;
}

void ScrollRect::OnScroll(PointerEventData& e) {
    if (!isActiveAndEnabled() || !content_) return;
    EnsureLayout();
    UpdateBounds();
    Vector2 delta = e.scrollDelta;
    // Wheel up shows what lies above.
    delta.y *= -1;
    if (vertical && !horizontal) {
        // A one-axis view takes whichever wheel axis moved more: with only vertical on, (3, 1)
        // scrolls as (0, 3).
        if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
        delta.x = 0;
    }
    if (horizontal && !vertical) {
        if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
        delta.y = 0;
    }
    Vector2 position = content_->anchoredPosition() + delta * scrollSensitivity;
    if (movementType == MovementType::Clamped)
        position += CalculateOffset(position - content_->anchoredPosition());
    SetContentAnchoredPosition(position);
    scrolling_ = true;
}

void ScrollRect::OnEnable() {
    hasPrev_ = false;
}

void ScrollRect::OnDisable() {
    // An interrupted drag left set would keep the spring and inertia switched off after enabling
    // again.
    dragging_ = false;
    scrolling_ = false;
    velocity_ = {};
}

void ScrollRect::LateUpdate() {
    RectTransform* content = content_.get();
    if (!content) return;
    EnsureLayout();
    UpdateBounds();
    const float dt = static_cast<float>(Time::unscaledDeltaTime());
    Vector2 offset = CalculateOffset({});
    if (!dragging_ && dt > 0 && (offset != Vector2{} || velocity_ != Vector2{})) {
        Vector2 position = content->anchoredPosition();
        for (int axis = 0; axis < 2; ++axis) {
            if (movementType == MovementType::Elastic && At(offset, axis) != 0) {
                // Spring back into the bounds.
                float speed = At(velocity_, axis);
                const float smooth = scrolling_ ? elasticity * 3 : elasticity;
                const float from = At(content->anchoredPosition(), axis);
                At(position, axis) = SmoothDamp(from, from + At(offset, axis), speed, smooth, dt);
                if (std::fabs(speed) < 1) speed = 0;
                At(velocity_, axis) = speed;
            } else if (inertia) {
                // Raising to dt makes the decay independent of frame rate: at 0.135, a speed of
                // 1000 is 135 after one second however many frames it took.
                At(velocity_, axis) *= std::pow(decelerationRate, dt);
                if (std::fabs(At(velocity_, axis)) < 1) At(velocity_, axis) = 0;
                At(position, axis) += At(velocity_, axis) * dt;
            } else {
                At(velocity_, axis) = 0;
            }
        }
        if (movementType == MovementType::Clamped) {
            // The cached bounds still describe the old place, so the pending move is passed as
            // delta.
            offset = CalculateOffset(position - content->anchoredPosition());
            position += offset;
        }
        SetContentAnchoredPosition(position);
    }
    if (dragging_ && inertia && dt > 0 && hasPrev_) {
        const Vector2 now = (content->anchoredPosition() - prevPosition_) / dt;
        // At dt 0.02 the velocity moves 20% towards this frame's speed, so the release speed
        // reflects several frames rather than the last one alone.
        velocity_ = Vector2::Lerp(velocity_, now, dt * 10);
    }
    if (!hasPrev_ || viewBounds_ != prevViewBounds_ || contentBounds_ != prevContentBounds_ ||
        content->anchoredPosition() != prevPosition_) {
        const bool first = !hasPrev_;
        // Stored before the callback, so a handler that moves the content is noticed in the next
        // frame.
        prevViewBounds_ = viewBounds_;
        prevContentBounds_ = contentBounds_;
        prevPosition_ = content->anchoredPosition();
        hasPrev_ = true;
        if (!first) onValueChanged.Invoke(normalizedPosition());
    }
    scrolling_ = false;
}

float ScrollRect::Normalized(int axis) {
    UpdateBounds();
    const float contentSize = At(contentBounds_.size(), axis);
    const float viewSize = At(viewBounds_.size(), axis);
    if (contentSize <= viewSize)
        return At(viewBounds_.min, axis) > At(contentBounds_.min, axis) ? 1.0f : 0.0f;
    // View 0..100 over content -50..250 gives 50 / 200 = 0.25; content past its bounds gives a
    // value outside 0..1.
    return (At(viewBounds_.min, axis) - At(contentBounds_.min, axis)) / (contentSize - viewSize);
}

void ScrollRect::SetNormalized(int axis, float value) {
    RectTransform* content = content_.get();
    if (!content || !std::isfinite(value)) return;
    EnsureLayout();
    UpdateBounds();
    const float hidden = At(contentBounds_.size(), axis) - At(viewBounds_.size(), axis);
    const float minPosition = At(viewBounds_.min, axis) - value * hidden;
    Vector2 anchored = content->anchoredPosition();
    // Shifts the anchored position by as much as the box edge has to move. With 200 hidden and
    // value 0.25 the edge belongs at -50 for a view starting at 0.
    const float target = At(anchored, axis) + minPosition - At(contentBounds_.min, axis);
    // Writing back a value just read falls under this threshold and leaves the inertia running.
    if (std::fabs(At(anchored, axis) - target) > 0.01f) {
        At(anchored, axis) = target;
        content->SetAnchoredPosition(anchored);
        At(velocity_, axis) = 0;
        UpdateBounds();
    }
}

Vector2 ScrollRect::normalizedPosition() {
    return {Normalized(0), Normalized(1)};
}
void ScrollRect::SetNormalizedPosition(Vector2 v) {
    SetNormalized(0, v.x);
    SetNormalized(1, v.y);
}
float ScrollRect::horizontalNormalizedPosition() {
    return Normalized(0);
}
float ScrollRect::verticalNormalizedPosition() {
    return Normalized(1);
}
void ScrollRect::SetHorizontalNormalizedPosition(float v) {
    SetNormalized(0, v);
}
void ScrollRect::SetVerticalNormalizedPosition(float v) {
    SetNormalized(1, v);
}

}  // namespace engine::ui
