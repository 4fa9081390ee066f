/*
 * Runs posted jobs one at a time on a background thread and lets routines wait for them. Post
 * queues a job under the mutex and wakes Run, which takes it out, runs it unlocked and then sets
 * its `done` flag. Settle blocks until the queue is empty and nothing is running. RunOffFrame ties
 * this to the frame loop by posting work and polling `done` from a routine.
 */
#include "engine/runtime/worker.h"

#include <exception>

#include "engine/runtime/log.h"

namespace engine {

// The thread starts here and uses the other members at once; `thread_` is declared last so that
// they are all constructed before it.
Worker::Worker(bool settleEachFrame)
    : settleEachFrame_(settleEachFrame), thread_([this] { Run(); }) {}

Worker::~Worker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

std::shared_ptr<const Worker::Job> Worker::Post(std::function<void()> work) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(job);
    }
    wake_.notify_one();
    return job;
}

void Worker::Settle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void Worker::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) break;
        std::shared_ptr<Job> job = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // Jobs run without the lock, so Post does not block while one is working.
        lock.unlock();
        try {
            job->work();
        } catch (const std::exception& e) {
            Log::Error(std::string("[Worker] Job failed: ") + e.what());
        }
        job->work = nullptr;  // what it held is released here, not on the main thread's clock
        job->done = true;
        // `busy_` changes under the lock because Settle tests it together with the queue; the job
        // is already marked done when Settle returns.
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
    busy_ = false;
    idle_.notify_all();
}

namespace {
struct WorkerSettle {
    int hook = 0;
};
}  // namespace

void InstallWorker(Engine& engine, std::shared_ptr<Worker> worker) {
    engine.SetService<Worker>(std::move(worker));
    // The hook is added once per engine. It looks the worker up every frame, so a worker installed
    // later is settled by the same hook.
    if (engine.GetService<WorkerSettle>()) return;
    auto settle = std::make_shared<WorkerSettle>();
    Engine* owner = &engine;
    settle->hook = engine.AddPhaseHook(FramePhase::BeforeRoutines, [owner] {
        if (Worker* w = owner->GetService<Worker>(); w && w->settleEachFrame()) w->Settle();
    });
    engine.SetService<WorkerSettle>(std::move(settle));
}

Worker* CurrentWorker() {
    Engine* engine = Engine::Current();
    return engine ? engine->GetService<Worker>() : nullptr;
}

Routine RunOffFrame(std::function<void()> work) {
    Worker* worker = CurrentWorker();
    if (!worker) {
        work();
        co_return;
    }
    std::shared_ptr<const Worker::Job> job = worker->Post(std::move(work));
    // Never back inside the frame that posted the work, however quickly the worker finishes:
    // callers rely on its results landing in a later frame.
    co_await NextFrame{};
    // The captured pointer keeps the job alive after the worker has dropped it, so `done` stays
    // readable.
    Until ended{[job] { return job->done.load(); }};
    co_await ended;
}

}  // namespace engine
