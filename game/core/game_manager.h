#pragma once

#include <string_view>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"

namespace Vyr::Core {

enum class GameState { MainMenu = 0, ARMode = 1, TouristMode = 2, Settings = 3 };

std::string_view GameStateName(GameState state);

// The coarse game state; persists across scene loads. Every scene switch resets it to MainMenu.
class GameManager : public engine::Component {
public:
    static engine::Ref<GameManager> Instance;

    GameState CurrentState = GameState::MainMenu;

    void SwitchState(GameState newState);
    GameState GetState() const { return CurrentState; }

protected:
    void Awake() override;
    void Start() override;

private:
    bool registered_ = false;
};

}  // namespace Vyr::Core
