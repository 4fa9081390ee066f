// The media store: the desktop pictures folder, names that are taken, no temporary leftovers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/device/media_store.h"
#include "engine/storage/files.h"
#include "engine/testing/harness.h"

namespace engine {
namespace {

// Only views the string's memory. A temporary made from a literal lasts until the end of the
// calling expression, long enough for the write but not for keeping the span.
std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(MediaStore, NewFilesNeverReplaceAndTakeNumberedNames) {
    testing::Harness h;
    // The test creates neither level, so the first write has to make both folders.
    const auto folder = h.dataPath() / "a" / "b";
    auto first = WriteNewFile(folder, "card.png", Bytes("one"));
    auto second = WriteNewFile(folder, "card.png", Bytes("two"));
    auto third = WriteNewFile(folder, "card.png", Bytes("three"));
    // Stops here if a write failed, since the lines below dereference the results.
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->filename(), "card.png");
    EXPECT_EQ(second->filename(), "card_1.png");
    EXPECT_EQ(third->filename(), "card_2.png");
    EXPECT_EQ(storage::ReadFile(*first), "one");
    EXPECT_EQ(storage::ReadFile(*third), "three");
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(folder)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 3);  // no temporary file left behind
    EXPECT_FALSE(WriteNewFile(folder, "../escape.png", Bytes("x")));
    EXPECT_FALSE(WriteNewFile(folder, "", Bytes("x")));
}

TEST(MediaStore, DesktopWritesBelowThePicturesFolder) {
    testing::Harness h;
    const auto pictures = h.dataPath() / "Pictures";
    // Must be set before the store is used. It is unset ahead of the assertions because a failing
    // ASSERT returns at once and would leave it set for later tests.
    setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    DesktopMediaStore store;
    auto saved = store.SaveImage("vyr_card_1.png", "image/png", "Pictures/Vyr", Bytes("png"));
    auto again = store.SaveImage("vyr_card_1.png", "image/png", "Pictures/Vyr", Bytes("png2"));
    auto unsafe = store.SaveImage("x.png", "image/png", "Pictures/../..", Bytes("png"));
    unsetenv("XDG_PICTURES_DIR");
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.location, (pictures / "Vyr" / "vyr_card_1.png").string());
    // The number is appended to the whole stem, so a name already ending in _1 gains a second one
    // and is not counted up to _2.
    EXPECT_EQ(again.displayName, "vyr_card_1_1.png");
    EXPECT_FALSE(unsafe.ok);
}

}  // namespace
}  // namespace engine
