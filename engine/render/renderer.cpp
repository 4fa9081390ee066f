/*
 * Keeps an image surface up to date by running ordered draw passes over it when something has
 * changed. Attach hooks RenderFrame into the engine's render phase; each call runs the pre-render
 * hooks, makes sure the surface fits the current size, then tries the compositor and otherwise
 * draws the passes directly. The dirty_ flag links the parts: changes to size, passes or
 * compositor set it, and a drawn frame clears it. Screenshots and PNG files are read back from the
 * same surface.
 */
#include "engine/render/renderer.h"

#include <cairo.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <string>

#include "engine/runtime/engine.h"
#include "engine/runtime/log.h"

namespace engine::render {

Renderer::Renderer(int width, int height)
    : width_(std::clamp(width, 1, kMaxSide)), height_(std::clamp(height, 1, kMaxSide)) {}

Renderer::~Renderer() {
    if (surface_) cairo_surface_destroy(surface_);
    if (uiSurface_) cairo_surface_destroy(uiSurface_);
}

void Renderer::SetCompositor(std::shared_ptr<FrameCompositor> compositor) {
    compositor_ = std::move(compositor);
    dirty_ = true;
}

Renderer* Renderer::Current() {
    Engine* engine = Engine::Current();
    return engine ? engine->GetService<Renderer>() : nullptr;
}

// Replaces any renderer already registered, so its hook is removed before the new one is added.
std::shared_ptr<Renderer> Renderer::Attach(Engine& engine, int width, int height) {
    Detach(engine);
    auto renderer = std::make_shared<Renderer>(width, height);
    // The hook holds a weak reference, so it does not keep the renderer alive; locking it does so
    // for the duration of one frame.
    std::weak_ptr<Renderer> weak = renderer;
    renderer->engine_ = &engine;
    renderer->engineHook_ = engine.AddPhaseHook(FramePhase::Render, [weak] {
        if (auto r = weak.lock()) r->RenderFrame();
    });
    engine.SetService<Renderer>(renderer);
    return renderer;
}

void Renderer::Detach(Engine& engine) {
    Renderer* current = engine.GetService<Renderer>();
    if (!current) return;
    // A hook id of 0 means not hooked. This runs before the service is cleared, because clearing
    // it may release the last reference to current.
    if (current->engine_ == &engine && current->engineHook_) {
        engine.RemovePhaseHook(current->engineHook_);
        current->engineHook_ = 0;
        current->engine_ = nullptr;
    }
    engine.SetService<Renderer>(nullptr);
}

void Renderer::SetSize(int width, int height) {
    width = std::clamp(width, 1, kMaxSide);
    height = std::clamp(height, 1, kMaxSide);
    // Compared after clamping, so a request that clamps to the present size causes no redraw.
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    dirty_ = true;
}

int Renderer::AddPass(int order, std::function<void(Painter&)> draw) {
    // Passes and pre-render hooks draw ids from one counter, so an id is never shared between the
    // two lists.
    const int id = nextId_++;
    Pass pass{id, order, std::move(draw)};
    // Inserts after passes of equal order, so ties run in the order they were added: with orders
    // 0, 10, 10, a new 10 goes last and a new 5 goes second.
    auto at = std::upper_bound(passes_.begin(), passes_.end(), order,
                               [](int o, const Pass& p) { return o < p.order; });
    passes_.insert(at, std::move(pass));
    dirty_ = true;
    return id;
}

void Renderer::RemovePass(int id) {
    auto it = std::find_if(passes_.begin(), passes_.end(), [id](auto& p) { return p.id == id; });
    if (it == passes_.end()) return;
    passes_.erase(it);
    dirty_ = true;
}

int Renderer::AddPreRender(std::function<void()> hook) {
    const int id = nextId_++;
    preRender_.push_back({id, std::move(hook)});
    return id;
}

void Renderer::RemovePreRender(int id) {
    std::erase_if(preRender_, [id](auto& h) { return h.id == id; });
}

void Renderer::EnsureSurface() {
    if (surface_ && cairo_image_surface_get_width(surface_) == width_ &&
        cairo_image_surface_get_height(surface_) == height_)
        return;
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    // A new surface starts blank, so the passes must run again even if nothing else changed.
    dirty_ = true;
}

// Returns true when a new frame was drawn, and false when nothing was dirty and no composed frame
// was produced.
bool Renderer::RenderFrame() {
    // Hooks may add or remove hooks; walk a copy.
    auto hooks = preRender_;
    for (auto& h : hooks) {
        // Exceptions are caught per hook, so one failure does not stop the remaining hooks or the
        // frame.
        try {
            h.fn();
        } catch (const std::exception& e) {
            Log::Error(std::string("[Render] pre-render hook failed: ") + e.what());
        } catch (...) {
            Log::Error("[Render] pre-render hook failed");
        }
    }
    // Comes after the hooks so that a size set by one of them applies to this frame.
    EnsureSurface();
    if (compositor_ && compositor_->WantsFrame() && ComposeFrame()) return true;
    if (!dirty_) return false;
    // Cleared before drawing, so a change made by a pass while it runs marks the next frame dirty.
    dirty_ = false;
    DrawPasses(surface_, Color{0, 0, 0, 1});
    ++framesDrawn_;
    return true;
}

void Renderer::DrawPasses(cairo_surface_t* target, const Color& clearColor) {
    cairo_t* cr = cairo_create(target);
    {
        // The inner scope ends this painter before the first pass creates its own on the same
        // context.
        Painter clear(cr, width_, height_);
        clear.Clear(clearColor);
    }
    // Passes may add or remove passes; the copy keeps this walk valid, and such changes take
    // effect at the next draw.
    auto passes = passes_;
    for (auto& pass : passes) {
        // Each pass gets its own painter, which starts with an empty state stack whatever the
        // previous pass left pushed.
        Painter painter(cr, width_, height_);
        try {
            pass.draw(painter);
        } catch (const std::exception& e) {
            Log::Error(std::string("[Render] pass failed: ") + e.what());
        } catch (...) {
            Log::Error("[Render] pass failed");
        }
    }
    cairo_destroy(cr);
    // Completes pending drawing so the pixel memory can be read directly, as LastFrame's callers
    // do.
    cairo_surface_flush(target);
}

// Draws the passes to a separate surface and lets the compositor build the final image in
// surface_. The passes are redrawn only when dirty, while the compositor is called every time.
bool Renderer::ComposeFrame() {
    if (!uiSurface_ || cairo_image_surface_get_width(uiSurface_) != width_ ||
        cairo_image_surface_get_height(uiSurface_) != height_) {
        if (uiSurface_) cairo_surface_destroy(uiSurface_);
        uiSurface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
        dirty_ = true;
    }
    const bool uiChanged = dirty_;
    // Cleared to full transparency, unlike the opaque black of the plain path, so the compositor
    // can tell where nothing was drawn.
    if (uiChanged) DrawPasses(uiSurface_, Color{0, 0, 0, 0});
    bool drawn = false;
    try {
        drawn = compositor_->Compose(uiSurface_, uiChanged, surface_);
    } catch (const std::exception& e) {
        Log::Error(std::string("[Render] compositor failed: ") + e.what());
    }
    if (!drawn) return false;  // the plain frame is drawn instead, with the UI still dirty
    dirty_ = false;
    // Tells cairo that the pixels may have been written outside its own drawing calls.
    cairo_surface_mark_dirty(surface_);
    ++framesDrawn_;
    return true;
}

// The view points into surface_ without copying, so it is valid only until that surface is
// replaced after a resize or destroyed with the renderer. Before the first frame it is empty.
FrameView Renderer::LastFrame() const {
    if (!surface_) return {};
    return FrameView{
        cairo_image_surface_get_data(surface_), cairo_image_surface_get_width(surface_),
        cairo_image_surface_get_height(surface_), cairo_image_surface_get_stride(surface_)};
}

std::shared_ptr<Texture2D> Renderer::CaptureScreenshot() {
    // Only a renderer that has never drawn is made to draw here; otherwise the last finished frame
    // is captured, without changes still pending.
    if (framesDrawn_ == 0) {
        dirty_ = true;
        RenderFrame();
    }
    FrameView f = LastFrame();
    if (!f.data) return nullptr;
    auto tex = std::make_shared<Texture2D>(f.width, f.height);
    auto& out = tex->mutablePixels();
    // Source rows advance by the surface's stride, while the texture's rows are packed at width *
    // 4.
    for (int y = 0; y < f.height; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(f.data + std::size_t(y) * f.stride);
        std::uint8_t* dst = &out[std::size_t(y) * f.width * 4];
        for (int x = 0; x < f.width; ++x, dst += 4) {
            const std::uint32_t p = row[x];
            const unsigned a = p >> 24;
            unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // Cairo stores colour premultiplied by alpha, and the texture gets straight alpha.
            // With a = 128 and r = 64, (64 * 255 + 64) / 128 = 128. Alpha 0 would divide by zero,
            // and 255 needs no change.
            if (a != 0 && a != 255) {
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
            }
            // A colour value above its alpha would exceed a byte: a = 100, r = 101 gives 258,
            // which is capped at 255.
            dst[0] = static_cast<std::uint8_t>(std::min(r, 255u));
            dst[1] = static_cast<std::uint8_t>(std::min(g, 255u));
            dst[2] = static_cast<std::uint8_t>(std::min(b, 255u));
            dst[3] = static_cast<std::uint8_t>(a);
        }
    }
    tex->MarkChanged();
    return tex;
}

bool Renderer::SavePng(const std::string& path) {
    auto shot = CaptureScreenshot();
    if (!shot) return false;
    const auto bytes = shot->EncodePng();
    // Checked before the file is opened, so a failed encode does not truncate an existing file.
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Flushing here makes buffered write errors show in the result instead of being lost when the
    // stream closes.
    return static_cast<bool>(out.flush());
}

}  // namespace engine::render
