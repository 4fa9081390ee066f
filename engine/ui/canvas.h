#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

class Graphic;
struct DrawList;

enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };

// A layer of UI drawn over the screen. Root canvases (with no canvas above them) are drawn by
// sorting order, lower first; a canvas nested in another draws as part of it. A canvas renders
// only while it is enabled and its object is active.
class Canvas : public Component {
public:
    Canvas();
    ~Canvas() override;

    RenderMode renderMode() const { return renderMode_; }
    void SetRenderMode(RenderMode mode);
    int sortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int order);

    // Reference pixels to screen pixels: the canvas scaler's factor, else the canvas's own.
    float scaleFactor() const;
    void SetScaleFactor(float factor);
    float referencePixelsPerUnit() const { return referencePixelsPerUnit_; }

    bool isRootCanvas() const;
    // The root canvas above (or this one).
    Canvas* rootCanvas() const;
    RectTransform* rectTransform() const;
    // Local space of the root canvas to screen pixels (y up).
    Matrix2D ScreenMatrix() const;
    // The root canvas's size in reference pixels.
    Vector2 CanvasSize() const;

    // Runs any pending layout now.
    static void ForceUpdateCanvases();

    // What the canvas draws, in drawing order, rebuilt after any change.
    const DrawList& drawList();

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnTransformParentChanged() override;

private:
    RenderMode renderMode_ = RenderMode::ScreenSpaceOverlay;
    int sortingOrder_ = 0;
    float scaleFactor_ = 1;
    float referencePixelsPerUnit_ = 100;
    std::unique_ptr<DrawList> drawList_;
};

// Sets the canvas's scale factor from the screen size.
class CanvasScaler : public Component {
public:
    enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize, ConstantPhysicalSize };
    enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };

    ScaleMode uiScaleMode() const { return mode_; }
    void SetUiScaleMode(ScaleMode mode);
    Vector2 referenceResolution() const { return reference_; }
    void SetReferenceResolution(Vector2 resolution);
    ScreenMatchMode screenMatchMode() const { return match_; }
    void SetScreenMatchMode(ScreenMatchMode mode);
    // 0 matches the width, 1 the height; between them the scale is a logarithmic blend.
    float matchWidthOrHeight() const { return matchWidthOrHeight_; }
    void SetMatchWidthOrHeight(float match);
    // The factor of ConstantPixelSize.
    float scaleFactor() const { return constantScale_; }
    void SetScaleFactor(float factor);
    float referencePixelsPerUnit = 100;

    // The factor for a screen of this size.
    float ComputeScaleFactor(float screenWidth, float screenHeight) const;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    ScaleMode mode_ = ScaleMode::ConstantPixelSize;
    Vector2 reference_{800, 600};
    ScreenMatchMode match_ = ScreenMatchMode::MatchWidthOrHeight;
    float matchWidthOrHeight_ = 0;
    float constantScale_ = 1;
};

// Lets the canvas receive taps: without one, pointers pass through the canvas.
class GraphicRaycaster : public Component {};

// Opacity and interaction for a whole subtree. Alpha multiplies through nested groups; a group
// with ignoreParentGroups stops the groups above it from counting.
class CanvasGroup : public Component {
public:
    float alpha() const { return alpha_; }
    void SetAlpha(float alpha);
    bool interactable() const { return interactable_; }
    void SetInteractable(bool value);
    bool blocksRaycasts() const { return blocksRaycasts_; }
    void SetBlocksRaycasts(bool value);
    bool ignoreParentGroups() const { return ignoreParentGroups_; }
    void SetIgnoreParentGroups(bool value);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    float alpha_ = 1;
    bool interactable_ = true;
    bool blocksRaycasts_ = true;
    bool ignoreParentGroups_ = false;
};

// Whether the canvas groups above `go` (itself included) let it be interacted with.
bool GroupsAllowInteraction(const GameObject* go);

}  // namespace engine::ui
