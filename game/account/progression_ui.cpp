/*
 * Shows a player's level, experience and reputation as Russian-formatted text and bars. Each
 * widget is reached through its Ref and skipped when that is null, so one missing widget does not
 * stop the others.
 */
#include "game/account/progression_ui.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/format.h"

namespace Vyr::UI {

float ProgressionUI::Fraction(std::int32_t current, std::int32_t max) {
    if (max <= 0) return 0;
    // Dividing as double keeps the fraction: 150 of 200 gives 0.75, and 250 of 200 is clamped to
    // 1.
    const double f = static_cast<double>(current) / static_cast<double>(max);
    return static_cast<float>(std::clamp(f, 0.0, 1.0));
}

void ProgressionUI::UpdateLevel(std::int32_t level, std::int32_t currentXP, std::int32_t maxXP) {
    if (auto* t = levelText.get())
        t->SetText(engine::Format(engine::Culture::RuRU(), "Уровень {0}", level));
    if (auto* bar = levelBar.get()) bar->SetValue(Fraction(currentXP, maxXP));
}

void ReputationUI::UpdateUI(std::int32_t experience, double reputation) {
    if (auto* t = reputationText.get())
        t->SetText(engine::Format(engine::Culture::RuRU(), "Репутация: {0:F1}", reputation));
    if (auto* t = experienceText.get())
        t->SetText(engine::Format(engine::Culture::RuRU(), "Опыт: {0}", experience));
    // 250 experience fills a quarter of the bar; negative values leave it empty.
    if (auto* bar = experienceBar.get())
        bar->SetValue(static_cast<float>(std::clamp(experience / 1000.0, 0.0, 1.0)));
}

}  // namespace Vyr::UI
