#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "engine/runtime/game_object.h"
#include "engine/testing/assertions.h"
#include "engine/testing/harness.h"
#include "engine/testing/screen_harness.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "game/core/ui_builders.h"

namespace Vyr::testing {

// Where screenshots for people to look at go.
inline std::string ShotPath(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(VYR_BINARY_DIR) / "screens";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// A fresh engine with one overlay layer as the game's screens make them, on a 1080 x 1920
// screen, so reference pixels are screen pixels.
class CoreUiTest : public ::testing::Test {
protected:
    engine::testing::Harness h;
    engine::GameObject* canvas = nullptr;

    void SetUp() override { canvas = UI::CreateOverlayLayer("Canvas", 0)->gameObject(); }

    engine::Rect Ref(const std::string& path) { return h.ReferenceRect(path); }
};

inline ::testing::AssertionResult RectNear(const engine::Rect& got, const engine::Rect& want,
                                           float tol = 0.5f) {
    return engine::testing::RectNear(got, want, tol);
}

inline ::testing::AssertionResult ColorNear(const engine::Color& got, const engine::Color& want,
                                            float tol = 1e-4f) {
    if (std::fabs(got.r - want.r) <= tol && std::fabs(got.g - want.g) <= tol &&
        std::fabs(got.b - want.b) <= tol && std::fabs(got.a - want.a) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << got.r << ", " << got.g << ", " << got.b << ", " << got.a << ") want ("
           << want.r << ", " << want.g << ", " << want.b << ", " << want.a << ")";
}

}  // namespace Vyr::testing

#include "engine/resources/resources.h"

namespace Vyr::testing {

// Points the resources at another folder for one test and back afterwards.
class ScopedResourcesRoot {
public:
    explicit ScopedResourcesRoot(const std::filesystem::path& root)
        : previous_(engine::Resources::Root()) {
        engine::Resources::SetRoot(root);
    }
    ~ScopedResourcesRoot() { engine::Resources::SetRoot(previous_); }
    ScopedResourcesRoot(const ScopedResourcesRoot&) = delete;
    ScopedResourcesRoot& operator=(const ScopedResourcesRoot&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace Vyr::testing
