/*
 * Tests journey scripts at three levels. The parser is given text directly and checked for its
 * steps or its exact error; the runner is driven in process through a JourneyHost with simulated
 * time; and the built program plays whole scripts, judged by exit code, log and screenshots.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/lib/journey.h"
#include "engine/device/location.h"
#include "engine/input/input.h"
#include "engine/platform/sdl_input.h"
#include "engine/testing/harness.h"
#include "tests/app/app_runner.h"

namespace {

namespace fs = std::filesystem;
using Vyr::App::ParseJourney;

// One script mixes the forms the parser has to accept: a comment, a blank line, indentation, a
// CRLF ending, quoted and unquoted text, and letters outside ASCII.
TEST(JourneyParse, CommandsHeaderAndQuotedText) {
    std::string error;
    auto j = ParseJourney(
        "# comment\n"
        "@session register a@b.c \"pass word\" Ника token-only\n"
        "@timeout 2.5\n"
        "\n"
        "  tap Canvas/Panel/Ok\n"
        "type Canvas/Field \"two  spaces\"\r\n"
        "wait-log [HTTP] GET   /x\n"
        "tap-at 10 20.5\n"
        "key Escape\n"
        "expect-text Canvas/Details \"two\\nlines \\\"quoted\\\"\"",
        "j.journey", error);
    ASSERT_TRUE(j) << error;
    // The two lines starting with @ are kept apart from the steps, so the ten lines of text give 2
    // directives and 6 steps.
    ASSERT_EQ(j->header.size(), 2u);
    EXPECT_EQ(j->Directive("session")->args,
              (std::vector<std::string>{"register", "a@b.c", "pass word", "Ника", "token-only"}));
    EXPECT_DOUBLE_EQ(j->timeoutSeconds, 2.5);
    ASSERT_EQ(j->steps.size(), 6u);
    EXPECT_EQ(j->steps[0].line, 5);
    EXPECT_EQ(j->steps[0].source, "tap Canvas/Panel/Ok");
    // The double space inside the quotes survives, while the carriage return at the end of the
    // line doesn't become part of the argument.
    EXPECT_EQ(j->steps[1].args, (std::vector<std::string>{"Canvas/Field", "two  spaces"}));
    // Unquoted free text is its words joined by one space.
    EXPECT_EQ(j->steps[2].args, (std::vector<std::string>{"[HTTP] GET /x"}));
    EXPECT_EQ(j->steps[4].command, "key");
    // Inside quotes a backslash keeps the next character, and "\n" is a line break.
    EXPECT_EQ(j->steps[5].args,
              (std::vector<std::string>{"Canvas/Details", "two\nlines \"quoted\""}));
}

// Each text holds one mistake, and the message is compared whole, so rewording an error in the
// parser means changing it here too. The prefix is the name passed to ParseJourney and the line at
// fault: two blank lines before "fly away" make it j:3.
TEST(JourneyParse, MalformedLinesNameFileAndLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"tap\n", "j:1: tap: wrong number of arguments"},
        {"\n\nfly away\n", "j:3: unknown command fly"},
        {"tap \"open\n", "j:1: unterminated quote"},
        {"wait-frames -3\n", "j:1: wait-frames needs a whole number"},
        {"key Hyper\n", "j:1: unknown key Hyper"},
        {"tap-at 1 y\n", "j:1: tap-at needs two numbers"},
        {"drag List 0 far\n", "j:1: drag needs two numbers"},
        {"@colour red\n", "j:1: unknown header directive @colour"},
        {"tap A\n@timeout 3\n", "j:2: header lines (@...) come before the steps"},
        {"@timeout 0\n", "j:1: @timeout needs a number of seconds"},
        {"@timeout 1e10\n", "j:1: @timeout needs a number of seconds"},
        {"@timeout inf\n", "j:1: @timeout needs a number of seconds"},
        {"@timeout nan\n", "j:1: @timeout needs a number of seconds"},
        {"@timeout -nan\n", "j:1: @timeout needs a number of seconds"},
        {"@session register a b\n",
         "j:1: @session takes guest, admin or register EMAIL PASSWORD "
         "NICKNAME, optionally followed by token-only"},
        {"pause now\n", "j:1: pause: wrong number of arguments"},
        {"hold Up\n", "j:1: hold: wrong number of arguments"},
        {"hold Up 0\n", "j:1: hold needs a whole number of frames"},
        {"hold Shift+Hyper 5\n", "j:1: unknown key Shift+Hyper"},
        {"hold Up+ 5\n", "j:1: unknown key Up+"},
        {"drag-at 1 2 3\n", "j:1: drag-at: wrong number of arguments"},
        {"drag-at 1 2 3 x\n", "j:1: drag-at needs numbers for its points"},
        {"drag-at 1 2 3 4 0\n", "j:1: drag-at needs a whole number of frames"},
        {"pinch 10 10 0\n",
         "j:1: pinch needs a whole number of wheel notches (negative pinches in)"},
        {"pinch 10 10 1.5\n",
         "j:1: pinch needs a whole number of wheel notches (negative pinches in)"},
        {"mark-server-log now\n", "j:1: mark-server-log: wrong number of arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(ParseJourney(c.text, "j", error));
        EXPECT_EQ(error, c.error);
    }
}

// Held keys take the program's keyboard path (the pump that walks the simulated position), stay
// down for exactly their frames and are up before the next step.
TEST(JourneyHold, HeldArrowsWalkForTheirFramesAndNoFurther) {
    constexpr double kDt = 1.0 / 30;
    constexpr double kLat = 56.01, kLng = 92.87;
    engine::testing::Harness h;
    engine::Input& input = engine::Input::Install(h.engine());
    // The runner's key events go to this pump rather than straight to Input, so the test covers
    // the step from held arrow to simulated movement.
    engine::platform::SdlInputPump pump(input, 540, 960);
    engine::LocationService* location = engine::LocationService::Current();
    ASSERT_NE(location, nullptr);
    // A known starting point lets the distance walked be worked out from the final position.
    location->provider().SetFixedPoint(kLat, kLng);

    int frames = 0, upFrames = 0;
    Vyr::App::JourneyHost host;
    // The pump updates before the engine steps, so a key the runner has just pressed counts in
    // that same frame. Both use the same kDt, which keeps the walking time tied to the number of
    // frames.
    host.frame = [&] {
        pump.Update(kDt);
        h.Step(1, kDt);
        ++frames;
        // Sampled once per frame after the step, so upFrames is the number of frames that saw the
        // key down.
        if (engine::Input::GetKey(engine::KeyCode::UpArrow)) ++upFrames;
        return true;
    };
    host.key = [&](engine::KeyCode key, bool down) { pump.Key(key, down); };
    // The script has no focus, minimise or screenshot steps, so these callbacks just need to
    // exist.
    host.focus = [](bool) {};
    host.minimise = [](bool) {};
    host.screenshot = [](const fs::path&) { return false; };
    host.frameHeight = [] { return 960; };
    Vyr::App::JourneyRunner runner(h.engine(), host, {});
    std::string error;
    auto j = ParseJourney("hold Up 90\nwait-frames 10\nhold Shift+Right 15\nwait-frames 5\n", "j",
                          error);
    ASSERT_TRUE(j) << error;
    ASSERT_TRUE(runner.Run(*j)) << runner.failure();

    // 90 frames walking north, then 15 running east; each hold adds its release frame.
    EXPECT_EQ(upFrames, 90);
    // 90 + 1 for the first hold, 10 waiting, 15 + 1 for the second hold and 5 waiting: 122 frames
    // in all.
    EXPECT_EQ(frames, 91 + 10 + 16 + 5);
    // Sampled after the waiting frames, so a key left down would show up as extra distance.
    const auto at = location->provider().Sample(h.engine().clock().Now());
    // A degree of latitude is about 111320 metres. 90 frames at 1/30 s are 3 seconds at walking
    // speed, and the result may differ by a millimetre.
    EXPECT_NEAR((at.latitude - kLat) * 111320, 90 * kDt * pump.kWalkSpeed, 1e-3);
    // A degree of longitude shrinks with the cosine of the latitude, about 0.56 here. Holding
    // Shift selects the running speed, for 15 frames or half a second.
    EXPECT_NEAR((at.longitude - kLng) * 111320 * std::cos(kLat * M_PI / 180),
                15 * kDt * pump.kRunSpeed, 1e-3);
}

class JourneyRun : public vyr::apptest::AppTest {
protected:
    // The file name matters: the tests below expect "test.journey" in front of the line number in
    // error messages. The temporary stream closes at the end of its statement, so the text is on
    // disk before the program starts.
    std::string Write(const std::string& text) {
        const fs::path file = dir / "test.journey";
        std::ofstream(file) << text;
        return file.string();
    }
    // Screenshots go to "out" in the test's folder, where the tests look for them. A second call
    // in one test overwrites the script but adds to the same log.
    int Play(const std::string& text) {
        return Run({"--headless", "--data-dir", Data(), "--journey", Write(text),
                    "--journey-output", (dir / "out").string(), "--server-url",
                    "http://127.0.0.1:9/api"});
    }
};

TEST_F(JourneyRun, AFailingStepStopsTheRunAndSaysWhich) {
    EXPECT_EQ(Play("wait-active SplashCanvas/SplashPanel/Title\n"
                   "tap SplashCanvas/NoSuchButton\n"
                   "screenshot after.png\n"),
              1);
    EXPECT_NE(Output().find("test.journey:2: tap SplashCanvas/NoSuchButton: no object "
                            "SplashCanvas/NoSuchButton"),
              std::string::npos)
        << Output();
    // The third step would have written this file; its absence shows that the run stopped at the
    // failure.
    EXPECT_FALSE(fs::exists(dir / "out" / "after.png"));
}

// The first two cases wait for something that never comes. The third fails for another reason, as
// the program is given no server log to search.
TEST_F(JourneyRun, WaitsTimeOut) {
    const struct {
        const char* step;
        const char* message;
    } cases[] = {
        {"wait-log \"never logged\"",
         "timed out after 0.3 s waiting for a log line with "
         "\"never logged\""},
        {"wait-active SplashCanvas/Missing", "waiting for SplashCanvas/Missing to be active"},
        {"expect-server-log GET", "no server log was given (--server-log)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // The short timeout goes in as a header line ahead of the step, so a case waits 0.3
        // seconds and not the default time.
        EXPECT_EQ(Play(std::string("@timeout 0.3\n") + c.step + "\n"), 1);
        EXPECT_NE(Output().find(c.message), std::string::npos) << Output();
    }
}

TEST_F(JourneyRun, PassingStepsRunToTheEnd) {
    // Waiting for the main menu first means the later input and the screenshot happen in a loaded
    // scene.
    EXPECT_EQ(Play("wait-log \"[SceneManager] Scene loaded: MainMenu\"\n"
                   "blur\n"
                   "focus\n"
                   "key Escape\n"
                   "hold Down 3\n"
                   "tap-at 270 480\n"
                   "screenshot shots/menu.png\n"),
              0)
        << Output();
    EXPECT_NE(Output().find("7 steps passed"), std::string::npos);
    // The script names a subfolder that the test doesn't create, so the program has to make it.
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "shots" / "menu.png"));
}

TEST_F(JourneyRun, AMalformedScriptIsRefusedBeforeTheGameStarts) {
    // Exit code 2 marks a script that couldn't be parsed, against 1 for a step that failed while
    // playing.
    EXPECT_EQ(Play("tap\n"), 2);
    EXPECT_NE(Output().find("test.journey:1: tap: wrong number of arguments"), std::string::npos);
    // Loading a scene logs a line with this tag, so finding none shows that no scene was loaded.
    EXPECT_EQ(Output().find("[SceneManager]"), std::string::npos);
}

}  // namespace
