#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace devserver {

enum class LogLevel { Info, Warning, Error };

// One line per call to stderr (or to the sink set for tests). Never pass bodies, passwords or
// tokens here. Control characters in the line are escaped, so a value from outside (a path, a
// header) can neither start a line of its own nor reach the terminal as an escape sequence.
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

// The text with every control character written as an escape: \n, \r, \t, other C0 bytes
// and DEL as \xNN, C1 characters (U+0080..U+009F) as \u00NN, and bytes that are not UTF-8 as
// \xNN. Everything else is kept byte for byte.
std::string EscapeControl(std::string_view text);

// Invariant decimal text of a number, for log lines and other machine text.
std::string Num(long long value);
std::string Num(double value);

}  // namespace devserver
