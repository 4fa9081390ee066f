/*
 * Gives UI tests a harness, a canvas and short helpers for building a hierarchy. A test makes
 * objects under the canvas with Box, Fill or Sized, adds content with Paint, Label or Element,
 * steps the harness and compares Ref rectangles through RectNear. Box and Sized take y upwards as
 * the layout does, while Ref counts it from the top.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/testing/assertions.h"
#include "engine/testing/harness.h"
#include "engine/testing/screen_fixtures.h"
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
    // Made in SetUp and not owned by the fixture, so it is null until SetUp has run.
    GameObject* canvas = nullptr;

    // A derived fixture that overrides this must call it too. One that needs another screen size
    // from the start sets it before the call.
    void SetUp() override { canvas = MakeCanvas("Canvas", 0); }

    // A canvas with a higher order is drawn over one with a lower order.
    GameObject* MakeCanvas(const std::string& name, int order) {
        return engine::testing::MakeReferenceCanvas(name, order);
    }

    static RectTransform* Rt(GameObject* go) { return RectOf(go); }

    // A rectangle with the given anchors and offsets.
    static GameObject* Box(GameObject* parent, const std::string& name, Vector2 amin, Vector2 amax,
                           Vector2 omin, Vector2 omax) {
        return engine::testing::AbsoluteRect(parent, name, amin, amax, omin, omax);
    }
    static GameObject* Fill(GameObject* parent, const std::string& name) {
        return Box(parent, name, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    }
    // A rectangle of a fixed size centred in its parent.
    static GameObject* Sized(GameObject* parent, const std::string& name, Vector2 size) {
        GameObject* go = CreateUIObject(name, parent);
        // Relies on a new object having both anchors at the parent's centre; only with anchors
        // that coincide is sizeDelta the size itself.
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
        // All six values are written, so a height the caller leaves out is set to -1 and does not
        // keep the component's default.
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
        // Keeps the label from taking touches meant for the control underneath it.
        t->SetRaycastTarget(false);
        return t;
    }

    // Reference-pixel rectangle (origin top-left) of an object.
    Rect Ref(const std::string& path) { return h.ReferenceRect(path); }
};

inline ::testing::AssertionResult RectNear(const Rect& got, const Rect& want, float tol = 0.01f) {
    // The tolerance is in reference units, so the default allows a hundredth of a unit for float
    // error.
    return engine::testing::RectNear(got, want, tol);
}

}  // namespace engine::ui::testing
