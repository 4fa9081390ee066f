#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vyr::Core {

// The configuration asset "VyrSettings" from the resources. Only serverUrl is read by the game.
class VyrSettings {
public:
    // The local development backend.
    static constexpr std::string_view kDefaultServerUrl = "http://127.0.0.1:8787/api";
    static constexpr std::string_view kResourcePath = "VyrSettings";
    static constexpr std::string_view kDefaultFallbackTileUrl =
        "https://tile.openstreetmap.org/{0}/{1}/{2}.png";

    std::string appName = "Вырь";
    std::string appVersion = "0.1.0";
    std::int32_t buildNumber = 1;
    std::string serverUrl = std::string(kDefaultServerUrl);
    bool debugMode = true;
    bool analyticsEnabled = false;
    std::string defaultLanguage = "ru";
    std::vector<std::string> supportedLanguages = {"ru", "en"};
    // Map tile addresses with {0} zoom, {1} column, {2} row. An empty tileUrl follows the
    // configured server's origin ("/tiles/{0}/{1}/{2}.png"); the fallback is asked only when the
    // backend's tiles fail, and an empty one is never asked.
    std::string tileUrl;
    std::string fallbackTileUrl = std::string(kDefaultFallbackTileUrl);

    // The first asset loaded; a later one does not replace it. Nothing reads it.
    static std::shared_ptr<VyrSettings> Instance;

    // The asset from the resources (cached by the resource loader), or null when it is missing
    // or is not a JSON object. Fields are mapped by exact name; a missing field or one of the
    // wrong type keeps its default.
    static std::shared_ptr<VyrSettings> Load();
    // The asset's serverUrl; the built-in URL when the asset is missing or serverUrl is empty.
    // A server URL given to the program (a development backend elsewhere) takes precedence.
    static std::string ServerUrlFromResources();
    // Set by the program's composition root; empty restores the asset's URL.
    static void SetServerUrlOverride(std::string url);
    // The asset from its text; null when the text is not a JSON object.
    static std::shared_ptr<VyrSettings> FromJson(std::string_view json);
};

}  // namespace Vyr::Core
