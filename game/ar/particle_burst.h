#pragma once

#include <string_view>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/world/particles.h"

namespace Vyr::Animations {

// A burst of the particle system on the same object; the object hides itself `life` seconds
// after the last play. The caller activates the object before it plays a burst again.
class ParticleBurst : public engine::Component {
public:
    float life;
    engine::ParticleSystem* particles() const { return particles_.get(); }
    float timer() const { return timer_; }

protected:
    explicit ParticleBurst(float lifeSeconds) : life(lifeSeconds) {}
    // Emits `count` particles at once, arms the timer with `life` and logs `line`.
    void Emit(int count, std::string_view line);
    void Awake() override;
    void Update() override;

private:
    engine::Ref<engine::ParticleSystem> particles_;
    float timer_ = 0;
};

}  // namespace Vyr::Animations
