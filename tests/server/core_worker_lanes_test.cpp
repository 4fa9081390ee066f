#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "server/core/worker_lanes.h"

namespace devserver {
namespace {

// One worker held busy while jobs queue up, then let go: the order in which they ran.
class HeldLane {
public:
    explicit HeldLane(size_t maxQueue = 0, size_t maxBehind = 0) : lane_(1, maxQueue, maxBehind) {
        lane_.Push([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            holding_ = true;
            cv_.notify_all();
            cv_.wait(lock, [this] { return released_; });
        });
        // Queued jobs are counted once the worker has taken the one that holds it.
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return holding_; });
    }
    bool Push(const std::string& name, bool behind) {
        return lane_.Push(
            [this, name] {
                std::lock_guard<std::mutex> lock(mutex_);
                ran_.push_back(name);
                cv_.notify_all();
            },
            behind);
    }
    std::vector<std::string> RunAll(size_t expected) {
        std::unique_lock<std::mutex> lock(mutex_);
        released_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return ran_.size() == expected; });
        return ran_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool holding_ = false, released_ = false;
    std::vector<std::string> ran_;
    WorkerLane lane_;  // last: its threads stop before the members they use go
};

// A burst of sign-ups queued first does not hold up a login queued after them.
TEST(WorkerLane, JobsPushedBehindWaitForEveryOtherJob) {
    HeldLane lane;
    for (const char* name : {"signup1", "signup2", "signup3"}) ASSERT_TRUE(lane.Push(name, true));
    ASSERT_TRUE(lane.Push("login1", false));
    ASSERT_TRUE(lane.Push("login2", false));
    EXPECT_EQ(lane.RunAll(5),
              (std::vector<std::string>{"login1", "login2", "signup1", "signup2", "signup3"}));
}

// Each queue has its own bound: sign-ups that fill theirs leave the logins' room alone.
TEST(WorkerLane, EachQueueRefusesBeyondItsOwnBound) {
    HeldLane lane(2, 1);
    EXPECT_TRUE(lane.Push("signup1", true));
    EXPECT_FALSE(lane.Push("signup2", true));
    EXPECT_TRUE(lane.Push("login1", false));
    EXPECT_TRUE(lane.Push("login2", false));
    EXPECT_FALSE(lane.Push("login3", false));
    EXPECT_EQ(lane.RunAll(3), (std::vector<std::string>{"login1", "login2", "signup1"}));
}

}  // namespace
}  // namespace devserver
