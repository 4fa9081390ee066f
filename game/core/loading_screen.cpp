/*
 * Switches a loading panel on and off, writes its message and progress, and pulses its scale while
 * it is up. Show and Hide flip isLoading together with the panel, and Update animates when both
 * are on.
 */
#include "game/core/loading_screen.h"

#include <cmath>

#include "engine/runtime/format.h"
#include "engine/runtime/time.h"

namespace Vyr::UI {

void LoadingScreen::Show(const std::string& message) {
    isLoading = true;
    if (!loadingPanel) return;
    loadingPanel->SetActive(true);
    if (loadingText) loadingText->SetText(message);
}

void LoadingScreen::Hide() {
    isLoading = false;
    if (loadingPanel) loadingPanel->SetActive(false);
}

void LoadingScreen::UpdateProgress(float progress) {
    if (loadingBar) loadingBar->SetValue(progress);
    if (loadingText) loadingText->SetText(engine::Format("Загрузка... {0:P0}", progress));
}

void LoadingScreen::Update() {
    engine::GameObject* panel = loadingPanel.get();
    if (!isLoading || !panel || !panel->activeInHierarchy()) return;
    // The sine swings the scale between 0.90 and 1.00, one pulse in about 2.1 s (2π / 3).
    const float s = 0.95f + 0.05f * std::sin(3.0f * static_cast<float>(engine::Time::time()));
    panel->transform()->SetLocalScale({s, s, s});
}

}  // namespace Vyr::UI
