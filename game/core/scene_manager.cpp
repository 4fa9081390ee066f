/*
 * Runs a scene change as a routine that spans frames, and logs how it goes. SwitchScene replaces
 * the routine held in switchRoutine_ with a new LoadSceneRoutine, which resets the game state,
 * requests the load and sets the frame rate before its first wait, then polls the load once a
 * frame until it is done. Exceptions thrown while the load is being set up become a Failure that
 * is logged and ends the switch.
 */
#include "game/core/scene_manager.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <typeinfo>

#include "engine/runtime/application.h"
#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "engine/runtime/scene_manager.h"
#include "game/core/debug_log.h"
#include "game/core/game_manager.h"
#include "game/core/json_writer.h"

namespace Vyr::Core {

engine::Ref<SceneManager> SceneManager::Instance;

namespace {

// A failure of the guarded block: its kind and message, as the debug line shows them.
struct Failure {
    std::string kind;
    std::string message;
};

// The demangled name is allocated with malloc, so the unique_ptr releases it with std::free. If
// demangling fails, the raw type name is returned.
std::string TypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

const char* TrueFalse(bool b) {
    return b ? "True" : "False";
}

}  // namespace

// The base Awake has to run first, since registered_ is tested right after it. A component that is
// not registered stops here and is not marked to survive scene loads.
void SceneManager::Awake() {
    RegisteredComponent<SceneManager>::Awake();
    if (!registered_) return;
    engine::DontDestroyOnLoad(gameObject());
}

void SceneManager::LogLine(std::string_view line) {
    DebugLog::Main().Append(line);
}

std::string SceneManager::GetCurrentSceneName() const {
    return engine::SceneLoader::ActiveSceneName();
}

// Any name other than arScene gets the light rate, including one that matches none of the
// configured scenes.
void SceneManager::ApplyFrameRateForScene(const std::string& sceneName) {
    engine::Application::SetTargetFrameRate(sceneName == arScene ? arSceneFrameRate
                                                                 : lightSceneFrameRate);
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[SceneManager] targetFrameRate={0} scene={1}",
                                     engine::Application::targetFrameRate(), sceneName));
}

void SceneManager::SwitchScene(const std::string& sceneName) {
    LogLine("SwitchScene: " + sceneName);
    // The old routine is stopped before its handle is overwritten; otherwise two polling loops
    // could run side by side, with no handle left to stop the first.
    if (switchRoutine_.IsRunning()) StopRoutine(switchRoutine_);
    switchRoutine_ = StartRoutine(LoadSceneRoutine(sceneName));
}

// Takes the name by value because the routine outlives the SwitchScene call, and a reference could
// dangle after the first co_await.
engine::Routine SceneManager::LoadSceneRoutine(std::string sceneName) {
    engine::Log::Info("[SceneManager] Loading scene: " + sceneName);
    LogLine("LoadSceneAsync start: " + sceneName +
            " | GameManager.Instance=" + TrueFalse(static_cast<bool>(GameManager::Instance)));

    // Declared outside the try block because the checks and the polling loop after it need both.
    std::shared_ptr<engine::AsyncOperation> load;
    std::optional<Failure> failure;
    try {
        GameManager* game = GameManager::Instance.get();
        // Checked, not dereferenced: without a game state there is nothing to reset, and the
        // switch stops here as a failed one.
        if (!game) {
            failure = Failure{"NullReferenceException",
                              "Object reference not set to an instance of an object."};
        } else {
            game->SwitchState(GameState::MainMenu);
            LogLine("LoadSceneAsync: SwitchState done");
            load = engine::SceneLoader::LoadSceneAsync(sceneName);
            LogLine("LoadSceneAsync: LoadSceneAsync returned, name=" + sceneName +
                    " asyncLoad=" + TrueFalse(load != nullptr));
            if (load) load->allowSceneActivation = true;
            ApplyFrameRateForScene(sceneName);
        }
    } catch (const std::exception& ex) {
        // typeid on the reference gives the thrown object's own type, not std::exception, so the
        // log names the actual failure.
        failure = Failure{TypeName(typeid(ex)), ex.what()};
    } catch (...) {
        failure = Failure{"Exception", "unknown failure"};
    }
    if (failure) {
        LogLine("LoadSceneAsync EXCEPTION: " + sceneName + " | " + failure->kind + ": " +
                failure->message);
        co_return;
    }
    if (!load) {
        LogLine("LoadSceneAsync FAIL: asyncLoad == null for " + sceneName);
        co_return;
    }

    while (!load->isDone()) {
        // Scales 0.9 to full: a progress of 0.45 is shown as 50 percent, and the clamp keeps
        // anything above 0.9 at 100.
        double shown = std::clamp(load->progress() / 0.9, 0.0, 1.0);
        engine::Log::Info(engine::Format("[SceneManager] Loading: {0:P0}", shown));
        co_await engine::NextFrame{};
    }
    LogLine("LoadSceneAsync DONE: " + sceneName +
            " progress=" + ShortestNumberText(static_cast<float>(load->progress())));
    engine::Log::Info("[SceneManager] Scene loaded: " + sceneName);
}

}  // namespace Vyr::Core
