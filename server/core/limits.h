#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/core/options.h"

namespace devserver {

// Seconds on the clock the options name (the steady clock unless a test set one).
std::function<double()> ClockOf(const Options& opts);

// At most `limit` events per key within a sliding window.
class RateLimit {
public:
    RateLimit(int limit, double windowSeconds, std::function<double()> clock);
    // Records an event and returns 0, or returns the seconds until one is allowed and records
    // nothing. A limit of 0 or less allows everything.
    double Take(const std::string& key);

private:
    int limit_;
    double window_;
    std::function<double()> clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<double>> events_;
};

// Failures per key: after `freeFailures` of them each further failure makes the key wait, twice
// as long as the time before (1 s, 2 s, 4 s ... at most kMaxDelay). A key without a failure for
// kForgetAfter seconds starts again from nothing.
class FailureThrottle {
public:
    static constexpr double kMaxDelay = 900;
    static constexpr double kForgetAfter = 900;

    FailureThrottle(int freeFailures, std::function<double()> clock);
    // Seconds until the key may try again; 0 when it may now.
    double Wait(const std::string& key);
    void Failed(const std::string& key);
    void Succeeded(const std::string& key);

private:
    struct Entry {
        int failures = 0;
        double last = 0;
        double lockedUntil = 0;
    };
    void Prune(double now);

    int free_;
    std::function<double()> clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace devserver
