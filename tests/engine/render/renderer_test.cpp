/*
 * Runs the renderer inside an engine harness and loads sprites from real files. A Step of the
 * harness calls the pre-render hooks and then the passes, but draws only when the frame is marked
 * as changed, so most tests count calls or compare captured pixels. The sprite tests write PNG
 * files and JSON sidecars into a folder of their own and point the global resource root at it
 * while they run. The last test renders one larger scene directly, without the harness.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/resources/resources.h"
#include "engine/testing/harness.h"

namespace engine::render {
namespace {

TEST(Renderer, NothingDrawsUntilAttached) {
    testing::Harness h;
    EXPECT_EQ(Renderer::Current(), nullptr);
    // Steps without a renderer have to run through, and they add nothing to the count read below.
    h.Step(3);
    auto renderer = Renderer::Attach(h.engine(), 64, 32);
    EXPECT_EQ(Renderer::Current(), renderer.get());
    // Attaching draws nothing by itself; the first frame comes with the next step.
    EXPECT_EQ(renderer->framesDrawn(), 0u);
    h.Step();
    EXPECT_EQ(renderer->framesDrawn(), 1u);
    const FrameView f = renderer->LastFrame();
    EXPECT_EQ(f.width, 64);
    EXPECT_EQ(f.height, 32);
    // Cleared to opaque black.
    EXPECT_EQ(f.data[0], 0);
    EXPECT_EQ(f.data[3], 255);
    Renderer::Detach(h.engine());
    EXPECT_EQ(Renderer::Current(), nullptr);
    h.Step();
    // The shared pointer keeps the detached renderer alive, so its count can still be read and
    // must no longer grow.
    EXPECT_EQ(renderer->framesDrawn(), 1u);
}

TEST(Renderer, StillFramesAreReusedUntilMarkedDirty) {
    testing::Harness h;
    auto renderer = Renderer::Attach(h.engine(), 16, 16);
    int drawn = 0, prepared = 0;
    renderer->AddPreRender([&] { ++prepared; });
    renderer->AddPass(0, [&](Painter&) { ++drawn; });
    h.Step(5);
    // A new renderer counts as changed, so the first of the five steps draws and the rest reuse
    // its frame. The hooks run on every step, drawn or not.
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(prepared, 5);
    renderer->MarkDirty();
    h.Step(2);
    EXPECT_EQ(drawn, 2);
    // A pre-render hook (the UI's layout) may find a change and mark the frame in time for it.
    renderer->AddPreRender([&] {
        // Seven steps have passed, so exactly one of the next three finds the counter at 9.
        // Marking from within the hook must affect that same step, before the decision whether to
        // draw.
        if (prepared == 9) renderer->MarkDirty();
    });
    h.Step(3);
    EXPECT_EQ(drawn, 3);
    // Setting the size it already has is no change and must not cost a redraw.
    renderer->SetSize(16, 16);
    h.Step();
    EXPECT_EQ(drawn, 3);
    renderer->SetSize(20, 16);
    h.Step();
    EXPECT_EQ(drawn, 4);
    EXPECT_EQ(renderer->LastFrame().width, 20);
}

TEST(Renderer, PassesDrawInOrderAndFailuresStayInside) {
    testing::Harness h;
    auto renderer = Renderer::Attach(h.engine(), 8, 8);
    std::vector<std::string> order;
    // Added out of order on purpose: the passes run by rising number, so 0 paints first and 100
    // ends up on top.
    renderer->AddPass(100, [&](Painter& p) {
        order.push_back("ui");
        p.FillRect(Rect{0, 0, 4, 8}, Color{0, 1, 0, 1});
    });
    renderer->AddPass(0, [&](Painter& p) {
        order.push_back("3d");
        p.FillRect(Rect{0, 0, 8, 8}, Color{1, 0, 0, 1});
    });
    const int broken = renderer->AddPass(50, [&](Painter& p) {
        order.push_back("broken");
        // An empty clip is left pushed when the exception leaves the pass. Unless it is undone,
        // the later pass could paint nothing.
        p.PushClip(Rect{0, 0, 0, 0});
        throw std::runtime_error("boom");
    });
    h.Step();
    EXPECT_EQ(order, (std::vector<std::string>{"3d", "broken", "ui"}));
    EXPECT_TRUE(h.log().Contains("[Render] pass failed: boom"));
    // The broken pass's clip did not leak into the next pass.
    auto shot = renderer->CaptureScreenshot();
    // The later pass covers only x 0 to 3, so x 1 shows its green and x 6 keeps the red from
    // below.
    EXPECT_EQ(shot->GetPixel(1, 1), (Color{0, 1, 0, 1}));
    EXPECT_EQ(shot->GetPixel(6, 1), (Color{1, 0, 0, 1}));
    renderer->RemovePass(broken);
    order.clear();
    // Nothing marks the frame here, so removing a pass has to cause the redraw by itself.
    h.Step();
    EXPECT_EQ(order, (std::vector<std::string>{"3d", "ui"}));
}

TEST(Renderer, ScreenshotIsTheFrameAsOfItsEnd) {
    testing::Harness h;
    auto renderer = Renderer::Attach(h.engine(), 10, 10);
    Color fill{0, 0, 1, 1};
    // The pass reads fill by reference, so a capture that drew again would come out white.
    renderer->AddPass(0, [&](Painter& p) { p.FillRect(Rect{0, 0, 10, 10}, fill); });
    h.Step();
    fill = Color{1, 1, 1, 1};  // not drawn yet: the capture keeps the frame that was shown
    auto shot = renderer->CaptureScreenshot();
    EXPECT_EQ(shot->GetPixel(5, 5), (Color{0, 0, 1, 1}));
    const std::string path = std::string(VYR_BINARY_DIR) + "/render_screenshot_test.png";
    ASSERT_TRUE(renderer->SavePng(path));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto back = Texture2D::FromPng(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels(), shot->pixels());
    // A file that cannot be created is reported through the return value, not by an exception.
    EXPECT_FALSE(renderer->SavePng("/nonexistent-dir/x.png"));
    std::filesystem::remove(path);
}

// Gives each test a resource folder of its own. The root is global to the process, so it is saved
// before the change and put back afterwards, ahead of deleting the folder, so that it does not
// point at a removed path.
class SpriteFiles : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = Resources::Root();
        // One folder per test: ctest runs the cases side by side and each removes its own.
        root_ = std::filesystem::path(VYR_BINARY_DIR) / "render_sprite_test" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(root_ / "UI");
        Resources::SetRoot(root_);
    }
    void TearDown() override {
        Resources::SetRoot(previous_);
        std::filesystem::remove_all(root_);
    }
    void Write(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a test loads it.
        std::ofstream(root_ / name, std::ios::binary) << bytes;
    }
    static std::string Png(int w, int h) {
        // The pixels do not matter here, only a valid file of the given size.
        auto bytes = Texture2D(w, h).EncodePng();
        return std::string(bytes.begin(), bytes.end());
    }
    testing::Harness harness_;  // captures the log
    std::filesystem::path previous_, root_;
};

TEST_F(SpriteFiles, LoadsWithTheSidecarBorder) {
    Write("UI/card.png", Png(40, 30));
    // The border lists left, bottom, right, top, in that order. The sidecar is found by the
    // image's name without its extension.
    Write("UI/card.sprite.json", R"({"border":[10,4,12,6],"pixelsPerUnit":200})");
    Write("UI/plain.png", Png(8, 8));
    auto card = LoadSprite("UI/card");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->name, "card");
    EXPECT_EQ(card->rect, (Rect{0, 0, 40, 30}));
    EXPECT_EQ(card->border.left, 10);
    EXPECT_EQ(card->border.bottom, 4);
    EXPECT_EQ(card->border.right, 12);
    EXPECT_EQ(card->border.top, 6);
    EXPECT_EQ(card->pixelsPerUnit, 200);
    // Pointers are compared: both ways of loading have to return the same object, not an equal
    // copy.
    EXPECT_EQ(LoadSprite("UI/card"), card);  // cached by path
    EXPECT_EQ(Resources::Load<Sprite>("UI/card"), card);
    auto plain = LoadSprite("UI/plain");
    ASSERT_TRUE(plain);
    // A missing sidecar is no error and leaves the border at zero.
    EXPECT_TRUE(plain->border.IsZero());
}

TEST_F(SpriteFiles, MissingOrBrokenFilesGiveNullOrNoBorder) {
    Write("UI/broken.png", "not a png");
    Write("UI/odd.png", Png(10, 10));
    EXPECT_EQ(LoadSprite("UI/none"), nullptr);
    EXPECT_EQ(LoadSprite("UI/broken"), nullptr);
    // A name that climbs out of the root yields null like a missing file.
    EXPECT_EQ(LoadSprite("../UI/odd"), nullptr);
    // Each entry breaks one rule: bad JSON, no object at the top, three numbers instead of four,
    // borders of 6 + 6 in a 10 px image, a negative or non-numeric value, a zero scale. 1e39 lies
    // above the largest float, about 3.4e38.
    const char* badSidecars[] = {
        "{",
        "[1,2,3,4]",
        R"({"border":[1,2,3]})",
        R"({"border":[6,0,6,0]})",
        R"({"border":[-1,0,0,0]})",
        R"({"border":["1",0,0,0]})",
        R"({"pixelsPerUnit":0})",
        // Finite as doubles, infinite as floats.
        R"({"pixelsPerUnit":1e39})",
        R"({"pivot":[0.5,-1e39]})",
        R"({"border":[1e39,0,0,0]})",
    };
    for (const char* sidecar : badSidecars) {
        Write("UI/odd.sprite.json", sidecar);
        // Without this the cached sprite would be returned and the new sidecar never read.
        Resources::UnloadAll();
        auto s = LoadSprite("UI/odd");
        // A bad sidecar does not cost the image: the sprite still loads, with a zero border, 100
        // pixels per unit and a centred pivot.
        ASSERT_TRUE(s) << sidecar;
        EXPECT_TRUE(s->border.IsZero()) << sidecar;
        EXPECT_EQ(s->pixelsPerUnit, 100) << sidecar;
        EXPECT_EQ(s->pivot.y, 0.5f) << sidecar;
    }
    // One message for each of the ten sidecars, which also shows that every round read its file
    // anew.
    EXPECT_EQ(harness_.log().Count("[Sprite] ignoring unusable sidecar of odd"), 10);
    EXPECT_TRUE(harness_.log().Contains("[Sprite] cannot decode"));
}

// A sample frame for people to look at (not compared): a card with text, a sliced button,
// the spinner arc and a toast-like bar.
TEST(Renderer, WritesASampleFrame) {
    auto tex = std::make_shared<Texture2D>(48, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            // Distance to the inner square from 16 to 31, zero inside it, which gives the shape
            // rounded corners. Alpha is full up to a distance of 15.5 and fades out by 16.5: the
            // corner pixel, at about 22.6, is clear, and the middle of an edge, at 16, is half
            // covered.
            const float dx = std::max({0.0f, 16.0f - x, x - 31.0f});
            const float dy = std::max({0.0f, 16.0f - y, y - 31.0f});
            const float d = std::sqrt(dx * dx + dy * dy);
            const float a = std::clamp(16.5f - d, 0.0f, 1.0f);
            tex->SetPixel(x, y, Color{1, 1, 1, a});
        }
    // The 18 px border is wider than the 16 px curve, so stretching never distorts the corners.
    auto rounded = Sprite::Create(tex, SpriteBorder{18, 18, 18, 18}, "rounded");
    SpriteDraw sliced;
    sliced.type = ImageType::Sliced;
    TextStyle title;
    title.fontSize = 40;
    title.bold = true;
    title.alignment = TextAnchor::MiddleLeft;
    TextStyle body;
    body.fontSize = 28;
    body.lineSpacing = 1.1f;
    // Copied after body is complete, so it takes over the size and line spacing.
    TextStyle label = body;
    label.alignment = TextAnchor::MiddleCenter;
    label.bold = true;
    TextLayout titleText("Зимогорск ★", title);
    TextLayout bodyText(
        "Дух ждёт у старого моста. «Принеси мне три снежинки…» — <b>шепчет</b> он. ✕ ➤", body);
    TextLayout labelText("Поговорить", label);
    TextLayout toastText("Карточка сохранена", label);

    Renderer r(540, 960);
    r.AddPass(0, [&](Painter& p) {
        p.FillRect(Rect{0, 0, 540, 960}, Color{0.04f, 0.055f, 0.10f, 1});
        // The background is filled before the scale, in frame pixels. From here on coordinates
        // halve: the card at (60,200), sized 960x900, lands at (30,100) with 480x450.
        p.PushTransform(Affine::Scale(0.5, 0.5));  // reference pixels of 1080x1920
        p.DrawSprite(rounded.get(), Rect{60, 200, 960, 900}, Color{0.055f, 0.075f, 0.13f, 0.94f},
                     sliced);
        p.DrawText(titleText, Rect{110, 240, 860, 80}, Color{0.92f, 0.94f, 0.97f, 1},
                   TextEffect{Color{0, 0, 0, 0.65f}, Vector2{0, 3}, true});
        p.DrawText(bodyText, Rect{110, 340, 860, 300}, Color{0.68f, 0.73f, 0.84f, 1});
        p.DrawSprite(rounded.get(), Rect{140, 920, 800, 110}, Color{0.18f, 0.35f, 0.62f, 1},
                     sliced);
        // The empty first effect is passed only to reach the second one.
        p.DrawText(labelText, Rect{140, 920, 800, 110}, Color{0.92f, 0.94f, 0.97f, 1}, std::nullopt,
                   TextEffect{Color{0, 0, 0, 0.6f}, Vector2{1.5f, 1.5f}, true});
        // Starts at 255 degrees and sweeps back by 290, ending at -35, so the arc runs
        // counter-clockwise.
        p.DrawArc(Vector2{540, 1300}, 48.6f, 20.5f, -35 + 290, -290, Color{0.55f, 0.75f, 1, 0.95f});
        p.DrawSprite(rounded.get(), Rect{90, 90, 900, 92}, Color{0.02f, 0.04f, 0.08f, 0.92f},
                     sliced);
        p.DrawText(toastText, Rect{114, 90, 852, 92}, Color{0.95f, 0.96f, 0.98f, 1});
        p.PopTransform();
    });
    r.RenderFrame();
    // Only the saving is checked. The file stays in place, since it is meant to be opened
    // afterwards.
    EXPECT_TRUE(r.SavePng(std::string(VYR_BINARY_DIR) + "/render_sample.png"));
}

}  // namespace
}  // namespace engine::render
