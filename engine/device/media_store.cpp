/*
 * Saves images through a replaceable store: a desktop one that writes files, or a fake that
 * records calls. The desktop store works out the target folder and leaves the writing to
 * WriteNewFile, which fills a temporary file completely before giving it a visible name. The
 * installed store is one process-wide pointer guarded by a mutex, and a null pointer stands for
 * the desktop store.
 */
#include "engine/device/media_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "engine/storage/files.h"

namespace engine {

namespace {

std::mutex gStoreMutex;
std::shared_ptr<MediaStore> gStore;

// Built on first use and shared from then on; it stays available while another store is installed.
MediaStore& DesktopStore() {
    static DesktopMediaStore store;
    return store;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write() may accept just part of the data, so the loop resumes at `done`; an interrupted
        // call is simply tried again.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The number goes before the last dot: "photo.png" with 2 gives "photo_2.png", "a.tar.gz" with 1
// gives "a.tar_1.gz", and "README" with 1 gives "README_1".
std::string Candidate(std::string_view name, int n) {
    if (n == 0) return std::string(name);
    const std::size_t dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot);
    return std::string(stem) + "_" + std::to_string(n) + std::string(ext);
}

}  // namespace

MediaStore& MediaStore::Current() {
    // The lock covers the pointer, not the use of the store. The returned reference is good for as
    // long as something still owns that store.
    std::lock_guard lock(gStoreMutex);
    return gStore ? *gStore : DesktopStore();
}

std::shared_ptr<MediaStore> MediaStore::SetCurrent(std::shared_ptr<MediaStore> store) {
    std::lock_guard lock(gStoreMutex);
    // After the swap the parameter holds the former store, which is null if the desktop one was in
    // use.
    std::swap(gStore, store);
    return store;
}

std::optional<std::filesystem::path> WriteNewFile(const std::filesystem::path& folder,
                                                  std::string_view name,
                                                  std::span<const std::uint8_t> bytes,
                                                  mode_t mode) {
    // The name has to be a single path component, or the file could land outside `folder`. This is
    // checked before anything is created.
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
        return std::nullopt;
    if (!storage::EnsureDirectory(folder, 0755)) return std::nullopt;
    // The temporary file sits in the target folder because a hard link cannot cross file systems.
    std::string pattern = (folder / ".vyr-new-XXXXXX").string();
    std::vector<char> temp(pattern.begin(), pattern.end());
    // mkstemp replaces the X characters in place, so it needs a writable, terminated buffer.
    temp.push_back('\0');
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::nullopt;
    // mkstemp creates the file readable by its owner alone; fchmod sets the requested mode
    // regardless of the umask. Syncing before the link means the final name does not appear ahead
    // of its data.
    const bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close() is the first operand so that the descriptor is released even after a failed write;
    // its own error also counts as a failed save.
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.data());
        return std::nullopt;
    }
    // link() refuses an existing name, so two savers never take the same one.
    for (int n = 0; n < 10000; ++n) {
        const std::filesystem::path target = folder / Candidate(name, n);
        // The link is a second name for the same file, so removing the temporary name leaves the
        // data in place.
        if (::link(temp.data(), target.c_str()) == 0) {
            ::unlink(temp.data());
            return target;
        }
        // Another number helps only when the name is taken; any other error ends the search.
        if (errno != EEXIST) break;
    }
    ::unlink(temp.data());
    return std::nullopt;
}

std::filesystem::path DesktopMediaStore::PicturesFolder() {
    // A relative value is passed over, since it would depend on the working directory.
    if (const char* xdg = std::getenv("XDG_PICTURES_DIR"); xdg && *xdg == '/')
        return std::filesystem::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / "Pictures";
    return {};
}

MediaStore::Saved DesktopMediaStore::SaveImage(std::string_view displayName, std::string_view,
                                               std::string_view relativePath,
                                               std::span<const std::uint8_t> bytes) {
    Saved out;
    const std::filesystem::path pictures = PicturesFolder();
    if (pictures.empty()) {
        out.error = "no pictures folder";
        return out;
    }
    std::string_view rel = relativePath;
    // The pictures folder already stands for "Pictures", so that part is removed: "Pictures/Vyr"
    // becomes "Vyr", and "Pictures" alone means the folder itself. A name such as "PicturesOld" is
    // left whole.
    if (rel.starts_with("Pictures/"))
        rel.remove_prefix(9);
    else if (rel == "Pictures")
        rel = {};
    std::filesystem::path folder = pictures;
    if (!rel.empty()) {
        auto joined = storage::SafeJoin(pictures, rel);
        if (!joined) {
            out.error = "unsafe gallery path";
            return out;
        }
        folder = *joined;
    }
    auto written = WriteNewFile(folder, displayName, bytes);
    if (!written) {
        out.error = "cannot write into " + folder.string();
        return out;
    }
    out.ok = true;
    // Read back from the written path, because a suffix may have been added to the requested name.
    out.displayName = written->filename().string();
    out.location = written->string();
    return out;
}

MediaStore::Saved FakeMediaStore::SaveImage(std::string_view displayName, std::string_view mimeType,
                                            std::string_view relativePath,
                                            std::span<const std::uint8_t> bytes) {
    // Recorded before failWith is checked, so failed attempts appear in `saves` too. The bytes are
    // copied because a span does not own them.
    saves.push_back({std::string(displayName), std::string(mimeType), std::string(relativePath),
                     std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    Saved out;
    if (failWith) {
        out.error = *failWith;
        return out;
    }
    out.ok = true;
    out.displayName = std::string(displayName);
    return out;
}

ScopedMediaStore::ScopedMediaStore(std::shared_ptr<MediaStore> store)
    : previous_(MediaStore::SetCurrent(std::move(store))) {}

ScopedMediaStore::~ScopedMediaStore() {
    // A null previous_ brings back the desktop store. Nested scopes must end in reverse order for
    // each to restore the right one.
    MediaStore::SetCurrent(std::move(previous_));
}

}  // namespace engine
