#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engine/runtime/component.h"
#include "engine/runtime/format.h"
#include "engine/runtime/ref.h"
#include "game/core/registered_component.h"

namespace Vyr::UI {

// The once-only welcome panel with the challenge of the day. It shares its "seen" flag with the
// guide spirit's spoken onboarding: whichever runs first marks the welcome as given.
class OnboardingUI : public Core::RegisteredComponent<OnboardingUI> {
public:
    static engine::Ref<OnboardingUI> Instance;
    static constexpr std::string_view PrefsKey = "vyr_onboarding_seen_v1";
    static const std::array<std::string_view, 4> Challenges;

    engine::Ref<engine::GameObject> panel;

    static OnboardingUI* EnsureInstance();
    // Shows the panel once per installation.
    void ShowIfNeeded();
    static std::string_view ChallengeForDay(const engine::DateTime& date);
    static std::string_view ChallengeForDay() { return ChallengeForDay(engine::DateTime::Now()); }
    void Close();
    bool IsOpen() const;

protected:
private:
    void Build();
};

}  // namespace Vyr::UI
