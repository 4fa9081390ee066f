/*
 * Synthesises speech with eSpeak NG on one worker thread and leaves the finished audio for the
 * main thread to pick up. Start, Speak and Shutdown post jobs that share a reference-counted state
 * with the engine that posted them. A generation number in that state tells a job that it has been
 * overtaken, and a flag in it stops the init callback once the engine is closed. Start has to
 * select a voice before Speak yields audio. The rest chooses the current backend, maps the
 * multipliers to eSpeak's units and finds its data folder.
 */
#include "engine/device/speech.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace engine {

namespace {

// Guards gInstalled only. The reference Current returns is used after the lock is released, so an
// installed backend must outlive its users.
std::mutex gBackendMutex;
std::shared_ptr<SpeechBackend> gInstalled;

SpeechBackend& DesktopBackend() {
    static DesktopSpeechBackend backend;
    return backend;
}

// The one thread that talks to eSpeak, which keeps global state. Jobs run in order; the
// thread is joined when the process ends.
class EspeakWorker {
public:
    using Job = std::function<void()>;

    static EspeakWorker& Get() {
        static EspeakWorker worker;
        return worker;
    }

    // The notify comes after the lock is released, so the woken worker does not run straight into
    // a held mutex.
    void Post(Job job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

    // On the worker only: eSpeak initialised with its data, and its sample rate (0: failed).
    int EnsureInitialized() {
        // Set before the attempt, so a failure is remembered: later calls return 0 without
        // searching the disk again. No lock is needed, as the fields belong to the worker.
        if (!tried_) {
            tried_ = true;
            const std::string path = DesktopSpeechBackend::DataPath();
            if (!path.empty()) {
                // The data path is the folder that holds "espeak-ng-data"'s contents' parent.
                const std::string parent = std::filesystem::path(path).parent_path().string();
                // eSpeak wants the parent folder: "/usr/share/espeak-ng-data" is passed as
                // "/usr/share". Synchronous output delivers the samples through the callback and
                // plays nothing itself.
                const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, parent.c_str(), 0);
                if (rate > 0) {
                    sampleRate_ = rate;
                    espeak_SetSynthCallback(&EspeakWorker::OnSynth);
                }
            }
        }
        return sampleRate_;
    }

    // What the synthesis callback appends to; set around each espeak_Synth call.
    struct Synthesis {
        std::vector<std::int16_t>* out = nullptr;
        std::function<bool()> cancelled;
    };
    // OnSynth is a plain function without a context argument, so it finds its target here. It is
    // null outside a synthesis.
    static thread_local Synthesis* current;

private:
    EspeakWorker() : thread_([this] { Run(); }) {}
    ~EspeakWorker() {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex, so the worker cannot miss it between testing the wait condition
            // and going to sleep.
            quit_ = true;
        }
        wake_.notify_one();
        thread_.join();
        // Only after the join, when no job can still be inside eSpeak.
        if (sampleRate_ > 0) espeak_Terminate();
    }

    // eSpeak's contract: returning 1 aborts the synthesis, 0 asks for more. The last call of a
    // synthesis carries a null wav, hence the test before appending.
    static int OnSynth(short* wav, int count, espeak_EVENT*) {
        Synthesis* s = current;
        if (!s) return 1;
        if (s->cancelled && s->cancelled()) return 1;
        if (wav && count > 0) s->out->insert(s->out->end(), wav, wav + count);
        return 0;
    }

    void Run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                // Quitting does not drop queued jobs: the loop goes on until the queue is empty.
                wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
                if (jobs_.empty()) return;  // quitting with nothing left
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs with the mutex released, so Post does not wait for a long synthesis.
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool quit_ = false;
    bool tried_ = false;
    int sampleRate_ = 0;
    // Declared last because members are built in this order: Run uses the mutex, queue and flags
    // as soon as the thread starts.
    std::thread thread_;
};

thread_local EspeakWorker::Synthesis* EspeakWorker::current = nullptr;

// The state a component's engine shares with the jobs it posts; the jobs keep it alive, so the
// component may go at any time.
struct EspeakClient {
    std::mutex callbackMutex;  // held while a callback runs and while closing
    bool closed = false;
    std::atomic<std::uint64_t> generation{0};  // bumped by Speak, Stop and Shutdown
    std::atomic<bool> voiceReady{false};
    std::mutex audioMutex;
    // Holds one utterance at most; a newer one replaces audio that was not taken in time.
    std::optional<SpeechAudio> audio;
};

class EspeakTextToSpeech final : public TextToSpeech {
public:
    EspeakTextToSpeech() : client_(std::make_shared<EspeakClient>()) {}
    ~EspeakTextToSpeech() override { Shutdown(); }

    void Start(std::string language, InitCallback onInit) override {
        auto client = client_;
        EspeakWorker::Get().Post(
            [client, language = std::move(language), onInit = std::move(onInit)] {
                int status = kError;
                if (EspeakWorker::Get().EnsureInitialized() > 0) {
                    // "ru-RU" becomes "ru". Without a hyphen find gives npos and the whole string
                    // is kept.
                    const std::string voice = language.substr(0, language.find('-'));
                    if (espeak_SetVoiceByName(voice.c_str()) == EE_OK) {
                        client->voiceReady.store(true, std::memory_order_release);
                        status = kSuccess;
                    }
                }
                // Held during the callback, so Shutdown either waits for it to finish or closes
                // first and suppresses it. The callback must therefore not shut down this same
                // engine.
                std::lock_guard lock(client->callbackMutex);
                if (!client->closed && onInit) onInit(status);
            });
    }

    void Speak(std::string text, float pitch, float rate, std::string utteranceId) override {
        auto client = client_;
        // Example: the first Speak gets 1, the second raises the counter to 2, and the first job
        // then finds itself stale, whether still queued or in the middle of synthesis.
        const std::uint64_t gen = ++client->generation;
        EspeakWorker::Get().Post(
            [client, gen, text = std::move(text), pitch, rate, id = std::move(utteranceId)] {
                auto stale = [&] { return client->generation.load() != gen; };
                if (stale() || !client->voiceReady.load(std::memory_order_acquire)) return;
                const int sampleRate = EspeakWorker::Get().EnsureInitialized();
                if (sampleRate <= 0) return;
                // Set before each synthesis, since the parameters are global to eSpeak and another
                // engine's job may have changed them. The final 0 makes the values absolute.
                espeak_SetParameter(espeakPITCH, DesktopSpeechBackend::EspeakPitch(pitch), 0);
                espeak_SetParameter(espeakRATE, DesktopSpeechBackend::EspeakRate(rate), 0);
                SpeechAudio audio;
                audio.sampleRate = sampleRate;
                audio.utteranceId = id;
                EspeakWorker::Synthesis synthesis{&audio.samples, stale};
                // Points at a local, so it must be cleared before this job returns.
                EspeakWorker::current = &synthesis;
                espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                             nullptr, nullptr);
                espeak_Synchronize();
                EspeakWorker::current = nullptr;
                // A cancelled synthesis leaves partial samples; they are discarded here.
                if (stale()) return;
                std::lock_guard lock(client->audioMutex);
                client->audio = std::move(audio);
            });
    }

    void Stop() override {
        // Makes queued jobs return early and a running synthesis abort at its next callback; the
        // reset then drops finished audio that was not taken.
        ++client_->generation;
        std::lock_guard lock(client_->audioMutex);
        client_->audio.reset();
    }

    std::optional<SpeechAudio> TakeAudio() override {
        std::lock_guard lock(client_->audioMutex);
        std::optional<SpeechAudio> out = std::move(client_->audio);
        // A moved-from optional still counts as holding a value; without the reset the next call
        // would return an utterance with no samples.
        client_->audio.reset();
        return out;
    }

    void Shutdown() override {
        {
            // Scoped so that the lock is gone before client_, which owns the mutex, is moved away.
            std::lock_guard lock(client_->callbackMutex);
            if (client_->closed) return;
            client_->closed = true;
        }
        ++client_->generation;
        // The last reference may be dropped on the worker, after the jobs still queued.
        EspeakWorker::Get().Post([client = std::move(client_)]() mutable { client.reset(); });
        client_ = std::make_shared<EspeakClient>();
        client_->closed = true;
    }

private:
    std::shared_ptr<EspeakClient> client_;
};

// No recogniser for Russian on the desktop.
class UnavailableRecognizer final : public SpeechRecognizer {
public:
    bool IsAvailable() const override { return false; }
    void StartListening(std::string, ResultCallback onResult) override {
        if (onResult) onResult(std::nullopt);
    }
    void Destroy() override {}
};

}  // namespace

SpeechBackend& SpeechBackend::Current() {
    std::lock_guard lock(gBackendMutex);
    return gInstalled ? *gInstalled : DesktopBackend();
}

std::shared_ptr<SpeechBackend> SpeechBackend::SetCurrent(std::shared_ptr<SpeechBackend> backend) {
    std::lock_guard lock(gBackendMutex);
    // After the swap the parameter holds the old backend, which goes to the caller instead of
    // being destroyed under the lock.
    std::swap(gInstalled, backend);
    return backend;
}

std::shared_ptr<TextToSpeech> DesktopSpeechBackend::CreateTextToSpeech() {
    return std::make_shared<EspeakTextToSpeech>();
}

std::shared_ptr<SpeechRecognizer> DesktopSpeechBackend::CreateRecognizer() {
    return std::make_shared<UnavailableRecognizer>();
}

namespace {
// value * scale rounded half up, on the multiplier's three decimals, so that 1.15f (stored a
// hair below 1.15) maps as 1.15 does.
long ScaledRound(float value, long scale) {
    // 1.15f at scale 50: 1149.99... rounds to 1150, and (57500 + 500) / 1000 gives 58, where the
    // plain product would fall just below 57.5. The clamp keeps the conversion to long in range.
    const long milli = std::lround(std::clamp(static_cast<double>(value), -100.0, 100.0) * 1000);
    return (milli * scale + 500) / 1000;
}
}  // namespace

int DesktopSpeechBackend::EspeakPitch(float pitch) {
    // NaN would pass through the clamps, so a value that is not finite counts as the normal voice.
    if (!std::isfinite(pitch)) pitch = 1;
    return std::clamp(static_cast<int>(ScaledRound(pitch, 50)), 0, 100);
}

int DesktopSpeechBackend::EspeakRate(float rate) {
    if (!std::isfinite(rate)) rate = 1;
    // 1 gives 175; 0.4 gives 70, raised to 80; 3 gives 525, lowered to 450.
    return std::clamp(static_cast<int>(ScaledRound(rate, 175)), 80, 450);
}

std::string DesktopSpeechBackend::DataPath() {
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    // The variable may name the parent or the data folder itself, so both are tried, ahead of the
    // system folders.
    if (const char* env = std::getenv("ESPEAK_DATA_PATH"); env && *env) {
        candidates.push_back(fs::path(env) / "espeak-ng-data");
        candidates.push_back(env);
    }
    candidates.push_back("/usr/lib/x86_64-linux-gnu/espeak-ng-data");
    candidates.push_back("/usr/lib/aarch64-linux-gnu/espeak-ng-data");
    candidates.push_back("/usr/share/espeak-ng-data");
    candidates.push_back("/usr/lib/espeak-ng-data");
    for (const fs::path& p : candidates) {
        // With an error code, a missing or unreadable folder counts as no match instead of
        // throwing.
        std::error_code ec;
        // The Russian voice needs its dictionary.
        if (fs::is_regular_file(p / "ru_dict", ec) && fs::is_regular_file(p / "phontab", ec))
            return p.string();
    }
    return {};
}

}  // namespace engine
