#include <gtest/gtest.h>

#include "engine/runtime/game_object.h"
#include "engine/runtime/scene_manager.h"
#include "engine/testing/harness.h"
#include "game/ar/ar_scene_controller.h"
#include "game/ar/item_spawner.h"
#include "game/ar/model_loaders.h"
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
#include "game/core/registered_component.h"
#include "game/core/save_manager.h"
#include "game/core/scene_manager.h"
#include "game/core/settings_manager.h"

namespace Vyr::Core {
namespace {

// The single-instance rule, the same for every manager, loader and scene controller: the first
// component registers, a later duplicate removes its component only (its object stays) and does
// none of its own start-up, and once the registered one is gone the next one registers in its
// turn.
template <class T>
class SingleInstanceTest : public ::testing::Test {
protected:
    engine::testing::Harness h;
};

using Registered =
    ::testing::Types<HttpClient, SaveManager, SceneManager, GameManager, AudioManager,
                     ContentManager, LocalizationManager, LocationManager, UI::NotificationManager,
                     SettingsManager, AnalyticsManager, PushNotificationManager, GeoValidator,
                     AR::ItemSpawner, AR::SpiritModelLoader, AR::MaryaModelLoader,
                     AR::ItemModelLoader, AR::ARSceneController>;
TYPED_TEST_SUITE(SingleInstanceTest, Registered);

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

// What a registered one does in its Awake (a log line, a layer under its object, keeping its
// object across scenes) a duplicate leaves undone.
TYPED_TEST(SingleInstanceTest, ADuplicateDoesNoneOfItsOwnStartUp) {
    engine::GameObject::Create("First")->AddComponent<TypeParam>();
    this->h.Step();
    const auto logged = this->h.log().Lines().size();
    engine::Ref<engine::GameObject> second = engine::GameObject::Create("Second");
    second->AddComponent<TypeParam>();
    EXPECT_EQ(this->h.log().Lines().size(), logged) << this->h.log().Lines().back();
    EXPECT_EQ(second->childCount(), 0);

    engine::SceneLoader::RegisterScene("Next", [] {});
    engine::SceneLoader::LoadScene("Next");
    this->h.Step(2);
    EXPECT_FALSE(second);
}

// A registered component that notes, inside its own OnDestroy, whether its Instance still reads
// it: the base needs no Release when the Ref reads null on every path a component goes by.
class Probe : public RegisteredComponent<Probe> {
public:
    static constexpr const char* kObjectName = "Probe";
    static inline engine::Ref<Probe> Instance;
    static inline int destroyed = 0;
    static inline int instanceSeenInOnDestroy = 0;

protected:
    void OnDestroy() override {
        ++destroyed;
        if (Instance.get() == this) ++instanceSeenInOnDestroy;
        RegisteredComponent<Probe>::OnDestroy();
    }
};

TEST(RegisteredComponentTest, InstanceReadsNullInsideOnDestroyOnEveryPath) {
    struct Path {
        const char* name;
        void (*end)(engine::testing::Harness&, Probe*);
    };
    const Path paths[] = {
        {"destroy of the component",
         [](engine::testing::Harness& h, Probe* p) {
             engine::Destroy(p);
             h.Step();
         }},
        {"destroy of its object",
         [](engine::testing::Harness& h, Probe* p) {
             engine::Destroy(p->gameObject());
             h.Step();
         }},
        {"a scene switch",
         [](engine::testing::Harness& h, Probe*) {
             engine::SceneLoader::LoadScene("ProbeScene");
             h.Step(2);
         }},
    };
    for (const Path& path : paths) {
        Probe::destroyed = Probe::instanceSeenInOnDestroy = 0;
        engine::testing::Harness h;
        engine::SceneLoader::RegisterScene("ProbeScene", [] {});
        Probe* p = Probe::EnsureInstance();
        h.Step();
        ASSERT_EQ(Probe::Instance.get(), p) << path.name;
        path.end(h, p);
        EXPECT_EQ(Probe::destroyed, 1) << path.name;
        EXPECT_EQ(Probe::instanceSeenInOnDestroy, 0) << path.name;
        EXPECT_FALSE(Probe::Instance) << path.name;
    }
    // Engine shutdown.
    Probe::destroyed = Probe::instanceSeenInOnDestroy = 0;
    {
        engine::testing::Harness h;
        Probe::EnsureInstance();
        h.Step();
        ASSERT_TRUE(Probe::Instance);
    }
    EXPECT_EQ(Probe::destroyed, 1);
    EXPECT_EQ(Probe::instanceSeenInOnDestroy, 0);
    EXPECT_FALSE(Probe::Instance);
}

}  // namespace
}  // namespace Vyr::Core
