/*
 * Stores the current state; SwitchState sets and logs it, accepting any change, even to the same
 * state.
 */
#include "game/core/game_manager.h"

#include <string>

#include "engine/runtime/log.h"

namespace Vyr::Core {

engine::Ref<GameManager> GameManager::Instance;

std::string_view GameStateName(GameState state) {
    switch (state) {
        case GameState::MainMenu:
            return "MainMenu";
        case GameState::ARMode:
            return "ARMode";
        case GameState::TouristMode:
            return "TouristMode";
        case GameState::Settings:
            return "Settings";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Unknown";
}

void GameManager::Awake() {
    RegisteredComponent<GameManager>::Awake();
    if (!registered_) return;
    // Comes after the guard, so an instance that did not register is not kept across scenes.
    engine::DontDestroyOnLoad(gameObject());
}

void GameManager::Start() {
    if (registered_) SwitchState(GameState::MainMenu);
}

void GameManager::SwitchState(GameState newState) {
    CurrentState = newState;
    engine::Log::Info("[GameManager] State changed to: " + std::string(GameStateName(newState)));
}

}  // namespace Vyr::Core
