#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The device gallery: pictures saved where the player's photo apps find them. On the desktop,
// the pictures folder ($XDG_PICTURES_DIR, else ~/Pictures); tests install a recording fake.
class MediaStore {
public:
    struct Saved {
        bool ok = false;
        // The name the picture got (a "_1", "_2"... suffix when the name was taken).
        std::string displayName;
        // Where it went, for the log; empty for stores without paths.
        std::string location;
        std::string error;
    };

    virtual ~MediaStore() = default;

    // Saves an image. `relativePath` is the gallery path ("Pictures/Vyr").
    virtual Saved SaveImage(std::string_view displayName, std::string_view mimeType,
                            std::string_view relativePath, std::span<const std::uint8_t> bytes) = 0;

    static MediaStore& Current();
    // Installs a store; nullptr restores the desktop one. Returns the one installed before.
    static std::shared_ptr<MediaStore> SetCurrent(std::shared_ptr<MediaStore> store);
};

// Writes into <pictures>/<relativePath without its leading "Pictures/">.
class DesktopMediaStore final : public MediaStore {
public:
    Saved SaveImage(std::string_view displayName, std::string_view mimeType,
                    std::string_view relativePath, std::span<const std::uint8_t> bytes) override;
    // $XDG_PICTURES_DIR when set and absolute, else $HOME/Pictures; empty without either.
    static std::filesystem::path PicturesFolder();
};

// Records every save; `failWith` makes saves fail with that error.
class FakeMediaStore final : public MediaStore {
public:
    struct Record {
        std::string displayName, mimeType, relativePath;
        std::vector<std::uint8_t> bytes;
    };
    Saved SaveImage(std::string_view displayName, std::string_view mimeType,
                    std::string_view relativePath, std::span<const std::uint8_t> bytes) override;

    std::optional<std::string> failWith;
    std::vector<Record> saves;
};

// Installs a store for a scope and puts the previous one back.
class ScopedMediaStore {
public:
    explicit ScopedMediaStore(std::shared_ptr<MediaStore> store);
    ~ScopedMediaStore();

private:
    std::shared_ptr<MediaStore> previous_;
};

// Writes a new file in `folder` (created when missing) under `name`, or "stem_1.ext",
// "stem_2.ext"... when that name is taken, never replacing a file: the bytes go to a temporary
// file that is flushed and then linked under the free name. The path written, or none.
std::optional<std::filesystem::path> WriteNewFile(const std::filesystem::path& folder,
                                                  std::string_view name,
                                                  std::span<const std::uint8_t> bytes,
                                                  mode_t mode = 0644);

}  // namespace engine
