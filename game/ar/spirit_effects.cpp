#include "game/ar/spirit_effects.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/random.h"
#include "engine/runtime/time.h"
#include "engine/world/camera.h"
#include "engine/world/model_template.h"

namespace Vyr::AR {

using namespace engine;

namespace {
template <class... A>
std::string Inv(std::string_view f, const A&... a) {
    return engine::Format(Culture::Invariant(), f, a...);
}
const int kColor = Shader::PropertyToID("_Color");
const int kBaseColor = Shader::PropertyToID("_BaseColor");
const int kEmission = Shader::PropertyToID("_EmissionColor");
const int kDissolve = Shader::PropertyToID("_Dissolve");
float Now() {
    return static_cast<float>(Time::time());
}
}  // namespace

Bounds ComputeMeshBounds(GameObject* model) {
    Bounds out;
    if (!model) return out;
    bool any = false;
    auto grow = [&](const std::shared_ptr<Mesh>& mesh, Transform* t) {
        if (!mesh) return;
        Bounds b = mesh->bounds().Transformed(t->localToWorldMatrix());
        if (!any) {
            out = b;
            any = true;
        } else {
            out.Encapsulate(b);
        }
    };
    for (MeshFilter* f : model->GetComponentsInChildren<MeshFilter>(true))
        grow(f->sharedMesh, f->transform());
    for (SkinnedMeshRenderer* s : model->GetComponentsInChildren<SkinnedMeshRenderer>(true))
        grow(s->sharedMesh, s->transform());
    return out;
}

// --- SpiritARRenderer ---

void SpiritARRenderer::ShowSpirit() {
    targetAlpha_ = 1;
    timer_ = 0;
    fading_ = true;
    if (spiritModel) spiritModel->SetActive(true);
    Log::Info(Inv("[ARRenderer] Spirit {0} displayed", spiritId));
}

void SpiritARRenderer::HideSpirit() {
    targetAlpha_ = 0;
    timer_ = 0;
    fading_ = true;
    if (spiritModel) spiritModel->SetActive(false);
}

void SpiritARRenderer::SetPosition(Vector3 world) {
    transform()->SetPosition(world);
}

void SpiritARRenderer::SetScale(float s) {
    transform()->SetLocalScale({s, s, s});
}

void SpiritARRenderer::Update() {
    if (!fading_) return;
    if (!spiritMaterial) {
        fading_ = false;
        return;
    }
    timer_ += static_cast<float>(Time::deltaTime());
    const float t = std::clamp(timer_ / fadeInDuration, 0.0f, 1.0f);
    Color c = spiritMaterial->color();
    c.a += (targetAlpha_ - c.a) * t;
    spiritMaterial->SetMainColor(c);
    if (std::fabs(c.a - targetAlpha_) < 0.01f) fading_ = false;
}

// --- GhostGlow ---

void GhostGlow::Awake() {
    Renderer* r = targetRenderer.get();
    if (!r)
        for (Renderer* c : gameObject()->GetComponentsInChildren<Renderer>(false)) {
            r = c;
            break;
        }
    if (!r) return;
    targetRenderer = r;
    material_ = r->material();
    if (!material_) return;
    if (material_->HasProperty(kEmission)) {
        material_->EnableKeyword("_EMISSION");
        material_->SetColor(kEmission, glowColor * intensity);
    }
    const auto& shader = material_->shader();
    if (material_->HasProperty(kColor) && shader) {
        isSprite_ = shader->name().rfind("Sprites/", 0) == 0;
        if (isSprite_) {
            storedBaseAlpha = material_->GetColor(kColor).a;
            isUrpTransparent_ = false;
            return;
        }
    }
    if (material_->HasProperty(kBaseColor) && shader) {
        isUrpTransparent_ = shader->name().find(Shader::kPipelineUnlit) != std::string::npos;
        if (isUrpTransparent_) storedBaseAlpha = material_->GetColor(kBaseColor).a;
    } else {
        isUrpTransparent_ = false;
    }
}

void GhostGlow::SetGlow(Color colour, float i) {
    glowColor = colour;
    intensity = i;
    ApplyBaseAlpha();
}

void GhostGlow::ApplyBaseAlpha() {
    if (!material_) return;
    if (material_->HasProperty(kColor)) storedBaseAlpha = material_->GetColor(kColor).a;
    if (material_->HasProperty(kBaseColor)) storedBaseAlpha = material_->GetColor(kBaseColor).a;
}

void GhostGlow::Update() {
    if (!material_) return;
    const float p = 1 + 0.12f * std::sin(Now() * pulseSpeed);
    if (isSprite_ && material_->HasProperty(kColor)) {
        Color c = material_->GetColor(kColor);
        const float k = std::clamp(0.1f + 0.05f * p, 0.0f, 1.0f);
        c.r += (glowColor.r - c.r) * k;
        c.g += (glowColor.g - c.g) * k;
        c.b += (glowColor.b - c.b) * k;
        if (alphaPulse > 0) c.a = std::clamp(p * storedBaseAlpha, 0.0f, 1.0f);
        material_->SetColor(kColor, c);
    } else if (isUrpTransparent_ && material_->HasProperty(kBaseColor)) {
        if (alphaPulse <= 0) return;
        Color c = material_->GetColor(kBaseColor);
        c.a = std::clamp(storedBaseAlpha * (1 + alphaPulse * std::sin(Now() * pulseSpeed)), 0.0f,
                         1.0f);
        material_->SetColor(kBaseColor, c);
    } else if (material_->HasProperty(kEmission)) {
        material_->SetColor(kEmission, glowColor * intensity * p);
    }
}

// --- GhostMaterialize ---

void GhostMaterialize::Start() {
    rest_ = transform()->localScale();
    PlaySpawn();
}

void GhostMaterialize::PlaySpawn() {
    despawning_ = false;
    growTimer_ = shrinkTimer_ = 0;
    transform()->SetLocalScale(rest_ * 0.001f);
}

void GhostMaterialize::PlayDespawn(std::function<void()> action) {
    if (despawning_) return;
    onDespawned = std::move(action);
    despawning_ = true;
    shrinkTimer_ = 0;
}

void GhostMaterialize::Update() {
    const float dt = static_cast<float>(Time::deltaTime());
    if (rest_.sqrMagnitude() < 1e-10f) rest_ = transform()->localScale();
    if (despawning_) {
        shrinkTimer_ += dt;
        const float t = std::clamp(shrinkTimer_ / despawnDuration, 0.0f, 1.0f);
        const float k = t * t;
        const float s = 1 - 0.999f * k;
        transform()->SetLocalScale({rest_.x * s, rest_.y * s * (1 - 0.3f * k), rest_.z * s});
        if (t >= 1) {
            if (onDespawned) onDespawned();
            Destroy(gameObject());
        }
        return;
    }
    if (growTimer_ < spawnDuration) {
        growTimer_ += dt;
        const float t = std::clamp(growTimer_ / spawnDuration, 0.0f, 1.0f);
        const float e = 1 - (1 - t) * (1 - t) * (1 - t);
        transform()->SetLocalScale(rest_ * (0.001f + 0.999f * e));
    }
}

// --- SpiritAmbientDirector ---

void SpiritAmbientDirector::Init(std::int64_t spiritId, bool enableProximityFade,
                                 float visibleRange) {
    if (initialized_) return;
    proximityFade = enableProximityFade;
    appearDistance = std::max(visibleRange, 1.0f);
    auto renderers = gameObject()->GetComponentsInChildren<Renderer>(true);
    if (renderers.empty()) {
        Log::Warning(Inv("[SpiritAmbient] Spirit {0}: no renderers, ambient disabled", spiritId));
        initialized_ = true;
        return;
    }
    materials_.clear();
    for (Renderer* r : renderers)
        for (const auto& m : r->materials())
            if (m) materials_.push_back(m);
    if (materials_.empty() || !materials_[0]->HasProperty(kDissolve)) {
        Log::Info(Inv("[SpiritAmbient] Spirit {0}: material without _Dissolve, ambient disabled",
                      spiritId));
        materials_.clear();
        return;
    }
    // Per-spirit styling.
    auto set = [&](const char* name, float v) {
        for (auto& m : materials_)
            if (m->HasProperty(name)) m->SetFloat(name, v);
    };
    if (spiritId >= 11) {
        set("_WaveStrength", 0);
        set("_WaveSpeed", 0);
        set("_NoiseStrength", 0);
        set("_RimStrength", 0.12f);
    } else {
        const std::int32_t h =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(spiritId) * 2654435761u);
        const float b = std::clamp(static_cast<float>(h % 7) / 7.0f, 0.0f, 1.0f);
        set("_WaveStrength", 0.05f + 0.02f * static_cast<float>(h % 5));
        set("_WaveSpeed", 1.1f + 0.4f * static_cast<float>(h % 3));
        set("_NoiseScale", 2.5f);
        set("_NoiseStrength", 0.07f);
        set("_RimStrength", 0.35f + 0.18f * static_cast<float>(h % 4));
        for (auto& m : materials_)
            if (m->HasProperty("_RimColor"))
                m->SetColor("_RimColor", {0.7f + 0.2f * b, 0.85f - 0.1f * b, 1, 1});
    }
    spawnStart_ = Time::time();
    dissolve_ = 1;
    Write(1);
    initialized_ = true;
    targetDissolve_ = proximityFade ? 1.0f : 0.0f;
    Log::Info(Inv("[SpiritAmbient] Spirit {0} initialized (proximity={1}, range={2:F1}m)", spiritId,
                  proximityFade, appearDistance));
}

void SpiritAmbientDirector::DissolveImmediate(float value) {
    dissolve_ = value;
    Write(value);
}

void SpiritAmbientDirector::Write(float v) {
    for (auto& m : materials_)
        if (m->HasProperty(kDissolve)) m->SetFloat(kDissolve, v);
}

bool SpiritAmbientDirector::InView() const {
    Camera* cam = Camera::main();
    if (!cam) return true;
    const Vector3 p = transform()->position();
    if (Vector3::Dot(p - cam->transform()->position(), cam->transform()->forward()) <= 0)
        return false;
    const Vector3 v = cam->WorldToViewportPoint(p);
    return v.z > 0 && v.x > -onScreenMargin && v.x < 1 + onScreenMargin && v.y > -onScreenMargin &&
           v.y < 1 + onScreenMargin;
}

void SpiritAmbientDirector::Update() {
    if (!initialized_ || materials_.empty()) return;
    const double now = Time::time();
    if (spawnStart_ >= 0) {
        const double p = (now - spawnStart_) / spawnDuration;
        if (p >= 1) {
            dissolve_ = 0;
            spawnStart_ = -1;
            Write(0);
            return;
        }
        dissolve_ = static_cast<float>((1 - p) * (1 - p) * (1 - p));
        Write(dissolve_);
        return;
    }
    const float dt = static_cast<float>(Time::deltaTime());
    if (hideWhenOffScreen) {
        if (InView())
            offScreenTime_ = 0;
        else
            offScreenTime_ += dt;
        targetDissolve_ = offScreenTime_ > hideStableSeconds ? 1.0f : 0.0f;
    } else if (!proximityFade) {
        targetDissolve_ = 0;
    } else if (Camera* cam = Camera::main()) {
        const float d = Vector3::Distance(transform()->position(), cam->transform()->position());
        if (d > appearDistance * vanishDistanceFactor)
            targetDissolve_ = 1;
        else if (d < appearDistance)
            targetDissolve_ = 0;
    }
    const float step = fadeSpeed * dt;
    dissolve_ += std::clamp(targetDissolve_ - dissolve_, -step, step);
    Write(dissolve_);
}

// --- SpiritNameLabel ---

SpiritNameLabel* SpiritNameLabel::Attach(GameObject* model, const std::string& name) {
    if (!model) return nullptr;
    auto* label = model->AddComponent<SpiritNameLabel>();
    GameObject* root = GameObject::Create("SpiritNameLabel", model);
    GameObject* textGo = GameObject::Create("Text", root);
    auto* text = textGo->AddComponent<TextMesh>();
    text->text = name;
    text->anchor = render::TextAnchor::MiddleCenter;
    text->alignment = TextAlignment::Center;
    text->fontSize = static_cast<int>(std::nearbyint(label->fontSize * 100));
    text->characterSize = 0.1f;
    text->bold = true;
    text->color = {0.92f, 0.96f, 1, 1};
    textGo->transform()->SetLocalScale({2, 2, 2});
    label->root_ = root;
    label->text_ = text;
    return label;
}

void SpiritNameLabel::LateUpdate() {
    Camera* cam = Camera::main();
    if (!root_ || !cam) return;
    Bounds b = ComputeMeshBounds(gameObject());
    if (b.size().y <= 0.0001f) return;
    // The label is not part of the model's height.
    root_->transform()->SetPosition({b.center.x, b.max().y + topOffset, b.center.z});
    root_->transform()->SetRotation(cam->transform()->rotation());
    // Undo the model's scale so that the text keeps its size in metres.
    Vector3 s = transform()->lossyScale();
    if (std::fabs(s.x) > 1e-4f && std::fabs(s.y) > 1e-4f && std::fabs(s.z) > 1e-4f)
        root_->transform()->SetLocalScale({1 / s.x, 1 / s.y, 1 / s.z});
    const bool show =
        Vector3::Distance(transform()->position(), cam->transform()->position()) <= visibleDistance;
    if (show != shown_) {
        shown_ = show;
        root_->SetActive(show);
    }
}

// --- MatResolution ---

void MatResolution::Resolve(Renderer* renderer) {
    if (!renderer) return;
    auto mat = renderer->sharedMaterial();
    if (!mat) return;
    auto fallback = Shader::Find(Shader::kPipelineUnlit);
    if (!fallback) fallback = Shader::Find(Shader::kUnlitColor);
    if (!fallback) return;
    const auto& shader = mat->shader();
    const std::string oldName = shader ? shader->name() : "null";
    const bool broken = !shader || oldName.find("Error") != std::string::npos ||
                        oldName.rfind("Hidden/", 0) == 0 || !shader->isSupported();
    if (!broken) {
        Log::Info(Inv("[MatResolve] OK renderer={0} shader={1} supported={2}", renderer->name(),
                      oldName, true));
        return;
    }
    auto fixed = std::make_shared<Material>(fallback, mat->name);
    if (mat->HasProperty("_BaseMap") && fixed->HasProperty("_BaseMap") &&
        mat->GetTexture("_BaseMap"))
        fixed->SetTexture("_BaseMap", mat->GetTexture("_BaseMap"));
    if (mat->HasProperty("_BaseColor") && fixed->HasProperty("_BaseColor"))
        fixed->SetColor("_BaseColor", mat->GetColor("_BaseColor"));
    renderer->SetSharedMaterial(fixed);
    Log::Info("[MatResolve] Fixed " + mat->name + " (" + oldName + ") -> " + fallback->name());
}

void RegisterSpiritComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    ModelTemplate::RegisterComponent("GhostGlow", [](GameObject& go, const PropertyBag& p) {
        // Values first, then the set-up that reads them.
        auto* g = go.AddComponent<GhostGlow>();
        g->glowColor = p.Rgba("glowColor", g->glowColor);
        g->intensity = static_cast<float>(p.Number("intensity", g->intensity));
        g->pulseSpeed = static_cast<float>(p.Number("pulseSpeed", g->pulseSpeed));
        g->alphaPulse = static_cast<float>(p.Number("alphaPulse", g->alphaPulse));
        if (auto m = g->material(); m && m->HasProperty(kEmission))
            m->SetColor(kEmission, g->glowColor * g->intensity);
    });
    ModelTemplate::RegisterComponent("GhostMaterialize", [](GameObject& go, const PropertyBag& p) {
        auto* m = go.AddComponent<GhostMaterialize>();
        m->spawnDuration = static_cast<float>(p.Number("spawnDuration", m->spawnDuration));
        m->despawnDuration = static_cast<float>(p.Number("despawnDuration", m->despawnDuration));
    });
    ModelTemplate::RegisterComponent("GhostBobbing", [](GameObject& go, const PropertyBag&) {
        go.AddComponent<Core::GhostBobbing>();
    });
}

}  // namespace Vyr::AR

namespace Vyr::Core {

using namespace engine;

void GhostBobbing::Configure(float radius, bool wander) {
    wanderRadius = radius;
    wanderEnabled = wander && radius > 0.05f;
}

void GhostBobbing::ApplyBaseOffset(Vector3 d) {
    restPos_ += d;
    wanderCenter_ += d;
    wanderTarget_ += d;
}

void GhostBobbing::Start() {
    Transform* t = nullptr;
    if (GameObject* r = gameObject()->Find("Rig"); r && r->parent() == gameObject())
        t = r->transform();
    if (!t)
        for (GameObject* c : gameObject()->children())
            if (c->name() == "Model" || c->GetComponentInChildren<Renderer>(true)) {
                t = c->transform();
                break;
            }
    if (!t) t = transform();
    rig_ = t;
    restPos_ = t->localPosition();
    restRot_ = t->localRotation();
    restScale_ = t->localScale();
    phase_ = Random::Default().Range(0.0f, 2 * kPi);
    wanderCenter_ = wanderTarget_ = restPos_;
    started_ = true;
}

void GhostBobbing::Update() {
    if (!started_ || !rig_) return;
    const float t = static_cast<float>(Time::time());
    Vector3 p{restPos_.x + swayAmplitude * std::sin(1.3f * phase_ + t * swaySpeed),
              restPos_.y + hoverBase + bobAmplitude * std::sin(t * bobSpeed + phase_),
              restPos_.z + 0.6f * swayAmplitude * std::cos(phase_ + 0.8f * t * swaySpeed)};
    if (wanderEnabled) {
        if (t - wanderChangeAt_ > wanderTurn || (p - wanderTarget_).magnitude() < 0.15f) {
            Vector2 d;
            do {
                d = {Random::Default().Range(-1.0f, 1.0f), Random::Default().Range(-1.0f, 1.0f)};
            } while (d.sqrMagnitude() > 1 || d.sqrMagnitude() < 1e-6f);
            d = d.normalized();
            wanderTarget_ = wanderCenter_ + Vector3{d.x, 0, d.y} * (0.55f * wanderRadius);
            wanderChangeAt_ = t;
        }
        const Vector3 to = wanderTarget_ - p;
        const float step = wanderSpeed * static_cast<float>(Time::deltaTime());
        p = to.magnitude() <= step ? wanderTarget_ : p + to.normalized() * step;
    }
    rig_->SetLocalPosition(p);
    rig_->SetLocalRotation(restRot_);
    rig_->SetLocalScale(restScale_ * (1 + breathAmplitude * std::sin(t * breathSpeed + phase_)));
}

}  // namespace Vyr::Core
