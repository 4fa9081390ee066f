#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/painter.h"
#include "engine/render/texture.h"

typedef struct _cairo_surface cairo_surface_t;

namespace engine {
class Engine;
}

namespace engine::render {

// The frame as the window shows it: premultiplied ARGB32 in native byte order (B, G, R, A on
// little-endian machines), rows top to bottom.
struct FrameView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// Draws the frame below the UI and puts the UI over it, every frame (the world pass). It gets
// the UI layer (premultiplied ARGB32, transparent where no UI is) and whether it changed, and
// writes the finished frame into `frame`; false when it cannot draw.
class FrameCompositor {
public:
    virtual ~FrameCompositor() = default;
    // False while there is nothing of its own to draw: the plain 2D frame stands then.
    virtual bool WantsFrame() = 0;
    virtual bool Compose(cairo_surface_t* ui, bool uiChanged, cairo_surface_t* frame) = 0;
};

// Draws the passes (3D first, then the UI) in order into one image surface. A frame is drawn
// again only after MarkDirty(), a size change or a change of passes; otherwise the last frame
// stands, so a still frame costs nothing but the pre-render hooks.
class Renderer {
public:
    Renderer(int width, int height);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The renderer registered with the current engine, or nullptr.
    static Renderer* Current();
    // Registers a renderer as the engine's service and draws it in the engine's Render phase.
    static std::shared_ptr<Renderer> Attach(Engine& engine, int width, int height);
    // Stops drawing for the engine and removes the service.
    static void Detach(Engine& engine);

    void SetSize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // Lower orders draw first; passes of equal order draw in the order they were added.
    int AddPass(int order, std::function<void(Painter&)> draw);
    void RemovePass(int id);
    // Runs at the start of every RenderFrame, before the dirty check (layout goes here: it may
    // call MarkDirty).
    int AddPreRender(std::function<void()> hook);
    void RemovePreRender(int id);

    // With a compositor the passes draw into a transparent UI layer that the compositor puts
    // over its own frame, every frame; nullptr goes back to the plain 2D frame.
    void SetCompositor(std::shared_ptr<FrameCompositor> compositor);
    FrameCompositor* compositor() const { return compositor_.get(); }

    void MarkDirty() { dirty_ = true; }
    bool dirty() const { return dirty_; }

    // Draws the frame when something changed; true when it drew.
    bool RenderFrame();
    // Frames drawn so far; the window uploads the surface again when this changes.
    std::uint64_t framesDrawn() const { return framesDrawn_; }

    FrameView LastFrame() const;
    cairo_surface_t* surface() const { return surface_; }
    // Straight-alpha RGBA copy of the last frame (drawn now when none has been drawn yet).
    std::shared_ptr<Texture2D> CaptureScreenshot();
    // Writes the last frame as PNG; false when the file cannot be written.
    bool SavePng(const std::string& path);

    static constexpr int kMaxSide = kMaxImageSide;

private:
    struct Pass {
        int id;
        int order;
        std::function<void(Painter&)> draw;
    };
    struct Hook {
        int id;
        std::function<void()> fn;
    };
    void EnsureSurface();
    void DrawPasses(cairo_surface_t* target, const Color& clear);
    bool ComposeFrame();

    int width_;
    int height_;
    cairo_surface_t* surface_ = nullptr;
    cairo_surface_t* uiSurface_ = nullptr;
    std::shared_ptr<FrameCompositor> compositor_;
    std::vector<Pass> passes_;
    std::vector<Hook> preRender_;
    int nextId_ = 1;
    bool dirty_ = true;
    std::uint64_t framesDrawn_ = 0;
    int engineHook_ = 0;
    Engine* engine_ = nullptr;
};

}  // namespace engine::render
