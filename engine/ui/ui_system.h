#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
class Engine;
namespace render {
class Renderer;
class Painter;
}  // namespace render
}  // namespace engine

namespace engine::ui {

class Canvas;
class EventSystem;

// The UI of one engine: its canvases, the event system and the frame work (events in the
// UIEvents phase; layout and the UI pass in the Render phase). Layout runs only after something
// changed and the UI pass redraws only then, so a still frame costs almost nothing.
class UISystem {
public:
    explicit UISystem(Engine& engine);
    ~UISystem();
    UISystem(const UISystem&) = delete;
    UISystem& operator=(const UISystem&) = delete;

    // Installs the UI on the engine (once).
    static UISystem& Install(Engine& engine);
    // The current engine's UI, installed on demand; nullptr without an engine.
    static UISystem* Current();
    // The current engine's UI if installed, without installing it.
    static UISystem* Find();

    EventSystem& events() { return *events_; }

    // Something changed that affects sizes (layout and drawing) or only drawing.
    void MarkLayoutDirty();
    void MarkVisualDirty();
    bool layoutDirty() const { return layoutDirty_; }
    bool visualDirty() const { return visualDirty_; }
    // Rises with every change; caches of the canvas contents compare it.
    std::uint64_t version() const { return version_; }
    bool inLayout() const { return inLayout_ > 0; }

    // Runs the layout of every canvas now when something changed since the last one.
    void EnsureLayout();
    // Lays out every canvas now, changed or not.
    void RebuildAll();

    // Keeps the frame redrawing until this unscaled time (fades in progress).
    void AnimateUntil(double unscaledTime);

    void RegisterCanvas(Canvas* canvas);
    void UnregisterCanvas(Canvas* canvas);
    // Root canvases in drawing order: by sorting order, then hierarchy order.
    std::vector<Canvas*> RootCanvases(bool includeDisabled = false);

    // Draws every enabled root canvas (the UI pass).
    void Draw(render::Painter& painter);
    // Layout runs outside this scope only.
    struct LayoutScope {
        UISystem* system;
        explicit LayoutScope(UISystem* s) : system(s) {
            if (system) ++system->inLayout_;
        }
        ~LayoutScope() {
            if (system) --system->inLayout_;
        }
    };

    // Frames the UI pass has drawn (for tests and benchmarks).
    std::uint64_t framesDrawn() const { return framesDrawn_; }
    // Layout runs so far.
    std::uint64_t layoutRuns() const { return layoutRuns_; }

    // Registers the UI pass with the engine's renderer when it has a new one.
    void ConnectRenderer();

private:
    void OnRenderPhase();
    void HandOverDirty(render::Renderer* renderer);

    Engine& engine_;
    std::unique_ptr<EventSystem> events_;
    std::vector<Canvas*> canvases_;
    bool layoutDirty_ = true;
    bool visualDirty_ = true;
    std::uint64_t version_ = 1;
    int inLayout_ = 0;
    double animateUntil_ = -1;
    render::Renderer* renderer_ = nullptr;
    // Owned by our pass on the renderer: expires when that renderer is gone.
    std::weak_ptr<void> passToken_;
    int passId_ = 0;
    int preRenderId_ = 0;
    std::uint64_t framesDrawn_ = 0;
    std::uint64_t layoutRuns_ = 0;
    int lastScreenW_ = 0;
    int lastScreenH_ = 0;
};

namespace detail {
// Marks the current engine's UI (when it exists) for layout and drawing, or drawing only.
void LayoutChanged();
void VisualChanged();
}  // namespace detail

}  // namespace engine::ui
