/*
 * Exercises path joining, folder creation and whole-file reads and writes. SafeJoin is checked
 * against a table of path strings; the file tests work in a folder below the harness's data path
 * and create it before they write there. Failures come back as false or an empty optional, so the
 * tests assert success before they use a result.
 */
#include "engine/storage/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/testing/harness.h"

namespace engine::storage {
namespace {

TEST(SafeJoinTest, RefusesEverythingThatCouldLeaveTheBase) {
    const std::filesystem::path base = "/data/vyr";
    struct Case {
        std::string relative;
        const char* joined;  // null: refused
    };
    // Dots are refused as a whole ".." component, not as characters, so "file..name.txt" and "..."
    // pass. "a/.." does not leave the base but names the base itself, and is refused like ".". The
    // explicit length 3 keeps the NUL; without it the string would end at "a", a valid name.
    const Case cases[] = {
        {"ShareCards/card_1.png", "/data/vyr/ShareCards/card_1.png"},
        {"a//b/./c", "/data/vyr/a/b/c"},
        {"Content/Spirit_12", "/data/vyr/Content/Spirit_12"},
        {"file..name.txt", "/data/vyr/file..name.txt"},
        {"...", "/data/vyr/..."},
        {"", nullptr},
        {".", nullptr},
        {"/etc/passwd", nullptr},
        {"..", nullptr},
        {"../outside", nullptr},
        {"a/../../outside", nullptr},
        {"a/..", nullptr},
        {"a\\..\\b", nullptr},
        {std::string("a\0b", 3), nullptr},
    };
    for (const auto& c : cases) {
        const auto joined = SafeJoin(base, c.relative);
        if (c.joined) {
            ASSERT_TRUE(joined) << c.relative;
            EXPECT_EQ(joined->string(), c.joined);
        } else {
            EXPECT_FALSE(joined) << c.relative << " -> " << joined.value_or("").string();
        }
    }
}

class FilesTest : public ::testing::Test {
protected:
    testing::Harness harness;
    // Initialised after harness, in declaration order, because it asks harness for the data path.
    std::filesystem::path dir = harness.dataPath() / "files";
};

TEST_F(FilesTest, AtomicWriteReplacesContentWithTheGivenMode) {
    ASSERT_TRUE(EnsureDirectory(dir));
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const auto file = dir / "state.bin";
    const std::string bytes("one\0two", 7);
    ASSERT_TRUE(WriteFileAtomic(file, bytes));
    EXPECT_EQ(ReadFile(file), bytes);
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_TRUE(WriteFileAtomic(file, "new", 0644));
    EXPECT_EQ(ReadFile(file), "new");
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file left behind";
}

TEST_F(FilesTest, FailuresAreReportedNotThrown) {
    EXPECT_FALSE(WriteFileAtomic(dir / "missing-folder" / "x", "x"));
    EXPECT_FALSE(ReadFile(dir / "nothing"));
    ASSERT_TRUE(EnsureDirectory(dir / "sub"));
    EXPECT_FALSE(ReadFile(dir / "sub")) << "a folder is not a file";
    ASSERT_TRUE(WriteFileAtomic(dir / "big", std::string(100, 'x')));
    // The limit is inclusive, and a longer file is refused, not cut: 100 bytes fail at 99 and pass
    // at 100.
    EXPECT_FALSE(ReadFile(dir / "big", 99));
    EXPECT_TRUE(ReadFile(dir / "big", 100));
}

}  // namespace
}  // namespace engine::storage
