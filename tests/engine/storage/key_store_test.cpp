/*
 * Checks that a named key is created on first request, kept in a file of its own and returned
 * unchanged afterwards. Both tests create a Harness before the first static KeyStore call. They
 * also go to the key's file directly, to check its size and permissions or to damage it.
 */
#include "engine/storage/key_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/storage/files.h"
#include "engine/storage/preferences.h"
#include "engine/testing/harness.h"

namespace engine::storage {
namespace {

TEST(KeyStoreTest, AKeyIsMadeOnceAndKeptInItsOwnPrivateFile) {
    testing::Harness harness;
    EXPECT_FALSE(KeyStore::HasKey("session"));
    const auto key = KeyStore::GetOrCreateKey("session");
    ASSERT_TRUE(key);
    EXPECT_TRUE(KeyStore::HasKey("session"));
    EXPECT_EQ(KeyStore::GetOrCreateKey("session"), key);
    const auto other = KeyStore::GetOrCreateKey("other");
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *key);

    const auto file = KeyStore::Folder() / "session.key";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    ASSERT_EQ(::stat(KeyStore::Folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Saving the emptied store puts the wipe on disk too, so the key can't have come from
    // preferences.
    Preferences::DeleteAll();
    ASSERT_TRUE(Preferences::Save());
    EXPECT_EQ(KeyStore::GetOrCreateKey("session"), key) << "wiping preferences keeps the key";
}

TEST(KeyStoreTest, ADamagedKeyIsReplacedAndBadNamesAreRefused) {
    testing::Harness harness;
    const auto key = KeyStore::GetOrCreateKey("session");
    ASSERT_TRUE(key);
    // Five bytes instead of 32 count as damage: the next request makes a new key and writes it
    // over the file.
    ASSERT_TRUE(WriteFileAtomic(KeyStore::Folder() / "session.key", "short"));
    const auto fresh = KeyStore::GetOrCreateKey("session");
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, *key);
    EXPECT_EQ(ReadFile(KeyStore::Folder() / "session.key")->size(), 32u);

    // The name becomes a file name, so separators, a leading dot, a space and the empty name are
    // refused.
    for (const char* name : {"", ".hidden", "../escape", "a/b", "sp ace", "x\\y"}) {
        EXPECT_FALSE(KeyStore::GetOrCreateKey(name)) << name;
    }
    EXPECT_TRUE(KeyStore::DeleteKey("session"));
    EXPECT_FALSE(KeyStore::HasKey("session"));
}

}  // namespace
}  // namespace engine::storage
