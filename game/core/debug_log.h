#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace Vyr::Core {

// An append-only debug file in the persistent data folder. Each entry is one line,
// "[HH:mm:ss.fff] text", in local time. Appends from any thread are serialised by the file's own
// lock (taken only around the write); every failure is swallowed.
class DebugLog {
public:
    explicit DebugLog(std::string fileName) : fileName_(std::move(fileName)) {}
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    void Append(std::string_view text) noexcept;
    std::filesystem::path Path() const;
    const std::string& fileName() const { return fileName_; }

    // "vyr_debug.log": scene switching and the main menu.
    static DebugLog& Main();

    // "[HH:mm:ss.fff] " for the given time of day.
    static std::string Stamp(int hour, int minute, int second, int millisecond);

private:
    std::string fileName_;
    std::mutex mutex_;
};

}  // namespace Vyr::Core
