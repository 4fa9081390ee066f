/*
 * Tests the services around the frame loop: time, phase hooks, typed services, logging, random
 * numbers and math. The time and engine tests build a Harness, which supplies an engine with a
 * fake clock, so elapsed time is exact and needs no waiting. The log, random and math tests run
 * without an engine.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "engine/runtime/application.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log.h"
#include "engine/runtime/math.h"
#include "engine/runtime/random.h"
#include "engine/runtime/time.h"
#include "engine/testing/harness.h"

using engine::FramePhase;
using engine::Time;
using engine::testing::Harness;
using ::testing::ElementsAre;

namespace {

// Three steps of 0.1 give 0.3 on each clock. The fourth runs at half scale, so scaled time gains
// 0.05 and reaches 0.35 while unscaled time reaches 0.4. Moving the clock by 2 then changes only
// the real time, to 2.4.
TEST(TimeTest, StepAdvancesTheFakeClockAndScalesDeltaTime) {
    Harness h;
    h.Step(3, 0.1);
    EXPECT_EQ(Time::frameCount(), 3u);
    EXPECT_NEAR(Time::time(), 0.3, 1e-12);
    EXPECT_NEAR(Time::realtimeSinceStartup(), 0.3, 1e-12);
    Time::SetTimeScale(0.5);
    h.Step(1, 0.1);
    EXPECT_DOUBLE_EQ(Time::deltaTime(), 0.05);
    EXPECT_DOUBLE_EQ(Time::unscaledDeltaTime(), 0.1);
    EXPECT_NEAR(Time::time(), 0.35, 1e-12);
    EXPECT_NEAR(Time::unscaledTime(), 0.4, 1e-12);
    h.clock().Advance(2);  // real time moves without a frame
    EXPECT_NEAR(Time::realtimeSinceStartup(), 2.4, 1e-12);
}

TEST(EngineTest, PhaseHooksRunInFrameOrderAndServicesAreTyped) {
    Harness h;
    std::vector<std::string> order;
    // Listed out of order on purpose, so that calling hooks in the order they were added would
    // fail the test.
    const FramePhase phases[] = {FramePhase::FrameEnd,    FramePhase::Render,
                                 FramePhase::Input,       FramePhase::BeforeRender,
                                 FramePhase::UIEvents,    FramePhase::BeforeRoutines,
                                 FramePhase::AfterRender, FramePhase::FrameStart};
    for (FramePhase p : phases)
        h.engine().AddPhaseHook(p, [&order, p] { order.push_back(std::to_string(int(p))); });
    int removed = h.engine().AddPhaseHook(FramePhase::Input, [&] { order.push_back("gone"); });
    h.engine().RemovePhaseHook(removed);
    // A throwing hook is logged and must not keep the hooks of later phases from running.
    h.engine().AddPhaseHook(FramePhase::Input, [] { throw std::runtime_error("hook"); });
    h.Step();
    EXPECT_THAT(order, ElementsAre("0", "1", "2", "3", "4", "5", "6", "7"));
    EXPECT_TRUE(h.log().Contains("Frame hook failed: hook"));

    struct Transport {
        int id = 7;
    };
    EXPECT_EQ(h.Service<Transport>(), nullptr);
    h.engine().SetService(std::make_shared<Transport>());
    ASSERT_NE(h.Service<Transport>(), nullptr);
    EXPECT_EQ(h.Service<Transport>()->id, 7);
    // The type has to be named here, since nullptr gives the compiler nothing to deduce it from.
    h.engine().SetService<Transport>(nullptr);
    EXPECT_EQ(h.Service<Transport>(), nullptr);
}

// The harness already holds the current engine, so constructing a second one throws.
TEST(EngineTest, OnlyOneEngineAtATime) {
    Harness h;
    EXPECT_EQ(engine::Engine::Current(), &h.engine());
    EXPECT_THROW(engine::Engine{}, std::logic_error);
}

TEST(HarnessTest, OwnsATemporaryDataFolderAndCapturesTheLog) {
    // Kept outside the block so the path can still be checked after the harness has removed the
    // folder.
    std::filesystem::path folder;
    {
        Harness h;
        folder = h.dataPath();
        EXPECT_EQ(engine::Application::persistentDataPath(), folder.string());
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        engine::Log::Warning("[Test] hello");
        EXPECT_TRUE(h.log().Contains(engine::LogLevel::Warning, "hello"));
        int frames = 0;
        h.engine().AddPhaseHook(FramePhase::FrameStart, [&] { ++frames; });
        // One second at the default step of 1/30 s makes 30 frames. StepUntil then goes on for ten
        // more, until the counter reads 40.
        h.StepSeconds(1.0);
        EXPECT_EQ(frames, 30);
        EXPECT_TRUE(h.StepUntil([&] { return frames == 40; }));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(LogTest, CaptureSinkIsSafeAcrossThreads) {
    auto quiet = engine::Log::DefaultSink();
    // Keeps the thousand test lines off the default output. The sink is shared by the whole
    // process, so it is put back below.
    engine::Log::RemoveSink(quiet);
    auto sink = std::make_shared<engine::CaptureSink>();
    engine::Log::AddSink(sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 250; ++i) engine::Log::Info("[T] line");
        });
    for (auto& t : threads) t.join();
    engine::Log::RemoveSink(sink);
    engine::Log::Info("[T] after removal");
    engine::Log::AddSink(quiet);
    // Four threads with 250 lines each: a lower count would mean that concurrent writes were lost.
    EXPECT_EQ(sink->Count("[T] line"), 1000);
    EXPECT_FALSE(sink->Contains("after removal"));
}

// Two generators with the same seed must give the same sequence. The integer range leaves out its
// upper bound, so Range(-2, 3) yields -2 to 2, and 2000 draws over five values make missing either
// end practically impossible.
TEST(RandomTest, SeedRepeatsAndRangesHoldTheirBounds) {
    engine::Random a(42), b(42);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a.NextUInt(), b.NextUInt());
    bool sawMin = false, sawMax = false;
    for (int i = 0; i < 2000; ++i) {
        int v = a.Range(-2, 3);
        ASSERT_GE(v, -2);
        ASSERT_LT(v, 3);
        sawMin |= v == -2;
        sawMax |= v == 2;
        // The bounds are given in reverse, and the result must still lie between them. Unlike the
        // integer form, the upper bound itself is accepted.
        float f = a.Range(10.0f, 0.0f);
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 10.0f);
        float u = a.Value();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
    EXPECT_TRUE(sawMin && sawMax);
    // An empty integer range returns its bound.
    EXPECT_EQ(a.Range(5, 5), 5);
}

TEST(MathTest, RotationsAndMatrices) {
    using engine::Quaternion;
    using engine::Vector3;
    // A quarter turn about the y axis takes forward, which is +z, to +x.
    Vector3 v = Quaternion::Euler(0, 90, 0) * Vector3::forward();
    EXPECT_NEAR(v.x, 1, 1e-6);
    EXPECT_NEAR(v.z, 0, 1e-6);
    Vector3 e = Quaternion::Euler(30, 45, 60).eulerAngles();
    EXPECT_NEAR(e.x, 30, 1e-3);
    EXPECT_NEAR(e.y, 45, 1e-3);
    EXPECT_NEAR(e.z, 60, 1e-3);
    // The direction has length sqrt(2), so its normalised x and z are both 1/sqrt(2), about 0.707.
    Quaternion look = Quaternion::LookRotation({1, 0, 1});
    Vector3 f = look * Vector3::forward();
    EXPECT_NEAR(f.x, std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(f.z, std::sqrt(0.5f), 1e-5);
    auto m = engine::Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {2, 2, 2});
    // Transforming a point and then applying the inverse must give the point back, which exercises
    // translation, rotation and scale together.
    Vector3 p = m.inverse().MultiplyPoint3x4(m.MultiplyPoint3x4({4, 5, 6}));
    EXPECT_NEAR(p.x, 4, 1e-4);
    EXPECT_NEAR(p.y, 5, 1e-4);
    EXPECT_NEAR(p.z, 6, 1e-4);
    // A rectangle includes its lower edges but not its upper ones: x = 10 is already outside a
    // width of 10 that starts at 0.
    EXPECT_TRUE(engine::Rect(0, 0, 10, 5).Contains({0, 0}));
    EXPECT_FALSE(engine::Rect(0, 0, 10, 5).Contains({10, 2}));
}

}  // namespace
