/*
 * Tests a key-value store that holds settings in memory and writes them to one JSON file on
 * request. The usual path is set, Save, Restart, get: Restart drops the memory and reads the file
 * again, so a value that comes back must have been on disk. Several tests write the file by hand
 * before Restart to see how damage is handled, and look in the harness's log for the warnings. The
 * store is static, so each test starts with a new Harness.
 */
#include "engine/storage/preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/runtime/application.h"
#include "engine/storage/data_path.h"
#include "engine/storage/files.h"
#include "engine/testing/harness.h"

namespace engine::storage {
namespace {

class PreferencesTest : public ::testing::Test {
protected:
    // The next launch: what is in memory goes, the file is read again.
    void Restart() { Preferences::Reload(); }

    std::unique_ptr<testing::Harness> harness = std::make_unique<testing::Harness>();
};

TEST_F(PreferencesTest, ValuesSurviveARestartOnlyOnceSaved) {
    // The control character and the quotes have to be escaped in JSON and come back unchanged.
    Preferences::SetString("authToken", "токен\x01\"quoted\"");
    Preferences::SetInt("playerId", std::numeric_limits<std::int32_t>::min());
    Preferences::SetInt("experience", 2147483647);
    Preferences::SetFloat("reputation", 12.25f);
    Preferences::SetFloat("tiny", 1.0e-30f);
    // Four bytes, ff fe 00 and "x", which are not valid UTF-8 and so can't be stored as a plain
    // JSON string.
    Preferences::SetString("bytes", std::string("\xff\xfe\0x", 4));
    ASSERT_TRUE(Preferences::Save());
    // Set after Save, so it exists in memory alone and the restart loses it.
    Preferences::SetString("unsaved", "lost");

    Restart();
    EXPECT_EQ(Preferences::GetString("authToken"), "токен\x01\"quoted\"");
    EXPECT_EQ(Preferences::GetInt("playerId"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(Preferences::GetInt("experience"), 2147483647);
    EXPECT_EQ(Preferences::GetFloat("reputation"), 12.25f);
    EXPECT_EQ(Preferences::GetFloat("tiny"), 1.0e-30f);
    EXPECT_EQ(Preferences::GetString("bytes"), std::string("\xff\xfe\0x", 4));
    EXPECT_FALSE(Preferences::HasKey("unsaved"));
}

TEST_F(PreferencesTest, NonFiniteFloatsRoundTrip) {
    // JSON has no number for infinity or NaN, so these need a form of their own in the file.
    Preferences::SetFloat("inf", std::numeric_limits<float>::infinity());
    Preferences::SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(Preferences::Save());
    Restart();
    EXPECT_EQ(Preferences::GetFloat("inf"), std::numeric_limits<float>::infinity());
    // NaN is unequal to itself, hence isnan; the default of 1 makes a lost entry fail the check.
    EXPECT_TRUE(std::isnan(Preferences::GetFloat("nan", 1.0f)));
}

TEST_F(PreferencesTest, DefaultsForMissingKeysAndOtherKinds) {
    EXPECT_EQ(Preferences::GetString("none", "fallback"), "fallback");
    EXPECT_EQ(Preferences::GetInt("none", 7), 7);
    Preferences::SetString("text", "12");
    Preferences::SetInt("number", 12);
    // Kinds are not converted: the text "12" is no int, and the int 12 is neither text nor float,
    // so each getter returns its default. A later set replaces the kind along with the value.
    EXPECT_EQ(Preferences::GetInt("text", -1), -1);
    EXPECT_EQ(Preferences::GetString("number", "d"), "d");
    EXPECT_EQ(Preferences::GetFloat("number", 0.5f), 0.5f);
    Preferences::SetString("number", "now text");
    EXPECT_EQ(Preferences::GetString("number"), "now text");
}

TEST_F(PreferencesTest, DeleteKeyAndDeleteAll) {
    Preferences::SetInt("vyr_onboarding_seen_v1", 1);
    Preferences::SetString("authToken", "t");
    Preferences::DeleteKey("authToken");
    EXPECT_FALSE(Preferences::HasKey("authToken"));
    EXPECT_TRUE(Preferences::HasKey("vyr_onboarding_seen_v1"));
    Preferences::DeleteAll();
    EXPECT_FALSE(Preferences::HasKey("vyr_onboarding_seen_v1"));
    ASSERT_TRUE(Preferences::Save());
    Restart();
    EXPECT_FALSE(Preferences::HasKey("vyr_onboarding_seen_v1"));
}

TEST_F(PreferencesTest, TheFileIsPrivateAndWrittenWhole) {
    Preferences::SetString("authToken", "secret");
    ASSERT_TRUE(Preferences::Save());
    const auto file = Preferences::FilePath();
    EXPECT_EQ(file, std::filesystem::path(Application::persistentDataPath()) / "preferences.json");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A data folder that does not exist yet is made private.
    Application::SetPersistentDataPath((file.parent_path() / "fresh" / "vyr").string());
    Preferences::SetInt("x", 1);
    ASSERT_TRUE(Preferences::Save());
    ASSERT_EQ(::stat(PersistentDataPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(PersistentDataPath() / "preferences.json"));
}

TEST_F(PreferencesTest, ALeftoverTemporaryFileIsRemovedAtStart) {
    Preferences::SetInt("playerId", 42);
    ASSERT_TRUE(Preferences::Save());
    const auto file = Preferences::FilePath();
    // A crash between writing the temporary file and renaming it leaves both behind.
    const auto temp = file.parent_path() / (TempPrefixFor(file) + "Ab12Cd");
    // Cut-off JSON, so reading it by mistake would not yield the saved value. Its name starts with
    // the same prefix as a real temporary file, and the restart clears it away.
    ASSERT_TRUE(WriteFileAtomic(temp, "{\"format\":1,"));
    Restart();
    EXPECT_EQ(Preferences::GetInt("playerId"), 42) << "a leftover temporary file is ignored";
    EXPECT_FALSE(std::filesystem::exists(temp));
}

// An unreadable file reads as an empty store and is moved aside, not overwritten, by the next
// save, with a warning; the store stays usable.
TEST_F(PreferencesTest, UnreadableFilesAreMovedAsideBeforeTheNextSave) {
    Preferences::SetString("authToken", "secret");
    Preferences::SetInt("playerId", 42);
    ASSERT_TRUE(Preferences::Save());
    const auto file = Preferences::FilePath();
    const auto aside = file.parent_path() / "preferences.json.corrupt";
    const std::string good = ReadFile(file).value();

    // The first four don't parse: half a file, nothing, plain words, 1000 unclosed brackets. The
    // last two are valid JSON of the wrong shape, an array at the top and an array for "values".
    // Each counts as unreadable as a whole.
    const std::string damaged[] = {
        good.substr(0, good.size() / 2),
        "",
        "not json at all",
        std::string(1000, '['),
        R"([{"values":{}}])",
        R"({"format":1,"values":[1,2]})",
    };
    for (const auto& text : damaged) {
        // Removes the copy from the previous round, so that the one checked below comes from this
        // text.
        std::filesystem::remove(aside);
        ASSERT_TRUE(WriteFileAtomic(file, text));
        Restart();
        EXPECT_EQ(Preferences::GetInt("playerId", -1), -1) << text;
        EXPECT_TRUE(harness->log().Contains(LogLevel::Warning, "[Prefs] Could not read")) << text;
        EXPECT_EQ(ReadFile(file), text) << "reading never rewrites the file";
        Preferences::SetInt("after", 1);
        ASSERT_TRUE(Preferences::Save());
        EXPECT_EQ(ReadFile(aside), text) << "the evidence stays";
        EXPECT_TRUE(harness->log().Contains(
            LogLevel::Warning,
            "[Prefs] Moved the unreadable preferences.json aside to preferences.json.corrupt"));
        Restart();
        EXPECT_EQ(Preferences::GetInt("after"), 1) << text;
    }

    // A whole file moves nothing aside.
    std::filesystem::remove(aside);
    Preferences::SetInt("again", 2);
    ASSERT_TRUE(Preferences::Save());
    EXPECT_FALSE(std::filesystem::exists(aside));
}

TEST_F(PreferencesTest, AFifoInTheFilesPlaceNeverBlocks) {
    Preferences::SetInt("playerId", 42);
    ASSERT_TRUE(Preferences::Save());
    const auto file = Preferences::FilePath();
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    Restart();  // a blocking open would hang here, with no writer at the other end
    EXPECT_EQ(Preferences::GetInt("playerId", -1), -1);
    Preferences::SetInt("playerId", 7);
    ASSERT_TRUE(Preferences::Save());
    // It was renamed, not copied: it is still a FIFO under the new name.
    EXPECT_EQ(std::filesystem::status(file.string() + ".corrupt").type(),
              std::filesystem::file_type::fifo);
    Restart();
    EXPECT_EQ(Preferences::GetInt("playerId"), 7);
}

TEST_F(PreferencesTest, BadEntriesAreSkippedAndGoodOnesNextToThemKept) {
    const auto file = Preferences::FilePath();
    // Nothing has been saved yet, and WriteFileAtomic does not create missing folders.
    ASSERT_TRUE(EnsureDirectory(file.parent_path()));
    // Each bad entry breaks one rule: "big" exceeds 32 bits, "text" and "f" hold strings where
    // numbers belong, "hex" has an odd number of digits, "bare" is no object, "tag" and "arr" have
    // a type that isn't a string, and "nov" has no value.
    ASSERT_TRUE(WriteFileAtomic(
        file,
        R"({"format":1,"values":{"big":{"t":"int","v":99999999999},"text":{"t":"int","v":"1"},)"
        R"("f":{"t":"float","v":"x"},"hex":{"t":"bytes","v":"abc"},"bare":7,"tag":{"t":5,"v":5},)"
        R"("arr":{"t":["int"],"v":5},"nov":{"t":"int"},"ok":{"t":"int","v":5}}})"));
    Restart();
    EXPECT_EQ(Preferences::GetInt("ok"), 5) << "good entries next to bad ones are kept";
    for (const char* bad : {"big", "text", "f", "hex", "bare", "tag", "arr", "nov"})
        EXPECT_FALSE(Preferences::HasKey(bad)) << bad;
    EXPECT_FALSE(harness->log().Contains("[Prefs] Could not read")) << "the file itself is whole";
}

TEST_F(PreferencesTest, AKeyThatIsNotUtf8IsRefusedWithAWarning) {
    const std::string bad = "key\xff\xfe";
    Preferences::SetString(bad, "v");
    Preferences::SetInt(bad, 1);
    EXPECT_FALSE(Preferences::HasKey(bad));
    // One warning for each of the two setters; the HasKey lookup adds none.
    EXPECT_EQ(harness->log().Count("[Prefs] Ignored a key that is not UTF-8"), 2);
    Preferences::SetString("good", "\xff bytes are fine as a value");
    // A refused key must leave nothing behind that makes writing the JSON throw.
    EXPECT_NO_THROW(EXPECT_TRUE(Preferences::Save()));
    Restart();
    EXPECT_EQ(Preferences::GetString("good"), "\xff bytes are fine as a value");
}

}  // namespace
}  // namespace engine::storage
