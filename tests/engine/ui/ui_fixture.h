#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/testing/harness.h"
#include "engine/testing/screen_harness.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"

namespace engine::ui::testing {

// A harness with one overlay canvas scaled from the 1080 x 1920 reference, as the game's
// screens make them. Screen 1080 x 1920 unless a test changes it.
class UiTest : public ::testing::Test {
public:
    engine::testing::Harness h;
    GameObject* canvas = nullptr;

    void SetUp() override { canvas = MakeCanvas("Canvas", 0); }

    GameObject* MakeCanvas(const std::string& name, int order) {
        GameObject* go = CreateUIObject(name);
        auto* c = go->AddComponent<Canvas>();
        c->SetSortingOrder(order);
        auto* scaler = go->AddComponent<CanvasScaler>();
        scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
        scaler->SetReferenceResolution({1080, 1920});
        scaler->SetMatchWidthOrHeight(0.5f);
        go->AddComponent<GraphicRaycaster>();
        return go;
    }

    static RectTransform* Rt(GameObject* go) { return RectOf(go); }

    // A rectangle with the given anchors and offsets.
    static GameObject* Box(GameObject* parent, const std::string& name, Vector2 amin, Vector2 amax,
                           Vector2 omin, Vector2 omax) {
        GameObject* go = CreateUIObject(name, parent);
        auto* rt = RectOf(go);
        rt->SetAnchors(amin, amax);
        rt->SetOffsetMin(omin);
        rt->SetOffsetMax(omax);
        return go;
    }
    static GameObject* Fill(GameObject* parent, const std::string& name) {
        return Box(parent, name, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    }
    // A rectangle of a fixed size centred in its parent.
    static GameObject* Sized(GameObject* parent, const std::string& name, Vector2 size) {
        GameObject* go = CreateUIObject(name, parent);
        RectOf(go)->SetSizeDelta(size);
        return go;
    }
    static Image* Paint(GameObject* go, Color c = Color::white()) {
        auto* img = go->AddComponent<Image>();
        img->SetColor(c);
        return img;
    }
    static LayoutElement* Element(GameObject* go, float minW, float prefW, float flexW,
                                  float minH = -1, float prefH = -1, float flexH = -1) {
        auto* le = go->AddComponent<LayoutElement>();
        le->SetMinWidth(minW);
        le->SetPreferredWidth(prefW);
        le->SetFlexibleWidth(flexW);
        le->SetMinHeight(minH);
        le->SetPreferredHeight(prefH);
        le->SetFlexibleHeight(flexH);
        return le;
    }
    static Text* Label(GameObject* go, const std::string& s, int size) {
        auto* t = go->AddComponent<Text>();
        t->SetText(s);
        t->SetFontSize(size);
        t->SetColor(Color::white());
        t->SetRaycastTarget(false);
        return t;
    }

    // Reference-pixel rectangle (origin top-left) of an object.
    Rect Ref(const std::string& path) { return h.ReferenceRect(path); }
};

inline ::testing::AssertionResult RectNear(const Rect& got, const Rect& want, float tol = 0.01f) {
    auto near = [tol](float a, float b) { return std::fabs(a - b) <= tol; };
    if (near(got.x, want.x) && near(got.y, want.y) && near(got.width, want.width) &&
        near(got.height, want.height))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << got.x << ", " << got.y << ", " << got.width << " x " << got.height
           << ") want (" << want.x << ", " << want.y << ", " << want.width << " x " << want.height
           << ")";
}

}  // namespace engine::ui::testing
