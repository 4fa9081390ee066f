/*
 * Renders small frames and reads pixels back to check how the 3D world combines with the 2D
 * passes. The fixture sets the screen size, creates a main camera over a dark blue clear colour,
 * then attaches the renderer and the world renderer. Tests build or change the scene, call Frame
 * to step the engine and draw, and sample known pixels. The final test runs without a renderer,
 * where the world renderer must stay absent.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/render/renderer.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/testing/screen_harness.h"
#include "engine/world/camera.h"
#include "engine/world/particles.h"
#include "engine/world/renderers.h"
#include "engine/world/text_mesh.h"
#include "engine/world/world_renderer.h"

using namespace engine;

namespace {

// The same 9:16 shape as a portrait phone screen, but small enough to render quickly.
constexpr int kW = 180, kH = 320;

struct WorldPass : ::testing::Test {
    engine::testing::Harness h;
    Camera* cam = nullptr;
    // Members are destroyed in reverse order, so both handles are released before the harness that
    // owns the engine.
    std::shared_ptr<render::Renderer> renderer;
    std::shared_ptr<WorldRenderer> world;

    void SetUp() override {
        h.SetScreenSize(kW, kH);
        auto* go = GameObject::Create("Main Camera");
        go->transform()->SetPosition({0, 1.5f, 0});
        cam = go->AddComponent<Camera>();
        cam->isMainCamera = true;
        cam->clearFlags = CameraClearFlags::SolidColor;
        cam->backgroundColor = {0, 0, 0.5f, 1};
        renderer = render::Renderer::Attach(h.engine(), kW, kH);
        // Needs the renderer attached above: without one, Attach returns null, as the last test
        // shows.
        world = WorldRenderer::Attach(h.engine());
        // Stops SetUp here on null, since the next check dereferences world.
        ASSERT_TRUE(world);
        // CI runs this on llvmpipe through EGL's surfaceless platform: no skip.
        ASSERT_TRUE(world->available()) << ::testing::PrintToString(h.log().Lines());
    }

    // Places a box centred on the given point. The mesh filter on the same object supplies the
    // mesh that the renderer draws.
    MeshRenderer* Box(Vector3 at, std::shared_ptr<Material> mat, Vector3 size = {1, 1, 1}) {
        auto* go = GameObject::Create("Box");
        go->transform()->SetPosition(at);
        go->AddComponent<MeshFilter>()->sharedMesh = Mesh::Box(size);
        auto* r = go->AddComponent<MeshRenderer>();
        r->SetSharedMaterial(std::move(mat));
        return r;
    }
    // An unlit material, so the pixel should equal the colour given and the tests can use a tight
    // tolerance.
    static std::shared_ptr<Material> Flat(Color c) {
        auto m = std::make_shared<Material>(Shader::Find(Shader::kUnlitColor));
        m->SetColor("_Color", c);
        return m;
    }
    // The camera stands at (0, 1.5, 0), so while it is unturned, objects at x 0 and y 1.5 in front
    // of it cover this pixel.
    Color Centre() { return engine::testing::FramePixel(kW / 2, kH / 2); }
    // Steps the engine before drawing, so changes made by the test are in the frame it then
    // samples.
    void Frame() {
        h.Step(1);
        renderer->RenderFrame();
    }
};

// Compares red, green and blue; alpha is ignored.
void ExpectColor(Color got, Color want, float eps, const char* what) {
    EXPECT_NEAR(got.r, want.r, eps) << what;
    EXPECT_NEAR(got.g, want.g, eps) << what;
    EXPECT_NEAR(got.b, want.b, eps) << what;
}

TEST_F(WorldPass, DrawsMeshesThroughTheCameraOverItsClearColour) {
    Box({0, 1.5f, 5}, Flat({1, 0, 0, 1}));
    Frame();
    ExpectColor(Centre(), {1, 0, 0}, 0.02f, "box ahead");
    // The box's front face is 4.5 m away and reaches about 31 pixels either side of the centre, so
    // this corner shows the background.
    ExpectColor(engine::testing::FramePixel(2, 2), {0, 0, 0.5f}, 0.02f, "clear colour");
    // One box costs one draw call; clearing the background is not counted.
    EXPECT_EQ(world->lastDrawCalls(), 1);
    // Turned away, the box leaves the view.
    cam->transform()->SetRotation(Quaternion::Euler(0, 180, 0));
    Frame();
    ExpectColor(Centre(), {0, 0, 0.5f}, 0.02f, "box behind");
    // The nearer of two opaque boxes wins whatever the order.
    cam->transform()->SetRotation(Quaternion::identity());
    // Its front face is at 2.75 m against 4.5 m for the red box, so depth must decide although it
    // was added later.
    Box({0, 1.5f, 3}, Flat({0, 1, 0, 1}), {0.5f, 0.5f, 0.5f});
    Frame();
    ExpectColor(Centre(), {0, 1, 0}, 0.02f, "nearer box");
}

TEST_F(WorldPass, SpiritsBlendGlowAndDissolve) {
    auto spirit = std::make_shared<Material>(Shader::Find(Shader::kSpirit));
    spirit->SetColor("_BaseColor", {1, 1, 1, 0.5f});
    // Rim, noise and wave are switched off so that the pixel depends on base colour and lighting
    // alone.
    spirit->SetFloat("_RimStrength", 0);
    spirit->SetFloat("_NoiseStrength", 0);
    spirit->SetFloat("_WaveStrength", 0);
    auto* r = Box({0, 1.5f, 5}, spirit, {2, 2, 2});
    Frame();
    const Color half = Centre();
    // Half see-through: the blue clear colour shows through a lit white body.
    EXPECT_GT(half.r, 0.08f);
    EXPECT_LT(half.r, 0.8f);
    // The background adds about half of its 0.5 blue and no red, so blue must lead over a white
    // body.
    EXPECT_GT(half.b, half.r);
    // Emission brightens it.
    r->material()->EnableKeyword("_EMISSION");
    r->material()->SetColor("_EmissionColor", {0.6f, 0.3f, 0, 1});
    Frame();
    EXPECT_GT(Centre().r, half.r + 0.12f);
    // Fully dissolved, nothing of it is drawn.
    r->material()->SetFloat("_Dissolve", 1);
    Frame();
    // The pixel must return to the plain clear colour, so the emission set above has to vanish
    // along with the body.
    ExpectColor(Centre(), {0, 0, 0.5f}, 0.02f, "dissolved");
}

TEST_F(WorldPass, UnsupportedShaderDrawsMagentaUntilRepaired) {
    auto broken = std::make_shared<Material>(Shader::Find(Shader::kError));
    auto* r = Box({0, 1.5f, 5}, broken);
    Frame();
    ExpectColor(Centre(), {1, 0, 1}, 0.02f, "error colour");
    // Replacing the shared material is enough; the next frame uses it without rebuilding the
    // object.
    r->SetSharedMaterial(Flat({0, 1, 1, 1}));
    Frame();
    ExpectColor(Centre(), {0, 1, 1}, 0.02f, "repaired");
}

TEST_F(WorldPass, CameraImageUnderTheWorldAndTheUiOverIt) {
    // A 2x2 image: top row red, green; bottom row blue, white.
    auto image = std::make_shared<render::Texture2D>(2, 2);
    // Point filtering keeps each quarter of the screen one flat colour; smoothing would mix the
    // four texels around the centre.
    image->filterMode = render::FilterMode::Point;
    // Row 0 is the top of the image, which the top left sample below confirms.
    image->SetPixel(0, 0, {1, 0, 0, 1});
    image->SetPixel(1, 0, {0, 1, 0, 1});
    image->SetPixel(0, 1, {0, 0, 1, 1});
    image->SetPixel(1, 1, {1, 1, 1, 1});
    auto bg = std::make_shared<Material>(Shader::Find(Shader::kCameraBackground));
    bg->SetTexture("_MainTex", image);
    cam->backgroundMaterial = bg;
    // Order 100 puts this pass after the world, so its yellow square covers the camera image in
    // the top left corner.
    renderer->AddPass(100, [](render::Painter& p) { p.FillRect({0, 0, 20, 20}, {1, 1, 0, 1}); });
    Frame();
    using engine::testing::FramePixel;
    // FramePixel counts y down from the top, and (45, 90) lies clear of the 20 pixel yellow
    // square.
    ExpectColor(FramePixel(kW / 4, kH / 4 + 10), {1, 0, 0}, 0.02f, "top left of the image");
    ExpectColor(FramePixel(3 * kW / 4, kH / 4), {0, 1, 0}, 0.02f, "top right");
    ExpectColor(FramePixel(kW / 4, 3 * kH / 4), {0, 0, 1}, 0.02f, "bottom left");
    ExpectColor(FramePixel(5, 5), {1, 1, 0}, 0.02f, "the UI over the image");
    // A zoom of 2 in the display transform shows the image's centre: the four colours meet
    // nearer the screen edges.
    Matrix4x4 zoom = Matrix4x4::Translate({0.5f, 0.5f, 0}) * Matrix4x4::Scale({0.5f, 0.5f, 1}) *
                     Matrix4x4::Translate({-0.5f, -0.5f, 0});
    // Read right to left, the matrix moves the image centre to the origin, halves the coordinates
    // and moves back. Coordinate 0 becomes 0.25 and 1 becomes 0.75, so the middle half fills the
    // screen.
    bg->SetMatrix("_DisplayTransform", zoom);
    Frame();
    // Pixel (60, 120) is at (0.33, 0.375) of the screen and samples the image at about (0.42,
    // 0.44), still in the red quarter.
    ExpectColor(FramePixel(kW / 2 - 30, kH / 2 - 40), {1, 0, 0}, 0.02f, "zoomed top left");
    ExpectColor(FramePixel(kW / 2 + 30, kH / 2 + 40), {1, 1, 1}, 0.02f, "zoomed bottom right");
}

TEST_F(WorldPass, ParticlesAndLabelsDraw) {
    auto* ps = GameObject::Create("Sparks")->AddComponent<ParticleSystem>();
    ps->transform()->SetPosition({0, 1.5f, 4});
    // Clears whatever the system has started on its own, so that just the three particles from
    // Emit are drawn.
    ps->Stop(true);
    ps->startSpeed = 0;
    // With no radius and no speed, the three particles overlap at one point in the middle of the
    // view.
    ps->shapeRadius = 0;
    ps->startSize = 1;
    ps->startColor = {1, 0.8f, 0.2f, 1};
    ps->Emit(3);
    Frame();
    // The clear colour has no red, so any red here comes from the particles.
    EXPECT_GT(Centre().r, 0.5f);  // additive warm light over blue
    // Removes the particles' light, which would otherwise brighten the row scanned for the label.
    ps->Clear();
    auto* label = GameObject::Create("Label")->AddComponent<TextMesh>();
    label->transform()->SetPosition({0, 1.5f, 2});
    label->text = "ДУХ";
    label->fontSize = 40;
    label->characterSize = 0.05f;
    label->anchor = render::TextAnchor::MiddleCenter;
    label->color = {1, 1, 1, 1};
    Frame();
    // Some pixel along the middle row is now light.
    float brightest = 0;
    // Scans a row because a single pixel could fall in a gap between the strokes of the letters.
    for (int x = kW / 4; x < 3 * kW / 4; ++x)
        brightest = std::max(brightest, engine::testing::FramePixel(x, kH / 2).r);
    EXPECT_GT(brightest, 0.8f);
    ASSERT_TRUE(renderer->SavePng(std::string(VYR_BINARY_DIR) + "/world_pass_label.png"));
}

TEST_F(WorldPass, WithoutACameraThePlain2DFrameStands) {
    Box({0, 1.5f, 5}, Flat({1, 0, 0, 1}));
    cam->gameObject()->SetActive(false);
    // Runs at order 0 and fills the frame with green, which must survive since no active camera
    // draws the box over it.
    renderer->AddPass(0, [](render::Painter& p) { p.Clear({0, 1, 0, 1}); });
    Frame();
    ExpectColor(Centre(), {0, 1, 0}, 0.02f, "2D only");
    EXPECT_EQ(world->framesComposed(), 0u);
    cam->gameObject()->SetActive(true);
    Frame();
    // Reactivating the camera is enough to resume; the world renderer does not need attaching
    // again.
    EXPECT_GT(world->framesComposed(), 0u);
}

TEST(WorldPassOff, NothingDrawsWithoutARenderer) {
    engine::testing::Harness h;
    auto* go = GameObject::Create("Main Camera");
    go->AddComponent<Camera>()->isMainCamera = true;
    EXPECT_EQ(WorldRenderer::Attach(h.engine()), nullptr);
    // Stepping with a main camera but no renderer must work and must not create a world renderer
    // on the way.
    h.Step(5);
    EXPECT_EQ(WorldRenderer::Current(), nullptr);
}

}  // namespace
