/*
 * Runs two routines side by side: one drives the panel's alpha through fade in, hold and fade out
 * and then loads the main menu, the other moves the backdrop and the spirit each frame. Both wait
 * a frame between steps and check their Refs first, so a destroyed widget is skipped.
 */
#include "game/core/splash_screen_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/game_object.h"
#include "engine/runtime/random.h"
#include "engine/runtime/scene_manager.h"
#include "engine/runtime/time.h"
#include "engine/ui/factory.h"
#include "game/core/scene_manager.h"

namespace Vyr::UI {

float SplashScreenController::S(float u) {
    u = std::clamp(u, 0.0f, 1.0f);
    // Flat at both ends, so fades start and stop gently: 0.25 gives 0.15625, 0.5 gives 0.5.
    return u * u * (3 - 2 * u);
}

void SplashScreenController::Start() {
    auto* g = GetComponent<engine::ui::CanvasGroup>();
    group_ = g ? g : gameObject()->AddComponent<engine::ui::CanvasGroup>();
    if (engine::GameObject* b = gameObject()->Find("Backdrop"))
        backdrop_ = b->GetComponent<engine::ui::Image>();
    if (engine::GameObject* s = gameObject()->Find("Backdrop/Spirit"))
        spirit_ = engine::ui::RectOf(s);
    // Hidden before the routines start, so the panel does not flash at full alpha.
    group_->SetAlpha(0);
    StartRoutine(Idle());
    StartRoutine(Sequence());
}

engine::Routine SplashScreenController::Sequence() {
    float t = 0;
    while (t < fadeDuration) {
        t += static_cast<float>(engine::Time::deltaTime());
        if (group_) group_->SetAlpha(S(t / fadeDuration));
        co_await engine::NextFrame{};
    }
    // With a zero fadeDuration the loop, and its division, is skipped and this line alone shows
    // the panel.
    if (group_) group_->SetAlpha(1);
    co_await engine::Seconds{splashDuration};

    t = 0;
    while (t < fadeDuration) {
        t += static_cast<float>(engine::Time::deltaTime());
        if (group_) group_->SetAlpha(1 - S(t / fadeDuration));
        co_await engine::NextFrame{};
    }
    if (group_) group_->SetAlpha(0);

    // Without a scene manager the scene is loaded directly, so the splash still leads on.
    if (Core::SceneManager* sm = Core::SceneManager::Instance.get())
        sm->GoToMainMenu();
    else
        engine::SceneLoader::LoadScene(kMainMenuScene);
}

engine::Routine SplashScreenController::Idle() {
    // A random phase, so the motion does not start from the same pose at each launch.
    const float p = engine::Random::Default().Range(0.0f, 10.0f);
    for (;;) {
        const auto T = static_cast<float>(engine::Time::time());
        if (engine::ui::Image* b = backdrop_.get()) {
            engine::Color c = b->color();
            // Swings between 0.84 and 1.
            c.a = 0.92f + 0.08f * std::sin(1.2f * T + p);
            b->SetColor(c);
        }
        if (engine::ui::RectTransform* s = spirit_.get()) {
            engine::Vector2 pos = s->anchoredPosition();
            // With a rest height of 20 and a float of 14, y runs from 6 to 34.
            pos.y = kSpiritRestY + kSpiritFloat * std::sin(0.9f * T + p);
            s->SetAnchoredPosition(pos);
            const float k = 1 + kSpiritPulse * std::sin(1.5f * T + p);
            s->SetLocalScale({k, k, k});
        }
        co_await engine::NextFrame{};
    }
}

}  // namespace Vyr::UI
