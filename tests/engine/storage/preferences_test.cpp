#include "engine/storage/preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
    // A second harness on the same folder stands for the next launch.
    void Restart() {
        const std::string folder = Application::persistentDataPath();
        Application::SetPersistentDataPath(folder + "-elsewhere");
        EXPECT_FALSE(Preferences::HasKey("probe")) << "switching folders drops the old store";
        Application::SetPersistentDataPath(folder);
    }

    std::unique_ptr<testing::Harness> harness = std::make_unique<testing::Harness>();
};

TEST_F(PreferencesTest, ValuesSurviveARestartOnlyOnceSaved) {
    Preferences::SetString("authToken", "токен\x01\"quoted\"");
    Preferences::SetInt("playerId", std::numeric_limits<std::int32_t>::min());
    Preferences::SetInt("experience", 2147483647);
    Preferences::SetFloat("reputation", 12.25f);
    Preferences::SetFloat("tiny", 1.0e-30f);
    Preferences::SetString("bytes", std::string("\xff\xfe\0x", 4));
    ASSERT_TRUE(Preferences::Save());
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
    Preferences::SetFloat("inf", std::numeric_limits<float>::infinity());
    Preferences::SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(Preferences::Save());
    Restart();
    EXPECT_EQ(Preferences::GetFloat("inf"), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(Preferences::GetFloat("nan", 1.0f)));
}

TEST_F(PreferencesTest, DefaultsForMissingKeysAndOtherKinds) {
    EXPECT_EQ(Preferences::GetString("none", "fallback"), "fallback");
    EXPECT_EQ(Preferences::GetInt("none", 7), 7);
    Preferences::SetString("text", "12");
    Preferences::SetInt("number", 12);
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

TEST_F(PreferencesTest, DamagedFilesReadAsEmptyOrKeepWhatIsWhole) {
    Preferences::SetString("authToken", "secret");
    Preferences::SetInt("playerId", 42);
    ASSERT_TRUE(Preferences::Save());
    const auto file = Preferences::FilePath();
    const std::string good = ReadFile(file).value();
    // A crash between writing the temporary file and renaming it leaves both behind.
    ASSERT_TRUE(
        WriteFileAtomic(file.parent_path() / (TempPrefixFor(file) + "Ab12Cd"), "{\"format\":1,"));

    Restart();
    EXPECT_EQ(Preferences::GetInt("playerId"), 42) << "a leftover temporary file is ignored";
    EXPECT_FALSE(std::filesystem::exists(file.parent_path() / (TempPrefixFor(file) + "Ab12Cd")));

    const std::string damaged[] = {
        good.substr(0, good.size() / 2),
        "",
        "not json at all",
        std::string(1000, '['),
        R"({"format":1,"values":{"playerId":{"t":"int","v":99999999999},"a":{"t":"int","v":"1"},)"
        R"("b":{"t":"float","v":"x"},"c":{"t":"bytes","v":"abc"},"d":7,"ok":{"t":"int","v":5}}})",
    };
    for (const auto& text : damaged) {
        ASSERT_TRUE(WriteFileAtomic(file, text));
        Restart();
        EXPECT_EQ(Preferences::GetInt("playerId", -1), -1) << text;
        EXPECT_EQ(Preferences::GetString("authToken", "none"), "none");
        Preferences::SetInt("after", 1);  // still usable
        EXPECT_EQ(Preferences::GetInt("after"), 1);
    }
    EXPECT_EQ(Preferences::GetInt("ok"), 5) << "good entries next to bad ones are kept";
    EXPECT_FALSE(Preferences::HasKey("a"));
}

}  // namespace
}  // namespace engine::storage
