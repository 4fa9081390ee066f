#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace devserver {

// Threads that run jobs in the order they came, from two queues: a job pushed `behind` runs only
// when no job of the first queue waits, so a burst of such jobs holds up the others by at most
// the jobs already running. Each queue holds at most maxQueue jobs (0: no bound).
class WorkerLane {
public:
    WorkerLane(size_t threads, size_t maxQueue, size_t maxQueueBehind);
    ~WorkerLane();
    WorkerLane(const WorkerLane&) = delete;
    WorkerLane& operator=(const WorkerLane&) = delete;

    // False when the queue is full or the lane is stopping; the job is then dropped.
    bool Push(std::function<void()> job, bool behind = false);

    // Running jobs end; queued ones are dropped.
    void Stop();

private:
    void Run();

    size_t maxQueue_, maxQueueBehind_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_, behind_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace devserver
