#pragma once

#include <string>

namespace engine {

enum class RuntimePlatform { Linux, Android };

// Process-wide application settings.
class Application {
public:
    // -1 means the platform's default rate; the app loop honours any other value.
    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);

    // The build option VYR_DEVELOPMENT_BUILD, or `vyr --dev`; settable for tests.
    static bool isDevelopmentBuild();
    static void SetDevelopmentBuild(bool development);

    // "$XDG_DATA_HOME/vyr", else "~/.local/share/vyr". Not created here.
    static std::string persistentDataPath();
    static void SetPersistentDataPath(std::string path);

    static void Quit();
    static bool quitRequested();
    // Clears a quit request (for a fresh run in tests).
    static void ResetQuit();

    static RuntimePlatform platform();
    static void SetPlatform(RuntimePlatform platform);
    static bool isMobilePlatform() { return platform() == RuntimePlatform::Android; }
};

}  // namespace engine
