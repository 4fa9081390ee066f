#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {

// The display settings the game applies (fullscreen, vertical sync, quality preset). They are
// process-wide like the window they describe; the desktop program applies fullscreen and
// vertical sync to its window each frame, headless runs only keep the values.
class DisplaySettings {
public:
    // Fullscreen hides the system bars on a phone; the desktop window follows it.
    static bool fullScreen();
    static void SetFullScreen(bool fullScreen);

    // 0 presents as soon as a frame is ready, paced by the target frame rate; 1..4 wait for
    // that many vertical blanks and ignore the target frame rate.
    static int vSyncCount();
    static void SetVSyncCount(int count);

    // The quality presets, lowest first. The renderer draws the same at every level; the
    // level is kept for those who read it.
    static const std::vector<std::string>& qualityNames();
    static int qualityLevel();
    // Clamped to the presets.
    static void SetQualityLevel(int level);

    // Back to the start-up values (windowed, no vertical sync, level 0), for tests.
    static void Reset();
};

// The application gaining or losing the input focus (the window on the desktop, the activity on
// a phone). The platform layer calls Notify; handlers run on the main thread in the order they
// were added, and an owner removes its handler when it goes away.
class ApplicationFocus {
public:
    using Handler = std::function<void(bool hasFocus)>;

    static int AddHandler(Handler handler);
    static void RemoveHandler(int id);
    static void Notify(bool hasFocus);
    static bool hasFocus();
};

}  // namespace engine
