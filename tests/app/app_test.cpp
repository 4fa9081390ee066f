#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class AppTest : public ::testing::Test {
protected:
    AppTest() {
        static std::atomic<int> counter{0};
        dir = fs::temp_directory_path() /
              ("vyr-app-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir);
    }
    ~AppTest() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Runs the built program with these arguments; its output goes to a log in the folder.
    int Run(std::vector<std::string> args) {
        std::string program = VYR_BINARY_DIR "/app/vyr";
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string log = (dir / "output.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Output() const {
        std::ifstream in(dir / "output.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string Data() const { return (dir / "data").string(); }

    fs::path dir;
};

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
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        EXPECT_EQ(Run(args), 2);
    }
    EXPECT_NE(Output().find("usage: vyr"), std::string::npos);
}

TEST_F(AppTest, UnwritableScreenshotFails) {
    std::string shot = (dir / "missing-folder" / "shot.png").string();
    EXPECT_EQ(Run({"--headless", "--frames", "1", "--screenshot", shot, "--data-dir", Data()}), 1);
    EXPECT_NE(Output().find("cannot write the screenshot"), std::string::npos);
}

}  // namespace
