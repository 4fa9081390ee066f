#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/input.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log.h"

namespace Vyr::App {

// A journey: a plain-text script of what a player does and what must follow, replayed against
// the running game. One command per line; blank lines and lines starting with "#" are skipped;
// arguments are words or "double-quoted text" (with \" and \\). Leading "@" lines form the header.
struct JourneyLine {
    int line = 0;
    std::string source;  // the line as written, for failure reports
    std::string command;
    std::vector<std::string> args;
};

struct Journey {
    std::string file;
    // "@name args" lines before the first command: preconditions for the driver and settings.
    std::vector<JourneyLine> header;
    std::vector<JourneyLine> steps;
    // How long a wait may take, in seconds of wall-clock time ("@timeout S").
    double timeoutSeconds = 30;

    // The header directive of that name, or null.
    const JourneyLine* Directive(std::string_view name) const;
};

// Null on a malformed script (an unknown command or directive, a wrong argument count, an
// unterminated quote); `error` then reads "file:line: what is wrong".
std::optional<Journey> ParseJourney(std::string_view text, const std::string& file,
                                    std::string& error);
std::optional<Journey> LoadJourney(const std::filesystem::path& path, std::string& error);

// What the runner needs of the program it drives.
struct JourneyHost {
    // Runs one whole frame of the program; false when the program is closing.
    std::function<bool()> frame;
    // The window's focus and minimise events, through the same path as the real window's.
    std::function<void(bool hasFocus)> focus;
    std::function<void(bool minimised)> minimise;
    // A key going down or up, through the same path as the real keyboard's (so that held
    // arrows walk); unset, keys go straight into the engine's input.
    std::function<void(engine::KeyCode key, bool down)> key;
    // Writes the current frame as PNG.
    std::function<bool(const std::filesystem::path&)> screenshot;
    // The frame's height in pixels, to turn "tap-at" points (top-left origin) into screen points.
    std::function<int()> frameHeight;
    // A mouse event through the same path as the real mouse's (frame pixels from the top-left;
    // `wheel` is the notches of a Wheel event): drags are one finger, wheel notches a pinch.
    // Unset, "drag" and "pinch" go straight into the engine's touches.
    enum class Pointer { Down, Move, Up, Wheel };
    std::function<void(Pointer kind, float x, float y, float wheel)> pointer;
};

// Replays the steps in order and stops at the first that fails. The log is captured from the
// moment the runner is made, so make it before the first scene loads.
class JourneyRunner {
public:
    struct Paths {
        // The backend's request log, for "expect-server-log"; empty when there is none.
        std::filesystem::path serverLog;
        // Relative screenshot paths are written below this folder.
        std::filesystem::path output;
    };

    JourneyRunner(engine::Engine& engine, JourneyHost host, Paths paths);
    ~JourneyRunner();
    JourneyRunner(const JourneyRunner&) = delete;
    JourneyRunner& operator=(const JourneyRunner&) = delete;

    // True when every step passed; otherwise failure() says which step failed and why.
    bool Run(const Journey& journey);
    const std::string& failure() const { return failure_; }

private:
    struct Outcome {
        bool ok = true;
        std::string why;
    };
    Outcome Execute(const JourneyLine& step, double timeout);
    // Frames until the condition holds or `timeout` seconds of wall-clock time have passed.
    bool WaitFor(const std::function<bool()>& condition, double timeout, bool& closed);
    // From line `fromLine` (0-based) on.
    bool ServerLogContains(std::string_view text, std::size_t fromLine = 0) const;
    std::size_t ServerLogLines() const;
    // "expect-no-server-log" looks at the lines after the last "mark-server-log".
    std::size_t serverLogMark_ = 0;

    engine::Engine& engine_;
    JourneyHost host_;
    Paths paths_;
    std::shared_ptr<engine::CaptureSink> log_;
    std::string failure_;
};

}  // namespace Vyr::App
