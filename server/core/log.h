#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace devserver {

enum class LogLevel { Info, Warning, Error };

// One line per call to stderr (or to the sink set for tests). Never pass bodies, passwords or
// tokens here.
void Log(LogLevel level, std::string_view line);
inline void LogInfo(std::string_view line) {
    Log(LogLevel::Info, line);
}
inline void LogWarning(std::string_view line) {
    Log(LogLevel::Warning, line);
}
inline void LogError(std::string_view line) {
    Log(LogLevel::Error, line);
}

// Replaces the sink; an empty function restores stderr.
void SetLogSink(std::function<void(LogLevel, std::string_view)> sink);

// Invariant decimal text of a number, for log lines and other machine text.
std::string Num(long long value);
std::string Num(double value);

}  // namespace devserver
