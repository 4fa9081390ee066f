#pragma once

#include <cstdint>
#include <memory>

#include "engine/render/painter.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

class Canvas;

using ImageType = render::ImageType;
using FillMethod = render::FillMethod;

// Something drawn in the object's rectangle. Its drawn colour is `color` times the cross-fade
// tint (selectable transitions) times the alpha of the canvas groups above it. A raycast target
// catches taps inside its rectangle, whatever its alpha.
class Graphic : public Component {
public:
    Color color() const { return color_; }
    void SetColor(const Color& c);
    bool raycastTarget() const { return raycastTarget_; }
    void SetRaycastTarget(bool value) { raycastTarget_ = value; }

    RectTransform* rectTransform() const;
    // The canvas that draws it (nearest above), or nullptr.
    Canvas* canvas() const;

    // Fades the tint towards `target` over `duration` seconds of unscaled time (at once for 0).
    void CrossFadeColor(const Color& target, float duration, bool useAlpha = true);
    void CrossFadeAlpha(float alpha, float duration);
    // The tint now.
    Color tint() const;
    // The tint the fade ends at.
    Color tintTarget() const { return fadeTo_; }

    // Draws into the rect (local space with y down) with the final colour, the painter already
    // transformed to that space.
    virtual void OnDraw(render::Painter& painter, const Rect& rect, const Color& color) = 0;
    // Called by the canvas: `toDevice` maps the local space (y down) to the painter's pixels.
    // By default it transforms the painter and calls OnDraw.
    virtual void DrawAt(render::Painter& painter, const Rect& rect, const Color& color,
                        const Matrix2D& toDevice);

protected:
    Graphic();
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    // Size-affecting changes (sprite, text) relayout; colour changes only redraw.
    void SetLayoutDirty();
    void SetVerticesDirty();

    // Shadow and Outline components of this object, when enabled.
    const class Shadow* FindShadow() const;
    const class Outline* FindOutline() const;

private:
    Color color_ = Color::white();
    bool raycastTarget_ = true;
    Color fadeFrom_ = Color::white();
    Color fadeTo_ = Color::white();
    double fadeStart_ = 0;
    double fadeDuration_ = 0;
};

// A sprite drawn as a whole, nine-sliced, tiled or partly filled. Without a sprite it draws a
// plain rectangle of its colour. Its preferred size is the sprite's (its borders when sliced).
class Image : public Graphic, public PreferredSizeElement {
public:
    const std::shared_ptr<render::Sprite>& sprite() const { return sprite_; }
    void SetSprite(std::shared_ptr<render::Sprite> sprite);
    ImageType type() const { return how_.type; }
    void SetType(ImageType type);
    bool preserveAspect() const { return how_.preserveAspect; }
    void SetPreserveAspect(bool value);
    bool fillCenter() const { return how_.fillCenter; }
    void SetFillCenter(bool value);
    FillMethod fillMethod() const { return how_.fillMethod; }
    void SetFillMethod(FillMethod method);
    float fillAmount() const { return how_.fillAmount; }
    void SetFillAmount(float amount);
    bool fillClockwise() const { return how_.fillClockwise; }
    void SetFillClockwise(bool value);
    int fillOrigin() const { return how_.fillOrigin; }
    void SetFillOrigin(int origin);
    float pixelsPerUnitMultiplier() const { return how_.pixelsPerUnitMultiplier; }
    void SetPixelsPerUnitMultiplier(float value);
    // Sets the rectangle's size to the sprite's.
    void SetNativeSize();

    void OnDraw(render::Painter& painter, const Rect& rect, const Color& color) override;
    // Sprites drawn upright are composed once at their pixel size and reused while sprite,
    // mode and size stay, since scaling nine slices down with a good filter is slow.
    void DrawAt(render::Painter& painter, const Rect& rect, const Color& color,
                const Matrix2D& toDevice) override;

    float preferredWidth() const override;
    float preferredHeight() const override;

    // Pixel images composed so far (for tests and benchmarks).
    static std::uint64_t composedCount();

private:
    struct Composed {
        std::shared_ptr<render::Texture2D> texture;
        const render::Sprite* sprite = nullptr;
        std::shared_ptr<render::Texture2D> source;
        std::uint64_t sourceVersion = 0;
        render::SpriteDraw how;
        int width = 0, height = 0;
        float localWidth = 0, localHeight = 0;
    };
    float SpriteScale() const;
    const render::Texture2D* Compose(const Rect& rect, int width, int height);
    std::shared_ptr<render::Sprite> sprite_;
    render::SpriteDraw how_;
    std::unique_ptr<Composed> composed_;
};

// A texture drawn over the rectangle; uvRect picks the part shown (0,0 top-left).
class RawImage : public Graphic {
public:
    const std::shared_ptr<render::Texture2D>& texture() const { return texture_; }
    void SetTexture(std::shared_ptr<render::Texture2D> texture);
    Rect uvRect() const { return uvRect_; }
    void SetUvRect(const Rect& uv);

    void OnDraw(render::Painter& painter, const Rect& rect, const Color& color) override;

private:
    std::shared_ptr<render::Texture2D> texture_;
    Rect uvRect_{0, 0, 1, 1};
};

// A drop shadow behind the graphic on the same object. effectDistance is in reference pixels,
// y up: (1, -1) puts the shadow right and below.
class Shadow : public Component {
public:
    Color effectColor() const { return color_; }
    void SetEffectColor(const Color& c);
    Vector2 effectDistance() const { return distance_; }
    void SetEffectDistance(Vector2 d);
    // Multiply the effect's alpha by the graphic's.
    bool useGraphicAlpha() const { return useGraphicAlpha_; }
    void SetUseGraphicAlpha(bool value);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    Color color_{0, 0, 0, 0.5f};
    Vector2 distance_{1, -1};
    bool useGraphicAlpha_ = true;
};

// An outline: the shadow drawn at the four diagonal offsets. It is a kind of Shadow, so a
// search for a Shadow finds an Outline too.
class Outline : public Shadow {};

}  // namespace engine::ui
