#include <gtest/gtest.h>

#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "game/core/analytics_manager.h"
#include "game/core/audio_manager.h"
#include "game/core/content_manager.h"
#include "game/core/game_manager.h"
#include "game/core/geo_validator.h"
#include "game/core/http_client.h"
#include "game/core/localization_manager.h"
#include "game/core/location_manager.h"
#include "game/core/notification_manager.h"
#include "game/core/push_notification_manager.h"
#include "game/core/save_manager.h"
#include "game/core/scene_manager.h"
#include "game/core/settings_manager.h"

namespace Vyr::Core {
namespace {

// The single-instance rule, the same for every manager: the first component registers, a later
// duplicate removes its component only (its object stays), and once the registered one is gone
// the next one registers in its turn.
template <class T>
class SingleInstanceTest : public ::testing::Test {
protected:
    engine::testing::Harness h;
};

using Managers =
    ::testing::Types<HttpClient, SaveManager, SceneManager, GameManager, AudioManager,
                     ContentManager, LocalizationManager, LocationManager, UI::NotificationManager,
                     SettingsManager, AnalyticsManager, PushNotificationManager, GeoValidator>;
TYPED_TEST_SUITE(SingleInstanceTest, Managers);

TYPED_TEST(SingleInstanceTest, ALaterDuplicateRemovesOnlyItsComponent) {
    auto* firstObject = engine::GameObject::Create("First");
    TypeParam* first = firstObject->AddComponent<TypeParam>();
    auto* second = engine::GameObject::Create("Second");
    second->AddComponent<TypeParam>();
    this->h.Step();
    EXPECT_EQ(TypeParam::Instance.get(), first);
    EXPECT_EQ(second->template GetComponent<TypeParam>(), nullptr);
    EXPECT_FALSE(second->IsDestroyed());
    EXPECT_EQ(firstObject->template GetComponent<TypeParam>(), first);

    engine::Destroy(firstObject);
    this->h.Step();
    EXPECT_FALSE(TypeParam::Instance);
    TypeParam* next = engine::GameObject::Create("Next")->AddComponent<TypeParam>();
    this->h.Step();
    EXPECT_EQ(TypeParam::Instance.get(), next);
    engine::Destroy(next->gameObject());
    this->h.Step();
}

}  // namespace
}  // namespace Vyr::Core
