/*
 * Declares the component that owns the dissolve state of one spirit; Init has to succeed before
 * Update has materials to drive.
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

namespace Vyr::AR {

// Drives the spirit shader's dissolve: in over the spawn, out while off screen or far away.
class SpiritAmbientDirector : public engine::Component {
public:
    float spawnDuration = 0.9f;
    bool proximityFade = true;
    float appearDistance = 9;
    // Times appearDistance; above 1 it leaves a band in which the current state is kept.
    float vanishDistanceFactor = 1.25f;
    float fadeSpeed = 2.4f;
    bool hideWhenOffScreen = true;
    // A spirit has to stay out of view longer than this before it fades, so a brief swing of the
    // camera does not hide it.
    float hideStableSeconds = 0.45f;
    float onScreenMargin = 0.08f;

    void Init(std::int64_t spiritId, bool enableProximityFade, float visibleRange);
    void DissolveImmediate(float value);
    float dissolve() const { return dissolve_; }
    bool initialized() const { return initialized_; }

protected:
    void Update() override;

private:
    void Write(float value);
    bool InView() const;
    std::vector<std::shared_ptr<engine::Material>> materials_;
    bool initialized_ = false;
    float dissolve_ = 1;
    float targetDissolve_ = 1;
    // Start time of the spawn fade; negative once the fade is over.
    double spawnStart_ = -1;
    float offScreenTime_ = 0;
};

}  // namespace Vyr::AR
