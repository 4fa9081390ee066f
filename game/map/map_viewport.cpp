/*
 * Turns each frame's touches into pan, zoom and tap callbacks. The first finger of a sequence
 * decides through acceptsTouchAt whether the whole sequence is handled, and that answer holds
 * until the fingers lift or are all new.
 */
#include "game/map/map_viewport.h"

#include "engine/input/input.h"

namespace Vyr::Map {

void MapViewport::Update() {
    const int count = engine::Input::touchCount();
    if (count == 0) {
        wasTouching_ = false;
        movedFar_ = false;
        lastPinchDistance_ = -1;
        inSequence_ = false;
        owned_ = false;
        return;
    }
    const engine::Touch first = engine::Input::GetTouch(0);
    // A sequence starts with its first finger: after a frame without one, or when every finger
    // is new (they came down in the frame right after the last ones went up).
    bool allNew = true;
    for (int i = 0; i < count; ++i)
        if (engine::Input::GetTouch(i).phase != engine::TouchPhase::Began) allNew = false;
    if (!inSequence_ || allNew) {
        inSequence_ = true;
        owned_ = !acceptsTouchAt || acceptsTouchAt(first.position);
    }
    if (!owned_) return;
    if (count >= 2) {
        const engine::Touch a = engine::Input::GetTouch(0);
        const engine::Touch b = engine::Input::GetTouch(1);
        const float d = (a.position - b.position).magnitude();
        // The first frame of a pinch only records the distance. Going from 200 to 220 then reports
        // a ratio of 1.1 around the midpoint.
        if (lastPinchDistance_ > 1 && OnZoom)
            OnZoom(d / lastPinchDistance_, (a.position + b.position) * 0.5f);
        lastPinchDistance_ = d;
        wasTouching_ = true;
        return;
    }
    const engine::Touch t = engine::Input::GetTouch(0);
    switch (t.phase) {
        case engine::TouchPhase::Began:
            lastSinglePos_ = startSinglePos_ = t.position;
            wasTouching_ = false;
            movedFar_ = false;
            break;
        case engine::TouchPhase::Moved:
        case engine::TouchPhase::Stationary:
            // After a pinch the finger left behind neither pans nor taps, so lifting one finger
            // does not jerk the map.
            if (wasTouching_) break;
            // Measured from the start and never undone by moving back, while the pan below uses
            // the step since the last frame.
            if ((t.position - startSinglePos_).sqrMagnitude() > TapSlopSquared) movedFar_ = true;
            if (OnPan) OnPan(t.position - lastSinglePos_);
            lastSinglePos_ = t.position;
            break;
        case engine::TouchPhase::Ended:
        case engine::TouchPhase::Canceled:
            if (!wasTouching_ && !movedFar_ && OnTap) OnTap(t.position);
            wasTouching_ = false;
            movedFar_ = false;
            break;
    }
}

}  // namespace Vyr::Map
