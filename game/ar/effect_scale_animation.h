#pragma once

#include <string_view>

#include "engine/runtime/component.h"
#include "engine/runtime/game_object.h"

namespace Vyr::Animations {

// A scripted run of `duration` seconds over an effect object: Play shows the object, each frame
// sets its scale to the run's curve at the progress, and at the end the object is back at full
// size and hidden. Without an effect object the run still takes its time.
class EffectScaleAnimation : public engine::Component {
public:
    float duration;
    void Play();
    bool playing() const { return playing_; }

protected:
    EffectScaleAnimation(float durationSeconds, std::string_view playLine)
        : duration(durationSeconds), playLine_(playLine) {}
    virtual engine::GameObject* Effect() const = 0;
    // The scale at the progress p = time / duration, 0 up to at least 1.
    virtual float ScaleAt(float p) const = 0;
    void Update() override;

private:
    std::string_view playLine_;
    float timer_ = 0;
    bool playing_ = false;
};

}  // namespace Vyr::Animations
