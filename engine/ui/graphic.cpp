/*
 * Draws sprites, textures and their shadows or outlines into UI rectangles, and signals when a
 * change needs a redraw or a new layout. The graphics' setters here compare before they store,
 * then ask for a layout where a preferred size may depend on the value and for a redraw where only
 * the pixels do. At draw time DrawAt gets the final colour; the base version transforms the
 * painter and calls OnDraw, while Image first tries a cached bitmap and falls back to the base
 * when it cannot use one. A cross-fade stores only its ends and timing, and tint() works out the
 * present value from the clock.
 */
#include "engine/ui/graphic.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

Graphic::Graphic() = default;

void Graphic::SetColor(const Color& c) {
    if (c == color_) return;
    color_ = c;
    SetVerticesDirty();
}

// Gives nullptr when there is no object yet or when its transform is of another kind, so callers
// must check.
RectTransform* Graphic::rectTransform() const {
    return gameObject() ? dynamic_cast<RectTransform*>(gameObject()->transform()) : nullptr;
}

// The walk starts at the graphic's own object, so a canvas on that same object counts as the
// nearest.
Canvas* Graphic::canvas() const {
    for (GameObject* g = gameObject(); g; g = g->parent())
        if (auto* c = g->GetComponent<Canvas>()) return c;
    return nullptr;
}

// A new fade starts from the tint as it stands now, so interrupting a running one causes no jump.
// With useAlpha false the present alpha becomes the target's alpha, which stops an alpha fade
// where it is.
void Graphic::CrossFadeColor(const Color& target, float duration, bool useAlpha) {
    Color to = target;
    Color now = tint();
    if (!useAlpha) to.a = now.a;
    // Asking again for the target already being approached returns here, so repeated calls do not
    // restart the clock. A zero duration still gets through while the tint is on its way, and then
    // jumps to the end.
    if (to == fadeTo_ && (duration > 0 || now == to)) return;
    const double t = Time::unscaledTime();
    // The negated test also catches NaN. An infinite duration is applied at once too, as it would
    // make no progress.
    if (!(duration > 0) || !std::isfinite(duration)) {
        fadeFrom_ = fadeTo_ = to;
        fadeDuration_ = 0;
    } else {
        fadeFrom_ = now;
        fadeTo_ = to;
        fadeStart_ = t;
        fadeDuration_ = duration;
        // The tint changes with time and no setter runs meanwhile, so the UI is told how long to
        // keep animating.
        if (UISystem* ui = UISystem::Find()) ui->AnimateUntil(t + duration);
    }
    SetVerticesDirty();
}

// The target takes its red, green and blue from the present tint, so a colour fade in progress
// stops at the colour it has reached.
void Graphic::CrossFadeAlpha(float alpha, float duration) {
    Color target = tint();
    target.a = alpha;
    CrossFadeColor(target, duration, true);
}

// Progress is elapsed time over duration: 0.05 s into a 0.2 s fade t is 0.25, a quarter of the
// way. Past the end, or with no fade, the target itself is returned, so nothing has to reset the
// fields when a fade finishes.
Color Graphic::tint() const {
    if (fadeDuration_ <= 0) return fadeTo_;
    const double t = (Time::unscaledTime() - fadeStart_) / fadeDuration_;
    if (t >= 1) return fadeTo_;
    return Color::Lerp(fadeFrom_, fadeTo_, static_cast<float>(std::max(0.0, t)));
}

void Graphic::DrawAt(render::Painter& painter, const Rect& rect, const Color& color,
                     const Matrix2D& m) {
    painter.PushTransform(render::Affine{m.a, m.b, m.c, m.d, m.tx, m.ty});
    OnDraw(painter, rect, color);
    painter.PopTransform();
}

void Graphic::OnEnable() {
    if (!rectTransform())
        Log::Warning("Graphic on \"" + name() + "\" has no RectTransform; it draws nothing");
    SetLayoutDirty();
}
void Graphic::OnDisable() {
    SetLayoutDirty();
}
void Graphic::OnDestroy() {
    SetLayoutDirty();
}
// Neither this nor SetVerticesDirty passes on which graphic changed; the detail functions take no
// argument.
void Graphic::SetLayoutDirty() {
    detail::LayoutChanged();
}
void Graphic::SetVerticesDirty() {
    detail::VisualChanged();
}

const Shadow* Graphic::FindShadow() const {
    if (!gameObject()) return nullptr;
    // GetComponents<Shadow> returns outlines as well, so they are skipped, or an outline would be
    // drawn a second time as a shadow. The first enabled match wins and later ones have no effect.
    for (auto* s : gameObject()->GetComponents<Shadow>())
        if (s->enabled() && !dynamic_cast<Outline*>(s)) return s;
    return nullptr;
}

const Outline* Graphic::FindOutline() const {
    if (!gameObject()) return nullptr;
    for (auto* s : gameObject()->GetComponents<Outline>())
        if (s->enabled()) return s;
    return nullptr;
}

// ---- Image ----

namespace {

// Stores `value` and tells whether it differed.
template <class T>
bool Change(T& field, T value) {
    // Sprites and textures arrive as shared pointers and compare by address, so setting the same
    // one again is no change even if its contents differ by now.
    if (value == field) return false;
    field = std::move(value);
    return true;
}

// Draws the shadow, the outline's four diagonal copies, then the graphic itself. `drawAt`
// draws one copy offset by (ox, oy) in local space, y down.
template <class DrawAt>
void DrawWithEffects(const Shadow* shadow, const Outline* outline, const Color& color,
                     DrawAt drawAt) {
    // An effect colour with alpha 0.5 behind a graphic at alpha 0.5 is drawn at 0.25, so effects
    // fade out together with their graphic.
    auto effect = [&](const Shadow& s) {
        Color c = s.effectColor();
        if (s.useGraphicAlpha()) c.a *= color.a;
        return c;
    };
    if (shadow) {
        const Vector2 d = shadow->effectDistance();
        // Effect distances have y up and drawing has y down, hence the sign: (1, -1) is drawn at
        // offset (1, 1).
        drawAt(d.x, -d.y, effect(*shadow));
    }
    if (outline) {
        const Vector2 d = outline->effectDistance();
        const Color c = effect(*outline);
        drawAt(d.x, -d.y, c);
        drawAt(d.x, d.y, c);
        drawAt(-d.x, -d.y, c);
        drawAt(-d.x, d.y, c);
    }
    drawAt(0, 0, color);
}

}  // namespace

void Image::SetSprite(std::shared_ptr<render::Sprite> sprite) {
    if (Change(sprite_, std::move(sprite))) SetLayoutDirty();
}

// The type decides whether the preferred size comes from the borders or the whole sprite, so it
// needs a layout.
void Image::SetType(ImageType type) {
    if (Change(how_.type, type)) SetLayoutDirty();
}

void Image::SetPreserveAspect(bool value) {
    if (Change(how_.preserveAspect, value)) SetVerticesDirty();
}

void Image::SetFillCenter(bool value) {
    if (Change(how_.fillCenter, value)) SetVerticesDirty();
}

// Set the method before the origin: a change of method discards an origin set earlier, while
// setting the same method again keeps it.
void Image::SetFillMethod(FillMethod method) {
    if (!Change(how_.fillMethod, method)) return;
    // Each method has its own origins; start from the first.
    how_.fillOrigin = 0;
    SetVerticesDirty();
}

void Image::SetFillAmount(float amount) {
    // NaN and infinity become 0, while finite values are clamped, so 1.5 is stored as 1.
    amount = Clamp01(std::isfinite(amount) ? amount : 0);
    if (Change(how_.fillAmount, amount)) SetVerticesDirty();
}

void Image::SetFillClockwise(bool value) {
    if (Change(how_.fillClockwise, value)) SetVerticesDirty();
}

void Image::SetFillOrigin(int origin) {
    if (Change(how_.fillOrigin, origin)) SetVerticesDirty();
}

void Image::SetPixelsPerUnitMultiplier(float value) {
    // The floor of 0.01 keeps the divisions in preferredWidth and preferredHeight away from zero;
    // non-finite input becomes 1.
    value = std::max(0.01f, std::isfinite(value) ? value : 1.0f);
    if (Change(how_.pixelsPerUnitMultiplier, value)) SetLayoutDirty();
}

float Image::SpriteScale() const {
    // Sprite pixels per reference pixel.
    if (!sprite_ || !(sprite_->pixelsPerUnit > 0)) return 1;
    // With pixelsPerUnit 200 the scale is 2, so a sprite 64 pixels wide measures 32 reference
    // units.
    return sprite_->pixelsPerUnit / 100.0f;
}

float Image::preferredWidth() const {
    if (!sprite_) return 0;
    // Sliced and tiled images can stretch their middle, so only the borders count: 10 + 10 pixels
    // at scale 1 with multiplier 2 prefer 10.
    if (how_.type == ImageType::Sliced || how_.type == ImageType::Tiled)
        return (sprite_->border.left + sprite_->border.right) / SpriteScale() /
               how_.pixelsPerUnitMultiplier;
    return sprite_->rect.width / SpriteScale();
}

float Image::preferredHeight() const {
    if (!sprite_) return 0;
    if (how_.type == ImageType::Sliced || how_.type == ImageType::Tiled)
        return (sprite_->border.top + sprite_->border.bottom) / SpriteScale() /
               how_.pixelsPerUnitMultiplier;
    return sprite_->rect.height / SpriteScale();
}

void Image::SetNativeSize() {
    if (!sprite_) return;
    auto* rt = rectTransform();
    if (!rt) return;
    const float w = sprite_->rect.width / SpriteScale(), h = sprite_->rect.height / SpriteScale();
    // Bringing both anchors to one point makes the size delta the full size, with nothing added
    // from the parent's size.
    rt->SetAnchorMax(rt->anchorMin());
    rt->SetSizeDelta({w, h});
}

void Image::OnDraw(render::Painter& painter, const Rect& rect, const Color& color) {
    DrawWithEffects(FindShadow(), FindOutline(), color, [&](float ox, float oy, const Color& c) {
        Rect r{rect.x + ox, rect.y + oy, rect.width, rect.height};
        painter.DrawSprite(sprite_.get(), r, c, how_);
    });
}

namespace {

std::uint64_t g_composed = 0;
// Larger images are drawn directly rather than kept as pixels.
constexpr int kMaxComposedSide = 4096;

// The fill settings are not compared because DrawAt does not compose filled images. If that
// changes, they must be added here.
bool SameDraw(const render::SpriteDraw& a, const render::SpriteDraw& b) {
    return a.type == b.type && a.preserveAspect == b.preserveAspect &&
           a.aspectAlign == b.aspectAlign && a.fillCenter == b.fillCenter &&
           a.pixelsPerUnitMultiplier == b.pixelsPerUnitMultiplier;
}

}  // namespace

std::uint64_t Image::composedCount() {
    return g_composed;
}

// Returns the sprite rendered at width x height pixels, from the cache when nothing relevant
// changed. DrawAt must have checked that the sprite has a texture and that the rect has a positive
// size. The result belongs to composed_ and lasts until a later call replaces it; nullptr means
// the caller has to draw directly.
const render::Texture2D* Image::Compose(const Rect& rect, int width, int height) {
    const render::Sprite* s = sprite_.get();
    Composed* c = composed_.get();
    // The texture's version is compared too, so that pixels edited in place cause a new
    // composition. The cache shares ownership of the source texture, so its address cannot pass to
    // another texture in the meantime.
    if (c && c->sprite == s && c->source == s->texture &&
        c->sourceVersion == s->texture->version() && SameDraw(c->how, how_) && c->width == width &&
        c->height == height && std::fabs(c->localWidth - rect.width) < 1e-3f &&
        std::fabs(c->localHeight - rect.height) < 1e-3f)
        return c->texture.get();

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    {
        // The inner scope ends the painter before the cairo context it draws with is destroyed.
        render::Painter p(cr, width, height);
        p.PushTransform(render::Affine::Scale(width / rect.width, height / rect.height));
        // Composed in white so that the colour can be applied when the bitmap is drawn; colour
        // changes and fades then reuse the same pixels.
        p.DrawSprite(s, Rect{0, 0, rect.width, rect.height}, Color::white(), how_);
        p.PopTransform();
    }
    cairo_destroy(cr);
    // Cairo requires a flush before the surface's memory is read directly.
    cairo_surface_flush(surface);
    // Back to straight alpha, as textures keep their pixels.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        std::uint8_t* out = &rgba[std::size_t(y) * width * 4];
        for (int x = 0; x < width; ++x, out += 4) {
            const std::uint32_t px = row[x];
            const unsigned a = px >> 24;
            unsigned r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
            // Cairo stores colour multiplied by alpha, so it is divided out with rounding: r 64 at
            // alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 is skipped to avoid dividing by
            // zero, and at 255 the value is already right.
            if (a != 0 && a != 255) {
                r = std::min(255u, (r * 255 + a / 2) / a);
                g = std::min(255u, (g * 255 + a / 2) / a);
                b = std::min(255u, (b * 255 + a / 2) / a);
            }
            out[0] = static_cast<std::uint8_t>(r);
            out[1] = static_cast<std::uint8_t>(g);
            out[2] = static_cast<std::uint8_t>(b);
            out[3] = static_cast<std::uint8_t>(a);
        }
    }
    cairo_surface_destroy(surface);
    auto texture = render::Texture2D::FromRgba(width, height, rgba);
    // Leaving before composed_ is touched keeps the previous entry whole.
    if (!texture) return nullptr;
    if (!c) {
        composed_ = std::make_unique<Composed>();
        c = composed_.get();
    }
    c->texture = std::move(texture);
    c->sprite = s;
    c->source = s->texture;
    c->sourceVersion = s->texture->version();
    c->how = how_;
    c->width = width;
    c->height = height;
    c->localWidth = rect.width;
    c->localHeight = rect.height;
    ++g_composed;
    return c->texture.get();
}

void Image::DrawAt(render::Painter& painter, const Rect& rect, const Color& color,
                   const Matrix2D& m) {
    // Only scaling and moving qualify; a rotated, skewed or mirrored image goes through the
    // transforming path.
    const bool upright = m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0;
    const bool composable = sprite_ && sprite_->texture && how_.type != ImageType::Filled &&
                            rect.width > 0 && rect.height > 0;
    if (!upright || !composable) {
        Graphic::DrawAt(painter, rect, color, m);
        return;
    }
    const Vector2 p0 = m.Apply({rect.x, rect.y});
    const float dw = rect.width * m.a, dh = rect.height * m.d;
    // The small tolerance absorbs float error: 100.0004 gives 100 pixels and not 101, while 100.2
    // still rounds up to 101.
    const int width = static_cast<int>(std::ceil(dw - 1e-3f));
    const int height = static_cast<int>(std::ceil(dh - 1e-3f));
    if (width < 1 || height < 1 || width > kMaxComposedSide || height > kMaxComposedSide) {
        Graphic::DrawAt(painter, rect, color, m);
        return;
    }
    const render::Texture2D* tex = Compose(rect, width, height);
    if (!tex) {
        Graphic::DrawAt(painter, rect, color, m);
        return;
    }
    // The painter is not transformed on this path, so the effect offsets are scaled to pixels by
    // hand: 1 unit at scale 2 moves a copy by 2 pixels. The copies share one bitmap and differ
    // only in colour.
    DrawWithEffects(FindShadow(), FindOutline(), color, [&](float ox, float oy, const Color& c) {
        painter.DrawTexture(*tex, Rect{p0.x + ox * m.a, p0.y + oy * m.d, dw, dh}, c);
    });
}

// ---- RawImage ----

void RawImage::SetTexture(std::shared_ptr<render::Texture2D> texture) {
    // A raw image has no preferred size, so even a new texture needs only a redraw.
    if (Change(texture_, std::move(texture))) SetVerticesDirty();
}

void RawImage::SetUvRect(const Rect& uv) {
    if (Change(uvRect_, uv)) SetVerticesDirty();
}

void RawImage::OnDraw(render::Painter& painter, const Rect& rect, const Color& color) {
    if (!texture_ || texture_->width() == 0 || texture_->height() == 0) {
        // A raw image without pixels shows its colour, as an image without a sprite does.
        painter.FillRect(rect, color);
        return;
    }
    painter.DrawTexture(*texture_, rect, uvRect_, color);
}

// ---- effects ----

void Shadow::SetEffectColor(const Color& c) {
    color_ = c;
    detail::VisualChanged();
}

void Shadow::SetEffectDistance(Vector2 d) {
    // Far-off copies only cost drawing; keep them within reason as the toolkit always has.
    d.x = std::clamp(d.x, -600.0f, 600.0f);
    d.y = std::clamp(d.y, -600.0f, 600.0f);
    distance_ = d;
    detail::VisualChanged();
}

void Shadow::SetUseGraphicAlpha(bool value) {
    useGraphicAlpha_ = value;
    detail::VisualChanged();
}

// An effect takes no part in layout, so switching it on or off asks for a redraw only.
void Shadow::OnEnable() {
    detail::VisualChanged();
}
void Shadow::OnDisable() {
    detail::VisualChanged();
}

}  // namespace engine::ui
