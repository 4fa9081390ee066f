#pragma once

#include <array>

#include "engine/runtime/math.h"
#include "engine/runtime/transform.h"

namespace engine::ui {

class Canvas;

// A 2D affine map: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Matrix2D {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Matrix2D Translate(Vector2 t) { return {1, 0, 0, 1, t.x, t.y}; }
    static Matrix2D Scale(Vector2 s) { return {s.x, 0, 0, s.y, 0, 0}; }
    // Counter-clockwise for positive degrees (y up).
    static Matrix2D Rotate(float degrees);
    Matrix2D operator*(const Matrix2D& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }
    Vector2 Apply(Vector2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // False for a singular map (then `out` is left alone).
    bool Inverse(Matrix2D& out) const;
    // No rotation or skew, positive scales.
    bool AxisAligned() const { return b == 0 && c == 0 && a > 0 && d > 0; }
};

// The transform of every UI object: a rectangle placed inside the parent's rectangle.
//
// The rectangle's corners sit at the anchors (fractions of the parent's rectangle) moved by
// offsetMin and offsetMax; equivalently, the pivot sits at the anchors' reference point plus
// anchoredPosition, and sizeDelta is the size beyond the anchors' span. Local space has the
// pivot at its origin and y pointing up. World space is screen pixels, origin bottom-left, y up.
//
// A root canvas drives its own rectangle: the screen divided by its scale factor.
// The base Transform's local position follows the anchored placement after each layout; setting
// it (SetLocalPosition) moves the anchored position accordingly.
class RectTransform : public Transform {
public:
    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Edge { Left, Right, Top, Bottom };

    RectTransform() = default;

    Vector2 anchorMin() const { return anchorMin_; }
    Vector2 anchorMax() const { return anchorMax_; }
    Vector2 pivot() const { return pivot_; }
    Vector2 anchoredPosition() const { return anchoredPosition_; }
    Vector2 sizeDelta() const { return sizeDelta_; }
    void SetAnchorMin(Vector2 v);
    void SetAnchorMax(Vector2 v);
    void SetAnchors(Vector2 min, Vector2 max);
    void SetPivot(Vector2 v);
    void SetAnchoredPosition(Vector2 v);
    void SetSizeDelta(Vector2 v);

    // Offsets of the lower-left and upper-right corners from their anchors.
    Vector2 offsetMin() const;
    Vector2 offsetMax() const;
    void SetOffsetMin(Vector2 v);
    void SetOffsetMax(Vector2 v);

    // The rectangle in local space (pivot at the origin).
    Rect rect() const;
    Vector2 size() const;
    // Sets the size along one axis, keeping the anchors.
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    // Anchors to one edge of the parent, `inset` from it, `size` wide along that axis.
    void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

    // Bottom-left, top-left, top-right, bottom-right, in world space.
    std::array<Vector3, 4> GetWorldCorners() const;
    std::array<Vector3, 4> GetLocalCorners() const;
    // Local space to world (screen) space.
    Matrix2D WorldMatrix() const;
    // This object's local space to its parent's local space.
    Matrix2D LocalMatrix() const;
    // The screen point in local space; false when the transform cannot be inverted.
    bool ScreenPointToLocal(Vector2 screenPoint, Vector2& local) const;
    bool ContainsScreenPoint(Vector2 screenPoint) const;

    // As rect() and LocalMatrix(), for a parent rectangle already known (tree walks).
    Rect RectIn(Vector2 parentSize) const;
    Matrix2D LocalMatrixIn(const Rect& parentRect) const;

    // The parent's rect transform, or nullptr.
    RectTransform* parentRect() const;
    // The canvas whose rectangle this transform is (a root canvas), or nullptr.
    Canvas* drivingCanvas() const;

    // Layout values of the last layout pass, per axis (0 width, 1 height).
    struct LayoutInput {
        float min[2] = {0, 0};
        float preferred[2] = {0, 0};
        float flexible[2] = {0, 0};
    };

    // Makes the base Transform's local position and scale follow the anchored placement.
    void SyncTransform();

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnTransformParentChanged() override;
    void OnTransformChildrenChanged() override;
    void OnLocalChanged() override;

private:
    friend class Canvas;
    friend class LayoutDriver;
    friend class LayoutGroup;
    // Setters used by layout controllers: they only mark the frame for redrawing.
    void DriveAxis(int axis, float anchoredPos, float size, bool setSize);
    void Changed(bool layout);
    Vector2 AnchorReference() const;

    Vector2 anchorMin_{0.5f, 0.5f};
    Vector2 anchorMax_{0.5f, 0.5f};
    Vector2 pivot_{0.5f, 0.5f};
    Vector2 anchoredPosition_{};
    Vector2 sizeDelta_{100, 100};
    Canvas* canvas_ = nullptr;  // a Canvas component on this object
    bool syncing_ = false;
    Vector3 syncedLocal_{};
};

}  // namespace engine::ui
