#pragma once

#include <string_view>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

enum class GameState { MainMenu = 0, ARMode = 1, TouristMode = 2, Settings = 3 };

std::string_view GameStateName(GameState state);

// The coarse game state; persists across scene loads. Every scene switch resets it to MainMenu.
class GameManager : public RegisteredComponent<GameManager> {
public:
    static engine::Ref<GameManager> Instance;

    GameState CurrentState = GameState::MainMenu;

    void SwitchState(GameState newState);
    GameState GetState() const { return CurrentState; }

protected:
    void Awake() override;
    void Start() override;
};

}  // namespace Vyr::Core
