/*
 * Keeps the settings of UI layers, their scaling and their group flags, and reports changes to the
 * UI as either a layout or a visual change. A canvas registers with the UI system while enabled,
 * and its cached draw list is rebuilt whenever the UI version has moved on. The size and screen
 * mapping of a canvas both go through scaleFactor(), which prefers an active scaler on the same
 * object. Group flags take effect through the rebuilt draw lists and through the walk up the
 * parents in GroupsAllowInteraction.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/input/input.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

Canvas::Canvas() : drawList_(std::make_unique<DrawList>()) {}
Canvas::~Canvas() = default;

void Canvas::SetRenderMode(RenderMode mode) {
    if (mode == renderMode_) return;
    renderMode_ = mode;
    detail::LayoutChanged();
}

void Canvas::SetSortingOrder(int order) {
    if (order == sortingOrder_) return;
    sortingOrder_ = order;
    detail::VisualChanged();
}

// Computed from the current screen size on each call when a scaler is active, so a resize needs no
// stored factor to be updated.
float Canvas::scaleFactor() const {
    if (auto* scaler = GetComponent<CanvasScaler>(); scaler && scaler->isActiveAndEnabled())
        return scaler->ComputeScaleFactor(static_cast<float>(Screen::width()),
                                          static_cast<float>(Screen::height()));
    return scaleFactor_;
}

void Canvas::SetScaleFactor(float factor) {
    // Written as !(factor > 0) so that NaN is rejected along with zero and negatives; CanvasSize
    // divides by this value.
    if (!(factor > 0) || !std::isfinite(factor) || factor == scaleFactor_) return;
    scaleFactor_ = factor;
    detail::LayoutChanged();
}

bool Canvas::isRootCanvas() const {
    GameObject* go = gameObject();
    if (!go) return true;
    for (GameObject* p = go->parent(); p; p = p->parent())
        if (p->GetComponent<Canvas>()) return false;
    return true;
}

// The walk goes on past the first canvas found, so the topmost one wins, not the nearest.
Canvas* Canvas::rootCanvas() const {
    Canvas* root = const_cast<Canvas*>(this);
    GameObject* go = gameObject();
    if (!go) return root;
    for (GameObject* p = go->parent(); p; p = p->parent())
        if (auto* c = p->GetComponent<Canvas>()) root = c;
    return root;
}

RectTransform* Canvas::rectTransform() const {
    return gameObject() ? dynamic_cast<RectTransform*>(gameObject()->transform()) : nullptr;
}

// Puts the local origin at the middle of the screen. On a 1080 x 1920 screen at factor 2, local
// (0, 0) maps to (540, 960) and (100, 50) to (740, 1060).
Matrix2D Canvas::ScreenMatrix() const {
    const float s = scaleFactor();
    return Matrix2D{s, 0, 0, s, Screen::width() * 0.5f, Screen::height() * 0.5f};
}

Vector2 Canvas::CanvasSize() const {
    const float s = scaleFactor();
    return {Screen::width() / s, Screen::height() / s};
}

void Canvas::ForceUpdateCanvases() {
    if (UISystem* ui = UISystem::Find()) ui->EnsureLayout();
}

const DrawList& Canvas::drawList() {
    UISystem* ui = UISystem::Find();
    // Read before the build, so a change raised while building leaves the stored version behind
    // and the next call builds again. Version 0, which also stands for no UI system, is never
    // treated as cached.
    const std::uint64_t v = ui ? ui->version() : 0;
    if (drawList_->version != v || v == 0) {
        BuildDrawList(this, *drawList_);
        drawList_->version = v;
    }
    return *drawList_;
}

void Canvas::Awake() {
    if (auto* rt = rectTransform())
        rt->canvas_ = this;
    else
        Log::Warning("Canvas on \"" + name() + "\" has no RectTransform; it draws nothing");
    UISystem::Current();
}

void Canvas::OnEnable() {
    if (UISystem* ui = UISystem::Current()) ui->RegisterCanvas(this);
}

void Canvas::OnDisable() {
    if (UISystem* ui = UISystem::Find()) ui->UnregisterCanvas(this);
}

void Canvas::OnDestroy() {
    // Another canvas on the same rectangle may have taken over the back pointer in its own Awake,
    // so it is cleared only if it still points here.
    if (auto* rt = rectTransform(); rt && rt->canvas_ == this) rt->canvas_ = nullptr;
    if (UISystem* ui = UISystem::Find()) ui->UnregisterCanvas(this);
}

// A new parent can turn a root canvas into a nested one or back, since that is decided by walking
// the parents.
void Canvas::OnTransformParentChanged() {
    detail::LayoutChanged();
}

void CanvasScaler::SetUiScaleMode(ScaleMode mode) {
    mode_ = mode;
    detail::LayoutChanged();
}

void CanvasScaler::SetReferenceResolution(Vector2 resolution) {
    reference_ = resolution;
    detail::LayoutChanged();
}

void CanvasScaler::SetScreenMatchMode(ScreenMatchMode mode) {
    match_ = mode;
    detail::LayoutChanged();
}

void CanvasScaler::SetMatchWidthOrHeight(float match) {
    matchWidthOrHeight_ = std::clamp(match, 0.0f, 1.0f);
    detail::LayoutChanged();
}

void CanvasScaler::SetScaleFactor(float factor) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    constantScale_ = factor;
    detail::LayoutChanged();
}

float CanvasScaler::ComputeScaleFactor(float w, float h) const {
    // The other modes ignore the screen size.
    if (mode_ != ScaleMode::ScaleWithScreenSize) return constantScale_;
    // Keeps the divisions and logarithms below away from zero, negative and NaN sizes.
    if (!(reference_.x > 0) || !(reference_.y > 0) || !(w > 0) || !(h > 0)) return 1;
    float scale = 1;
    switch (match_) {
        case ScreenMatchMode::MatchWidthOrHeight: {
            // Blend in log space so that a screen twice as wide and half as high at 0.5 keeps 1.
            const float logW = std::log2(w / reference_.x);
            const float logH = std::log2(h / reference_.y);
            // With an 800 x 600 reference and a 1600 x 600 screen, logW is 1 and logH is 0: match
            // 0 gives 2, match 1 gives 1 and match 0.5 gives about 1.41.
            scale = std::pow(2.0f, LerpUnclamped(logW, logH, matchWidthOrHeight_));
            break;
        }
        case ScreenMatchMode::Expand:
            // The smaller ratio leaves the canvas at least as large as the reference on both axes:
            // 1600 x 600 against 800 x 600 gives 1.
            scale = std::min(w / reference_.x, h / reference_.y);
            break;
        case ScreenMatchMode::Shrink:
            // The larger ratio leaves the canvas no larger than the reference on either axis: the
            // same screen gives 2, a canvas of 800 x 300.
            scale = std::max(w / reference_.x, h / reference_.y);
            break;
    }
    return scale > 0 && std::isfinite(scale) ? scale : 1;
}

// Switching the scaler on or off changes which factor Canvas::scaleFactor returns.
void CanvasScaler::OnEnable() {
    detail::LayoutChanged();
}
void CanvasScaler::OnDisable() {
    detail::LayoutChanged();
}

void CanvasGroup::SetAlpha(float alpha) {
    alpha = Clamp01(std::isfinite(alpha) ? alpha : 0);
    if (alpha == alpha_) return;
    alpha_ = alpha;
    detail::VisualChanged();
}

void CanvasGroup::SetInteractable(bool value) {
    if (value == interactable_) return;
    interactable_ = value;
    detail::VisualChanged();
}

void CanvasGroup::SetBlocksRaycasts(bool value) {
    if (value == blocksRaycasts_) return;
    blocksRaycasts_ = value;
    // Draw entries carry this flag, so raycasts see the new value only once the list is rebuilt.
    detail::VisualChanged();
}

void CanvasGroup::SetIgnoreParentGroups(bool value) {
    if (value == ignoreParentGroups_) return;
    ignoreParentGroups_ = value;
    detail::VisualChanged();
}

void CanvasGroup::OnEnable() {
    detail::VisualChanged();
}
void CanvasGroup::OnDisable() {
    detail::VisualChanged();
}

bool GroupsAllowInteraction(const GameObject* go) {
    for (const GameObject* g = go; g; g = g->parent()) {
        bool stop = false;
        for (auto* group : g->GetComponents<CanvasGroup>()) {
            if (!group->enabled()) continue;
            if (!group->interactable()) return false;
            // Does not break at once: the other groups on this same object must still be able to
            // refuse, whatever their order.
            if (group->ignoreParentGroups()) stop = true;
        }
        if (stop) break;
    }
    return true;
}

}  // namespace engine::ui
