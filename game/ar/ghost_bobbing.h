/*
 * Declares the idle motion's tuning values and the rest pose it is built on. Start fills the pose
 * and Update applies the motion, so rig() and restPosition() are meaningful once Start has run.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/world/material.h"
#include "engine/world/renderers.h"
#include "engine/world/text_mesh.h"

namespace Vyr::Core {

// Idle hover, sway and breathing of a spirit model, with an optional wander.
class GhostBobbing : public engine::Component {
public:
    float hoverBase = 0;
    // Amplitudes are local distances and speeds are radians per second: 1.7 gives one bob in about
    // 3.7 s.
    float bobAmplitude = 0.015f, bobSpeed = 1.7f;
    float swayAmplitude = 0.07f, swaySpeed = 0.9f;
    // A fraction of the rest scale: 0.05 breathes between 95% and 105%.
    float breathAmplitude = 0.05f, breathSpeed = 1.3f;
    bool wanderEnabled = true;
    float wanderRadius = 1.4f;
    float wanderSpeed = 0.25f;
    // Seconds before a new wander target is drawn, even if the old one was not reached.
    float wanderTurn = 1.1f;

    void Configure(float radius, bool wander);
    void ApplyBaseOffset(engine::Vector3 delta);
    engine::Transform* rig() const { return rig_.get(); }
    engine::Vector3 restPosition() const { return restPos_; }

protected:
    void Start() override;
    void Update() override;

private:
    engine::Ref<engine::Transform> rig_;
    engine::Vector3 restPos_, restScale_;
    engine::Quaternion restRot_;
    float phase_ = 0;
    engine::Vector3 wanderCenter_, wanderTarget_;
    // Starting well in the past makes the first wandering Update draw a target at once with the
    // default wanderTurn.
    double wanderChangeAt_ = -10;
    bool started_ = false;
};

}  // namespace Vyr::Core
