/*
 * Turns the VyrSettings JSON asset into an object and settles which server URL applies. Load
 * registers FromJson as the loader for .json, and the resource system then hands it the file's
 * bytes. ServerUrlFromResources tries the override kept in this file, then the asset's value, then
 * the built-in default.
 */
#include "game/core/vyr_settings.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "engine/resources/resources.h"
#include "engine/runtime/text.h"

namespace Vyr::Core {

std::shared_ptr<VyrSettings> VyrSettings::Instance;

namespace {

std::string& ServerUrlOverride() {
    // A function-local static is built on first use, so the override can be set even during static
    // initialisation.
    static std::string url;
    return url;
}

template <class T>
void Read(const nlohmann::json& j, const char* name, T& field) {
    auto it = j.find(name);
    if (it == j.end()) return;
    try {
        // The conversion throws on a wrong type before anything is assigned, so the field keeps
        // its default.
        field = it->get<T>();
    } catch (const nlohmann::json::exception&) {
    }
}

}  // namespace

std::shared_ptr<VyrSettings> VyrSettings::FromJson(std::string_view json) {
    if (engine::text::JsonNestsTooDeep(json)) return nullptr;
    // The false turns off parse exceptions; malformed text comes back as a discarded value, tested
    // below.
    nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return nullptr;
    auto s = std::make_shared<VyrSettings>();
    Read(j, "appName", s->appName);
    Read(j, "appVersion", s->appVersion);
    // An integer field takes only integers, so 1.5 keeps the default instead of truncating.
    if (auto it = j.find("buildNumber"); it != j.end() && it->is_number_integer())
        Read(j, "buildNumber", s->buildNumber);
    Read(j, "serverUrl", s->serverUrl);
    Read(j, "debugMode", s->debugMode);
    Read(j, "analyticsEnabled", s->analyticsEnabled);
    Read(j, "defaultLanguage", s->defaultLanguage);
    Read(j, "supportedLanguages", s->supportedLanguages);
    Read(j, "tileUrl", s->tileUrl);
    Read(j, "fallbackTileUrl", s->fallbackTileUrl);
    return s;
}

std::shared_ptr<VyrSettings> VyrSettings::Load() {
    static std::once_flag registered;
    // The loader must be known before the first request below; call_once makes concurrent first
    // callers wait for it.
    std::call_once(registered, [] {
        engine::Resources::RegisterLoader<VyrSettings>(
            {".json"}, [](const std::string& bytes, const std::filesystem::path&) {
                return VyrSettings::FromJson(bytes);
            });
    });
    auto settings = engine::Resources::Load<VyrSettings>(kResourcePath);
    if (settings && !Instance) Instance = settings;
    return settings;
}

void VyrSettings::SetServerUrlOverride(std::string url) {
    ServerUrlOverride() = std::move(url);
}

std::string VyrSettings::ServerUrlFromResources() {
    // Checked before Load, so with an override set the asset is not requested here.
    if (!ServerUrlOverride().empty()) return ServerUrlOverride();
    auto settings = Load();
    if (!settings || settings->serverUrl.empty()) return std::string(kDefaultServerUrl);
    return settings->serverUrl;
}

}  // namespace Vyr::Core
