/*
 * Turns a plain-text script into checked steps and plays them against the running game, one at a
 * time. Parsing splits a line into words, looks its name up in a table of argument counts and
 * checks the values, so a bad script fails before a step has run. The runner then works through
 * the steps: taps, keys and drags go in as gestures or host events, and waits run frames until a
 * condition holds or the time is up. Steps share the captured log and the server log mark. The
 * runner must exist before log lines it should find.
 */
#include "app/lib/journey.h"

#include "engine/device/media_store.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <span>
#include <sstream>
#include <system_error>
#include <utility>

#include "engine/runtime/game_object.h"
#include "engine/testing/script/gestures.h"
#include "engine/ui/text.h"
#include "engine/world/camera.h"
#include "engine/world/physics.h"
#include "engine/world/renderers.h"

namespace Vyr::App {

namespace {

// Argument counts; kRest means "at least min, the last one takes the rest of the line".
constexpr int kRest = -1;
// One row of the tables below. Lines whose argument count falls outside the row are refused by the
// parser, which lets Execute index its arguments without testing the size.
struct Spec {
    std::string_view name;
    int min;
    int max;
};
// Each name here has its branch in Execute. A name added only here would parse and then pass as a
// step that does nothing, since that chain has no final else.
constexpr Spec kCommands[] = {
    {"tap", 1, 1},
    {"tap-at", 2, 2},
    {"drag", 3, 3},
    {"tap-object", 1, 1},
    {"type", 2, kRest},
    {"key", 1, 1},
    {"hold", 2, 2},
    {"wait-frames", 1, 1},
    {"wait-active", 1, 1},
    {"wait-inactive", 1, 1},
    {"wait-log", 1, kRest},
    {"expect-server-log", 1, kRest},
    {"expect-no-server-log", 1, kRest},
    {"mark-server-log", 0, 0},
    {"drag-at", 4, 5},
    {"pinch", 3, 3},
    {"expect-text", 2, kRest},
    {"pause", 0, 0},
    {"resume", 0, 0},
    {"focus", 0, 0},
    {"blur", 0, 0},
    {"screenshot", 1, 1},
    {"expect-pictures", 3, 3},
};
// Only timeout changes how the steps run. The others are checked and kept in the header for the
// caller to ask for through Directive().
constexpr Spec kDirectives[] = {
    {"timeout", 1, 1},
    {"session", 1, 5},
    {"dev", 0, 0},
    // The scene the game starts in (the driver passes it as --scene).
    {"scene", 1, 1},
};

// Where a world object shows on the screen (pixels, origin bottom-left): the centre of its tap
// shapes, else of its meshes.
std::optional<engine::Vector2> ProjectedCentre(engine::GameObject* go, std::string& why) {
    engine::Camera* cam = engine::Camera::main();
    if (!cam) {
        why = "cannot be seen: no main camera";
        return std::nullopt;
    }
    // Starts unset rather than as an empty box, so that the first shape sets the bounds and the
    // world origin is not drawn into them.
    std::optional<engine::Bounds> box;
    auto grow = [&](const engine::Bounds& b) {
        if (box)
            box->Encapsulate(b);
        else
            box = b;
    };
    for (engine::Collider* c : go->GetComponentsInChildren<engine::Collider>(false))
        grow(c->bounds());
    if (!box)
        for (engine::Renderer* r : go->GetComponentsInChildren<engine::Renderer>(false))
            grow(r->bounds());
    if (!box) {
        why = "has neither a collider nor a renderer";
        return std::nullopt;
    }
    const engine::Vector3 p = cam->WorldToScreenPoint(box->center);
    // A point behind the camera can still have x and y inside the frame, so the depth is tested
    // too. The upper edges are outside: in a frame 540 pixels wide, x = 539.5 passes and 540
    // fails.
    if (p.z <= 0 || p.x < 0 || p.y < 0 || p.x >= static_cast<float>(cam->pixelWidth()) ||
        p.y >= static_cast<float>(cam->pixelHeight())) {
        why = "is out of the camera's view";
        return std::nullopt;
    }
    return engine::Vector2{p.x, p.y};
}

// The pointer leads into one of the constant tables, so it stays valid after the call.
const Spec* FindSpec(std::span<const Spec> specs, std::string_view name) {
    for (const Spec& s : specs)
        if (s.name == name) return &s;
    return nullptr;
}

// Words and "quoted text"; false on an unterminated quote.
bool Tokenize(std::string_view line, std::vector<std::string>& out) {
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        // A quoted word counts even when empty, so "" is a real argument. The closing quote ends
        // the word: "a"b gives the two words a and b. Inside a word that began without a quote, a
        // quote is an ordinary character.
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                // A backslash as the last character of the line has nothing to escape and is kept
                // as it is; the quote is then unterminated and the line is refused.
                if (c == '\\' && i < line.size()) {
                    // "\n" is a line break, so that a text of several lines can be expected.
                    const char next = line[i++];
                    word += next == 'n' ? '\n' : next;
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    word += c;
                }
            }
            if (!closed) return false;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
        }
        out.push_back(std::move(word));
    }
    return true;
}

constexpr double kMaxTimeoutSeconds = 3600;

// The whole text must be a number: "12px" stops at the p and fails, though out may already have
// been changed. Leading spaces and a plus sign are refused, but inf and nan are accepted, so
// callers that mind must test for them.
bool ParseNumber(std::string_view text, double& out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Negative numbers parse and are then refused, so "-3" gives false with out already set.
bool ParseCount(std::string_view text, long long& out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && out >= 0;
}

// Joins the arguments from `from` on, for commands whose last argument is free text.
std::string Rest(const std::vector<std::string>& args, size_t from) {
    // Words are joined by single spaces, so a run of spaces between them shrinks to one. Text
    // whose spacing matters has to be quoted in the script.
    std::string out;
    for (size_t i = from; i < args.size(); ++i) {
        if (i > from) out += ' ';
        out += args[i];
    }
    return out;
}

// The argument checks beyond their count.
std::string CheckArguments(const JourneyLine& l, bool directive) {
    // Runs after the count check, so the fixed indexes below exist. An empty result means that the
    // arguments are good. Execute parses the same numbers again and ignores the results, so a new
    // numeric argument needs its check here.
    const auto& a = l.args;
    if (directive) {
        if (l.command == "timeout") {
            // An hour at most: the runner turns it into nanoseconds, where inf, nan or 1e10
            // would overflow.
            double s = 0;
            // The finite test is needed for nan, which compares false with both limits and would
            // otherwise pass.
            if (!ParseNumber(a[0], s) || !std::isfinite(s) || s <= 0 || s > kMaxTimeoutSeconds)
                return "@timeout needs a number of seconds";
        } else if (l.command == "session") {
            // The trailing flag is left out of the count: register with three values and
            // token-only has five arguments, n becomes 4 and it passes. A lone token-only leaves n
            // = 0 and fails, as does register with only two values.
            size_t n = a.size();
            if (a.back() == "token-only") --n;
            const bool ok = (a[0] == "guest" && n == 1) || (a[0] == "admin" && n == 1) ||
                            (a[0] == "register" && n == 4);
            if (!ok)
                return "@session takes guest, admin or register EMAIL PASSWORD NICKNAME, "
                       "optionally followed by token-only";
        }
        return {};
    }
    if (l.command == "tap-at") {
        double v = 0;
        if (!ParseNumber(a[0], v) || !ParseNumber(a[1], v)) return "tap-at needs two numbers";
    } else if (l.command == "drag-at" || l.command == "pinch") {
        double v = 0;
        const size_t numbers = l.command == "drag-at" ? 4 : 2;
        for (size_t i = 0; i < numbers; ++i)
            if (!ParseNumber(a[i], v)) return l.command + " needs numbers for its points";
        long long n = 0;
        // The fifth argument is the number of moves between press and release. At least one is
        // required, and the count is read only when it was given.
        if (l.command == "drag-at" && a.size() == 5 && (!ParseCount(a[4], n) || n < 1 || n > 10000))
            return "drag-at needs a whole number of frames";
        // ParseCount refuses negative values, so a minus sign is cut off and only the size is
        // checked: "-3" is tested as 3, while "0" and "-0" fail. A quoted empty argument has a
        // null character at index 0, is not cut and fails in ParseCount.
        if (l.command == "pinch" &&
            (!ParseCount(a[2][0] == '-' ? a[2].substr(1) : a[2], n) || n < 1 || n > 20))
            return "pinch needs a whole number of wheel notches (negative pinches in)";
    } else if (l.command == "drag") {
        double v = 0;
        if (!ParseNumber(a[1], v) || !ParseNumber(a[2], v)) return "drag needs two numbers";
    } else if (l.command == "wait-frames") {
        long long n = 0;
        if (!ParseCount(a[0], n)) return "wait-frames needs a whole number";
    } else if (l.command == "expect-pictures") {
        long long n = 0;
        // Zero is allowed; the step then waits until no file matches.
        if (!ParseCount(a[2], n)) return "expect-pictures needs a whole number of files";
    } else if (l.command == "key") {
        // Key names are resolved here as well as in Execute, so a misspelt one stops the script
        // while it loads.
        if (engine::testing::KeyFromName(a[0]) == engine::KeyCode::None)
            return "unknown key " + a[0];
    } else if (l.command == "hold") {
        if (engine::testing::KeysFromNames(a[0]).empty()) return "unknown key " + a[0];
        long long n = 0;
        // The upper limit is there because Execute narrows the count to an int.
        if (!ParseCount(a[1], n) || n < 1 || n > std::numeric_limits<int>::max())
            return "hold needs a whole number of frames";
    }
    return {};
}

}  // namespace

// The first directive of a name is the one found, whereas a repeated timeout takes effect from its
// last line. The pointer leads into the header, so it must not outlive the journey.
const JourneyLine* Journey::Directive(std::string_view name) const {
    for (const JourneyLine& l : header)
        if (l.command == name) return &l;
    return nullptr;
}

// Works line by line: skip blanks and comments, split into words, find the table row, check the
// count, join free text, check the values, then add the line to the header or the steps. The first
// bad line ends the parse, so error holds one message.
std::optional<Journey> ParseJourney(std::string_view text, const std::string& file,
                                    std::string& error) {
    Journey j;
    j.file = file;
    int number = 0;
    size_t pos = 0;
    // The bound includes the size so that an empty text, or the empty piece after a final line
    // break, still gets a pass; that pass leaves through the test of end. For "a\nb" the two lines
    // are the ranges 0 to 1 and 2 to 3.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        // Files are read in binary mode, so a script with CRLF line ends still has its carriage
        // return here. Left in, it would become part of the last argument.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        size_t first = raw.find_first_not_of(" \t");
        // A # counts only as the first character after the blanks; later in a line it is ordinary
        // text. Skipped lines have been numbered already, so error messages match the file.
        if (first == std::string_view::npos || raw[first] == '#') {
            if (end == text.size()) break;
            continue;
        }
        auto fail = [&](const std::string& why) {
            error = file + ":" + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        JourneyLine l;
        l.line = number;
        l.source = std::string(raw.substr(first));
        std::vector<std::string> words;
        if (!Tokenize(raw, words)) return fail("unterminated quote");
        // The line is not blank, so there is at least one word. It can still be an empty quoted
        // one or a lone @, and neither names a command.
        if (words[0].empty() || words[0] == "@") return fail("a line without a command");
        const bool directive = words[0][0] == '@';
        if (directive && !j.steps.empty()) return fail("header lines (@...) come before the steps");
        l.command = directive ? words[0].substr(1) : words[0];
        l.args.assign(words.begin() + 1, words.end());
        const Spec* spec =
            directive ? FindSpec(kDirectives, l.command) : FindSpec(kCommands, l.command);
        if (!spec)
            return fail(std::string(directive ? "unknown header directive @" : "unknown command ") +
                        l.command);
        const int n = static_cast<int>(l.args.size());
        if (n < spec->min || (spec->max != kRest && n > spec->max))
            return fail(l.command + ": wrong number of arguments");
        // Folds the words of the free text into the last argument. For "type Field two words" min
        // is 2, so joining starts at index 1 and the arguments become Field and "two words". With
        // exactly min arguments there is nothing to join.
        if (spec->max == kRest && n > spec->min) {
            std::string rest = Rest(l.args, spec->min - 1);
            l.args.resize(spec->min - 1);
            l.args.push_back(std::move(rest));
        }
        if (std::string why = CheckArguments(l, directive); !why.empty()) return fail(why);
        if (directive) {
            // The result can be ignored, since CheckArguments has just accepted this value.
            if (l.command == "timeout") ParseNumber(l.args[0], j.timeoutSeconds);
            j.header.push_back(std::move(l));
        } else {
            j.steps.push_back(std::move(l));
        }
        if (end == text.size()) break;
    }
    return j;
}

// The path is passed on as the file name, so a parse error names the file just as the read error
// here does.
std::optional<Journey> LoadJourney(const std::filesystem::path& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path.string() + ": cannot be read";
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseJourney(text.str(), path.string(), error);
}

// The sink is held here and registered with the log under the same pointer, which the destructor
// needs in order to remove it again.
JourneyRunner::JourneyRunner(engine::Engine& engine, JourneyHost host, Paths paths)
    : engine_(engine),
      host_(std::move(host)),
      paths_(std::move(paths)),
      log_(std::make_shared<engine::CaptureSink>()) {
    engine::Log::AddSink(log_);
}

JourneyRunner::~JourneyRunner() {
    engine::Log::RemoveSink(log_);
}

// The condition is tested before the first frame, so one that already holds costs no frame, and
// before the deadline, so a late success still counts. The clock is read between frames, so one
// slow frame can overrun the timeout. After a false result, closed tells a program that is closing
// from a timeout.
bool JourneyRunner::WaitFor(const std::function<bool()>& condition, double timeout, bool& closed) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeout));
    closed = false;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        if (!host_.frame()) {
            closed = true;
            return false;
        }
    }
    return true;
}

// Reads the file from its start at each call, so lines added since the last call are seen. A file
// that cannot be opened has no lines and gives false.
bool JourneyRunner::ServerLogContains(std::string_view text, std::size_t fromLine) const {
    std::ifstream in(paths_.serverLog);
    std::string line;
    for (std::size_t n = 0; std::getline(in, line); ++n)
        if (n >= fromLine && line.find(text) != std::string::npos) return true;
    return false;
}

std::size_t JourneyRunner::ServerLogLines() const {
    std::ifstream in(paths_.serverLog);
    std::string line;
    std::size_t n = 0;
    while (std::getline(in, line)) ++n;
    return n;
}

// Runs one step by going down a chain of command names. A branch returns as soon as it knows a
// reason to fail; those that fall through reach the test of open at the end, so a program that
// closed in the middle of a gesture fails the step.
JourneyRunner::Outcome JourneyRunner::Execute(const JourneyLine& step, double timeout) {
    const std::string& c = step.command;
    const auto& a = step.args;
    bool closed = false;
    bool open = true;
    // A gesture runs its frames through this callback, which cannot report back. So open records
    // that the program is closing, and from then on the callback runs no more frames while the
    // gesture finishes.
    engine::testing::Gestures gestures(
        engine_,
        [&] {
            if (open && !host_.frame()) open = false;
        },
        host_.key);
    // Must be called after WaitFor, which sets closed. The number is written in its shortest form,
    // so 30 seconds reads "30" and not "30.000000".
    auto timedOut = [&](std::string what) -> Outcome {
        if (closed) return {false, "the program closed while waiting for " + what};
        char seconds[32];
        auto end = std::to_chars(seconds, seconds + sizeof seconds, timeout).ptr;
        return {false, "timed out after " + std::string(seconds, end) + " s waiting for " + what};
    };
    // Looks the object up again at each call, because frames run in between can create, destroy or
    // replace it. A missing object counts as not active, which also satisfies wait-inactive.
    auto active = [](const std::string& path) {
        engine::GameObject* go = engine::FindGameObject(path, true);
        return go && !go->IsDestroyed() && go->activeInHierarchy();
    };
    Outcome out;
    if (c == "tap") {
        engine::GameObject* go = engine::FindGameObject(a[0], true);
        if (!go) return {false, "no object " + a[0]};
        if (!go->activeInHierarchy()) return {false, a[0] + " is not active"};
        if (!gestures.Tap(a[0])) {
            // Name what took the tap, so that a CI log alone tells what covers the target.
            std::string took;
            // Walks from the object hit up to its root, putting each name in front. For a Button
            // in a Panel in a Canvas, took grows from "Button" to "Panel/Button" to
            // "Canvas/Panel/Button".
            for (engine::GameObject* g = gestures.TapTarget(a[0]); g; g = g->parent())
                took = g->name() + (took.empty() ? "" : "/" + took);
            if (took.empty()) took = "nothing";
            return {false, a[0] + " is covered or not a tap target (the tap reaches " + took + ")"};
        }
    } else if (c == "drag") {
        // A finger from the object's centre, moved by pixels right and down (a list scrolls).
        engine::GameObject* go = engine::FindGameObject(a[0], true);
        if (!go) return {false, "no object " + a[0]};
        if (!go->activeInHierarchy()) return {false, a[0] + " is not active"};
        double dx = 0, dy = 0;
        ParseNumber(a[1], dx);
        ParseNumber(a[2], dy);
        // The script counts dy downwards and screen points count upwards, so the sign is turned: a
        // dy of -300 becomes +300 and moves the finger up.
        gestures.Drag(a[0], {static_cast<float>(dx), static_cast<float>(-dy)});
    } else if (c == "tap-at") {
        double x = 0, y = 0;
        ParseNumber(a[0], x);
        ParseNumber(a[1], y);
        // Measured from the bottom here: in a frame 960 pixels high, a y of 100 becomes 860.
        gestures.TapAt({static_cast<float>(x), static_cast<float>(host_.frameHeight() - y)});
    } else if (c == "tap-object") {
        engine::GameObject* go = engine::FindGameObject(a[0], true);
        if (!go || go->IsDestroyed()) return {false, "no object " + a[0]};
        if (!go->activeInHierarchy()) return {false, a[0] + " is not active"};
        std::string why;
        const std::optional<engine::Vector2> at = ProjectedCentre(go, why);
        if (!at) return {false, a[0] + " " + why};
        // This point is already measured from the bottom-left, so it is not turned over as in
        // tap-at.
        gestures.TapAt(*at);
    } else if (c == "type") {
        if (!engine::FindGameObject(a[0], true)) return {false, "no object " + a[0]};
        if (!gestures.Type(a[0], a[1])) return {false, a[0] + " is not a field that takes focus"};
    } else if (c == "key") {
        gestures.Key(engine::testing::KeyFromName(a[0]));
    } else if (c == "hold") {
        long long n = 0;
        ParseCount(a[1], n);
        gestures.Hold(engine::testing::KeysFromNames(a[0]), static_cast<int>(n));
    } else if (c == "wait-frames") {
        long long n = 0;
        ParseCount(a[0], n);
        // Zero frames is a valid count and does nothing. The loop ends early once a frame reports
        // that the program is closing.
        for (long long i = 0; i < n && open; ++i) open = host_.frame();
    } else if (c == "wait-active") {
        if (!WaitFor([&] { return active(a[0]); }, timeout, closed))
            return timedOut(a[0] + " to be active");
    } else if (c == "wait-inactive") {
        if (!WaitFor([&] { return !active(a[0]); }, timeout, closed))
            return timedOut(a[0] + " to be inactive or gone");
    } else if (c == "wait-log") {
        // Searches what the sink holds, including lines from before this step, so a message that
        // came early satisfies the wait at once.
        if (!WaitFor([&] { return log_->Contains(a[0]); }, timeout, closed))
            return timedOut("a log line with \"" + a[0] + "\"");
    } else if (c == "expect-server-log") {
        if (paths_.serverLog.empty()) return {false, "no server log was given (--server-log)"};
        // Searches from the first line whatever the mark is, so a request logged before this step,
        // or before the mark, counts as well.
        if (!WaitFor([&] { return ServerLogContains(a[0]); }, timeout, closed))
            return timedOut("a server log line with \"" + a[0] + "\"");
    } else if (c == "expect-no-server-log") {
        if (paths_.serverLog.empty()) return {false, "no server log was given (--server-log)"};
        // Looks once and does not wait, so it judges the log as it is at this moment. The mark
        // starts at 0, so without a mark-server-log step the whole file is searched.
        if (ServerLogContains(a[0], serverLogMark_))
            return {false, "the server log has \"" + a[0] + "\""};
    } else if (c == "mark-server-log") {
        if (paths_.serverLog.empty()) return {false, "no server log was given (--server-log)"};
        // A later mark replaces this one. Run does not reset it, so it carries over to the next
        // journey played by the same runner.
        serverLogMark_ = ServerLogLines();
    } else if (c == "drag-at") {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ParseNumber(a[0], x0);
        ParseNumber(a[1], y0);
        ParseNumber(a[2], x1);
        ParseNumber(a[3], y1);
        long long frames = 10;
        if (a.size() == 5) ParseCount(a[4], frames);
        // The host's pointer counts from the top-left as the script does, so y is turned over only
        // in the other branch.
        if (host_.pointer) {
            using P = JourneyHost::Pointer;
            // Sends one event at the fraction t of the way and then runs a frame, so that
            // successive moves land in different frames. From x = 100 to 200 in 10 moves, the
            // third has t = 0.3 and x = 130.
            auto at = [&](double t, P kind) {
                host_.pointer(kind, static_cast<float>(x0 + (x1 - x0) * t),
                              static_cast<float>(y0 + (y1 - y0) * t), 0);
                if (open) open = host_.frame();
            };
            at(0, P::Down);
            for (long long i = 1; i <= frames && open; ++i)
                at(static_cast<double>(i) / static_cast<double>(frames), P::Move);
            if (open) at(1, P::Up);
        } else {
            const float h = static_cast<float>(host_.frameHeight());
            gestures.Drag({static_cast<float>(x0), h - static_cast<float>(y0)},
                          {static_cast<float>(x1), h - static_cast<float>(y1)},
                          static_cast<int>(frames));
        }
    } else if (c == "pinch") {
        double x = 0, y = 0, notches = 0;
        ParseNumber(a[0], x);
        ParseNumber(a[1], y);
        ParseNumber(a[2], notches);
        if (host_.pointer) {
            using P = JourneyHost::Pointer;
            // The move comes first to put the pointer on the point: the program's own host passes
            // on only the notches of a wheel event and drops its position.
            host_.pointer(P::Move, static_cast<float>(x), static_cast<float>(y), 0);
            host_.pointer(P::Wheel, static_cast<float>(x), static_cast<float>(y),
                          static_cast<float>(notches));
            // The wheel's fingers lift after a moment without a notch.
            for (int i = 0; i < 15 && open; ++i) open = host_.frame();
        } else {
            const float h = static_cast<float>(host_.frameHeight());
            const float from = 320;
            // Each notch scales the distance between the fingers by 1.12. From 320 pixels, 2
            // notches end at about 401 and -2 at about 255.
            gestures.Pinch({static_cast<float>(x), h - static_cast<float>(y)}, from,
                           from * static_cast<float>(std::pow(1.12, notches)), 2);
        }
    } else if (c == "expect-text") {
        engine::GameObject* go = engine::FindGameObject(a[0], true);
        if (!go) return {false, "no object " + a[0]};
        // A text on the object itself comes before one on a child, so a step can name a button to
        // check its label.
        auto* text = go->GetComponent<engine::ui::Text>();
        if (!text) text = go->GetComponentInChildren<engine::ui::Text>(true);
        if (!text) return {false, a[0] + " has no text"};
        // The text usually follows an answer still on its way: wait for it as for a log line.
        engine::Ref<engine::ui::Text> watched(text);
        // The whole text must match, not a part of it. The component found above is the one
        // watched throughout: if a frame destroys it the condition stays false, and a new object
        // under the same path is not picked up.
        if (!WaitFor([&] { return watched && watched->text() == a[1]; }, timeout, closed)) {
            Outcome o = timedOut(a[0] + " to read \"" + a[1] + "\"");
            o.why += "; it reads \"" + (watched ? watched->text() : std::string()) + "\"";
            return o;
        }
    } else if (c == "pause" || c == "resume") {
        host_.minimise(c == "pause");
        // One frame runs after the event, so that the game has had a chance to react before the
        // next step.
        open = host_.frame();
    } else if (c == "focus" || c == "blur") {
        host_.focus(c == "focus");
        open = host_.frame();
    } else if (c == "expect-pictures") {
        // Files in the device gallery's folder whose names begin with the prefix.
        const std::filesystem::path folder = engine::DesktopMediaStore::PicturesFolder() / a[0];
        long long want = 0;
        ParseCount(a[2], want);
        auto count = [&] {
            long long n = 0;
            std::error_code ec;
            // With the error code, a folder that does not exist gives an empty range instead of an
            // exception, so it counts as zero files until something creates it.
            for (const auto& e : std::filesystem::directory_iterator(folder, ec))
                if (e.path().filename().string().starts_with(a[1])) ++n;
            return n;
        };
        // The count has to be equal, not merely reached: with three files where two are wanted,
        // the wait runs to its timeout unless one goes.
        if (!WaitFor([&] { return count() == want; }, timeout, closed)) {
            Outcome o =
                timedOut(std::to_string(want) + " files " + a[1] + "* in " + folder.string());
            o.why += "; there are " + std::to_string(count());
            return o;
        }
    } else if (c == "screenshot") {
        std::filesystem::path file = a[0];
        if (file.is_relative()) file = paths_.output / file;
        std::error_code ec;
        // The error code is not looked at, because a folder that could not be made shows up as a
        // failed write below.
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
        if (!host_.screenshot(file)) return {false, "cannot write " + file.string()};
    }
    if (!open) return {false, "the program closed"};
    return out;
}

bool JourneyRunner::Run(const Journey& journey) {
    // Cleared first, so that a run that passes does not still report the failure of an earlier
    // one.
    failure_.clear();
    for (const JourneyLine& step : journey.steps) {
        // The timeout is given afresh to each step, so it limits a single wait and not the journey
        // as a whole.
        Outcome o = Execute(step, journey.timeoutSeconds);
        if (!o.ok) {
            // Reads, for example, "walk.txt:12: tap Menu/Start: no object Menu/Start".
            failure_ =
                journey.file + ":" + std::to_string(step.line) + ": " + step.source + ": " + o.why;
            return false;
        }
    }
    return true;
}

}  // namespace Vyr::App
