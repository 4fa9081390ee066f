#include <gtest/gtest.h>

#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/world/geometry.h"
#include "engine/world/physics.h"

using namespace engine;

namespace {

struct PhysicsFixture : ::testing::Test {
    engine::testing::Harness h;
    SphereCollider* Sphere(const char* name, Vector3 at, float radius) {
        auto* go = GameObject::Create(name);
        go->transform()->SetPosition(at);
        auto* c = go->AddComponent<SphereCollider>();
        c->radius = radius;
        return c;
    }
};

TEST_F(PhysicsFixture, NearestColliderWinsAndMaxDistanceCuts) {
    Sphere("Far", {0, 0, 10}, 1);
    auto* nearOne = Sphere("Near", {0, 0, 5}, 0.5f);
    Ray ray({0, 0, 0}, {0, 0, 1});
    auto hit = Physics::Raycast(ray, 30);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, nearOne);
    EXPECT_NEAR(hit->distance, 4.5f, 1e-4f);
    EXPECT_NEAR(hit->normal.z, -1, 1e-4f);
    EXPECT_EQ(Physics::RaycastAll(ray).size(), 2u);
    EXPECT_FALSE(Physics::Raycast(ray, 4.4f));
    // Inactive objects and disabled colliders are not hit.
    nearOne->gameObject()->SetActive(false);
    EXPECT_EQ(Physics::Raycast(ray)->collider->name(), "Far");
    nearOne->gameObject()->SetActive(true);
    nearOne->SetEnabled(false);
    EXPECT_EQ(Physics::Raycast(ray)->collider->name(), "Far");
}

TEST_F(PhysicsFixture, SphereFollowsTheObjectsScaleAndMissesFromInside) {
    auto* parent = GameObject::Create("Parent");
    parent->transform()->SetLocalScale({2, 3, 2});
    auto* s = Sphere("Ball", {0, 0, 0}, 0.5f);
    s->gameObject()->SetParent(parent, false);
    s->gameObject()->transform()->SetLocalPosition({0, 0, 5});  // world z 10
    // World radius is 0.5 x the largest scale axis (3).
    auto hit = Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}));
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 10 - 1.5f, 1e-3f);
    EXPECT_FALSE(Physics::Raycast(Ray({0, 0, 10}, {0, 0, 1})));
    // A ray that passes beside it misses.
    EXPECT_FALSE(Physics::Raycast(Ray({1.6f, 0, 0}, {0, 0, 1})));
}

TEST_F(PhysicsFixture, BoxTurnedAndScaled) {
    auto* go = GameObject::Create("Crate");
    go->transform()->SetPosition({0, 1, 6});
    go->transform()->SetRotation(Quaternion::Euler(0, 45, 0));
    auto* box = go->AddComponent<BoxCollider>();
    box->size = {2, 2, 2};
    // Turned 45 degrees, the corner faces the ray: it enters at 6 - sqrt(2).
    auto hit = Physics::Raycast(Ray({0, 1, 0}, {0, 0, 1}));
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 6 - std::sqrt(2.0f), 1e-3f);
    EXPECT_EQ(hit->transform(), go->transform());
    // From above, straight down, it hits the top face with an upward normal.
    auto top = Physics::Raycast(Ray({0, 5, 6}, {0, -1, 0}));
    ASSERT_TRUE(top);
    EXPECT_NEAR(top->distance, 3, 1e-3f);
    EXPECT_NEAR(top->normal.y, 1, 1e-3f);
    // Non-uniform scale stretches the box: 1 m wide and 4 m tall, its centre raised 1 m.
    go->transform()->SetRotation(Quaternion::identity());
    go->transform()->SetLocalScale({0.5f, 2, 1});
    box->center = {0, 0.5f, 0};
    EXPECT_TRUE(Physics::Raycast(Ray({0, 3.9f, 0}, {0, 0, 1})));
    EXPECT_FALSE(Physics::Raycast(Ray({0, 4.1f, 0}, {0, 0, 1})));
    EXPECT_FALSE(Physics::Raycast(Ray({0.6f, 1, 0}, {0, 0, 1})));
    EXPECT_NEAR(Physics::Raycast(Ray({0, 1, 0}, {0, 0, 1}))->distance, 5, 1e-3f);
}

TEST(GeometryTest, GroundPlaneRaycast) {
    Plane ground({0, 1, 0}, {0, 0, 0});
    // Looking down 30 degrees from 1.5 m: the ground is 3 m away along the ray.
    Ray down({0, 1.5f, 0}, {0, -0.5f, 0.8660254f});
    ASSERT_TRUE(ground.Raycast(down));
    EXPECT_NEAR(*ground.Raycast(down), 3, 1e-4f);
    EXPECT_FALSE(ground.Raycast(Ray({0, 1, 0}, {1, 0, 0})));
    EXPECT_LT(*ground.Raycast(Ray({0, 1, 0}, {0, 1, 1})), 0);
}

}  // namespace
