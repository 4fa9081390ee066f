#pragma once

#include <cstdint>
#include <limits>
#include <map>

#include "engine/runtime/game_object.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"

namespace Vyr::AR {

// The live object of `objects` (id -> scene object) nearest to `from` across the ground (x and
// z; the height does not count): its world position and id. False, leaving `from` and 0, when
// none is alive; of two at the same distance the one with the lower id.
inline bool NearestOnGround(const std::map<std::int64_t, engine::Ref<engine::GameObject>>& objects,
                            engine::Vector3 from, engine::Vector3& position, std::int64_t& id) {
    position = from;
    id = 0;
    float best = std::numeric_limits<float>::max();
    bool any = false;
    for (const auto& [key, object] : objects) {
        if (!object) continue;
        const engine::Vector3 p = object->transform()->position();
        const float d = (p.x - from.x) * (p.x - from.x) + (p.z - from.z) * (p.z - from.z);
        if (d < best) {
            best = d;
            position = p;
            id = key;
            any = true;
        }
    }
    return any;
}

}  // namespace Vyr::AR
