/*
 * Passes each log message synchronously to every registered sink, starting with one that writes to
 * stderr. The sink list is process-wide, created on first use and guarded by a mutex. A capturing
 * sink stores messages under its own mutex so that they can be searched or copied while other
 * threads log.
 */
#include "engine/runtime/log.h"

#include <algorithm>
#include <cstdio>

namespace engine {

namespace {

struct LogState {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
    // Held apart from the list, so the sink survives RemoveSink and can be added again.
    std::shared_ptr<LogSink> defaultSink = std::make_shared<StderrSink>();
    LogState() { sinks.push_back(defaultSink); }
};

LogState& State() {
    static LogState* state = new LogState();  // never destroyed: static destructors may log
    return *state;
}

}  // namespace

void Log::Info(std::string_view text) {
    Write(LogLevel::Info, text);
}
void Log::Warning(std::string_view text) {
    Write(LogLevel::Warning, text);
}
void Log::Error(std::string_view text) {
    Write(LogLevel::Error, text);
}

void Log::Write(LogLevel level, std::string_view text) {
    auto& s = State();
    // The lock is held while sinks run, so messages reach them one at a time. A sink must not call
    // Log from its Write: the mutex is not recursive.
    std::lock_guard lock(s.mutex);
    for (auto& sink : s.sinks) sink->Write(level, text);
}

void Log::AddSink(std::shared_ptr<LogSink> sink) {
    if (!sink) return;
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // A sink registered twice would receive every message twice.
    if (std::find(s.sinks.begin(), s.sinks.end(), sink) == s.sinks.end())
        s.sinks.push_back(std::move(sink));
}

void Log::RemoveSink(const std::shared_ptr<LogSink>& sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    std::erase(s.sinks, sink);
}

std::shared_ptr<LogSink> Log::DefaultSink() {
    return State().defaultSink;
}

void StderrSink::Write(LogLevel level, std::string_view text) {
    const char* prefix = level == LogLevel::Error     ? "error: "
                         : level == LogLevel::Warning ? "warning: "
                                                      : "";
    std::string line = prefix;
    line.append(text);
    line.push_back('\n');
    // The whole line goes out in one call, so its prefix, text and newline stay together.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void CaptureSink::Write(LogLevel level, std::string_view text) {
    std::lock_guard lock(mutex_);
    // The view may not outlive the call, so the text is copied.
    entries_.push_back({level, std::string(text)});
}

std::vector<std::string> CaptureSink::Lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (auto& e : entries_) out.push_back(e.text);
    return out;
}

// Returns a copy, which later writes or Clear cannot change.
std::vector<CaptureSink::Entry> CaptureSink::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

bool CaptureSink::Contains(std::string_view substring) const {
    // Takes no lock here because Count locks the same non-recursive mutex.
    return Count(substring) > 0;
}

bool CaptureSink::Contains(LogLevel level, std::string_view substring) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.level == level && e.text.find(substring) != std::string::npos;
    });
}

// Counts matching entries, not occurrences: "aa" counts once for "a". An empty substring matches
// every entry.
int CaptureSink::Count(std::string_view substring) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.text.find(substring) != std::string::npos;
    }));
}

void CaptureSink::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace engine
