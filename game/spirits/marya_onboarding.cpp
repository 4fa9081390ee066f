/*
 * Plays a one-time spoken welcome, step by step, ending with a task picked from the calendar day.
 * The entry call checks the stored flag and the voice, stores the flag and starts a routine that
 * awaits one step after another. A step speaks, shows its toast and then pauses for a time
 * computed from the text's length, not from the voice's actual end.
 */
#include "game/spirits/marya_onboarding.h"

#include <algorithm>

#include "engine/runtime/format.h"
#include "engine/runtime/text.h"
#include "engine/storage/preferences.h"
#include "game/core/notification_manager.h"
#include "game/core/single_instance.h"
#include "game/spirits/voice_service.h"

namespace Vyr::UI {

engine::Ref<MaryaOnboarding> MaryaOnboarding::Instance;

const std::array<const char*, 4> MaryaOnboarding::Challenges = {
    "Поговорите с духом и найдите предметы на карте. Вырики — валюта города.",
    "Откройте «Чулан» и посмотрите, какие предметы и эффекты у вас уже есть.",
    "Духи спрятаны по всему городу. Откройте карту и выберите, куда отправиться.",
    "В профиле включите «Виден на карте» — другие игроки смогут увидеть вас.",
};

// An installation without the stored key reads as 0, which means not seen.
bool MaryaOnboarding::HasSeen() {
    return engine::storage::Preferences::GetInt(PrefsKey, 0) == 1;
}

std::string MaryaOnboarding::ChallengeFor(int year, int month, int day) {
    const long long key = static_cast<long long>(year) * 10000 + month * 100 + day;
    // Both 10000 and 100 are multiples of 4, so with four texts the day of the month alone
    // decides: day 14 gives 14 mod 4 = 2, the third text, in every month.
    return Challenges[static_cast<std::size_t>(key % static_cast<long long>(Challenges.size()))];
}

std::string MaryaOnboarding::ChallengeForDay() {
    const engine::DateTime now = engine::DateTime::Now();
    return ChallengeFor(now.year, now.month, now.day);
}

double MaryaOnboarding::StepSeconds(const std::string& speakText) {
    // The 3.5 s floor holds up to 58 units (3.48 s); 100 units give 6 s. Counting UTF-8 bytes
    // instead would double the time for Cyrillic letters.
    return std::max(3.5, 0.06 * static_cast<double>(engine::text::Utf16Length(speakText)));
}

bool MaryaOnboarding::TryRun(VoiceService* voice) {
    // A refusal leaves the flag untouched, so a later call can still start the welcome once speech
    // is ready. The null test must stand before the call on `voice`.
    if (HasSeen() || !voice || !voice->IsTtsReady()) return false;
    // Stored before the first word, so a cut-short onboarding is never given twice.
    engine::storage::Preferences::SetInt(PrefsKey, 1);
    engine::storage::Preferences::Save();
    StartRoutine(Run(engine::Ref<VoiceService>(voice)));
    return true;
}

engine::Routine MaryaOnboarding::Run(engine::Ref<VoiceService> voice) {
    // Picked once, so the last step's speech and toast name the same task even if midnight passes
    // during the earlier steps.
    const std::string challenge = ChallengeForDay();
    // The first string of each pair is spoken, the second is shown as a toast.
    const std::pair<std::string, std::string> steps[] = {
        {"Привет! Я Марья. Рада видеть тебя в Выри.",
         "Привет! Я Марья — твой проводник в мире города."},
        {"Осмотрись вокруг на камеру. Здесь в городе прячутся духи.",
         "Осмотрись вокруг на камеру — рядом живут духи."},
        {"Чтобы найти духа — повернись и посмотри по сторонам. Когда увидишь свечение — подойди.",
         "Повернись и найди свечение — так ты встретишь духа."},
        {"Когда найдёшь духа, дотронься до него и поговори. Они любят беседу.",
         "Дотронься до духа и начни разговор — он ответит."},
        {"А для начала — задание дня: " + challenge, "Твоё задание дня: " + challenge},
    };
    for (const auto& [speak, toast] : steps) {
        engine::Routine step = Step(voice, speak, toast);
        // Awaiting each step before the next is created keeps the phrases from being started
        // together.
        co_await step;
    }
}

engine::Routine MaryaOnboarding::Step(engine::Ref<VoiceService> voice, std::string speakText,
                                      std::string toastText) {
    // The voice may go away between steps; the toasts and pauses then carry on without speech.
    if (voice) voice->Speak(speakText);
    if (!toastText.empty())
        NotificationManager::EnsureInstance()->Show(toastText,
                                                    NotificationManager::NotificationType::Info);
    co_await engine::Seconds{StepSeconds(speakText)};
}

}  // namespace Vyr::UI
