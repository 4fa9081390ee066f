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

class ARSpiritCompanionBase : public engine::Component {};

// Carries the spirit id that a tap on the model reads, and fades an optional model material.
class SpiritARRenderer : public ARSpiritCompanionBase {
public:
    std::int64_t spiritId = -1;
    float fadeInDuration = 0.5f;
    engine::Ref<engine::GameObject> spiritModel;
    std::shared_ptr<engine::Material> spiritMaterial;

    std::int64_t SpiritId() const { return spiritId; }
    void SetSpiritId(std::int64_t id) { spiritId = id; }
    void SetModel(engine::GameObject* model) { spiritModel = model; }
    void ShowSpirit();
    void HideSpirit();
    void SetPosition(engine::Vector3 world);
    void SetScale(float uniform);
    bool isFading() const { return fading_; }

protected:
    void Update() override;

private:
    float timer_ = 0;
    bool fading_ = false;
    float targetAlpha_ = 1;
};

class MaryaSpiritCompanion : public ARSpiritCompanionBase {};

// Emission that pulses with the glow colour; sprite and unlit materials pulse their colour or
// alpha instead.
class GhostGlow : public engine::Component {
public:
    engine::Ref<engine::Renderer> targetRenderer;
    engine::Color glowColor{0.4f, 0.8f, 1, 1};
    float intensity = 1.4f;
    float pulseSpeed = 2;
    float alphaPulse = 0;
    float storedBaseAlpha = 1;

    void SetGlow(engine::Color colour, float intensity);
    void ApplyBaseAlpha();
    const std::shared_ptr<engine::Material>& material() const { return material_; }

protected:
    void Awake() override;
    void Update() override;

private:
    std::shared_ptr<engine::Material> material_;
    bool isSprite_ = false;
    bool isUrpTransparent_ = false;
};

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

// Drives the spirit shader's dissolve: in over the spawn, out while off screen or far away.
class SpiritAmbientDirector : public engine::Component {
public:
    float spawnDuration = 0.9f;
    bool proximityFade = true;
    float appearDistance = 9;
    float vanishDistanceFactor = 1.25f;
    float fadeSpeed = 2.4f;
    bool hideWhenOffScreen = true;
    float hideStableSeconds = 0.45f;
    float onScreenMargin = 0.08f;

    void Init(std::int64_t spiritId, bool enableProximityFade, float visibleRange);
    void DissolveImmediate(float value);
    float dissolve() const { return dissolve_; }
    bool initialized() const { return initialized_; }

protected:
    void Update() override;

private:
    void Write(float value);
    bool InView() const;
    std::vector<std::shared_ptr<engine::Material>> materials_;
    bool initialized_ = false;
    float dissolve_ = 1;
    float targetDissolve_ = 1;
    double spawnStart_ = -1;
    float offScreenTime_ = 0;
};

// The spirit's name floating above the model, facing the camera, shown within a distance.
class SpiritNameLabel : public engine::Component {
public:
    // High enough that the name stands clear of what the street shows behind the head at
    // talking distance (a banner across the road).
    float topOffset = 0.45f;
    float fontSize = 0.12f;
    float visibleDistance = 6;

    static SpiritNameLabel* Attach(engine::GameObject* model, const std::string& name);
    engine::GameObject* labelRoot() const { return root_.get(); }
    engine::TextMesh* text() const { return text_.get(); }

protected:
    void LateUpdate() override;

private:
    engine::Ref<engine::GameObject> root_;
    engine::Ref<engine::TextMesh> text_;
    bool shown_ = true;
};

// Replaces a renderer's material whose shader cannot be drawn here by the pipeline's unlit one.
class MatResolution {
public:
    static void Resolve(engine::Renderer* renderer);
};

// World bounds of every mesh below the model (inactive parts included); zero box without any.
engine::Bounds ComputeMeshBounds(engine::GameObject* model);

// Makes model bundles able to carry the effect components (idempotent).
void RegisterSpiritComponents();

}  // namespace Vyr::AR

namespace Vyr::Core {

// Idle hover, sway and breathing of a spirit model, with an optional wander.
class GhostBobbing : public engine::Component {
public:
    float hoverBase = 0;
    float bobAmplitude = 0.015f, bobSpeed = 1.7f;
    float swayAmplitude = 0.07f, swaySpeed = 0.9f;
    float breathAmplitude = 0.05f, breathSpeed = 1.3f;
    bool wanderEnabled = true;
    float wanderRadius = 1.4f;
    float wanderSpeed = 0.25f;
    float wanderTurn = 1.1f;

    void Configure(float radius, bool wander);
    void ApplyBaseOffset(engine::Vector3 delta);
    engine::Transform* rig() const { return rig_.get(); }
    engine::Vector3 restPosition() const { return restPos_; }

protected:
    void Start() override;
    void Update() override;

private:
    engine::Ref<engine::Transform> rig_;
    engine::Vector3 restPos_, restScale_;
    engine::Quaternion restRot_;
    float phase_ = 0;
    engine::Vector3 wanderCenter_, wanderTarget_;
    double wanderChangeAt_ = -10;
    bool started_ = false;
};

}  // namespace Vyr::Core
