#pragma once

#include <cstdint>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"

namespace Vyr::UI {

// A level line with a progress bar; the scene lays them out.
class ProgressionUI : public engine::Component {
public:
    engine::Ref<engine::ui::Text> levelText;
    engine::Ref<engine::ui::Slider> levelBar;

    // The bar shows currentXP / maxXP clamped to 0..1; a maximum of 0 or less shows it empty.
    void UpdateLevel(std::int32_t level, std::int32_t currentXP, std::int32_t maxXP);
    static float Fraction(std::int32_t current, std::int32_t max);
};

// Reputation and experience lines with an experience bar; the scene lays them out.
class ReputationUI : public engine::Component {
public:
    engine::Ref<engine::ui::Text> reputationText;
    engine::Ref<engine::ui::Text> experienceText;
    engine::Ref<engine::ui::Slider> experienceBar;

    // The bar fills at 1000 experience.
    void UpdateUI(std::int32_t experience, double reputation);
};

}  // namespace Vyr::UI
