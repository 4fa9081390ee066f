/*
 * Builds each entry fully in memory, then opens the file, appends the entry with one write and
 * closes it again. No handle is held between calls, and the folder is checked every time.
 */
#include "game/core/debug_log.h"

#include <cstdio>

#include "engine/runtime/application.h"
#include "engine/runtime/format.h"
#include "engine/storage/files.h"

namespace Vyr::Core {

namespace {

// Writes exactly two digits and drops higher ones: 7 gives "07", 123 gives "23".
void Two(std::string& out, int v) {
    out += static_cast<char>('0' + (v / 10) % 10);
    out += static_cast<char>('0' + v % 10);
}

}  // namespace

std::string DebugLog::Stamp(int hour, int minute, int second, int millisecond) {
    std::string out = "[";
    Two(out, hour);
    out += ':';
    Two(out, minute);
    out += ':';
    Two(out, second);
    out += '.';
    // Hundreds first, then the rest as two digits: 45 ms gives '0' and "45", so "045".
    out += static_cast<char>('0' + (millisecond / 100) % 10);
    Two(out, millisecond % 100);
    out += "] ";
    return out;
}

std::filesystem::path DebugLog::Path() const {
    return std::filesystem::path(engine::Application::persistentDataPath()) / fileName_;
}

void DebugLog::Append(std::string_view text) noexcept {
    // An exception leaving a noexcept function would end the program, so all of them stop here.
    try {
        std::filesystem::path folder(engine::Application::persistentDataPath());
        if (!engine::storage::EnsureDirectory(folder)) return;
        engine::DateTime now = engine::DateTime::Now();
        std::string line = Stamp(now.hour, now.minute, now.second, now.millisecond);
        line += text;
        line += '\n';
        std::filesystem::path file = folder / fileName_;

        std::lock_guard lock(mutex_);
        if (FILE* f = std::fopen(file.c_str(), "ab")) {
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    } catch (...) {
    }
}

DebugLog& DebugLog::Main() {
    static DebugLog log("vyr_debug.log");
    return log;
}

}  // namespace Vyr::Core
