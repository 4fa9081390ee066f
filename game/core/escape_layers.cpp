/*
 * Keeps one shared list of screens and leader/follower pairs, and answers Take and Handled from a
 * decision made by the first query in a frame. That decision removes dead entries, picks the open
 * screen with the highest order and adds its open followers. Registering or unregistering drops
 * it, so the next query decides again. BackLayer is a client of this: Attach registers it, Update
 * asks Take, and OnDestroy unregisters.
 */
#include "game/core/escape_layers.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/input/input.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/time.h"
#include "engine/ui/canvas.h"
#include "game/core/ui_builders.h"

namespace Vyr::UI {

namespace {

struct Layer {
    engine::Ref<engine::Component> screen;
    // Serves only for identity and is never dereferenced, so it can still be compared after the
    // component is gone and `screen` reads as null.
    const engine::Component* key = nullptr;
    int order = 0;
    std::function<bool()> isOpen;
};

struct Binding {
    engine::Ref<engine::Component> leader;
    engine::Ref<engine::Component> follower;
};

struct State {
    std::vector<Layer> layers;
    std::vector<Binding> bindings;
    // The frame whose press has been given out, and to whom.
    const void* engine = nullptr;
    // The largest value stands for "no decision yet", as no real frame count gets there.
    std::uint64_t frame = UINT64_MAX;
    std::vector<const engine::Component*> takers;
};

State& S() {
    static State s;
    return s;
}

// A binding goes as soon as either of its two ends is gone.
void Prune(State& s) {
    std::erase_if(s.layers, [](const Layer& l) { return !l.screen; });
    std::erase_if(s.bindings, [](const Binding& b) { return !b.leader || !b.follower; });
}

bool IsOpen(const State& s, const engine::Component* c) {
    for (const Layer& l : s.layers) {
        if (l.key == c) return l.screen && l.isOpen && l.isOpen();
    }
    return false;
}

// Decides, once per frame, which open screens take this frame's press.
const std::vector<const engine::Component*>& Takers() {
    State& s = S();
    const std::uint64_t frame = engine::Time::frameCount();
    const void* current = engine::Engine::Current();
    // The engine is compared as well, since a new engine's frame count can reach the same number.
    // A frame without a press is remembered too, with an empty list.
    if (s.frame == frame && s.engine == current) return s.takers;
    s.frame = frame;
    s.engine = current;
    s.takers.clear();
    if (!EscapeLayers::Pressed()) return s.takers;
    Prune(s);
    // `top` points into s.layers and the isOpen tests run during the walk, so a test must not
    // register or unregister screens.
    const Layer* top = nullptr;
    // Among equal orders the later registered one is drawn above.
    for (const Layer& l : s.layers) {
        // With open layers of orders 5, 10 and 10, `top` moves to the second and then, through >=,
        // to the third.
        if (l.isOpen && l.isOpen() && (!top || l.order >= top->order)) top = &l;
    }
    if (!top) return s.takers;
    s.takers.push_back(top->key);
    // Only followers bound directly to the top screen are added. With A leading B and B leading C,
    // a press taken by A closes A and B but not C.
    for (const Binding& b : s.bindings) {
        if (b.leader.get() == top->key && IsOpen(s, b.follower.get()))
            s.takers.push_back(b.follower.get());
    }
    return s.takers;
}

}  // namespace

// A change of the registered set (a new engine's screens, too) forgets the frame's decision.
static void Forget(State& s) {
    s.frame = UINT64_MAX;
    s.takers.clear();
}

void EscapeLayers::Register(const engine::Component* screen, int sortingOrder,
                            std::function<bool()> isOpen) {
    State& s = S();
    Forget(s);
    Prune(s);
    // Registering again replaces the old entry and moves the screen to the end of the list, where
    // it wins ties. It also removes the screen's bindings, so CloseTogether has to be called after
    // Register.
    Unregister(screen);
    s.layers.push_back(Layer{engine::Ref<engine::Component>(const_cast<engine::Component*>(screen)),
                             screen, sortingOrder, std::move(isOpen)});
}

void EscapeLayers::Unregister(const engine::Component* screen) {
    State& s = S();
    Forget(s);
    std::erase_if(s.layers, [screen](const Layer& l) { return l.key == screen; });
    std::erase_if(s.bindings, [screen](const Binding& b) {
        return b.leader.get() == screen || b.follower.get() == screen;
    });
}

void EscapeLayers::CloseTogether(const engine::Component* leader,
                                 const engine::Component* follower) {
    State& s = S();
    // A pair that is already bound is not added twice. Unlike Register, this leaves a decision
    // already made for the frame as it is.
    Prune(s);
    for (const Binding& b : s.bindings) {
        if (b.leader.get() == leader && b.follower.get() == follower) return;
    }
    s.bindings.push_back(
        Binding{engine::Ref<engine::Component>(const_cast<engine::Component*>(leader)),
                engine::Ref<engine::Component>(const_cast<engine::Component*>(follower))});
}

bool EscapeLayers::Pressed() {
    return BackPressed();
}

bool EscapeLayers::Take(const engine::Component* screen) {
    const auto& takers = Takers();
    // Asking does not use the press up: repeated calls in one frame agree as long as the
    // registered set does not change.
    return std::find(takers.begin(), takers.end(), screen) != takers.end();
}

bool EscapeLayers::Handled() {
    return !Takers().empty();
}

BackLayer* BackLayer::Attach(engine::GameObject* panel, std::function<void()> close,
                             std::function<bool()> isOpen) {
    if (!panel) return nullptr;
    // A panel has one BackLayer: attaching again reuses it, replaces `close` and registers it anew
    // with the new test.
    BackLayer* layer = panel->GetComponent<BackLayer>();
    if (!layer) layer = panel->AddComponent<BackLayer>();
    layer->close_ = std::move(close);
    const engine::ui::Canvas* canvas = panel->GetComponentInParent<engine::ui::Canvas>(true);
    // A panel on a nested canvas is ranked by its root canvas; without any canvas the order is 0.
    if (canvas && canvas->rootCanvas()) canvas = canvas->rootCanvas();
    engine::Ref<BackLayer> self(layer);
    EscapeLayers::Register(
        layer, canvas ? canvas->sortingOrder() : 0, [self, isOpen = std::move(isOpen)] {
            // `self` is tested first, so the test answers false once the layer is gone instead of
            // reaching through it.
            return self && self->gameObject()->activeInHierarchy() && (!isOpen || isOpen());
        });
    return layer;
}

void BackLayer::Update() {
    if (close_ && EscapeLayers::Take(this)) close_();
}

void BackLayer::OnDestroy() {
    EscapeLayers::Unregister(this);
}

}  // namespace Vyr::UI
