/*
 * Loads the spirit table and the dialogue JSON in Awake, then answers lookups from memory.
 * FromJson turns the JSON text into a DialogueRoot or an error message, and Awake logs that
 * message as a warning. Either asset may be missing: the manager goes on, and the lookup that
 * needs it returns nullopt. Sounds go through Clip to Resources at every call, with nothing kept
 * here.
 */
#include "game/core/content_manager.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "engine/runtime/text.h"

namespace Vyr::Core {

engine::Ref<ContentManager> ContentManager::Instance;

namespace {

using Json = nlohmann::json;

// Throws instead of returning, so that a type error at any depth ends in the single catch of
// FromJson, which hands the message to the caller.
void Require(bool ok, const char* key) {
    if (!ok) throw std::runtime_error(std::string("wrong type for \"") + key + "\"");
}

// A null value counts as a missing key: `out` keeps what it held.
void ReadText(const Json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return;
    Require(it->is_string(), key);
    out = it->get<std::string>();
}

std::shared_ptr<engine::AudioClip> Clip(std::string_view path) {
    return engine::Resources::Load<engine::AudioClip>(path);
}

}  // namespace

std::optional<DialogueRoot> DialogueRoot::FromJson(std::string_view json, std::string& error) {
    try {
        // Tested on the raw text, before a document tree is built from it.
        if (engine::text::JsonNestsTooDeep(json)) throw std::runtime_error("JSON nested too deep");
        Json root = Json::parse(json);
        Require(root.is_object(), "root");
        DialogueRoot out;
        auto list = root.find("spirits");
        if (list != root.end() && !list->is_null()) {
            Require(list->is_array(), "spirits");
            for (const Json& item : *list) {
                Require(item.is_object(), "spirits");
                DialogueEntry e;
                if (auto id = item.find("id"); id != item.end() && !id->is_null()) {
                    // The test looks at how the number is written: 3 passes, while 3.0 parses as a
                    // float and fails. One such entry discards the whole list, not just itself.
                    Require(id->is_number_integer(), "id");
                    e.id = id->get<std::int64_t>();
                }
                ReadText(item, "ru", e.ru);
                ReadText(item, "en", e.en);
                out.spirits.push_back(std::move(e));
            }
        }
        return out;
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

void ContentManager::Awake() {
    RegisteredComponent<ContentManager>::Awake();
    // An instance that did not register loads nothing, so its prefab and dialogue lookups return
    // nullopt.
    if (!registered_) return;

    // Comes before the Load below, which asks for the type this loader serves.
    SpiritContentDatabase::RegisterLoader();
    Database = engine::Resources::Load<SpiritContentDatabase>(kDatabasePath);

    dialoguesAsset = engine::Resources::Load<engine::TextAsset>(kDialoguesPath);
    if (dialoguesAsset) {
        std::string error;
        dialogues = DialogueRoot::FromJson(dialoguesAsset->text, error);
        if (!dialogues) engine::Log::Warning("[Content] Failed to parse dialogues: " + error);
    }

    // A missing table is logged as 0 spirits, the same as an empty one.
    const auto count = static_cast<std::int64_t>(Database ? Database->spirits.size() : 0);
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[Content] Loaded database: {0} spirits", count));
}

std::optional<std::string> ContentManager::GetSpiritPrefab(std::int64_t id) const {
    if (!Database) return std::nullopt;
    return Database->GetPrefab(id);
}

std::optional<std::string> ContentManager::GetDialogue(std::int64_t id, bool english) const {
    if (!dialogues) return std::nullopt;
    // An entry that lacks the chosen language yields an empty string, not nullopt, since its text
    // kept the default.
    for (const DialogueEntry& e : dialogues->spirits)
        if (e.id == id) return english ? e.en : e.ru;
    return std::nullopt;
}

std::shared_ptr<engine::AudioClip> ContentManager::GetCatchSound() const {
    return Clip("Audio/catch");
}
std::shared_ptr<engine::AudioClip> ContentManager::GetFriendSound() const {
    return Clip("Audio/friend");
}
std::shared_ptr<engine::AudioClip> ContentManager::GetTreasureSound() const {
    return Clip("Audio/treasure");
}
std::shared_ptr<engine::AudioClip> ContentManager::GetUIClick() const {
    return Clip("Audio/ui_click");
}
std::shared_ptr<engine::AudioClip> ContentManager::GetAmbientMusic() const {
    return Clip("Audio/ambient");
}

}  // namespace Vyr::Core
