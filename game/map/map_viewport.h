#pragma once

#include <functional>

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"

namespace Vyr::Map {

// Turns the screen's raw touches into pan, pinch and tap. A touch sequence belongs to the map
// only when `acceptsTouchAt` accepts the point where its first finger came down (so a finger that
// began over a screen drawn above the map never pans it nor taps a marker).
class MapViewport : public engine::Component {
public:
    static constexpr float TapSlopSquared = 400;  // more than 20 px is no tap

    std::function<void(engine::Vector2 screenDelta)> OnPan;
    std::function<void(float ratio, engine::Vector2 screenPivot)> OnZoom;
    std::function<void(engine::Vector2 screenPosition)> OnTap;
    std::function<bool(engine::Vector2 screenPosition)> acceptsTouchAt;

    bool sequenceOwned() const { return owned_; }

protected:
    void Update() override;

private:
    float lastPinchDistance_ = -1;
    engine::Vector2 lastSinglePos_;
    engine::Vector2 startSinglePos_;
    bool wasTouching_ = false;
    bool movedFar_ = false;
    // A sequence is running (some finger has been down since the last frame without one), and
    // whether it belongs to the map.
    bool inSequence_ = false;
    bool owned_ = false;
};

}  // namespace Vyr::Map
