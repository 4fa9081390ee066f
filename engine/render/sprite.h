#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/render/texture.h"
#include "engine/runtime/math.h"

namespace engine::render {

// Nine-slice border in texture pixels, in the order the sidecar file lists them.
struct SpriteBorder {
    float left = 0;
    float bottom = 0;
    float right = 0;
    float top = 0;

    bool IsZero() const { return left <= 0 && bottom <= 0 && right <= 0 && top <= 0; }
};

// A region of a texture, drawn by Painter::DrawSprite.
struct Sprite {
    std::shared_ptr<Texture2D> texture;
    // Region of the texture in pixels; x, y is its top-left corner.
    Rect rect;
    SpriteBorder border;
    // Normalised pivot, (0, 0) at the bottom-left of the region.
    Vector2 pivot{0.5f, 0.5f};
    float pixelsPerUnit = 100;
    std::string name;

    float width() const { return rect.width; }
    float height() const { return rect.height; }

    // A sprite over the whole texture.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture,
                                          SpriteBorder border = {}, std::string name = {});
};

// Reads a sprite from PNG bytes and an optional sidecar text ({"border":[l,b,r,t]}, optional
// "pivot":[x,y] and "pixelsPerUnit"). A sidecar that cannot be used is ignored with a warning.
std::shared_ptr<Sprite> SpriteFromBytes(std::string_view png, std::string_view sidecar,
                                        std::string name);

// Loads "UI/rounded_button" from <resources>/UI/rounded_button.png with its optional sidecar
// <resources>/UI/rounded_button.sprite.json, through Resources::Load<Sprite> (which caches it
// by path). A missing or undecodable sprite gives nullptr.
std::shared_ptr<Sprite> LoadSprite(std::string_view path);
// Makes Resources::Load<Sprite> work; LoadSprite does this itself on first use.
void RegisterSpriteLoader();

}  // namespace engine::render
