/*
 * Runs queued jobs on a fixed set of threads that share one mutex, two queues and a stop flag.
 * Pushing adds a job and wakes one thread, which takes it under the lock and runs it outside, so a
 * long job does not block pushing. Stopping is final: later pushes are refused.
 */
#include "server/core/worker_lanes.h"

#include <algorithm>

namespace devserver {

WorkerLane::WorkerLane(size_t threads, size_t maxQueue, size_t maxQueueBehind)
    : maxQueue_(maxQueue), maxQueueBehind_(maxQueueBehind) {
    // At least one thread is started, or accepted jobs would never run.
    for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i) {
        threads_.emplace_back([this] { Run(); });
    }
}

WorkerLane::~WorkerLane() {
    Stop();
}

bool WorkerLane::Push(std::function<void()> job, bool behind) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& queue = behind ? behind_ : jobs_;
        const size_t bound = behind ? maxQueueBehind_ : maxQueue_;
        if (stopping_ || (bound > 0 && queue.size() >= bound)) return false;
        queue.push_back(std::move(job));
    }
    cv_.notify_one();
    return true;
}

void WorkerLane::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
        behind_.clear();
    }
    cv_.notify_all();
    // Waits for running jobs, so a job must not call Stop: a thread cannot join itself.
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
}

void WorkerLane::Run() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty() || !behind_.empty(); });
            if (stopping_) return;
            auto& queue = jobs_.empty() ? behind_ : jobs_;
            job = std::move(queue.front());
            queue.pop_front();
        }
        // An exception escaping from a job would end the process.
        job();
    }
}

}  // namespace devserver
