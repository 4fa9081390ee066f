#pragma once

#include <cstdint>
#include <memory>

#include "engine/render/renderer.h"

namespace engine {
class Engine;

// The world pass: every active camera (by depth) draws its background image, opaque renderers,
// then blended ones back to front, particles and 3D text, with OpenGL ES 3.0; the UI layer is
// composited over it and the frame read back, so screenshots hold the whole frame. Attached to
// the engine's 2D renderer as its compositor; nothing is drawn while no renderer is attached.
class WorldRenderer : public render::FrameCompositor {
public:
    WorldRenderer();
    ~WorldRenderer() override;

    // Needs render::Renderer::Current() (attach that first); registers the service. Returns
    // nullptr when the engine has no 2D renderer.
    static std::shared_ptr<WorldRenderer> Attach(Engine& engine);
    static void Detach(Engine& engine);
    static WorldRenderer* Current();

    // True while an active camera exists.
    bool WantsFrame() override;
    bool Compose(cairo_surface_t* ui, bool uiChanged, cairo_surface_t* frame) override;

    // False when no GL context could be made (the 2D frame is drawn alone then).
    bool available();
    // Draw calls of the last frame, for tests and benchmarks.
    int lastDrawCalls() const { return drawCalls_; }
    std::uint64_t framesComposed() const { return frames_; }

private:
    struct Gpu;
    struct Passes;
    std::unique_ptr<Gpu> gpu_;
    bool tried_ = false;
    int drawCalls_ = 0;
    std::uint64_t frames_ = 0;
};

}  // namespace engine
