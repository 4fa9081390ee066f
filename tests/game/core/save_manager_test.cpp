/*
 * Checks the save manager by what survives on disk. A test usually writes in one Run and reads in
 * a later one, and some damage the stored entry, the key or the folder in between. The cases cover
 * ids wider than 32 bits, a token sealed under a stored key, clearing, interrupted writes and
 * writes that fail. Two outcomes are kept apart throughout: a value that can't be read back counts
 * as absent, and a save that did not happen must be logged as such.
 */
#include "game/core/save_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "engine/runtime/application.h"
#include "engine/storage/files.h"
#include "engine/storage/key_store.h"
#include "engine/storage/preferences.h"
#include "engine/testing/harness.h"

namespace Vyr::Core {
namespace {

namespace fs = std::filesystem;
using engine::storage::Preferences;

// Each run is a fresh engine on the same data folder, as a restart of the application is.
class SaveManagerTest : public ::testing::Test {
protected:
    // The process id and test name keep test processes that run side by side out of each other's
    // folder, and a folder left by an earlier run is removed first.
    void SetUp() override {
        folder = fs::path(::testing::TempDir()) /
                 ("vyr-save-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    void Run(const std::function<void(SaveManager&, engine::testing::Harness&)>& body) {
        // The order matters: the data path must be set before Reload, or the preferences would be
        // read from another folder, and both must come before the manager that uses them.
        engine::testing::Harness h;
        engine::Application::SetPersistentDataPath(folder.string());
        Preferences::Reload();  // nothing carries over in memory: what counts is on disk
        auto* save = engine::GameObject::Create("SaveManager")->AddComponent<SaveManager>();
        body(*save, h);
    }

    // Reads the raw file past the preferences, so a test can see what is really stored. A missing
    // file gives an empty string.
    std::string StoreFile() {
        std::ifstream in(folder / Preferences::kFileName);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path folder;
};

TEST_F(SaveManagerTest, FreshInstallHasNothing) {
    Run([](SaveManager& save, auto&) {
        EXPECT_EQ(save.LoadAuthToken(), std::nullopt);
        // A missing id reads as 0, whereas a missing token or player record reads as none.
        EXPECT_EQ(save.LoadPlayerId(), 0);
        EXPECT_EQ(save.LoadPlayerData(), std::nullopt);
    });
}

TEST_F(SaveManagerTest, PlayerIdsSurviveARestartExactly) {
    // The values sit on the edges: 2147483647 is the last id that fits 32 bits and 2147483648 the
    // first that does not, 2^53 + 1 would be rounded if it passed through a double, and -5 checks
    // the sign.
    const std::int64_t ids[] = {42,
                                std::numeric_limits<std::int32_t>::max(),
                                std::int64_t{1} << 31,
                                (std::int64_t{1} << 53) + 1,
                                std::numeric_limits<std::int64_t>::max(),
                                -5};
    for (std::int64_t id : ids) {
        Run([&](SaveManager& save, engine::testing::Harness& h) {
            save.SavePlayerId(id);
            EXPECT_TRUE(h.log().Contains("[Save] playerId saved: " + std::to_string(id)));
        });
        Run([&](SaveManager& save, auto&) {
            EXPECT_EQ(save.LoadPlayerId(), id);
            // The int entry exists just for ids that fit 32 bits. All ids share one folder, so
            // when 2147483648 follows 2147483647 the int entry of the earlier id must be gone, and
            // -5 at the end must bring it back.
            bool fits = id >= INT32_MIN && id <= INT32_MAX;
            EXPECT_EQ(Preferences::HasKey("playerId"), fits) << id;
            if (fits) {
                EXPECT_EQ(Preferences::GetInt("playerId"), id);
            }
        });
    }
}

TEST_F(SaveManagerTest, TokenIsEncryptedAtRestAndSurvivesARestart) {
    // The three Cyrillic letters take two bytes each in UTF-8, so the token has 45 bytes but 42
    // characters. The log counts characters, hence the size less 3 below.
    const std::string token = "eyJhbGciOiJIUzI1NiJ9.payload.signature-дух";
    Run([&](SaveManager& save, engine::testing::Harness& h) {
        save.SaveAuthToken(token);
        EXPECT_TRUE(h.log().Contains(
            "[Save] AuthToken saved (len=" + std::to_string(token.size() - 3) + ")"));
        EXPECT_FALSE(h.log().Contains(token));
    });
    // The file is searched for a readable piece of the token, which would show up if the text were
    // stored as it is.
    EXPECT_EQ(StoreFile().find("payload"), std::string::npos);
    Run([&](SaveManager& save, auto&) { EXPECT_EQ(save.LoadAuthToken(), token); });

    // An absent token is stored as the empty text and logged by length only.
    Run([](SaveManager& save, engine::testing::Harness& h) {
        save.SaveAuthToken(std::nullopt);
        EXPECT_TRUE(h.log().Contains("[Save] AuthToken saved (len=0)"));
        // After saving no token the load gives an empty text, not none as on a fresh install.
        EXPECT_EQ(save.LoadAuthToken(), "");
    });
}

TEST_F(SaveManagerTest, UndecryptableTokensReadAsAbsent) {
    // Four ways in which a stored token can become unreadable. Each turn saves a good token first,
    // so the damage of the turn before does not carry over.
    enum class Damage { FlipCipherByte, PlainEntry, LostKey, Garbage };
    for (Damage damage :
         {Damage::FlipCipherByte, Damage::PlainEntry, Damage::LostKey, Damage::Garbage}) {
        Run([&](SaveManager& save, auto&) {
            save.SaveAuthToken("tok-123");
            std::string sealed = Preferences::GetString("authToken");
            switch (damage) {
                case Damage::FlipCipherByte:
                    // Writes a character that surely differs: 'A' becomes 'B' and anything else
                    // becomes 'A'. The length stays the same, so the content alone is wrong.
                    sealed[sealed.size() - 5] = sealed[sealed.size() - 5] == 'A' ? 'B' : 'A';
                    Preferences::SetString("authToken", sealed);
                    break;
                case Damage::PlainEntry:
                    // An unsealed token must not be accepted, even though its text is exactly the
                    // one that was saved.
                    Preferences::SetString("authToken", "tok-123");
                    break;
                case Damage::LostKey:
                    // The sealed entry stays intact here; what is gone is the key needed to open
                    // it.
                    engine::storage::KeyStore::DeleteKey(SaveManager::kTokenKeyName);
                    break;
                case Damage::Garbage:
                    Preferences::SetString("authToken", "v1:!!!");
                    break;
            }
            // The next Run reloads from disk, so the damage must be written out before this one
            // ends.
            Preferences::Save();
        });
        Run([&](SaveManager& save, auto&) {
            EXPECT_EQ(save.LoadAuthToken(), std::nullopt) << static_cast<int>(damage);
        });
    }
}

TEST_F(SaveManagerTest, PlayerDataAndClear) {
    Run([](SaveManager& save, auto&) {
        // An id alone is enough for a player record; the fields that were never saved come back
        // empty or zero.
        save.SavePlayerId(7);
        auto data = save.LoadPlayerData();
        ASSERT_TRUE(data);
        EXPECT_EQ(data->playerId, 7);
        EXPECT_EQ(data->nickname, "");
        EXPECT_EQ(data->experience, 0);
        EXPECT_EQ(data->reputation, 0.0f);

        save.SavePlayerData(8, "Лиса", 120, 3.25);
        EXPECT_EQ(Preferences::GetInt("saveVersion"), 1);
    });
    Run([](SaveManager& save, engine::testing::Harness& h) {
        auto data = save.LoadPlayerData();
        ASSERT_TRUE(data);
        EXPECT_EQ(data->playerId, 8);
        EXPECT_EQ(data->nickname, "Лиса");
        EXPECT_EQ(data->experience, 120);
        // 3.25 has an exact binary form, so an exact comparison holds even after the value has
        // been stored and narrowed to float.
        EXPECT_EQ(data->reputation, 3.25f);

        save.SaveAuthToken("tok");
        // This entry is set directly and not through the save manager. Its absence after the
        // restart shows that ClearSave reaches beyond the token and player fields.
        Preferences::SetInt("vyr_onboarding_seen_v1", 1);
        save.ClearSave();
        EXPECT_TRUE(h.log().Contains("[Save] Save cleared"));
    });
    Run([](SaveManager& save, auto&) {
        EXPECT_EQ(save.LoadAuthToken(), std::nullopt);
        EXPECT_EQ(save.LoadPlayerId(), 0);
        EXPECT_FALSE(Preferences::HasKey("vyr_onboarding_seen_v1"));
    });
}

TEST_F(SaveManagerTest, KillBetweenWritesLeavesAReadableStore) {
    Run([](SaveManager& save, auto&) {
        save.SaveAuthToken("tok-1");
        save.SavePlayerId(99);
        save.SaveAuthToken("tok-2");  // killed before the id of this sign-in was saved
    });
    // What a kill in the middle of a write leaves behind: a half-written temporary file.
    const fs::path file = folder / Preferences::kFileName;
    // The leftover carries the store's own temporary prefix and breaks off inside a key name, so
    // it can't be parsed. The next start must take the real file, which still pairs the second
    // token with the first id.
    std::ofstream(folder / (engine::storage::TempPrefixFor(file) + "crash")) << "{\"authTo";
    Run([](SaveManager& save, auto&) {
        EXPECT_EQ(save.LoadAuthToken(), "tok-2");
        EXPECT_EQ(save.LoadPlayerId(), 99);
    });
}

TEST_F(SaveManagerTest, AFailedSealLeavesNoEarlierTokenStored) {
    Run([](SaveManager& save, auto&) { save.SaveAuthToken("tok-1"); });
    // The key is there but cannot be read: nothing can be sealed, and the key is never replaced.
    Run([&](SaveManager& save, engine::testing::Harness& h) {
        // Without an earlier token in the store, its absence at the end would prove nothing.
        ASSERT_TRUE(Preferences::HasKey("authToken"));
        // A folder takes the place of the key file: the name still exists, but reading it as a
        // file fails.
        fs::remove(folder / "keystore" / "vyr_session.key");
        fs::create_directories(folder / "keystore" / "vyr_session.key");
        save.SaveAuthToken("tok-2");
        EXPECT_TRUE(h.log().Contains(engine::LogLevel::Warning, "[Save] AuthToken not saved"));
        EXPECT_FALSE(h.log().Contains("[Save] AuthToken saved"));
    });
    Run([](SaveManager& save, auto&) {
        // The entry must be gone from disk too, or the next start would bring back the first token
        // although a newer one was meant to replace it.
        EXPECT_FALSE(Preferences::HasKey("authToken"));
        EXPECT_EQ(save.LoadAuthToken(), std::nullopt);
    });
}

// A save that cannot reach the disk is an error and never reported as saved.
TEST_F(SaveManagerTest, AFailedWriteIsAnErrorAndNeverASavedLine) {
    // Pairs a save action with the success line that must stay absent and the error line that must
    // appear.
    struct Case {
        const char* saved;
        const char* failed;
        std::function<void(SaveManager&)> save;
    };
    const Case cases[] = {
        {"[Save] AuthToken saved",
         "[Save] AuthToken not saved: the preferences could not be written",
         [](SaveManager& s) { s.SaveAuthToken("tok"); }},
        {"[Save] playerId saved", "[Save] playerId not saved: the preferences could not be written",
         [](SaveManager& s) { s.SavePlayerId(5); }},
        {"[Save] Player data saved",
         "[Save] Player data not saved: the preferences could not be written",
         [](SaveManager& s) { s.SavePlayerData(5, "Лиса", 1, 2); }},
        {"[Save] Save cleared", "[Save] Save not cleared: the preferences could not be written",
         [](SaveManager& s) { s.ClearSave(); }},
    };
    // The key exists already; the store's file is a folder that cannot be replaced, and so is the
    // place it would be moved aside to.
    Run([](SaveManager& save, auto&) { save.SaveAuthToken("first"); });
    // The child folder x leaves neither blocked folder empty, so a rename can't put anything in
    // its place.
    fs::remove(folder / Preferences::kFileName);
    for (const char* blocked : {"preferences.json/x", "preferences.json.corrupt/x"})
        fs::create_directories(folder / blocked);
    for (const Case& c : cases) {
        Run([&](SaveManager& save, engine::testing::Harness& h) {
            c.save(save);
            EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, c.failed)) << c.saved;
            // The success text is no part of the error text, since "not" stands between the words,
            // so the two checks can't satisfy each other.
            EXPECT_FALSE(h.log().Contains(c.saved)) << c.saved;
        });
    }
}

}  // namespace
}  // namespace Vyr::Core
