/*
 * Gives a harness its screen side: gestures, rectangle queries, rendering to an image and a text
 * dump of the layout. The gesture members make a new Gestures for each call and pass the work on,
 * with one harness step as the frame. Rectangle queries bring the layout up to date before they
 * read corners, and can convert them to reference pixels. FramePixel reads the current renderer's
 * last frame, so a frame has to be rendered first.
 */
#include "engine/testing/screen_harness.h"
#include "engine/world/world_renderer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/input/input.h"
#include "engine/render/renderer.h"
#include "engine/testing/script/gestures.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"

namespace engine::testing {

namespace {

Input& InputOf(Harness& h) {
    return Input::Install(h.engine());
}

ui::RectTransform* RectAt(const Harness& h, std::string_view path) {
    GameObject* go = h.Find(path);
    return go ? ui::RectOf(go) : nullptr;
}

void Layout(Harness& h) {
    ui::UISystem::Install(h.engine()).EnsureLayout();
}

// Takes the world corners back through the root canvas's matrix, then measures from the canvas's
// top-left corner with y down. On a canvas 1920 high with its origin in the centre, a top edge at
// 900 gives y = 960 - 900 = 60. Without a canvas, or with a matrix that has no inverse (a zero
// scale), the result is the plain world bounds.
Rect ReferenceRectOf(ui::RectTransform* rt) {
    ui::Canvas* canvas = nullptr;
    if (auto* near = rt->GetComponentInParent<ui::Canvas>(true)) canvas = near->rootCanvas();
    if (!canvas || !canvas->rectTransform()) return CornerBounds(rt->GetWorldCorners());
    ui::Matrix2D toCanvas;
    if (!canvas->rectTransform()->WorldMatrix().Inverse(toCanvas))
        return CornerBounds(rt->GetWorldCorners());
    auto corners = rt->GetWorldCorners();
    for (auto& c : corners) {
        Vector2 p = toCanvas.Apply({c.x, c.y});
        c = {p.x, p.y, 0};
    }
    const Rect local = CornerBounds(corners);
    const Rect cr = canvas->rectTransform()->rect();
    return Rect{local.xMin() - cr.xMin(), cr.yMax() - local.yMax(), local.width, local.height};
}

void AppendNumber(std::string& out, float v) {
    char buf[32];
    // Whole reference pixels read best; keep a decimal only where there is one.
    const float r = std::round(v * 100) / 100;
    // Writes the shortest form that reads back as the same float: 12 gives "12" and 12.346 gives
    // "12.35".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, r);
    if (ec == std::errc()) out.append(buf, end);
}

void Describe(GameObject* go, const std::string& prefix, std::string& out) {
    // An inactive object ends the walk here, so its children are left out even if they are active
    // themselves.
    if (!go || go->IsDestroyed() || !go->activeSelf()) return;
    const std::string path = prefix.empty() ? go->name() : prefix + "/" + go->name();
    if (auto* rt = ui::RectOf(go)) {
        const Rect r = ReferenceRectOf(rt);
        out += path + " (";
        AppendNumber(out, r.x);
        out += ", ";
        AppendNumber(out, r.y);
        out += ", ";
        AppendNumber(out, r.width);
        out += " x ";
        AppendNumber(out, r.height);
        out += ")";
        if (auto* t = go->GetComponent<ui::Text>()) out += " text \"" + t->text() + "\"";
        out += "\n";
    }
    // Outside the block above, so an object without a RectTransform gets no line but its children
    // are still described.
    for (GameObject* child : go->children()) Describe(child, path, out);
}

}  // namespace

void Harness::SetScreenSize(int width, int height) {
    InputOf(*this).SetScreenSize(width, height);
    // Without a renderer only the input learns the size; RenderToPng sizes the one it attaches or
    // finds from Screen.
    if (auto* r = render::Renderer::Current()) r->SetSize(width, height);
}

Gestures Harness::gestures() {
    // The lambda holds this harness, so the returned object must not outlive it.
    return Gestures(engine(), [this] { Step(1); });
}

void Harness::TapAt(Vector2 p) {
    gestures().TapAt(p);
}

bool Harness::Tap(std::string_view path) {
    return gestures().Tap(path);
}

void Harness::Drag(Vector2 from, Vector2 to, int frames) {
    gestures().Drag(from, to, frames);
}

void Harness::Drag(std::string_view path, Vector2 delta, int frames) {
    gestures().Drag(path, delta, frames);
}

void Harness::Pinch(Vector2 center, float fromDistance, float toDistance, int frames) {
    gestures().Pinch(center, fromDistance, toDistance, frames);
}

bool Harness::Type(std::string_view path, std::string_view text) {
    return gestures().Type(path, text);
}

void Harness::Key(KeyCode key) {
    gestures().Key(key);
}

Rect Harness::ScreenRect(std::string_view path) const {
    // Layout needs a mutable harness, so the const is cast away: asking for a rectangle can change
    // the UI's state.
    auto* self = const_cast<Harness*>(this);
    Layout(*self);
    ui::RectTransform* rt = RectAt(*this, path);
    return rt ? CornerBounds(rt->GetWorldCorners()) : Rect{};
}

Rect Harness::ReferenceRect(std::string_view path) const {
    auto* self = const_cast<Harness*>(this);
    Layout(*self);
    ui::RectTransform* rt = RectAt(*this, path);
    return rt ? ReferenceRectOf(rt) : Rect{};
}

bool Harness::RenderToPng(const std::string& file) {
    const int w = Screen::width(), h = Screen::height();
    render::Renderer* r = render::Renderer::Current();
    if (!r)
        r = render::Renderer::Attach(engine(), w, h).get();
    else
        r->SetSize(w, h);
    // The world pass under the UI, as in the program (it draws only where a camera is).
    if (!WorldRenderer::Current()) WorldRenderer::Attach(engine());
    ui::UISystem& ui = ui::UISystem::Install(engine());
    ui.ConnectRenderer();
    r->MarkDirty();
    r->RenderFrame();
    return r->SavePng(file);
}

std::string DescribeLayout(GameObject* root) {
    std::string out;
    if (auto* ui = ui::UISystem::Find()) ui->EnsureLayout();
    Describe(root, "", out);
    return out;
}

Color FramePixel(int x, int y) {
    auto* r = render::Renderer::Current();
    if (!r) return Color{0, 0, 0, 0};
    const render::FrameView f = r->LastFrame();
    if (!f.data || x < 0 || y < 0 || x >= f.width || y >= f.height) return Color{0, 0, 0, 0};
    const auto* row = reinterpret_cast<const std::uint32_t*>(f.data + std::size_t(y) * f.stride);
    const std::uint32_t p = row[x];
    // Alpha is in the top byte, then red, green and blue. The colours are stored multiplied by
    // alpha, so each is divided by it again: 0x80400000 has alpha 128/255 and red 64/255, which
    // gives red 0.5. Alpha 0 would divide by zero and yields black, and the cap at 1 absorbs
    // rounding.
    const float a = (p >> 24) / 255.0f;
    auto channel = [&](int shift) {
        const float c = ((p >> shift) & 0xFF) / 255.0f;
        return a > 0 ? std::min(1.0f, c / a) : 0.0f;
    };
    return Color{channel(16), channel(8), channel(0), a};
}

}  // namespace engine::testing
