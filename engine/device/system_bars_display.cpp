/*
 * Holds the process-wide display settings and the list of focus handlers, both in function-local
 * statics created on first use. Setters only store values, clamped where a range applies; nothing
 * here touches a window. Notify records the focus state and then passes it to the handlers.
 */
#include "engine/device/system_bars_display.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/runtime/log.h"

namespace engine {

namespace {

// Main thread only, like every caller.
struct Display {
    bool fullScreen = false;
    int vSyncCount = 0;
    int qualityLevel = 0;
};

Display& State() {
    static Display d;
    return d;
}

struct Focus {
    struct Entry {
        int id;
        ApplicationFocus::Handler handler;
    };
    std::vector<Entry> handlers;
    // Ids only count up, so removing an old id cannot hit a handler added later.
    int nextId = 1;
    bool hasFocus = true;
};

Focus& FocusState() {
    static Focus f;
    return f;
}

}  // namespace

bool DisplaySettings::fullScreen() {
    return State().fullScreen;
}
void DisplaySettings::SetFullScreen(bool fullScreen) {
    State().fullScreen = fullScreen;
}

int DisplaySettings::vSyncCount() {
    return State().vSyncCount;
}
void DisplaySettings::SetVSyncCount(int count) {
    // -1 becomes 0 and 7 becomes 4.
    State().vSyncCount = std::clamp(count, 0, 4);
}

const std::vector<std::string>& DisplaySettings::qualityNames() {
    static const std::vector<std::string> names = {"Low", "Medium", "High"};
    return names;
}

int DisplaySettings::qualityLevel() {
    return State().qualityLevel;
}

void DisplaySettings::SetQualityLevel(int level) {
    // With three presets the range is 0..2, so 5 becomes 2.
    State().qualityLevel = std::clamp(level, 0, static_cast<int>(qualityNames().size()) - 1);
}

void DisplaySettings::Reset() {
    State() = Display{};
}

int ApplicationFocus::AddHandler(Handler handler) {
    auto& f = FocusState();
    int id = f.nextId++;
    f.handlers.push_back({id, std::move(handler)});
    return id;
}

void ApplicationFocus::RemoveHandler(int id) {
    std::erase_if(FocusState().handlers, [id](const auto& e) { return e.id == id; });
}

void ApplicationFocus::Notify(bool hasFocus) {
    auto& f = FocusState();
    // Stored first, so a handler that asks hasFocus() sees the new state.
    f.hasFocus = hasFocus;
    // A copy: a handler may add or remove handlers.
    auto handlers = f.handlers;
    for (auto& e : handlers) {
        // Checks the live list, so a handler removed by an earlier one in this pass is skipped.
        // One added during the pass is not in the copy and waits for the next Notify.
        bool stillThere = std::any_of(f.handlers.begin(), f.handlers.end(),
                                      [&](const auto& h) { return h.id == e.id; });
        if (!stillThere || !e.handler) continue;
        // One failing handler is logged and the rest still run.
        try {
            e.handler(hasFocus);
        } catch (const std::exception& ex) {
            Log::Error(std::string("[Engine] focus handler failed: ") + ex.what());
        } catch (...) {
            Log::Error("[Engine] focus handler failed");
        }
    }
}

bool ApplicationFocus::hasFocus() {
    return FocusState().hasFocus;
}

}  // namespace engine
