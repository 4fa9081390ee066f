/*
 * Turns a log message into one escaped line and hands it to the sink or, when none is set, to
 * stderr with a UTC time stamp. Logging and replacing the sink share one mutex, so a sink is not
 * swapped while it runs and lines from different threads do not mix. Number formatting stands
 * apart from that state and takes no lock.
 */
#include "server/core/log.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "server/core/text.h"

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

// Writes the low eight bits as two lower-case digits: 0x1B after the prefix \x gives \x1b.
void AppendHex(std::string& out, const char* prefix, unsigned value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += prefix;
    out += kDigits[(value >> 4) & 0xF];
    out += kDigits[value & 0xF];
}

}  // namespace

// A backslash in the input is kept as it is, so the result cannot be turned back into the input
// with certainty.
std::string EscapeControl(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\r') {
            out += "\\r";
            ++i;
        } else if (c == '\t') {
            out += "\\t";
            ++i;
        } else if (c < 0x80) {
            AppendHex(out, "\\x", c);
            ++i;
        } else if (const size_t len = Utf8SequenceLength(text, i)) {
            if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                AppendHex(out, "\\u00", static_cast<unsigned char>(text[i + 1]));
            } else {
                out.append(text.substr(i, len));
            }
            i += len;
        } else {
            // A malformed byte is escaped alone and the scan resumes at the next one, so valid
            // text after it survives.
            AppendHex(out, "\\x", c);
            ++i;
        }
    }
    return out;
}

void Log(LogLevel level, std::string_view raw) {
    const std::string line = EscapeControl(raw);
    std::lock_guard<std::mutex> lock(LogMutex());
    if (Sink()) {
        // The sink runs with the mutex held, so it must not log or replace the sink itself: a
        // std::mutex cannot be locked twice by one thread.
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
