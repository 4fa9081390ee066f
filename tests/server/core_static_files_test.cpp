/*
 * Checks that file paths from requests stay inside their root, first on SafeJoin with a temporary
 * tree, then over HTTP against a data directory. Both put a file just outside the served
 * directories and expect that it cannot be reached.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "server/core/static_files.h"
#include "tests/server/server_fixture.h"

namespace devserver {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders first, since ofstream would not. The temporary stream is closed
// at the end of the statement.
void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

TEST(SafeJoin, RefusesEverythingThatCouldLeaveTheRoot) {
    // The process id keeps test processes running at once out of each other's tree.
    const fs::path base =
        fs::temp_directory_path() / ("vyr-safejoin-" + std::to_string(::getpid()));
    fs::create_directories(base / "root/sub");
    WriteFile(base / "secret.txt", "s");
    // The link's name is harmless; only its target lies outside the root.
    fs::create_symlink(base / "secret.txt", base / "root/link.txt");
    const fs::path root = base / "root";

    // a.png is accepted though no such file exists: SafeJoin judges the path, not its presence.
    struct Case {
        const char* path;
        bool ok;
    } cases[] = {
        {"a.png", true},        {"sub/a.png", true},      {"", false},
        {"/etc/passwd", false}, {"../secret.txt", false}, {"sub/../../secret.txt", false},
        {"sub/./a.png", false}, {"sub//a.png", false},    {"sub\\a.png", false},
        {".hidden", false},     {"link.txt", false},      {"sub/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafeJoin(root, c.path).has_value(), c.ok) << c.path;
    }
    // The explicit length keeps the NUL in the name.
    EXPECT_FALSE(SafeJoin(root, std::string("a\0b", 3)).has_value());
    fs::remove_all(base);
}

class StaticTreesTest : public testing::DataDirServerTest {
protected:
    StaticTreesTest() : DataDirServerTest("vyr-static-") {}
};

TEST_F(StaticTreesTest, ServesTilesAndDownloadsWithoutTokenAndNothingOutside) {
    WriteFile(dir / "tiles/15/100/200.png", "\x89PNG tile");
    WriteFile(dir / "downloads/spirits.bundle", "bundle-bytes");
    WriteFile(dir / "private.txt", "do not serve");

    auto tile = client->Get("/tiles/15/100/200.png");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->status, 200);
    EXPECT_EQ(tile->body, "\x89PNG tile");
    EXPECT_EQ(tile->get_header_value("Content-Type"), "image/png");

    auto bundle = client->Get("/downloads/spirits.bundle");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->status, 200);
    EXPECT_EQ(bundle->body, "bundle-bytes");

    // Dots and separators also come percent-encoded, so checking the raw text would not do.
    for (const char* path :
         {"/tiles/15/100/missing.png", "/tiles/../private.txt", "/tiles/%2e%2e/private.txt",
          "/downloads/%2E%2E%2Fprivate.txt", "/downloads/..%5Cprivate.txt"}) {
        auto r = client->Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_NE(r->status, 200) << path;
        EXPECT_EQ(r->body.find("do not serve"), std::string::npos) << path;
    }
}

}  // namespace
}  // namespace devserver
