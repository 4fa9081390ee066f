#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/resources/resources.h"
#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "game/core/registered_component.h"
#include "game/core/spirit_content.h"

namespace Vyr::Core {

struct DialogueEntry {
    std::int64_t id = 0;
    std::string ru;
    std::string en;
};

struct DialogueRoot {
    std::vector<DialogueEntry> spirits;

    // Reads {"spirits": [{"id", "ru", "en"}...]}: unknown keys are ignored, missing ones keep
    // their defaults, a value of the wrong type fails with the reason in `error`.
    static std::optional<DialogueRoot> FromJson(std::string_view json, std::string& error);
};

// Loads the game's local content once, when it is created: the spirit content table and the
// spirit dialogue lines.
class ContentManager : public RegisteredComponent<ContentManager> {
public:
    static engine::Ref<ContentManager> Instance;

    static constexpr std::string_view kDatabasePath = "Content/SpiritContentDatabase";
    static constexpr std::string_view kDialoguesPath = "Content/dialogues";

    // Null when the table is missing.
    std::shared_ptr<const SpiritContentDatabase> Database;
    std::shared_ptr<const engine::TextAsset> dialoguesAsset;
    std::optional<DialogueRoot> dialogues;

    std::optional<std::string> GetSpiritPrefab(std::int64_t id) const;
    // The first entry with this id, in English or Russian; none without dialogues or an entry.
    std::optional<std::string> GetDialogue(std::int64_t id, bool english) const;

    // Loaded afresh at each call; null when missing.
    std::shared_ptr<engine::AudioClip> GetCatchSound() const;
    std::shared_ptr<engine::AudioClip> GetFriendSound() const;
    std::shared_ptr<engine::AudioClip> GetTreasureSound() const;
    std::shared_ptr<engine::AudioClip> GetUIClick() const;
    std::shared_ptr<engine::AudioClip> GetAmbientMusic() const;

protected:
    void Awake() override;
};

}  // namespace Vyr::Core
