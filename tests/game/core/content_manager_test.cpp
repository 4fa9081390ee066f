/*
 * Covers the path of game content from JSON files to lookups by spirit id. The first tests parse
 * the spirit table from text alone; the later ones let a ContentManager load the table and the
 * dialogues from a resources folder. Loading happens while the component is being added, so files
 * and resources root must be in place before Create is called. A lookup that finds nothing gives
 * null or nullopt, not an error.
 */
#include "game/core/content_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "tests/game/core/core_ui_test.h"

namespace Vyr::testing {
namespace {

using Core::ContentManager;
using Core::SpiritContentDatabase;

TEST(SpiritContentDatabase, ReadsEntriesWithDefaultsAndFindsTheFirstOfAnId) {
    std::string error;
    // The first id is 2^53 + 1, which a double cannot hold: read through one, it would become
    // 9007199254740992 and the lookup below would miss.
    auto db = SpiritContentDatabase::FromJson(R"({"spirits": [
        {"id": 9007199254740993, "name": "Метелица", "color": {"r": 0.5, "g": 0.25},
         "prefab": "Prefabs/Spirits/Metelitsa", "extra": [1, 2]},
        {"id": 4, "name": "Хоровод"},
        {"id": 4, "name": "Второй"}
    ], "version": 2})",
                                              &error);
    ASSERT_NE(db, nullptr) << error;
    // Both entries with id 4 stay in the list; Get returns the earlier one.
    ASSERT_EQ(db->spirits.size(), 3u);
    const Core::SpiritEntry* m = db->Get(9007199254740993);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name, "Метелица");
    EXPECT_TRUE(ColorNear(m->color, {0.5f, 0.25f, 1, 1}));  // unset channels stay white
    EXPECT_EQ(db->GetPrefab(9007199254740993), "Prefabs/Spirits/Metelitsa");
    EXPECT_EQ(db->Get(4)->name, "Хоровод");
    EXPECT_TRUE(ColorNear(db->Get(4)->color, engine::Color::white()));
    EXPECT_EQ(db->GetPrefab(4), std::nullopt);  // an entry without a template
    EXPECT_EQ(db->GetPrefab(77), std::nullopt);
    EXPECT_EQ(db->Get(77), nullptr);

    // A missing "spirits" key gives an empty table, whereas a key of the wrong type is refused, as
    // the next test shows.
    auto empty = SpiritContentDatabase::FromJson("{}");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->spirits.empty());
    EXPECT_EQ(empty->Get(1), nullptr);
}

TEST(SpiritContentDatabase, RefusesTextThatIsNotSuchAnObject) {
    // Types are checked strictly: a number in quotes is no id, 1.5 is not rounded, and one bad
    // entry refuses the whole text. Each case must also fill in the error.
    for (const char* bad : {"", "[]", "{\"spirits\": {}}", "{\"spirits\": [{\"id\": \"7\"}]}",
                            "{\"spirits\": [{\"id\": 1.5}]}", "{\"spirits\": [{\"name\": 3}]}",
                            "{\"spirits\": [{\"color\": {\"r\": \"red\"}}]}", "{\"spirits\": ["}) {
        SCOPED_TRACE(bad);
        std::string error;
        EXPECT_EQ(SpiritContentDatabase::FromJson(bad, &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

// A content manager over a resources folder written by the test.
class ContentManagerTest : public ::testing::Test {
protected:
    engine::testing::Harness h;
    // Built from h, so h must stay declared above it. The folder itself does not exist until Write
    // creates it.
    std::filesystem::path root = h.dataPath() / "res";

    void Write(const std::string& rel, const std::string& text) {
        std::filesystem::create_directories((root / rel).parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything loads it.
        std::ofstream(root / rel) << text;
    }
    ContentManager* Create() {
        return engine::GameObject::Create("Content")->AddComponent<ContentManager>();
    }
};

TEST_F(ContentManagerTest, LoadsTheTableAndDialoguesOnceAndLooksThemUp) {
    Write("Content/SpiritContentDatabase.json",
          R"({"spirits": [{"id": 1, "name": "Мостовой", "prefab": "Prefabs/Most"}, {"id": 2}]})");
    Write("Content/dialogues.json", R"({"spirits": [
        {"id": 1, "ru": "Привет", "en": "Hello", "mood": "calm"},
        {"id": 1, "ru": "Второй", "en": "Second"},
        {"id": 2, "ru": "Только по-русски"}]})");
    ScopedResourcesRoot scoped(root);
    ContentManager* c = Create();
    EXPECT_EQ(ContentManager::Instance.get(), c);
    ASSERT_NE(c->Database, nullptr);
    EXPECT_TRUE(h.log().Contains("[Content] Loaded database: 2 spirits"));
    EXPECT_EQ(c->GetSpiritPrefab(1), "Prefabs/Most");
    EXPECT_EQ(c->GetSpiritPrefab(2), std::nullopt);
    // As in the table, the first dialogue of a repeated id wins; the unknown "mood" key does no
    // harm.
    EXPECT_EQ(c->GetDialogue(1, false), "Привет");
    EXPECT_EQ(c->GetDialogue(1, true), "Hello");
    // The empty string means the spirit has a dialogue without this language; nullopt, as for id
    // 3, means it has none at all.
    EXPECT_EQ(c->GetDialogue(2, true), "");  // a missing key keeps its default
    EXPECT_EQ(c->GetDialogue(3, false), std::nullopt);
    EXPECT_EQ(c->GetCatchSound(), nullptr);  // no "Audio/" in this folder
}

TEST_F(ContentManagerTest, MissingOrBrokenAssetsGiveNoneAndALog) {
    {
        ScopedResourcesRoot scoped(root);
        ContentManager* c = Create();
        EXPECT_EQ(c->Database, nullptr);
        EXPECT_EQ(c->GetSpiritPrefab(1), std::nullopt);
        EXPECT_EQ(c->GetDialogue(1, false), std::nullopt);
        EXPECT_TRUE(h.log().Contains("[Content] Loaded database: 0 spirits"));
        // An absent dialogue file is not reported as a parse failure; that warning is for a file
        // that exists but cannot be read as dialogues.
        EXPECT_FALSE(h.log().Contains("Failed to parse dialogues"));
        // The first manager has to go before the second is created, since a duplicate of a living
        // one loads nothing.
        engine::Destroy(c->gameObject());
    }
    Write("Content/dialogues.json", R"({"spirits": [{"id": "one"}]})");
    ScopedResourcesRoot scoped(root);
    // Cleared so that the "0 spirits" line checked below comes from the second manager.
    h.log().Clear();
    ContentManager* c = Create();
    EXPECT_TRUE(
        h.log().Contains(engine::LogLevel::Warning, "[Content] Failed to parse dialogues: "));
    EXPECT_NE(c->dialoguesAsset, nullptr);
    EXPECT_EQ(c->GetDialogue(1, false), std::nullopt);
    EXPECT_TRUE(h.log().Contains("[Content] Loaded database: 0 spirits"));
}

TEST_F(ContentManagerTest, TheGamesOwnContentLoadsAndALaterDuplicateLoadsNothing) {
    // No other root is set here, so the game's own resources are read.
    ContentManager* c = Create();
    ASSERT_NE(c->Database, nullptr);
    EXPECT_GE(c->Database->spirits.size(), 3u);
    ASSERT_NE(c->Database->Get(1), nullptr);
    EXPECT_EQ(c->Database->Get(1)->name, "Мостовой");
    EXPECT_TRUE(c->GetDialogue(1, false).has_value());
    for (auto clip : {c->GetCatchSound(), c->GetFriendSound(), c->GetTreasureSound(),
                      c->GetUIClick(), c->GetAmbientMusic()})
        EXPECT_NE(clip, nullptr);

    // The first manager's loading line must go, or the check below would find it.
    h.log().Clear();
    auto* other = engine::GameObject::Create("Other");
    other->AddComponent<ContentManager>();
    EXPECT_FALSE(h.log().Contains("[Content] Loaded database"));
}

}  // namespace
}  // namespace Vyr::testing
