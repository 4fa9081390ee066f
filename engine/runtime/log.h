#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

// Receives every log line. Write is called under the log's lock, so a sink needs no lock of its
// own for writing.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(LogLevel level, std::string_view text) = 0;
};

// Process-wide log. Thread-safe; lines reach the sinks in call order.
class Log {
public:
    static void Info(std::string_view text);
    static void Warning(std::string_view text);
    static void Error(std::string_view text);
    static void Write(LogLevel level, std::string_view text);

    static void AddSink(std::shared_ptr<LogSink> sink);
    static void RemoveSink(const std::shared_ptr<LogSink>& sink);
    // The stderr sink installed at start-up; tests remove it to keep their output quiet.
    static std::shared_ptr<LogSink> DefaultSink();
};

// Writes "text" for info and "warning: text" / "error: text" to stderr.
class StderrSink : public LogSink {
public:
    void Write(LogLevel level, std::string_view text) override;
};

// Keeps every line for tests to inspect. Reads are safe while other threads log.
class CaptureSink : public LogSink {
public:
    struct Entry {
        LogLevel level;
        std::string text;
    };

    void Write(LogLevel level, std::string_view text) override;

    std::vector<std::string> Lines() const;
    std::vector<Entry> Entries() const;
    bool Contains(std::string_view substring) const;
    bool Contains(LogLevel level, std::string_view substring) const;
    // Number of lines that contain the substring.
    int Count(std::string_view substring) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace engine
