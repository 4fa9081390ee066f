/*
 * Checks that LocalizationManager starts in Russian, switches its lookups when SetLanguage is
 * called, and returns a key unchanged when it has no entry. It also pins the size and the first
 * and last keys of the table.
 */
#include "game/core/localization_manager.h"

#include <gtest/gtest.h>

#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"

namespace Vyr::testing {
namespace {

using Core::Language;
using Core::LocalizationManager;

TEST(LocalizationManager, LooksUpTheCurrentLanguageAndGivesUnknownKeysBack) {
    engine::testing::Harness h;
    auto* l = engine::GameObject::Create("L")->AddComponent<LocalizationManager>();
    EXPECT_EQ(LocalizationManager::Instance.get(), l);
    EXPECT_EQ(l->CurrentLanguage, Language::Russian);
    EXPECT_EQ(l->Get("settings"), "Настройки");
    EXPECT_EQ(l->Get("tourist_mode"), "Туристический режим");
    EXPECT_EQ(l->Get("Settings"), "Settings");  // keys compare exactly
    EXPECT_EQ(l->Get(""), "");

    l->SetLanguage(Language::English);
    EXPECT_TRUE(h.log().Contains("[Localization] Set to: English"));
    EXPECT_EQ(l->Get("settings"), "Settings");
    EXPECT_EQ(l->Get("app_name"), "Vyr");
    // This is the unknown key coming back, not a translation; it merely looks the same as the
    // English text for "settings".
    EXPECT_EQ(l->Get("Settings"), "Settings");
    l->SetLanguage(Language::Russian);
    EXPECT_TRUE(h.log().Contains("[Localization] Set to: Russian"));

    // A wrong size ends the test here, so front and back are not called on an empty table.
    ASSERT_EQ(LocalizationManager::Dict().size(), 14u);
    EXPECT_EQ(LocalizationManager::Dict().front().key, "app_name");
    EXPECT_EQ(LocalizationManager::Dict().back().key, "close");
}

}  // namespace
}  // namespace Vyr::testing
