/*
 * Turns anchors, pivot, anchored position and size delta into rectangles and matrices, and keeps
 * the plain transform in step with them. Sizes and world matrices are worked out on demand by
 * walking up the parents until a root canvas or an object without a rectangle parent ends the
 * walk. Setters store a value only when it differs, then tell the UI system whether layout or just
 * drawing is stale. SyncTransform writes the computed position to the base transform, and
 * OnLocalChanged carries outside moves back into the anchored position.
 */
#include "engine/ui/rect_transform.h"

#include <cmath>

#include "engine/runtime/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

// Counter-clockwise with y up: 90 degrees takes (1, 0) to (0, 1).
Matrix2D Matrix2D::Rotate(float degrees) {
    const float r = degrees * kDeg2Rad;
    const float cs = std::cos(r), sn = std::sin(r);
    return {cs, sn, -sn, cs, 0, 0};
}

// Returns false and leaves `out` untouched when the matrix is nearly singular, as with a zero
// scale. `out` must be a different object, because its fields are written while this matrix is
// still being read.
bool Matrix2D::Inverse(Matrix2D& out) const {
    const float det = a * d - b * c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12f) return false;
    const float id = 1.0f / det;
    out.a = d * id;
    out.b = -b * id;
    out.c = -c * id;
    out.d = a * id;
    out.tx = -(out.a * tx + out.c * ty);
    out.ty = -(out.b * tx + out.d * ty);
    return true;
}

void RectTransform::Changed(bool layout) {
    if (UISystem* ui = UISystem::Find()) {
        // Layout controllers call these same setters during a pass, so a change made then only
        // asks for a redraw instead of marking layout dirty again.
        if (layout && !ui->inLayout())
            ui->MarkLayoutDirty();
        else
            ui->MarkVisualDirty();
    }
}

void RectTransform::SetAnchorMin(Vector2 v) {
    if (v == anchorMin_) return;
    anchorMin_ = v;
    Changed(true);
}

void RectTransform::SetAnchorMax(Vector2 v) {
    if (v == anchorMax_) return;
    anchorMax_ = v;
    Changed(true);
}

// Position and size delta stay as they are, so the rectangle itself changes: under a parent 800
// wide, going from 0.5..0.5 to 0..1 makes it 800 wider.
void RectTransform::SetAnchors(Vector2 min, Vector2 max) {
    SetAnchorMin(min);
    SetAnchorMax(max);
}

void RectTransform::SetPivot(Vector2 v) {
    if (v == pivot_) return;
    pivot_ = v;
    Changed(true);
}

void RectTransform::SetAnchoredPosition(Vector2 v) {
    if (v == anchoredPosition_) return;
    anchoredPosition_ = v;
    // A position moves nothing else: drawing only.
    Changed(false);
}

void RectTransform::SetSizeDelta(Vector2 v) {
    if (v == sizeDelta_) return;
    sizeDelta_ = v;
    Changed(true);
}

// Offset of the lower-left corner from the anchorMin point, before rotation and scale.
Vector2 RectTransform::offsetMin() const {
    return anchoredPosition_ - Vector2::Scale(sizeDelta_, pivot_);
}

Vector2 RectTransform::offsetMax() const {
    return anchoredPosition_ + Vector2::Scale(sizeDelta_, Vector2::one() - pivot_);
}

void RectTransform::SetOffsetMin(Vector2 v) {
    // Taken before either setter runs, since offsetMin() reads both fields. With pivot 0.5, size
    // delta 100 and position 0, moving the minimum from -50 to -30 gives size delta 80 and
    // position 10, so the maximum stays at 50.
    Vector2 offset = v - offsetMin();
    SetSizeDelta(sizeDelta_ - offset);
    SetAnchoredPosition(anchoredPosition_ + Vector2::Scale(offset, Vector2::one() - pivot_));
}

void RectTransform::SetOffsetMax(Vector2 v) {
    Vector2 offset = v - offsetMax();
    SetSizeDelta(sizeDelta_ + offset);
    SetAnchoredPosition(anchoredPosition_ + Vector2::Scale(offset, pivot_));
}

RectTransform* RectTransform::parentRect() const {
    GameObject* go = gameObject();
    if (!go || !go->parent()) return nullptr;
    return dynamic_cast<RectTransform*>(go->parent()->transform());
}

// Null for a nested canvas, which is then sized by its anchors like any other rectangle.
Canvas* RectTransform::drivingCanvas() const {
    if (!canvas_ || canvas_->IsDestroyed()) return nullptr;
    return canvas_->isRootCanvas() ? canvas_ : nullptr;
}

// The anchors take a share of the parent and the size delta is added: anchors 0..1 under a parent
// 800 wide with delta -20 give 780. Without a parent rectangle the size is the delta alone.
Vector2 RectTransform::size() const {
    if (Canvas* c = drivingCanvas()) return c->CanvasSize();
    RectTransform* p = parentRect();
    Vector2 ps = p ? p->size() : Vector2{};
    return Vector2::Scale(anchorMax_ - anchorMin_, ps) + sizeDelta_;
}

// The origin is the pivot: width 200 with pivot 0.25 runs from -50 to 150. A root canvas is
// centred whatever its own pivot.
Rect RectTransform::rect() const {
    Vector2 s = size();
    Vector2 piv = drivingCanvas() ? Vector2{0.5f, 0.5f} : pivot_;
    return {-piv.x * s.x, -piv.y * s.y, s.x, s.y};
}

Rect RectTransform::RectIn(Vector2 parentSize) const {
    if (drivingCanvas()) return rect();
    Vector2 s = Vector2::Scale(anchorMax_ - anchorMin_, parentSize) + sizeDelta_;
    return {-pivot_.x * s.x, -pivot_.y * s.y, s.x, s.y};
}

// Scale applies first, then rotation about z, then translation, so both turn around the pivot.
// Anchors 0.2..0.6 with pivot 0.5 refer to 0.4 of the parent; in a parent spanning -500 to 500
// that is -100, plus the anchored position.
Matrix2D RectTransform::LocalMatrixIn(const Rect& pr) const {
    Vector2 anchorAtPivot = anchorMin_ + Vector2::Scale(anchorMax_ - anchorMin_, pivot_);
    Vector2 p = pr.min() + Vector2::Scale(pr.size(), anchorAtPivot) + anchoredPosition_;
    Matrix2D m = Matrix2D::Translate(p);
    Quaternion q = localRotation();
    if (!(q == Quaternion::identity())) m = m * Matrix2D::Rotate(q.eulerAngles().z);
    Vector3 s = localScale();
    if (s.x != 1 || s.y != 1) m = m * Matrix2D::Scale({s.x, s.y});
    return m;
}

Vector2 RectTransform::AnchorReference() const {
    RectTransform* p = parentRect();
    if (!p) return {};
    Rect pr = p->rect();
    Vector2 anchorAtPivot = anchorMin_ + Vector2::Scale(anchorMax_ - anchorMin_, pivot_);
    return pr.min() + Vector2::Scale(pr.size(), anchorAtPivot);
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float value) {
    const int i = static_cast<int>(axis);
    RectTransform* p = parentRect();
    Vector2 ps = p ? p->size() : Vector2{};
    Vector2 sd = sizeDelta_;
    // The part of the size that comes from the anchors. With anchors 0..1, a parent 800 wide and a
    // wanted width of 300, the delta becomes -500.
    float span =
        i == 0 ? (anchorMax_.x - anchorMin_.x) * ps.x : (anchorMax_.y - anchorMin_.y) * ps.y;
    (i == 0 ? sd.x : sd.y) = value - span;
    SetSizeDelta(sd);
}

// Both anchors collapse onto the edge, so the delta equals the size. For the right edge with inset
// 10, size 100 and pivot 0.5 the position is -60, which puts the right side at -10.
void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float value) {
    const int axis = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
    const bool end = edge == Edge::Top || edge == Edge::Right;
    const float anchor = end ? 1.0f : 0.0f;
    Vector2 amin = anchorMin_, amax = anchorMax_, ap = anchoredPosition_, sd = sizeDelta_;
    (axis == 0 ? amin.x : amin.y) = anchor;
    (axis == 0 ? amax.x : amax.y) = anchor;
    (axis == 0 ? sd.x : sd.y) = value;
    const float piv = axis == 0 ? pivot_.x : pivot_.y;
    (axis == 0 ? ap.x : ap.y) = end ? -inset - value * (1 - piv) : inset + value * piv;
    SetAnchors(amin, amax);
    SetSizeDelta(sd);
    SetAnchoredPosition(ap);
}

void RectTransform::DriveAxis(int axis, float anchoredPos, float sizeValue, bool setSize) {
    // Anchors go to the parent's top-left corner on both axes, whichever axis is driven, so
    // positions down the parent are negative. Repeating the same values marks nothing dirty.
    Vector2 amin{0, 1}, amax{0, 1};
    Vector2 ap = anchoredPosition_, sd = sizeDelta_;
    if (setSize) (axis == 0 ? sd.x : sd.y) = sizeValue;
    (axis == 0 ? ap.x : ap.y) = anchoredPos;
    SetAnchors(amin, amax);
    SetSizeDelta(sd);
    SetAnchoredPosition(ap);
}

Matrix2D RectTransform::LocalMatrix() const {
    RectTransform* p = parentRect();
    return LocalMatrixIn(p ? p->rect() : Rect{});
}

// A root canvas supplies the screen matrix and ends the recursion, so its own anchors and position
// play no part.
Matrix2D RectTransform::WorldMatrix() const {
    if (Canvas* c = drivingCanvas()) return c->ScreenMatrix();
    RectTransform* p = parentRect();
    return p ? p->WorldMatrix() * LocalMatrix() : LocalMatrix();
}

std::array<Vector3, 4> RectTransform::GetLocalCorners() const {
    Rect r = rect();
    return {Vector3{r.xMin(), r.yMin(), 0}, Vector3{r.xMin(), r.yMax(), 0},
            Vector3{r.xMax(), r.yMax(), 0}, Vector3{r.xMax(), r.yMin(), 0}};
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
    auto corners = GetLocalCorners();
    Matrix2D w = WorldMatrix();
    for (auto& c : corners) {
        Vector2 p = w.Apply({c.x, c.y});
        c = {p.x, p.y, 0};
    }
    return corners;
}

bool RectTransform::ScreenPointToLocal(Vector2 screenPoint, Vector2& local) const {
    Matrix2D inv;
    if (!WorldMatrix().Inverse(inv)) return false;
    local = inv.Apply(screenPoint);
    return true;
}

// Tested in local space, so rotated and scaled rectangles work too. Points on the edges count as
// inside; a matrix that can't be inverted contains nothing.
bool RectTransform::ContainsScreenPoint(Vector2 screenPoint) const {
    Vector2 local;
    if (!ScreenPointToLocal(screenPoint, local)) return false;
    Rect r = rect();
    return local.x >= r.xMin() && local.x <= r.xMax() && local.y >= r.yMin() && local.y <= r.yMax();
}

void RectTransform::SyncTransform() {
    Vector3 lp = localPosition();
    Vector3 target = lp;
    if (Canvas* c = drivingCanvas()) {
        Matrix2D m = c->ScreenMatrix();
        target = {m.tx, m.ty, lp.z};
        float s = c->scaleFactor();
        // While this is set, OnLocalChanged ignores the writes made here and doesn't take them for
        // moves by the program.
        syncing_ = true;
        if (localScale() != Vector3{s, s, s}) SetLocalScale({s, s, s});
        syncing_ = false;
    } else {
        Vector2 p = AnchorReference() + anchoredPosition_;
        target = {p.x, p.y, lp.z};
    }
    syncing_ = true;
    if (!(lp == target)) SetLocalPosition(target);
    syncing_ = false;
    // OnLocalChanged compares against this to tell a move from a change of rotation or scale.
    syncedLocal_ = target;
}

void RectTransform::OnLocalChanged() {
    Transform::OnLocalChanged();
    if (syncing_) return;
    Vector3 lp = localPosition();
    if (!(lp == syncedLocal_) && !drivingCanvas()) {
        // The program moved the transform: keep the anchors and move the anchored position.
        Vector2 ref = AnchorReference();
        // The reverse of the sum in SyncTransform: with the reference at (100, 50), a move to
        // (130, 40) gives (30, -10).
        anchoredPosition_ = {lp.x - ref.x, lp.y - ref.y};
        syncedLocal_ = lp;
    }
    Changed(false);
}

void RectTransform::OnEnable() {
    Changed(true);
}
void RectTransform::OnDisable() {
    Changed(true);
}
void RectTransform::OnTransformParentChanged() {
    Changed(true);
}
void RectTransform::OnTransformChildrenChanged() {
    Changed(true);
}

}  // namespace engine::ui
