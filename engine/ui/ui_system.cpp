/*
 * Runs one engine's UI frame: processes events, lays out canvases that changed and paints them in
 * a late renderer pass. Changes only set flags and raise a version number; later in the frame
 * EnsureLayout does the pending work and HandOverDirty passes the visual flag to the renderer.
 * Draw then goes through each canvas's draw list, which BuildDrawList fills in hierarchy order
 * with inherited alpha, clip and matrix. Layout has to come before drawing, since the lists and
 * the culling use its rectangles.
 */
#include "engine/ui/ui_system.h"

#include <algorithm>
#include <cmath>

#include "engine/input/input.h"
#include "engine/render/painter.h"
#include "engine/render/renderer.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/event_system.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/text.h"

namespace engine::ui {

namespace {
// Above the 3D pass.
constexpr int kUiPassOrder = 1000;
}  // namespace

UISystem::UISystem(Engine& engine) : engine_(engine), events_(std::make_unique<EventSystem>()) {}

UISystem::~UISystem() {
    // Passes on a renderer that outlives us must not call back.
    if (renderer_ && !passToken_.expired()) {
        // The token check above matters: an expired token means that renderer_ dangles.
        renderer_->RemovePass(passId_);
        renderer_->RemovePreRender(preRenderId_);
    }
}

UISystem& UISystem::Install(Engine& engine) {
    if (auto* existing = engine.GetService<UISystem>()) return *existing;
    Input::Install(engine);
    auto ui = std::make_shared<UISystem>(engine);
    UISystem* raw = ui.get();
    engine.SetService<UISystem>(ui);
    Engine* e = &engine;
    // Hooks look the service up each time, so that they do nothing once it is removed.
    engine.AddPhaseHook(FramePhase::UIEvents, [e] {
        if (auto* s = e->GetService<UISystem>()) s->events().Process();
    });
    engine.AddPhaseHook(FramePhase::BeforeRender, [e] {
        if (auto* s = e->GetService<UISystem>()) s->ConnectRenderer();
    });
    engine.AddPhaseHook(FramePhase::Render, [e] {
        if (auto* s = e->GetService<UISystem>()) s->OnRenderPhase();
    });
    return *raw;
}

UISystem* UISystem::Current() {
    Engine* e = Engine::Current();
    if (!e) return nullptr;
    if (auto* s = e->GetService<UISystem>()) return s;
    return &Install(*e);
}

UISystem* UISystem::Find() {
    Engine* e = Engine::Current();
    return e ? e->GetService<UISystem>() : nullptr;
}

void UISystem::MarkLayoutDirty() {
    layoutDirty_ = true;
    visualDirty_ = true;
    ++version_;
}

void UISystem::MarkVisualDirty() {
    visualDirty_ = true;
    ++version_;
}

void UISystem::AnimateUntil(double unscaledTime) {
    // Overlapping fades keep the later end. version_ stays as it is: Draw reads colour and tint
    // from the graphic itself, not from the draw list.
    animateUntil_ = std::max(animateUntil_, unscaledTime);
    visualDirty_ = true;
}

void UISystem::RegisterCanvas(Canvas* canvas) {
    if (std::find(canvases_.begin(), canvases_.end(), canvas) == canvases_.end())
        canvases_.push_back(canvas);
    MarkLayoutDirty();
}

void UISystem::UnregisterCanvas(Canvas* canvas) {
    auto it = std::find(canvases_.begin(), canvases_.end(), canvas);
    if (it == canvases_.end()) return;
    canvases_.erase(it);
    MarkLayoutDirty();
}

namespace {
// Sibling indices from the root down. Compared as vectors they give depth-first order, a parent
// before its children: {0,2} < {0,2,1} < {1}.
std::vector<int> HierarchyKey(const GameObject* go) {
    std::vector<int> key;
    for (const GameObject* g = go; g; g = g->parent()) key.push_back(g->siblingIndex());
    std::reverse(key.begin(), key.end());
    return key;
}
}  // namespace

std::vector<Canvas*> UISystem::RootCanvases(bool includeDisabled) {
    struct Item {
        Canvas* canvas;
        std::vector<int> key;
    };
    std::vector<Item> items;
    for (Canvas* c : canvases_) {
        if (c->IsDestroyed() || !c->gameObject()) continue;
        if (!includeDisabled && !c->isActiveAndEnabled()) continue;
        if (!c->isRootCanvas()) continue;
        items.push_back({c, HierarchyKey(c->gameObject())});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.canvas->sortingOrder() != b.canvas->sortingOrder())
            return a.canvas->sortingOrder() < b.canvas->sortingOrder();
        return a.key < b.key;
    });
    std::vector<Canvas*> out;
    out.reserve(items.size());
    for (auto& i : items) out.push_back(i.canvas);
    return out;
}

void UISystem::EnsureLayout() {
    const int w = Screen::width(), h = Screen::height();
    // A new screen size is found by comparison here, so a resize needs no dirty mark from
    // elsewhere.
    if (w != lastScreenW_ || h != lastScreenH_) {
        lastScreenW_ = w;
        lastScreenH_ = h;
        layoutDirty_ = true;
    }
    if (!layoutDirty_) return;
    RebuildAll();
}

void UISystem::RebuildAll() {
    // While the scope lives, detail::LayoutChanged marks only the visuals, so that sizes set by
    // the layout itself do not ask for another run.
    LayoutScope scope(this);
    layoutDirty_ = false;
    for (Canvas* c : RootCanvases()) {
        RectTransform* rt = c->rectTransform();
        if (!rt) continue;
        LayoutDriver::Run(rt);
        // Keep the base transforms' positions in step with the anchored placement.
        std::vector<GameObject*> stack{c->gameObject()};
        while (!stack.empty()) {
            GameObject* go = stack.back();
            stack.pop_back();
            // A parent leaves the stack before its children are pushed, so it is synced first.
            // Inactive subtrees are left out.
            if (auto* r = RectOf(go)) r->SyncTransform();
            for (GameObject* child : go->children())
                if (!child->IsDestroyed() && child->activeSelf()) stack.push_back(child);
        }
    }
    ++layoutRuns_;
    visualDirty_ = true;
    ++version_;
}

void UISystem::ConnectRenderer() {
    render::Renderer* r = render::Renderer::Current();
    if (!r) return;
    // The address alone proves nothing: a new renderer may be allocated where the old one was, but
    // the old token has expired by then.
    if (r == renderer_ && !passToken_.expired()) return;
    renderer_ = r;
    // The callbacks hold the token, and this function's own copy goes away on return, so the token
    // lives only as long as they do.
    auto token = std::make_shared<int>(0);
    passToken_ = token;
    passId_ = r->AddPass(kUiPassOrder, [this, token](render::Painter& p) { Draw(p); });
    preRenderId_ = r->AddPreRender([this, token] { HandOverDirty(render::Renderer::Current()); });
    visualDirty_ = true;
}

void UISystem::HandOverDirty(render::Renderer* renderer) {
    // Layout goes first: a run sets visualDirty_, which the test below must see in the same frame.
    EnsureLayout();
    if (animateUntil_ >= 0 && Time::unscaledTime() <= animateUntil_) visualDirty_ = true;
    if (visualDirty_ && renderer) renderer->MarkDirty();
    // Without a renderer the flag stays set until one can take it. During a fade the time check
    // above sets it again on each call.
    if (renderer) visualDirty_ = false;
}

void UISystem::OnRenderPhase() {
    ConnectRenderer();
    render::Renderer* r = render::Renderer::Current();
    if (r && r == renderer_ && !passToken_.expired()) {
        // The renderer's own hook may run before or after this one; its pre-render hook does the
        // work in time either way.
        EnsureLayout();
        // visualDirty_ is left alone here, since HandOverDirty is what passes it on and clears it.
        return;
    }
    EnsureLayout();
    visualDirty_ = false;
}

// ---- drawing ----

namespace {

// What a node hands down to its subtree. Walk takes it by value, so a group or mask never affects
// the siblings of its node.
struct WalkState {
    Matrix2D toCanvas;
    bool clipped = false;
    Rect clip;
    float alpha = 1;
    bool blocks = true;
};

// Axis-aligned box around the four transformed corners. It grows under rotation: a 10 by 10 square
// turned 45 degrees gives about 14.1 by 14.1.
Rect BoundsOf(const Matrix2D& m, const Rect& r) {
    Vector2 p[4] = {m.Apply({r.xMin(), r.yMin()}), m.Apply({r.xMin(), r.yMax()}),
                    m.Apply({r.xMax(), r.yMax()}), m.Apply({r.xMax(), r.yMin()})};
    float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return Rect::MinMax(x0, y0, x1, y1);
}

Rect Intersect(const Rect& a, const Rect& b) {
    float x0 = std::max(a.xMin(), b.xMin()), y0 = std::max(a.yMin(), b.yMin());
    float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    // Disjoint rectangles give a size of 0, not a negative one: x ranges 0..10 and 20..30 give x0
    // = 20 and x1 = 10, which is raised to 20.
    return Rect::MinMax(x0, y0, std::max(x0, x1), std::max(y0, y1));
}

void Walk(GameObject* go, RectTransform* rt, const Rect& r, WalkState st, DrawList& out) {
    // Groups are gathered in a pass of their own, because a CanvasGroup may come after the graphic
    // it affects in the component list.
    for (Component* c : go->components()) {
        if (auto* g = dynamic_cast<CanvasGroup*>(c); g && g->enabled()) {
            // Alpha 0.5 inside a parent group of 0.5 gives 0.25, or 0.5 when parent groups are
            // ignored.
            if (g->ignoreParentGroups()) {
                st.alpha = g->alpha();
                st.blocks = g->blocksRaycasts();
            } else {
                st.alpha *= g->alpha();
                st.blocks = st.blocks && g->blocksRaycasts();
            }
        }
    }
    bool mask = false;
    for (Component* c : go->components()) {
        if (c->IsDestroyed() || !c->enabled()) continue;
        if (auto* g = dynamic_cast<Graphic*>(c)) {
            DrawEntry e;
            e.graphic = g;
            e.rect = rt;
            e.toCanvas = st.toCanvas;
            e.localRect = r;
            e.clipped = st.clipped;
            e.clip = st.clip;
            e.alpha = st.alpha;
            e.blocksRaycasts = st.blocks;
            out.entries.push_back(e);
        } else if (dynamic_cast<RectMask2D*>(c)) {
            mask = true;
        }
    }
    if (mask) {
        // Set after the node's own entries were added, so the mask clips descendants but not its
        // own graphic. The clip is kept in canvas space, and nested masks narrow it.
        Rect bounds = BoundsOf(st.toCanvas, r);
        st.clip = st.clipped ? Intersect(st.clip, bounds) : bounds;
        st.clipped = true;
    }
    // st.toCanvas is overwritten for each child, so the node's own matrix is kept for the next
    // sibling.
    const Matrix2D parent = st.toCanvas;
    for (GameObject* child : go->children()) {
        if (child->IsDestroyed() || !child->activeSelf()) continue;
        auto* crt = RectOf(child);
        if (!crt) continue;
        if (auto* nested = child->GetComponent<Canvas>(); nested && !nested->enabled()) continue;
        st.toCanvas = parent * crt->LocalMatrixIn(r);
        Walk(child, crt, crt->RectIn(r.size()), st, out);
    }
}

}  // namespace

void BuildDrawList(Canvas* canvas, DrawList& out) {
    // Cleared before the checks, so a destroyed or inactive canvas yields an empty list.
    out.entries.clear();
    if (!canvas || canvas->IsDestroyed()) return;
    GameObject* go = canvas->gameObject();
    RectTransform* rt = canvas->rectTransform();
    if (!go || !rt || !go->activeInHierarchy()) return;
    Walk(go, rt, rt->rect(), WalkState{}, out);
}

void UISystem::Draw(render::Painter& painter) {
    ++framesDrawn_;
    const float sw = static_cast<float>(Screen::width());
    const float sh = static_cast<float>(Screen::height());
    // Screen (y up) to the painter's pixels (y down), scaled when the frame has another size.
    const float dx = painter.width() / sw, dy = painter.height() / sh;
    const Matrix2D screenToPainter{dx, 0, 0, -dy, 0, painter.height() * 1.0f};
    // Graphics draw with y down in their own space; this second flip cancels the one above and
    // keeps them upright.
    const Matrix2D flipLocal{1, 0, 0, -1, 0, 0};
    for (Canvas* canvas : RootCanvases()) {
        const DrawList& list = canvas->drawList();
        const Matrix2D canvasToPainter = screenToPainter * canvas->ScreenMatrix();
        const Rect canvasRect = canvas->rectTransform() ? canvas->rectTransform()->rect() : Rect{};
        for (const DrawEntry& e : list.entries) {
            Graphic* g = e.graphic;
            if (g->IsDestroyed() || e.alpha <= 0) continue;
            Color c = g->color() * g->tint();
            c.a *= e.alpha;
            if (c.a <= 0) continue;
            // Skip what lies wholly outside its clip or the screen; texts may overflow their
            // rectangle, so they keep a margin.
            Rect bounds = BoundsOf(e.toCanvas, e.localRect);
            if (dynamic_cast<Text*>(g)) {
                // A 200 by 20 text gets a margin of 50 on each side: the larger of its height and
                // a quarter of its width.
                const float m = std::max(bounds.height, bounds.width * 0.25f);
                bounds = Rect::MinMax(bounds.xMin() - m, bounds.yMin() - m, bounds.xMax() + m,
                                      bounds.yMax() + m);
            }
            if (e.clipped && !bounds.Overlaps(e.clip)) continue;
            if (!bounds.Overlaps(canvasRect) && bounds.width > 0 && bounds.height > 0) continue;

            const Matrix2D m = canvasToPainter * e.toCanvas * flipLocal;
            if (e.clipped) {
                Rect clip = BoundsOf(canvasToPainter, e.clip);
                painter.PushClip(clip);
            }
            const Rect& r = e.localRect;
            // Local y is negated to match flipLocal: a rectangle from y 10 to 30 is passed as y =
            // -30, height 20.
            g->DrawAt(painter, Rect{r.xMin(), -r.yMax(), r.width, r.height}, c, m);
            if (e.clipped) painter.PopClip();
        }
    }
}

namespace detail {
void LayoutChanged() {
    // Find rather than Current, so that a change never installs a UI as a side effect.
    if (UISystem* ui = UISystem::Find()) {
        if (ui->inLayout())
            ui->MarkVisualDirty();
        else
            ui->MarkLayoutDirty();
    }
}
void VisualChanged() {
    if (UISystem* ui = UISystem::Find()) ui->MarkVisualDirty();
}
}  // namespace detail

}  // namespace engine::ui
