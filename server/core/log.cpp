#include "server/core/log.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace devserver {
namespace {

std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}

std::function<void(LogLevel, std::string_view)>& Sink() {
    static std::function<void(LogLevel, std::string_view)> sink;
    return sink;
}

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

}  // namespace

void Log(LogLevel level, std::string_view line) {
    std::lock_guard<std::mutex> lock(LogMutex());
    if (Sink()) {
        Sink()(level, line);
        return;
    }
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::fprintf(stderr, "%s [devserver] %s: %.*s\n", stamp, LevelName(level),
                 static_cast<int>(line.size()), line.data());
}

void SetLogSink(std::function<void(LogLevel, std::string_view)> sink) {
    std::lock_guard<std::mutex> lock(LogMutex());
    Sink() = std::move(sink);
}

std::string Num(long long value) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string Num(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

}  // namespace devserver
