#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/world/material.h"
#include "engine/world/renderers.h"
#include "engine/world/text_mesh.h"

namespace Vyr::AR {

// Grows the model in when it starts and shrinks it away (then destroys it) on request.
class GhostMaterialize : public engine::Component {
public:
    float spawnDuration = 0.45f;
    float despawnDuration = 0.35f;
    std::function<void()> onDespawned;

    void PlaySpawn();
    void PlayDespawn(std::function<void()> action);
    bool despawning() const { return despawning_; }

protected:
    void Start() override;
    void Update() override;

private:
    engine::Vector3 rest_;
    float growTimer_ = 0;
    float shrinkTimer_ = 0;
    bool despawning_ = false;
};

}  // namespace Vyr::AR
