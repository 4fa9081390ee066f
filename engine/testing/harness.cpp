/*
 * Builds an engine on fakes with a data folder of its own and undoes the process-wide changes
 * afterwards. The constructor redirects the Application settings, then the log, and composes the
 * engine last, so that composition already sees the temporary folder and the capturing sink. The
 * destructor takes the engine down first and then restores the rest. Those settings and sinks
 * belong to the process, so harnesses that overlap in time share them.
 */
#include "engine/testing/harness.h"

#include <unistd.h>
#include <atomic>
#include <cmath>
#include <system_error>

#include "engine/device/media_store.h"
#include "engine/device/speech_fake.h"
#include "engine/net/fake_transport.h"
#include "engine/net/service.h"
#include "engine/runtime/application.h"

namespace engine::testing {

namespace {
// The process id separates test processes and the counter separates calls within one: process 42
// tries "vyr-test-42-0", then "vyr-test-42-1". An existing folder makes create_directory return
// false, so a leftover is skipped, not reused.
std::filesystem::path MakeTempFolder() {
    static std::atomic<int> counter{0};
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    for (int attempt = 0;; ++attempt) {
        auto path =
            base / ("vyr-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(path, ec)) return path;
        if (attempt > 1000) return path;
    }
}
}  // namespace

ServiceSet TestServices(std::shared_ptr<FakeClock> clock) {
    ServiceSet set;
    set.clock = std::move(clock);
    // Runs once an engine is there and makes the transport inside, so each engine gets its own and
    // no scripted replies are shared.
    set.transport = [](Engine& engine) {
        net::Install(engine, std::make_shared<net::FakeTransport>());
    };
    // No test speaks aloud or writes into the player's pictures unless it asks to.
    set.speech = std::make_shared<FakeSpeechBackend>();
    set.mediaStore = std::make_shared<FakeMediaStore>();
    set.settleWorkEachFrame = true;
    return set;
}

Harness::Harness(HarnessOptions options) {
    dataPath_ = MakeTempFolder();
    // These must be read before the setters below overwrite them.
    previousDataPath_ = Application::persistentDataPath();
    previousDevelopment_ = Application::isDevelopmentBuild();
    previousPlatform_ = Application::platform();
    Application::SetPersistentDataPath(dataPath_.string());
    Application::SetTargetFrameRate(-1);
    Application::ResetQuit();

    log_ = std::make_shared<CaptureSink>();
    if (!options.echoLog) {
        // Stays null when the log is echoed, which tells the destructor that there is no sink to
        // put back.
        removedDefaultSink_ = Log::DefaultSink();
        Log::RemoveSink(removedDefaultSink_);
    }
    Log::AddSink(log_);

    clock_ = std::make_shared<FakeClock>();
    ServiceSet services = TestServices(clock_);
    // Runs after the defaults are filled in, so a test's own services win.
    if (options.services) options.services(services);
    engine_ = ComposeEngine(std::move(services));
}

Harness::~Harness() {
    // The engine goes while its data folder and log sink are still in place, since its teardown
    // may use them.
    engine_.reset();
    SpeechBackend::SetCurrent(nullptr);
    MediaStore::SetCurrent(nullptr);
    Log::RemoveSink(log_);
    if (removedDefaultSink_) Log::AddSink(removedDefaultSink_);
    Application::SetPersistentDataPath(previousDataPath_);
    Application::SetDevelopmentBuild(previousDevelopment_);
    Application::SetPlatform(previousPlatform_);
    Application::SetTargetFrameRate(-1);
    Application::ResetQuit();
    std::error_code ec;
    // The error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dataPath_, ec);
}

void Harness::Step(int frames, double dt) {
    for (int i = 0; i < frames; ++i) engine_->Step(dt);
}

void Harness::StepSeconds(double seconds, double dt) {
    // A step of zero would divide by zero below; no frame is run.
    if (dt <= 0) return;
    // Frames are whole; a hair of tolerance keeps 1 s at 1/30 s from taking a 31st frame.
    int frames = static_cast<int>(std::ceil(seconds / dt - 1e-9));
    Step(frames, dt);
}

bool Harness::StepUntil(const std::function<bool()>& condition, int maxFrames, double dt) {
    for (int i = 0; i < maxFrames; ++i) {
        if (condition()) return true;
        engine_->Step(dt);
    }
    // One more check after the last frame, so its effect counts: with maxFrames 3 there are up to
    // three steps and four checks.
    return condition();
}

GameObject* Harness::Find(std::string_view path) const {
    return FindGameObject(path, true);
}

}  // namespace engine::testing
