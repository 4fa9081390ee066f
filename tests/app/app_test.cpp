/*
 * Runs the built program headless with different command lines and checks it from outside, by exit
 * code, printed output and the files it leaves. The tests tell three outcomes apart: 0 for a
 * completed run, 1 for a failure while running and 2 for refused arguments.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/app/app_runner.h"

namespace {

using AppTest = vyr::apptest::AppTest;
namespace fs = std::filesystem;

// The bytes go through unsigned char because a plain char may be signed, and one of 0x80 or above
// would spread its sign over the higher bits. Bytes 00 00 01 68 give 256 + 104 = 360. The caller
// makes sure four bytes exist from `at`.
std::uint32_t BigEndian32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

TEST_F(AppTest, HeadlessRunsTheGivenFramesAndExits) {
    EXPECT_EQ(Run({"--headless", "--frames", "3", "--data-dir", Data()}), 0) << Output();
    EXPECT_TRUE(fs::is_directory(Data()));
}

TEST_F(AppTest, ScreenshotIsAPngOfTheFrameSize) {
    std::string shot = (dir / "shot.png").string();
    ASSERT_EQ(Run({"--headless", "--frames", "3", "--size", "360x640", "--screenshot", shot,
                   "--data-dir", Data()}),
              0)
        << Output();
    std::ifstream in(shot, std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A PNG opens with an 8-byte signature, a 4-byte chunk length and the name IHDR, then the
    // width at byte 16 and the height at byte 20. The reads below therefore need 24 bytes.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(BigEndian32(png, 16), 360u);
    EXPECT_EQ(BigEndian32(png, 20), 640u);
}

TEST_F(AppTest, BadArgumentsAreRefusedWithUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {"--frames"},        {"--frames", "-1"}, {"--frames", "3x"}, {"--size", "540"},
        {"--size", "10x10"}, {"--size", "x960"}, {"--bogus"},        {"--screenshot", ""},
        {"--scene"},         {"--scene", ""},
    };
    for (const auto& args : cases) {
        // Names the failing command line, since the cases share one expectation.
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        EXPECT_EQ(Run(args), 2);
    }
    EXPECT_NE(Output().find("usage: vyr"), std::string::npos);
}

TEST_F(AppTest, AStartSceneIsLoadedInPlaceOfTheSplashAndAnUnknownOneRefused) {
    EXPECT_EQ(Run({"--headless", "--frames", "5", "--scene", "TouristScene", "--data-dir", Data()}),
              0)
        << Output();
    EXPECT_NE(Output().find("[TouristUI] Start called"), std::string::npos) << Output();
    EXPECT_EQ(Run({"--headless", "--frames", "1", "--scene", "Nowhere", "--data-dir", Data()}), 2);
    EXPECT_NE(Output().find("there is no scene named Nowhere"), std::string::npos) << Output();
}

TEST_F(AppTest, UnwritableScreenshotFails) {
    // The parent folder is never created, so the arguments are valid but the write fails, hence 1
    // and not 2.
    std::string shot = (dir / "missing-folder" / "shot.png").string();
    EXPECT_EQ(Run({"--headless", "--frames", "1", "--screenshot", shot, "--data-dir", Data()}), 1);
    EXPECT_NE(Output().find("cannot write the screenshot"), std::string::npos);
}

}  // namespace
