/*
 * Gives each test a temporary folder and a way to run the built program as a child process, wait
 * for it and get its exit code. Output() returns what the runs have printed so far.
 */
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace vyr::apptest {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class AppTest : public ::testing::Test {
protected:
    AppTest() {
        // The process id separates test processes running side by side; the counter separates
        // tests within one process.
        static std::atomic<int> counter{0};
        dir = fs::temp_directory_path() /
              ("vyr-app-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir);
    }
    ~AppTest() override {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Runs the built program with these arguments; its output goes to a log in the folder.
    int Run(std::vector<std::string> args) {
        std::string program = VYR_BINARY_DIR "/app/vyr";
        args.insert(args.begin(), program);
        // These pointers refer into args, which must not change until the spawn.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string log = (dir / "output.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_APPEND keeps the output of earlier runs in the same test.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        // A normal exit gives its own code; a death by signal 9 gives 137, so a crash never reads
        // as 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Output() const {
        std::ifstream in(dir / "output.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string Data() const { return (dir / "data").string(); }

    fs::path dir;
};

}  // namespace vyr::apptest
