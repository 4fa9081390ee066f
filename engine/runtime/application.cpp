/*
 * Stores process-wide settings in a single state object behind static accessors. The flags and the
 * frame rate are independent atomics, while the path is a string and needs the mutex. Each value
 * can be read and set from any thread, but no two of them change together.
 */
#include "engine/runtime/application.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace engine {

namespace {

struct AppState {
    std::mutex mutex;
    std::string persistentPath;  // empty: the default
    std::atomic<int> targetFrameRate{-1};
    // Set by the build option VYR_DEVELOPMENT_BUILD, or for one run by `vyr --dev`.
#ifdef VYR_DEVELOPMENT_BUILD
    std::atomic<bool> development{true};
#else
    std::atomic<bool> development{false};
#endif
    std::atomic<bool> quit{false};
    std::atomic<RuntimePlatform> platform{RuntimePlatform::Linux};
};

AppState& State() {
    static AppState* state = new AppState();  // never destroyed: readable during exit
    return *state;
}

// A variable that is set but empty counts as unset. XDG_DATA_HOME=/data gives /data/vyr; without
// either variable the path falls back to the temporary directory.
std::string DefaultDataPath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return (std::filesystem::path(xdg) / "vyr").string();
    const char* home = std::getenv("HOME");
    if (home && *home) return (std::filesystem::path(home) / ".local" / "share" / "vyr").string();
    return (std::filesystem::temp_directory_path() / "vyr").string();
}

}  // namespace

int Application::targetFrameRate() {
    return State().targetFrameRate;
}
void Application::SetTargetFrameRate(int fps) {
    State().targetFrameRate = fps;
}

bool Application::isDevelopmentBuild() {
    return State().development;
}
void Application::SetDevelopmentBuild(bool development) {
    State().development = development;
}

// The default is worked out on each call, so it follows the environment until a path is set. The
// copy is made under the lock.
std::string Application::persistentDataPath() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.persistentPath.empty() ? DefaultDataPath() : s.persistentPath;
}

// An empty path brings the default back.
void Application::SetPersistentDataPath(std::string path) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.persistentPath = std::move(path);
}

// Only raises a flag; whoever runs the loop has to poll quitRequested() and stop.
void Application::Quit() {
    State().quit = true;
}
bool Application::quitRequested() {
    return State().quit;
}
void Application::ResetQuit() {
    State().quit = false;
}

RuntimePlatform Application::platform() {
    return State().platform;
}
void Application::SetPlatform(RuntimePlatform platform) {
    State().platform = platform;
}

}  // namespace engine
