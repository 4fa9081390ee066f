/*
 * Turns JSON text into a table of spirit entries and looks entries up by id. The readers throw on
 * a value of the wrong type, and FromJson catches that together with parse errors and returns null
 * with the message. The registered resource loader calls FromJson and logs the message with the
 * file's name.
 */
#include "game/core/spirit_content.h"

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/resources/resources.h"
#include "engine/runtime/log.h"
#include "engine/runtime/text.h"

namespace Vyr::Core {

namespace {

using Json = nlohmann::json;

void Require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("wrong type for \"") + what + "\"");
}

// A missing or null key leaves `out` untouched, so the default already in the entry survives.
void ReadFloat(const Json& obj, const char* key, float& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return;
    Require(it->is_number(), key);
    out = it->get<float>();
}

void ReadText(const Json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return;
    Require(it->is_string(), key);
    out = it->get<std::string>();
}

SpiritEntry ReadEntry(const Json& j) {
    Require(j.is_object(), "spirits");
    SpiritEntry e;
    if (auto it = j.find("id"); it != j.end() && !it->is_null()) {
        // A number written with a fraction, such as 1.0, is not an integer to the parser and is
        // refused.
        Require(it->is_number_integer(), "id");
        e.id = it->get<std::int64_t>();
    }
    ReadText(j, "name", e.name);
    if (auto it = j.find("color"); it != j.end() && !it->is_null()) {
        // Channels are read one by one over the default white, so {"r": 0.5} changes red and
        // leaves the other channels as they were.
        Require(it->is_object(), "color");
        ReadFloat(*it, "r", e.color.r);
        ReadFloat(*it, "g", e.color.g);
        ReadFloat(*it, "b", e.color.b);
        ReadFloat(*it, "a", e.color.a);
    }
    ReadText(j, "prefab", e.prefab);
    ReadText(j, "ambient", e.ambient);
    return e;
}

}  // namespace

// A linear search in file order, so with duplicate ids the earlier entry wins. The pointer goes
// into the vector and is valid while that is not changed.
const SpiritEntry* SpiritContentDatabase::Get(std::int64_t id) const {
    for (const SpiritEntry& e : spirits)
        if (e.id == id) return &e;
    return nullptr;
}

std::optional<std::string> SpiritContentDatabase::GetPrefab(std::int64_t id) const {
    const SpiritEntry* e = Get(id);
    if (!e || e->prefab.empty()) return std::nullopt;
    return e->prefab;
}

std::shared_ptr<SpiritContentDatabase> SpiritContentDatabase::FromJson(std::string_view json,
                                                                       std::string* error) {
    try {
        // Checked on the raw text, before the parser builds a tree from it.
        if (engine::text::JsonNestsTooDeep(json)) throw std::runtime_error("JSON nested too deep");
        Json root = Json::parse(json);
        Require(root.is_object(), "root");
        auto db = std::make_shared<SpiritContentDatabase>();
        if (auto it = root.find("spirits"); it != root.end() && !it->is_null()) {
            Require(it->is_array(), "spirits");
            // One bad entry throws out of the loop and the half-filled table is dropped, so
            // callers get a complete table or none.
            for (const Json& item : *it) db->spirits.push_back(ReadEntry(item));
        }
        return db;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return nullptr;
    }
}

void SpiritContentDatabase::RegisterLoader() {
    static std::once_flag once;
    std::call_once(once, [] {
        engine::Resources::RegisterLoader<SpiritContentDatabase>(
            {".json"}, [](const std::string& bytes, const std::filesystem::path& file) {
                std::string error;
                auto db = FromJson(bytes, &error);
                if (!db)
                    engine::Log::Warning("[Content] Cannot read " + file.filename().string() +
                                         ": " + error);
                return db;
            });
    });
}

}  // namespace Vyr::Core
