/*
 * Checks loading assets by a path without extension under a root folder. The fixture builds a
 * small tree in the harness's data folder, points the static Resources at it and puts the old root
 * back afterwards. Text comes straight from the file, while another type needs a loader registered
 * with its extensions, whose results are cached until UnloadAll. The last test does without the
 * fixture and reads from the root that is set outside it.
 */
#include "engine/resources/resources.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/storage/files.h"
#include "engine/testing/harness.h"

namespace engine {
namespace {

class ResourcesTest : public ::testing::Test {
protected:
    ResourcesTest() {
        // The root is global; if it were not restored, later tests would look in this folder.
        previous_ = Resources::Root();
        root_ = harness_.dataPath() / "res";
        storage::EnsureDirectory(root_ / "Content");
        storage::EnsureDirectory(root_ / "UI");
        storage::WriteFileAtomic(root_ / "Content" / "dialogues.txt", "text asset");
        // Same path without extension as the .txt file, which has to win.
        storage::WriteFileAtomic(root_ / "Content" / "dialogues.bytes", "shadowed by .txt");
        storage::WriteFileAtomic(root_ / "Content" / "table.json", R"({"a":1})");
        storage::WriteFileAtomic(root_ / "UI" / "icon.png", "PNGDATA");
        // A real file just outside the root, so "../secret" is refused for its path and not
        // because nothing is there.
        storage::WriteFileAtomic(harness_.dataPath() / "secret.txt", "outside");
        Resources::SetRoot(root_);
    }
    ~ResourcesTest() override { Resources::SetRoot(previous_); }

    testing::Harness harness_;
    std::filesystem::path root_;
    std::filesystem::path previous_;
};

struct Picture {
    std::string bytes;
};

TEST_F(ResourcesTest, TextAssetsByPathWithoutExtension) {
    EXPECT_EQ(Resources::LoadText("Content/dialogues"), "text asset");
    EXPECT_EQ(Resources::LoadText("Content/table"), R"({"a":1})");
    EXPECT_TRUE(Resources::Exists("Content/table"));
    EXPECT_FALSE(Resources::LoadText("Content/missing"));
    EXPECT_FALSE(Resources::LoadText("UI/icon")) << "no text extension";
    for (const char* unsafe : {"../secret", "/etc/hostname", "Content\\dialogues", ""}) {
        EXPECT_FALSE(Resources::LoadText(unsafe)) << unsafe;
        EXPECT_FALSE(Resources::Exists(unsafe)) << unsafe;
    }
    const auto asset = Resources::Load<TextAsset>("Content/dialogues");
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->text, "text asset");
}

TEST_F(ResourcesTest, TypedLoadersPlugInAndAreCached) {
    EXPECT_FALSE(Resources::Load<Picture>("UI/icon")) << "no loader yet";
    int loads = 0;
    Resources::RegisterLoader<Picture>(
        {".png"}, [&loads](const std::string& bytes, const std::filesystem::path&) {
            ++loads;
            // Null from the loader means the bytes were refused, and Load passes that on.
            return bytes.starts_with("PNG") ? std::make_shared<Picture>(Picture{bytes}) : nullptr;
        });
    const auto first = Resources::Load<Picture>("UI/icon");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, "PNGDATA");
    EXPECT_EQ(Resources::Load<Picture>("UI/icon"), first);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(Resources::Exists("UI/icon"));
    EXPECT_FALSE(Resources::Load<Picture>("Content/table")) << "not one of its extensions";

    storage::WriteFileAtomic(root_ / "UI" / "bad.png", "garbage");
    EXPECT_FALSE(Resources::Load<Picture>("UI/bad")) << "a refused asset is null";
    Resources::UnloadAll();
    // first still holds the old object, so its address can't be reused and a different pointer
    // proves a reload.
    EXPECT_NE(Resources::Load<Picture>("UI/icon"), first);
    // The icon, the refused bad.png and the icon again: 1 + 1 + 1.
    EXPECT_EQ(loads, 3);
}

TEST(ShippedResourcesTest, TheConfigurationAssetCarriesItsFields) {
    const auto text = Resources::LoadText("VyrSettings");
    ASSERT_TRUE(text) << Resources::Root();
    const auto settings = nlohmann::json::parse(*text);
    EXPECT_EQ(settings.at("serverUrl"), "http://127.0.0.1:8787/api");
    EXPECT_EQ(settings.at("appName"), "Вырь");
    EXPECT_EQ(settings.at("buildNumber"), 1);
    EXPECT_EQ(settings.at("supportedLanguages"), nlohmann::json::array({"ru", "en"}));
}

}  // namespace
}  // namespace engine
