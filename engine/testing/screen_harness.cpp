#include "engine/testing/screen_harness.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/input/input.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"

namespace engine::testing {

namespace {

constexpr int kFinger = 0;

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

Rect Bounds(const std::array<Vector3, 4>& c) {
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (const auto& p : c) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return Rect::MinMax(x0, y0, x1, y1);
}

Rect ReferenceRectOf(ui::RectTransform* rt) {
    ui::Canvas* canvas = nullptr;
    if (auto* near = rt->GetComponentInParent<ui::Canvas>(true)) canvas = near->rootCanvas();
    if (!canvas || !canvas->rectTransform()) return Bounds(rt->GetWorldCorners());
    ui::Matrix2D toCanvas;
    if (!canvas->rectTransform()->WorldMatrix().Inverse(toCanvas))
        return Bounds(rt->GetWorldCorners());
    auto corners = rt->GetWorldCorners();
    for (auto& c : corners) {
        Vector2 p = toCanvas.Apply({c.x, c.y});
        c = {p.x, p.y, 0};
    }
    const Rect local = Bounds(corners);
    const Rect cr = canvas->rectTransform()->rect();
    return Rect{local.xMin() - cr.xMin(), cr.yMax() - local.yMax(), local.width, local.height};
}

void AppendNumber(std::string& out, float v) {
    char buf[32];
    // Whole reference pixels read best; keep a decimal only where there is one.
    const float r = std::round(v * 100) / 100;
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, r);
    if (ec == std::errc()) out.append(buf, end);
}

void Describe(GameObject* go, const std::string& prefix, std::string& out) {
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
    for (GameObject* child : go->children()) Describe(child, path, out);
}

}  // namespace

void Harness::SetScreenSize(int width, int height) {
    InputOf(*this).SetScreenSize(width, height);
    if (auto* r = render::Renderer::Current()) r->SetSize(width, height);
}

void Harness::TapAt(Vector2 p) {
    Input& in = InputOf(*this);
    ui::UISystem::Install(engine());
    in.InjectTouch(kFinger, TouchPhase::Began, p);
    Step(1);
    in.InjectTouch(kFinger, TouchPhase::Ended, p);
    Step(1);
}

bool Harness::Tap(std::string_view path) {
    Layout(*this);
    ui::RectTransform* rt = RectAt(*this, path);
    if (!rt || !rt->gameObject()->activeInHierarchy()) return false;
    const Rect r = Bounds(rt->GetWorldCorners());
    const Vector2 center = r.center();
    bool hit = false;
    if (auto* es = ui::EventSystem::current()) {
        GameObject* top = es->Raycast(center).gameObject.get();
        hit = top && (top == rt->gameObject() || top->IsChildOf(rt->gameObject()));
    }
    TapAt(center);
    return hit;
}

void Harness::Drag(Vector2 from, Vector2 to, int frames) {
    Input& in = InputOf(*this);
    ui::UISystem::Install(engine());
    frames = std::max(1, frames);
    in.InjectTouch(kFinger, TouchPhase::Began, from);
    Step(1);
    for (int i = 1; i <= frames; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(frames);
        in.InjectTouch(kFinger, TouchPhase::Moved, from + (to - from) * t);
        Step(1);
    }
    in.InjectTouch(kFinger, TouchPhase::Ended, to);
    Step(1);
}

void Harness::Drag(std::string_view path, Vector2 delta, int frames) {
    Layout(*this);
    ui::RectTransform* rt = RectAt(*this, path);
    if (!rt) return;
    const Vector2 from = Bounds(rt->GetWorldCorners()).center();
    Drag(from, from + delta, frames);
}

void Harness::Pinch(Vector2 center, float fromDistance, float toDistance, int frames) {
    Input& in = InputOf(*this);
    frames = std::max(1, frames);
    auto place = [&](float d, TouchPhase phase) {
        in.InjectTouch(kFinger, phase, center - Vector2{d * 0.5f, 0});
        in.InjectTouch(kFinger + 1, phase, center + Vector2{d * 0.5f, 0});
        Step(1);
    };
    place(fromDistance, TouchPhase::Began);
    for (int i = 1; i <= frames; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(frames);
        place(fromDistance + (toDistance - fromDistance) * t, TouchPhase::Moved);
    }
    place(toDistance, TouchPhase::Ended);
}

bool Harness::Type(std::string_view path, std::string_view text) {
    GameObject* go = Find(path);
    auto* field = go ? go->GetComponent<ui::InputField>() : nullptr;
    if (!field) return false;
    if (!field->isFocused()) Tap(path);
    if (!field->isFocused()) return false;
    InputOf(*this).InjectText(text);
    Step(1);
    return true;
}

void Harness::Key(KeyCode key) {
    Input& in = InputOf(*this);
    in.InjectKey(key, true);
    in.InjectKey(key, false);
    Step(1);
}

Rect Harness::ScreenRect(std::string_view path) const {
    auto* self = const_cast<Harness*>(this);
    Layout(*self);
    ui::RectTransform* rt = RectAt(*this, path);
    return rt ? Bounds(rt->GetWorldCorners()) : Rect{};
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
    const float a = (p >> 24) / 255.0f;
    auto channel = [&](int shift) {
        const float c = ((p >> shift) & 0xFF) / 255.0f;
        return a > 0 ? std::min(1.0f, c / a) : 0.0f;
    };
    return Color{channel(16), channel(8), channel(0), a};
}

}  // namespace engine::testing
