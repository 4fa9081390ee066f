#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace engine {

// A text asset as loaded from the resources.
struct TextAsset {
    std::string text;
    std::filesystem::path file;
};

// Content assets by path below the resources root, named without their extension as the game
// names them ("UI/btn_card", "VyrSettings"). A missing asset or an unsafe path (absolute, "..",
// backslash, NUL) gives nullopt or null, never a file outside the root.
//
// Typed assets plug in with RegisterLoader<T>: the loader names the extensions it reads and turns
// the bytes into an object; Load<T> then finds the first file with one of those extensions and
// caches the result until Unload or a change of root.
class Resources {
public:
    // Default: "resources" next to the executable, else the source tree's resources folder.
    static void SetRoot(std::filesystem::path root);
    static std::filesystem::path Root();

    // Tries the extensions ".json", ".txt" and ".bytes" in that order.
    static std::optional<std::string> LoadText(std::string_view path);
    static std::optional<std::string> LoadBytes(std::string_view path);
    // The first of path + extension that exists ("" stands for the path as given).
    static std::optional<std::filesystem::path> Find(std::string_view path,
                                                     std::span<const std::string_view> extensions);
    static std::optional<std::string> LoadBytes(std::string_view path,
                                                std::span<const std::string_view> extensions);
    // A text asset or an asset of any registered kind exists under this path.
    static bool Exists(std::string_view path);

    template <class T>
    using Loader = std::function<std::shared_ptr<T>(const std::string& bytes,
                                                    const std::filesystem::path& file)>;

    template <class T>
    static void RegisterLoader(std::vector<std::string> extensions, Loader<T> loader) {
        RegisterErased(std::type_index(typeid(T)), std::move(extensions),
                       [loader = std::move(loader)](const std::string& bytes,
                                                    const std::filesystem::path& file) {
                           return std::static_pointer_cast<void>(loader(bytes, file));
                       });
    }

    // Null when nothing is found, no loader is registered for T, or the loader refuses the bytes.
    template <class T>
    static std::shared_ptr<T> Load(std::string_view path) {
        return std::static_pointer_cast<T>(LoadErased(std::type_index(typeid(T)), path));
    }

    // Drops every cached typed asset.
    static void UnloadAll();

    using ErasedLoader =
        std::function<std::shared_ptr<void>(const std::string&, const std::filesystem::path&)>;
    static void RegisterErased(std::type_index type, std::vector<std::string> extensions,
                               ErasedLoader loader);
    static std::shared_ptr<void> LoadErased(std::type_index type, std::string_view path);
};

// TextAsset loads through Load<TextAsset> from the text extensions without registration.

}  // namespace engine
