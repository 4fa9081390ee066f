#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/math.h"

namespace Vyr::Core {

// One spirit's local content: its colour, model template and ambient sound.
struct SpiritEntry {
    std::int64_t id = 0;
    std::string name;
    engine::Color color = engine::Color::white();
    // Resource path of the spirit's model template; empty for none.
    std::string prefab;
    // Resource path of the spirit's ambient clip; carried, not played.
    std::string ambient;
};

// The table of local spirit content, read-only at run time. The asset
// "Content/SpiritContentDatabase" is one JSON object:
//   {"spirits": [{"id": 1, "name": "...", "color": {"r": 1, "g": 1, "b": 1, "a": 1},
//                 "prefab": "...", "ambient": "..."}]}
// Missing keys keep their defaults and unknown keys are ignored; a value of the wrong type
// refuses the whole asset.
class SpiritContentDatabase {
public:
    std::vector<SpiritEntry> spirits;

    // The first entry with this id, or null.
    const SpiritEntry* Get(std::int64_t id) const;
    // The model template of that entry; none without an entry or a template.
    std::optional<std::string> GetPrefab(std::int64_t id) const;

    // Null for text that is not such an object, with the reason in `error`.
    static std::shared_ptr<SpiritContentDatabase> FromJson(std::string_view json,
                                                           std::string* error = nullptr);
    // Makes Resources::Load<SpiritContentDatabase> read ".json" assets; idempotent.
    static void RegisterLoader();
};

}  // namespace Vyr::Core
