#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/runtime/engine.h"
#include "engine/runtime/routine.h"

namespace engine {

// One background thread for work that would hold a frame (decoding a downloaded picture). Jobs
// run in the order posted and touch no engine object: they compute, and the routine that posted
// them uses the result on the main thread. When the worker goes, a running job is waited for and
// queued ones are dropped.
class Worker {
public:
    // settleEachFrame: every frame, before routines resume, waits until the posted jobs have
    // ended, so that a job posted in one frame is seen done in the next (the test harness).
    explicit Worker(bool settleEachFrame = false);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    struct Job {
        std::function<void()> work;
        std::atomic<bool> done{false};
    };
    std::shared_ptr<const Job> Post(std::function<void()> work);
    // Waits until every posted job has ended.
    void Settle();
    bool settleEachFrame() const { return settleEachFrame_; }

private:
    void Run();

    const bool settleEachFrame_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// Makes a worker the engine's Worker service, settled every frame when it asks to be.
void InstallWorker(Engine& engine, std::shared_ptr<Worker> worker);
Worker* CurrentWorker();

// Runs `work` on the engine's worker and ends once it has ended; without a worker, runs it here.
// `work` must own what it reads and writes (the routine may be dropped while it runs).
Routine RunOffFrame(std::function<void()> work);

}  // namespace engine
