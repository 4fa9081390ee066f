// vyr: the game on the desktop, in an SDL2 window or headless.
//
//   vyr [--headless] [--frames N] [--screenshot PATH] [--size WxH] [--data-dir DIR]
//       [--resources DIR] [--server-url URL] [--journey FILE [--server-log FILE]
//       [--journey-output DIR]] [--scene NAME]

#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/lib/game_root.h"
#include "app/lib/journey.h"
#include "engine/device/system_bars_display.h"
#include "engine/input/input.h"
#include "engine/net/curl_transport.h"
#include "engine/platform/sdl_input.h"
#include "engine/platform/sdl_window.h"
#include "engine/render/renderer.h"
#include "engine/resources/resources.h"
#include "engine/runtime/application.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log.h"
#include "engine/runtime/scene_manager.h"
#include "engine/runtime/time.h"
#include "engine/ui/event_system.h"
#include "engine/ui/input_field.h"
#include "engine/world/world_renderer.h"
#include "scenes/scenes.h"

namespace {

namespace fs = std::filesystem;

// What the command line asked for. An empty string means that the option was not given, and this
// is reliable because ParseArgs refuses an empty value for the options that fill a string.
struct Options {
    bool headless = false;
    bool development = false;
    long long frames = -1;  // run until closed
    std::string screenshot;
    int width = 540;
    int height = 960;
    std::string dataDir;
    std::string resources;
    std::string serverUrl;
    std::string journey;
    std::string serverLog;
    std::string journeyOutput;
    std::string scene;
};

constexpr int kDefaultFrameRate = 60;
// A stalled frame (a dragged window, a debugger) counts as at most this long.
constexpr double kMaxFrameTime = 1.0 / 3;

// Set by the signal handler and read at the end of a frame, which then reports closing. An
// interrupt during the frame loop so leaves by the ordinary path, and the window, engine and
// runner are destroyed as usual.
std::atomic<bool> gInterrupted{false};

void OnSignal(int) {
    gInterrupted = true;
}

void Usage() {
    std::fputs(
        "usage: vyr [--headless] [--dev] [--frames N] [--screenshot PATH] [--size WxH]\n"
        "           [--data-dir DIR] [--resources DIR] [--server-url URL]\n"
        "           [--journey FILE [--server-log FILE] [--journey-output DIR]] [--scene NAME]\n"
        "  --headless         no window: frames are drawn off screen at a fixed step\n"
        "  --dev              a development build for this run (the administrator tools)\n"
        "  --frames N         run N frames, then exit\n"
        "  --screenshot PATH  write the last frame as PNG on exit\n"
        "  --size WxH         frame size in pixels (default 540x960)\n"
        "  --data-dir DIR     the persistent data folder (default $XDG_DATA_HOME/vyr)\n"
        "  --resources DIR    the content folder (default: found next to the program)\n"
        "  --server-url URL   the backend's base URL (default: the settings' serverUrl)\n"
        "  --journey FILE     replay a journey script, then exit (non-zero at a failed step)\n"
        "  --server-log FILE  the backend's log, for the journey's expect-server-log steps\n"
        "  --journey-output DIR  where the journey's screenshots go (default: here)\n"
        "  --scene NAME       start in the named scene instead of the splash (TouristScene)\n"
        "In the window: the left mouse button is a finger; the wheel or Ctrl + drag pinches;\n"
        "arrow keys walk the simulated position (Shift runs); Q and E turn the compass;\n"
        "Escape is the phone's back key; typing goes to the focused field.\n",
        stderr);
}

// The number goes into v first, so on failure out keeps the value it had. The whole text must be a
// number, and both limits belong to the range.
bool ParseInt(std::string_view text, long long min, long long max, long long& out) {
    long long v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < min || v > max)
        return false;
    out = v;
    return true;
}

// Splits at the first x: "540x960" gives 540 and 960, while "540x960x2" fails because "960x2" is
// not a number. Both outputs are written only when both halves are good.
bool ParseSize(std::string_view text, int& w, int& h) {
    auto x = text.find('x');
    long long a = 0, b = 0;
    if (x == std::string_view::npos || !ParseInt(text.substr(0, x), 16, 8192, a) ||
        !ParseInt(text.substr(x + 1), 16, 8192, b))
        return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

// Options repeat freely; the last one wins, so a wrapper's defaults can be overridden.
std::optional<Options> ParseArgs(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Takes the next argument and moves i past it, so that the loop does not read the value as
        // an option. A value that begins with dashes is taken as it stands.
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vyr: %s needs a value\n", argv[i]);
                return std::nullopt;
            }
            return std::string_view(argv[++i]);
        };
        if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--dev") {
            o.development = true;
        } else if (arg == "--frames") {
            auto v = value();
            // Zero is allowed: the scene is loaded but the loop in Run runs no frame. Negative
            // counts are refused, so running until closed can be had only by leaving the option
            // out.
            if (!v || !ParseInt(*v, 0, 1LL << 40, o.frames)) {
                std::fputs("vyr: --frames needs a whole number of frames\n", stderr);
                return std::nullopt;
            }
        } else if (arg == "--screenshot") {
            auto v = value();
            if (!v || v->empty()) return std::nullopt;
            o.screenshot = *v;
        } else if (arg == "--size") {
            auto v = value();
            if (!v || !ParseSize(*v, o.width, o.height)) {
                std::fputs("vyr: --size needs WIDTHxHEIGHT, each 16..8192\n", stderr);
                return std::nullopt;
            }
        } else if (arg == "--data-dir") {
            auto v = value();
            if (!v || v->empty()) return std::nullopt;
            o.dataDir = *v;
        } else if (arg == "--resources") {
            auto v = value();
            if (!v || v->empty()) return std::nullopt;
            o.resources = *v;
        } else if (arg == "--scene") {
            auto v = value();
            if (!v || v->empty()) return std::nullopt;
            o.scene = *v;
        } else if (arg == "--server-url" || arg == "--journey" || arg == "--server-log" ||
                   arg == "--journey-output") {
            auto v = value();
            if (!v || v->empty()) return std::nullopt;
            // The four options differ only in the field they fill. The last arm stands for
            // --journey-output, so a name added to the condition above needs an arm of its own
            // here.
            std::string& field = arg == "--server-url"   ? o.serverUrl
                                 : arg == "--journey"    ? o.journey
                                 : arg == "--server-log" ? o.serverLog
                                                         : o.journeyOutput;
            field = *v;
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            // Arguments are parsed before anything is opened, so leaving from here has nothing to
            // close.
            std::exit(0);
        } else {
            std::fprintf(stderr, "vyr: unknown option %s\n", argv[i]);
            return std::nullopt;
        }
    }
    return o;
}

// The content folder: next to the program (a build tree or an unpacked bundle), in the
// installed share folder, or the source tree the program was built from.
fs::path FindResources() {
    std::error_code ec;
    // On Linux this link leads to the running program, so the search does not depend on the folder
    // it was started from. If it cannot be read, only the source tree is left.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path dir = exe.parent_path();
        // For a program at /opt/bin/vyr the candidates are /opt/bin/resources and
        // /opt/share/vyr/resources, in that order.
        for (const fs::path& candidate :
             {dir / "resources", dir.parent_path() / "share" / "vyr" / "resources"}) {
            // The test is for the UI folder inside, so a folder that merely bears the right name
            // is passed over. The error code keeps a missing path from throwing.
            if (fs::is_directory(candidate / "UI", ec)) return candidate;
        }
    }
    return VYR_SOURCE_RESOURCES;
}

// The rate frames are paced at: the target frame rate, unless vertical sync takes over.
int FrameRate(bool window) {
    // The count divides the default rate: 1 gives 60 frames a second and 2 gives 30. Without a
    // window the setting is ignored and the target rate decides.
    if (window && engine::DisplaySettings::vSyncCount() > 0)
        return kDefaultFrameRate / engine::DisplaySettings::vSyncCount();
    int fps = engine::Application::targetFrameRate();
    // A target of zero or less falls back to the default, which keeps the callers' 1.0 / rate
    // finite and positive.
    return fps > 0 ? fps : kDefaultFrameRate;
}

// The order here matters: data folder, content folder and script are settled before the engine is
// composed, the renderer and input are attached to that engine, and the journey runner is made
// before the first scene loads. Returns 0 on success, 1 when something could not be opened or
// written or a step failed, and 2 for a script or scene name that cannot be used.
int Run(const Options& opt) {
    if (opt.development) engine::Application::SetDevelopmentBuild(true);
    if (!opt.dataDir.empty())
        engine::Application::SetPersistentDataPath(fs::absolute(opt.dataDir).string());
    {
        // Read back from the application instead of from the options, so the folder is made for
        // the default path as well.
        const std::string data = engine::Application::persistentDataPath();
        std::error_code ec;
        fs::create_directories(data, ec);
        if (ec) {
            std::fprintf(stderr, "vyr: cannot create %s: %s\n", data.c_str(), ec.message().c_str());
            return 1;
        }
    }
    engine::Resources::SetRoot(opt.resources.empty() ? FindResources() : fs::path(opt.resources));

    std::optional<Vyr::App::Journey> journey;
    if (!opt.journey.empty()) {
        std::string error;
        // Loaded before the engine and window exist, so a faulty script ends the run without
        // opening either.
        journey = Vyr::App::LoadJourney(opt.journey, error);
        if (!journey) {
            std::fprintf(stderr, "vyr: %s\n", error.c_str());
            return 2;
        }
    }

    // From here on these signals only set the flag, so they take effect when a frame next ends and
    // not during the setup below.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    Vyr::App::GameOptions game;
    game.serverUrl = opt.serverUrl;
    game.headless = opt.headless;
    game.soundDevice = !opt.headless;
    game.screenWidth = opt.width;
    game.screenHeight = opt.height;
    std::unique_ptr<engine::Engine> engine =
        Vyr::App::ComposeGame(Vyr::App::ProgramServices(game), opt.serverUrl);
    // ComposeGame registers the scenes, so the name cannot be checked any earlier.
    if (!opt.scene.empty() && !engine::SceneLoader::HasScene(opt.scene)) {
        std::fprintf(stderr, "vyr: there is no scene named %s\n", opt.scene.c_str());
        return 2;
    }

    // Stays null in a headless run; the frame function tells the two modes apart by this.
    std::unique_ptr<engine::platform::SdlWindow> window;
    if (!opt.headless) {
        std::string error;
        window = engine::platform::SdlWindow::Open({opt.width, opt.height}, &error);
        if (!window) {
            std::fprintf(stderr, "vyr: %s (use --headless without a display)\n", error.c_str());
            return 1;
        }
    }
    auto renderer = engine::render::Renderer::Attach(*engine, opt.width, opt.height);
    // The world pass draws under the UI whenever a scene has a camera.
    engine::WorldRenderer::Attach(*engine);
    engine::Input& input = engine::Input::Install(*engine);
    // Made in both modes, because a journey sends its events through the pump even when there is
    // no window.
    engine::platform::SdlInputPump pump(input, opt.width, opt.height);
    // Works out the focus again at each call, since the selection moves. There may be no event
    // system, nothing selected, or an object that is not an input field, and each of these counts
    // as no text focus.
    pump.textFocus = [] {
        auto* events = engine::ui::EventSystem::current();
        engine::GameObject* selected = events ? events->currentSelectedGameObject() : nullptr;
        auto* field = selected ? selected->GetComponent<engine::ui::InputField>() : nullptr;
        return field && field->isFocused();
    };

    using SteadyClock = std::chrono::steady_clock;
    // Two separate times: last measures how long the previous frame took, for the step, while
    // nextFrame is the schedule that the pacing sleeps towards.
    auto last = SteadyClock::now();
    auto nextFrame = last;
    // One frame of the program; false once it is closing.
    auto frame = [&]() -> bool {
        double dt;
        if (window) {
            SDL_Event event;
            // The queue is emptied before the step, so that the step sees the latest input. When
            // the pump answers false, the frame ends here without a step or a picture.
            while (SDL_PollEvent(&event))
                if (!pump.Handle(event)) return false;
            auto now = SteadyClock::now();
            dt = std::min(std::chrono::duration<double>(now - last).count(), kMaxFrameTime);
            // Moves to the present even when the step was cut short, so the time lost in a stall
            // is dropped and not caught up later: after two seconds the game advances by a third
            // of one.
            last = now;
        } else {
            // The fixed step follows the game's target rate. At 30 frames a second a step is 1/30
            // s, so 90 frames are 3 seconds of game time however fast they run.
            dt = 1.0 / FrameRate(false);
            // Stepped frames outrun the network: give answers on their way a moment, so that
            // a frame count covers the same requests on every machine.
            auto* curl = engine->GetService<engine::net::CurlTransport>();
            // Waits only while a request is pending, so other frames go at full speed. The service
            // is looked up by its type and may be absent.
            if (curl && curl->PendingCount() > 0) curl->Wait(2);
        }
        // The pump goes first, so that what it feeds into the input is there when the engine
        // steps.
        pump.Update(dt);
        engine->Step(dt);
        if (window) {
            // The renderer's size is the one that counts: the pump is told of it while the
            // window's frame still has another.
            if (renderer->width() != window->frameWidth() ||
                renderer->height() != window->frameHeight())
                pump.SetFrameSize(renderer->width(), renderer->height());
            // Applied again in each windowed frame, since the game may change the display settings
            // during any step.
            window->SetFullscreen(engine::DisplaySettings::fullScreen());
            window->SetVsync(engine::DisplaySettings::vSyncCount() > 0);
            window->Present(*renderer);
            // Pace to the target rate; a late frame starts the schedule afresh.
            nextFrame += std::chrono::duration_cast<SteadyClock::duration>(
                std::chrono::duration<double>(1.0 / FrameRate(true)));
            auto now = SteadyClock::now();
            // A delay of up to 250 ms stays in the schedule and is made up, because sleep_until
            // returns at once for a time already past. After a longer one the schedule restarts
            // from now, which avoids a rush of frames without pauses.
            if (nextFrame < now - std::chrono::milliseconds(250)) nextFrame = now;
            std::this_thread::sleep_until(nextFrame);
        }
        // Tested after the step, so the frame in which the game asks to quit is still completed
        // and, in a window, shown.
        return !engine::Application::quitRequested() && !gInterrupted;
    };
    // Scripted window events take the real window's path through the pump.
    auto windowEvent = [&](Uint8 kind) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = kind;
        // The answer is ignored; only an event from SDL's own queue ends a frame through it.
        pump.Handle(event);
    };
    auto saveFrame = [&](const fs::path& file) {
        // With --frames 0 nothing may have been drawn yet, so one picture is rendered to have
        // something to save.
        if (renderer->framesDrawn() == 0) renderer->RenderFrame();
        return renderer->SavePng(file.string());
    };

    // The host's functions refer to locals of this function, so the runner must not outlive them.
    // Declared after them, it is destroyed before them.
    std::unique_ptr<Vyr::App::JourneyRunner> runner;
    if (journey) {
        Vyr::App::JourneyHost host;
        // The copy works on the same clocks and window as the original, because the function
        // captures by reference.
        host.frame = frame;
        host.focus = [&](bool hasFocus) {
            windowEvent(hasFocus ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
        };
        host.minimise = [&](bool minimised) {
            windowEvent(minimised ? SDL_WINDOWEVENT_MINIMIZED : SDL_WINDOWEVENT_RESTORED);
        };
        // Scripted keys too: held arrows walk the simulated position as under real fingers.
        host.key = [&](engine::KeyCode key, bool down) { pump.Key(key, down); };
        host.screenshot = saveFrame;
        // Asked for at each use, since the frame's height can change during a journey.
        host.frameHeight = [&] { return renderer->height(); };
        // Scripted drags and wheel pinches take the real mouse's path through the pump.
        host.pointer = [&](Vyr::App::JourneyHost::Pointer kind, float x, float y, float wheel) {
            using P = Vyr::App::JourneyHost::Pointer;
            SDL_Event event{};
            // SDL's mouse events carry whole pixels. Rounding turns 129.6 into 130, where a plain
            // cast would give 129.
            const int px = static_cast<int>(std::lround(x));
            const int py = static_cast<int>(std::lround(y));
            if (kind == P::Down || kind == P::Up) {
                event.type = kind == P::Down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
                event.button.button = SDL_BUTTON_LEFT;
                event.button.x = px;
                event.button.y = py;
            } else if (kind == P::Move) {
                event.type = SDL_MOUSEMOTION;
                event.motion.x = px;
                event.motion.y = py;
            } else {
                event.type = SDL_MOUSEWHEEL;
                // Both fields are filled: y has whole notches, cut towards zero, and preciseY the
                // exact value. For 1.5 notches they hold 1 and 1.5.
                event.wheel.y = static_cast<Sint32>(wheel);
                event.wheel.preciseY = wheel;
                event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
            }
            pump.Handle(event);
        };
        Vyr::App::JourneyRunner::Paths paths;
        paths.serverLog = opt.serverLog;
        paths.output = opt.journeyOutput.empty() ? fs::current_path() : fs::path(opt.journeyOutput);
        runner = std::make_unique<Vyr::App::JourneyRunner>(*engine, std::move(host), paths);
    }

    engine::SceneLoader::LoadScene(opt.scene.empty() ? std::string(Vyr::Scenes::kSplash)
                                                     : opt.scene);

    int status = 0;
    // A journey decides by itself when the run ends, so --frames has no effect beside one.
    if (runner) {
        if (runner->Run(*journey)) {
            std::fprintf(stderr, "journey: %s: %zu steps passed\n", journey->file.c_str(),
                         journey->steps.size());
        } else {
            std::fprintf(stderr, "journey: FAILED at %s\n", runner->failure().c_str());
            status = 1;
        }
    } else {
        // A negative count makes the first test hold for good, and the loop then ends only when a
        // frame reports closing.
        for (long long n = 0; opt.frames < 0 || n < opt.frames; ++n)
            if (!frame()) break;
    }

    if (!opt.screenshot.empty()) {
        // Reached after a failed journey too, so the picture shows where it stopped. A failed
        // write turns a successful run into status 1.
        if (!saveFrame(opt.screenshot)) {
            std::fprintf(stderr, "vyr: cannot write the screenshot %s\n", opt.screenshot.c_str());
            status = 1;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    auto parsed = ParseArgs(argc, argv);
    if (!parsed) {
        Usage();
        return 2;
    }
    // Run keeps the engine and window as its own locals, so they are destroyed when it returns,
    // before SDL is shut down below.
    int status = Run(*parsed);
    // Everything SDL opened is closed by now; this also ends SDL's helper connections.
    SDL_Quit();
    return status;
}
