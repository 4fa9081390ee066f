/*
 * Bounded reads, atomic replacement, folder creation and the check of relative paths, built on
 * POSIX calls. Failures come back as false or an empty optional, so callers must test the result.
 * A write goes to a temporary file named through TempPrefixFor, is filled by WriteAll and renamed
 * into place, after which SyncDirectory flushes the folder. No state is kept between calls, and
 * two writers of one path work in separate temporary files, so their bytes do not mix and the
 * later rename wins.
 */
#include "engine/storage/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace engine::storage {
namespace {

// write() may accept fewer bytes than offered, so the loop drops the accepted part and offers the
// rest: 10 bytes with 4 taken leaves 6. A call interrupted by a signal is repeated. Empty input
// succeeds without a call.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Best effort: the rename is already visible when this runs, so a folder that cannot be opened or
// flushed is not reported.
void SyncDirectory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<std::filesystem::path> SafeJoin(const std::filesystem::path& base,
                                              std::string_view relative) {
    if (relative.empty() || relative.front() == '/') return std::nullopt;
    if (relative.find('\\') != std::string_view::npos) return std::nullopt;
    if (relative.find('\0') != std::string_view::npos) return std::nullopt;
    std::filesystem::path out = base;
    bool any = false;
    std::size_t start = 0;
    // The bound is inclusive so that a trailing slash ends in one empty segment, which is dropped.
    // "a/b" gives segments at 0 and 2, then start becomes 4, past the size of 3, and the loop
    // ends.
    while (start <= relative.size()) {
        auto end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view segment = relative.substr(start, end - start);
        // Whole segments are compared, so "a..b" is a plain name while "a/../b" is refused.
        if (segment == "..") return std::nullopt;
        if (!segment.empty() && segment != ".") {
            out /= std::string(segment);
            any = true;
        }
        start = end + 1;
    }
    // A path such as "./" would name the base folder itself, so it is refused.
    if (!any) return std::nullopt;
    return out;
}

std::optional<std::string> ReadFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // Non-blocking, so that a FIFO or device put in a file's place cannot hang the open; it is
    // refused by the check below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // The open descriptor is examined, not the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // Counted from the bytes really read, so a file that grows during the read is caught too.
        // Exactly maxBytes passes, one more refuses the whole file.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

std::string TempPrefixFor(const std::filesystem::path& path) {
    return path.filename().string() + ".tmp-";
}

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    // A bare file name has an empty parent. The temporary file must share the target's folder
    // because rename() cannot cross file systems.
    const std::filesystem::path dir =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string pattern = (dir / (TempPrefixFor(path) + "XXXXXX")).string();
    // mkstemp writes the chosen name over the X's, so it needs a writable, NUL-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    const std::filesystem::path temp(name.data());
    // The flush has to come before the rename; otherwise a crash could leave the new name on
    // incomplete content.
    const bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // Closed whether or not the write worked, and its result counts, as a late write error can
    // surface here.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncDirectory(dir);
    return true;
}

bool EnsureDirectory(const std::filesystem::path& path, mode_t mode) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return true;
    // Built up from the top, so each parent exists before its child: "/a/b" tests "/", "/a", then
    // "/a/b".
    std::filesystem::path partial;
    for (const auto& part : path) {
        partial /= part;
        if (std::filesystem::is_directory(partial, ec)) continue;
        // EEXIST is tolerated because another process may create the folder between the test and
        // mkdir. The final check settles whether the result really is a folder.
        if (::mkdir(partial.c_str(), mode) == 0) {
            // mkdir's mode is narrowed by the umask; the caller asked for exactly this one.
            ::chmod(partial.c_str(), mode);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return std::filesystem::is_directory(path, ec);
}

}  // namespace engine::storage
