/*
 * Checks that control characters reach the log only as visible escapes, first on EscapeControl
 * alone, then with a request to a server. LoggedServerTest collects log lines through a sink that
 * is set before the base SetUp and removed after the base TearDown. A mutex guards the lines, as
 * the sink and the test can run at the same time.
 */
#include <mutex>
#include <string>
#include <vector>

#include "server/core/log.h"
#include "tests/server/raw_http.h"
#include "tests/server/server_fixture.h"

namespace devserver {
namespace {

// Printable UTF-8 stays as it is, a C1 control becomes one code point escape, and broken UTF-8 is
// escaped byte by byte. The length 7 keeps the NUL in its row.
TEST(LogEscape, ControlCharactersBecomeEscapes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"GET /api/spirits -> 200", "GET /api/spirits -> 200"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"Гость 7 ★", "Гость 7 ★"},
        {"csi\xc2\x9b"
         "2J",
         "csi\\u009b2J"},  // a C1 control written in UTF-8
        {"bad\xff\xc0\x80", "bad\\xff\\xc0\\x80"},
        {"cut\xd0", "cut\\xd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeControl(c.in), c.out) << c.out;
}

class LoggedServerTest : public testing::ServerTest {
protected:
    Options MakeOptions() override {
        Options o = ServerTest::MakeOptions();
        o.quiet = false;
        return o;
    }
    void SetUp() override {
        SetLogSink([this](LogLevel, std::string_view line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.emplace_back(line);
        });
        ServerTest::SetUp();
    }
    void TearDown() override {
        ServerTest::TearDown();
        // The sink captures this, so it must be gone before the fixture is.
        SetLogSink(nullptr);
    }
    // Returns a copy, so the caller can loop over it without the lock.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST_F(LoggedServerTest, ARequestPathCannotForgeALogLine) {
    testing::RawConnection c(port);
    c.Send(testing::RawRequest(
        "GET", "/api/x%0a2026-12-27T00:00:00Z%20[devserver]%20error:%20forged%1b[2J"));
    ASSERT_EQ(c.Read().status, 404);
    // The request line is logged once the answer is written.
    std::string logged;
    // Waits up to about a second, 100 times 10 ms.
    for (int i = 0; i < 100 && logged.empty(); ++i) {
        for (const std::string& line : Lines()) {
            if (line.find("forged") != std::string::npos) logged = line;
        }
        if (logged.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.find('\n'), std::string::npos);
    EXPECT_EQ(logged.find('\x1b'), std::string::npos);
    // The path is decoded first and escaped after: %0a ends up as a backslash and an n.
    EXPECT_NE(logged.find("/api/x\\n2026-12-27T00:00:00Z [devserver] error: forged\\x1b[2J"),
              std::string::npos)
        << logged;
}

}  // namespace
}  // namespace devserver
