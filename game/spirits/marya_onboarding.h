#pragma once

#include <array>
#include <string>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace Vyr::UI {

class VoiceService;

// The guide spirit Марья welcomes a new player once per installation, in five spoken steps,
// each with a toast. The camera scene asks for it with the chat's voice, set to "GOOD".
class MaryaOnboarding : public Core::RegisteredComponent<MaryaOnboarding> {
public:
    static engine::Ref<MaryaOnboarding> Instance;
    static constexpr const char* kObjectName = "MaryaOnboarding";

    static constexpr const char* PrefsKey = "vyr_onboarding_seen_v1";
    static const std::array<const char*, 4> Challenges;

    static bool HasSeen();
    // False when already seen, without a voice or with its speech not ready; else stores the
    // seen flag at once, starts the steps and returns true.
    bool TryRun(VoiceService* voice);
    // The challenge of the device's local date: (year * 10000 + month * 100 + day) mod 4.
    static std::string ChallengeForDay();
    static std::string ChallengeFor(int year, int month, int day);
    // max(3.5 s, 0.06 s per UTF-16 unit of the spoken text).
    static double StepSeconds(const std::string& speakText);

protected:
private:
    engine::Routine Run(engine::Ref<VoiceService> voice);
    engine::Routine Step(engine::Ref<VoiceService> voice, std::string speakText,
                         std::string toastText);
};

}  // namespace Vyr::UI
