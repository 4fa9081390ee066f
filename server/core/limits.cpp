/*
 * Slows down callers by string key in two ways: a sliding window that caps how many events a key
 * may have, and a growing lockout after repeated failures. Both return the seconds left to wait, 0
 * meaning go ahead, and keep their maps under a mutex.
 */
#include "server/core/limits.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace devserver {
namespace {

constexpr size_t kPruneAbove = 10000;

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::function<double()> ClockOf(const Options& opts) {
    if (opts.clock) return opts.clock;
    return SteadySeconds;
}

RateLimit::RateLimit(int limit, double windowSeconds, std::function<double()> clock)
    : limit_(limit), window_(windowSeconds), clock_(std::move(clock)) {}

double RateLimit::Take(const std::string& key) {
    if (limit_ <= 0) return 0;
    const double now = clock_();
    std::lock_guard<std::mutex> lock(mutex_);
    if (events_.size() > kPruneAbove) {
        std::erase_if(events_, [&](const auto& kv) {
            return kv.second.empty() || kv.second.back() <= now - window_;
        });
    }
    std::deque<double>& times = events_[key];
    while (!times.empty() && times.front() <= now - window_) times.pop_front();
    // A refused attempt is not recorded, so retrying does not lengthen the wait. With limit 3,
    // window 10 and events at 0, 4 and 6, a call at 7 returns 3.
    if (static_cast<int>(times.size()) >= limit_) return times.front() + window_ - now;
    times.push_back(now);
    return 0;
}

FailureThrottle::FailureThrottle(int freeFailures, std::function<double()> clock)
    : free_(freeFailures), clock_(std::move(clock)) {}

double FailureThrottle::Wait(const std::string& key) {
    const double now = clock_();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return 0;
    return std::max(0.0, it->second.lockedUntil - now);
}

void FailureThrottle::Failed(const std::string& key) {
    const double now = clock_();
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.size() > kPruneAbove) Prune(now);
    Entry& e = entries_[key];
    if (e.failures > 0 && now - e.last > kForgetAfter) e = Entry{};
    ++e.failures;
    e.last = now;
    const int beyond = e.failures - free_;
    if (beyond > 0) {
        // With 3 free failures, the fourth locks for 1 second, the fifth for 2 and the sixth for
        // 4, up to kMaxDelay.
        const double delay = std::min(kMaxDelay, std::ldexp(1.0, std::min(beyond - 1, 30)));
        e.lockedUntil = now + delay;
    }
}

void FailureThrottle::Succeeded(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(key);
}

void FailureThrottle::Prune(double now) {
    std::erase_if(entries_, [&](const auto& kv) {
        // An entry still locked is kept however old, so pruning cannot end a lockout early.
        return now - kv.second.last > kForgetAfter && kv.second.lockedUntil <= now;
    });
}

}  // namespace devserver
