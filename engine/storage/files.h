#pragma once

#include <sys/types.h>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine::storage {

// Joins a relative path below `base`. Refuses (nullopt) an empty or absolute path, any ".."
// segment, backslashes and NUL, so that outside input can never name a file above `base`.
// Empty and "." segments are dropped.
std::optional<std::filesystem::path> SafeJoin(const std::filesystem::path& base,
                                              std::string_view relative);

// The whole file, or nullopt when it is missing, unreadable, not a regular file, or larger than
// maxBytes. Never blocks on a special file (a FIFO) in the file's place.
std::optional<std::string> ReadFile(const std::filesystem::path& path,
                                    std::size_t maxBytes = std::size_t{256} << 20);

// Replaces the file as one step: the bytes go to a temporary file in the same folder, which gets
// `mode`, is flushed to disk and renamed over `path`; the folder is then flushed too. A crash
// leaves either the old or the new content, never a mix. The folder must exist.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

// Creates the folder and its missing parents; a folder made here gets `mode`.
bool EnsureDirectory(const std::filesystem::path& path, mode_t mode = 0700);

// The prefix of the temporary files WriteFileAtomic leaves behind after a crash.
std::string TempPrefixFor(const std::filesystem::path& path);

}  // namespace engine::storage
