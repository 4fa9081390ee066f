#pragma once

#include <string>

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/world/renderers.h"

namespace Vyr::AR {

// Waves the guide's left arm while she stands in view: raise, swing the forearm, lower, then
// a pause of at least `cooldown` seconds. Needs the model's "LeftArm" and "LeftForeArm" bones.
class MaryaWaveAnimator : public engine::Component {
public:
    float waveDuration = 1.9f;
    float waveFrequency = 2.3f;
    float raiseAngle = 55;
    float forearmSwing = 32;
    float forearmBase = 18;
    float cooldown = 9;
    float activationDelay = 1.2f;
    float visibilityMargin = 0.12f;
    engine::Ref<engine::Transform> leftArm, leftForeArm;
    engine::Ref<engine::Renderer> targetRenderer;
    engine::Quaternion armRest, foreRest;
    double spawnTime = 0;
    double waveStartTime = -1;
    double lastWaveEndTime = -100;
    bool initialized = false;

    void Init();
    // The first part of the model (itself and inactive parts included) whose name ends with
    // the suffix.
    engine::Transform* FindBone(const std::string& suffix) const;
    void ApplyPose(float armX, float foreX);
    bool IsVisibleToCamera() const;
    static float Smooth01(float x);
    bool waving() const { return waveStartTime >= 0; }

protected:
    void Update() override;
};

}  // namespace Vyr::AR
