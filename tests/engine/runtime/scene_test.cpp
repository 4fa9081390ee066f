/*
 * Tests how scenes replace each other, both at once and through asynchronous operations. The
 * fixture registers three scenes whose builders each create one root object with a Probe, so the
 * shared event list shows when a scene's objects come and go. The tests cover loads between frames
 * and during one, objects that persist across loads, held activation, unknown names, and a
 * component that switches scenes from a routine.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/scene_manager.h"
#include "engine/testing/harness.h"
#include "probe.h"

using engine::AsyncOperation;
using engine::Component;
using engine::GameObject;
using engine::Ref;
using engine::Routine;
using engine::RoutineHandle;
using engine::SceneLoader;
using engine::testing::Harness;
using runtime_test::Probe;
using ::testing::ElementsAre;

namespace {

class SceneTest : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so the harness is already up when the scenes
    // are registered. The builders may capture name by value because it points to a string
    // literal.
    SceneTest() {
        for (const char* name : {"Menu", "Map", "AR"}) {
            SceneLoader::RegisterScene(name, [this, name] {
                GameObject::Create(std::string(name) + "Root")->AddComponent<Probe>(&events, name);
            });
        }
    }

    // Must be declared before h: probes still append to it when the harness destroys their
    // objects.
    std::vector<std::string> events;
    Harness h;
};

TEST_F(SceneTest, SynchronousLoadBetweenFramesReplacesTheSceneAtOnce) {
    GameObject* loose = GameObject::Create("Loose");
    // Turns false once its object is destroyed, whereas the raw pointer would just dangle.
    Ref<GameObject> looseRef = loose;
    SceneLoader::LoadScene("Menu");
    EXPECT_EQ(SceneLoader::ActiveSceneName(), "Menu");
    EXPECT_FALSE(looseRef);
    EXPECT_NE(h.Find("MenuRoot"), nullptr);
    EXPECT_EQ(h.Find("MenuRoot")->scene(), SceneLoader::ActiveScene());
}

// The old scene's hooks finish before the new root wakes. No "keeper" entry appears, so the
// persistent probe is neither disabled nor enabled again by the load.
TEST_F(SceneTest, PersistentObjectsSurviveLoadsOthersGetDisableAndDestroy) {
    SceneLoader::LoadScene("Menu");
    GameObject* keeper = GameObject::Create("Keeper");
    GameObject* child = GameObject::Create("Child", keeper);
    keeper->AddComponent<Probe>(&events, "keeper");
    DontDestroyOnLoad(child);  // moves the whole tree from its root
    h.Step();
    events.clear();

    SceneLoader::LoadScene("Map");
    EXPECT_THAT(events,
                ElementsAre("Menu.OnDisable", "Menu.OnDestroy", "Map.Awake", "Map.OnEnable"));
    EXPECT_EQ(h.Find("Keeper/Child"), child);
    EXPECT_TRUE(keeper->scene()->persistent);
    EXPECT_EQ(h.Find("MenuRoot"), nullptr);
}

// Progress grows by 0.3 a frame and then waits at 0.9 for permission; one step after that the
// scene is active. ElementsAre compares the doubles exactly, and 0.3 added up three times comes
// out just below 0.9, so a running sum would not match.
TEST_F(SceneTest, AsyncProgressHoldsAtNineTenthsUntilActivationIsAllowed) {
    SceneLoader::LoadScene("Menu");
    std::shared_ptr<AsyncOperation> op = SceneLoader::LoadSceneAsync("Map");
    ASSERT_TRUE(op);
    op->allowSceneActivation = false;
    std::vector<double> progress;
    for (int i = 0; i < 6; ++i) {
        h.Step();
        progress.push_back(op->progress());
    }
    EXPECT_THAT(progress, ElementsAre(0.3, 0.6, 0.9, 0.9, 0.9, 0.9));
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(SceneLoader::ActiveSceneName(), "Menu");

    op->allowSceneActivation = true;
    h.Step();
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(op->progress(), 1.0);
    EXPECT_EQ(SceneLoader::ActiveSceneName(), "Map");
}

TEST_F(SceneTest, LoadDuringAFrameHappensAtItsEndAndUnknownNamesLoadNothing) {
    SceneLoader::LoadScene("Menu");
    struct Loader : Component {
        // Asks for the load in the middle of a frame. The loader belongs to the scene being
        // replaced, so it goes away with it and the handler hears of one load.
        void Update() override { SceneLoader::LoadScene("AR"); }
    };
    GameObject::Create("Loader")->AddComponent<Loader>();
    std::vector<std::string> loaded;
    SceneLoader::AddSceneLoadedHandler([&](const std::string& name) { loaded.push_back(name); });
    h.Step();
    EXPECT_EQ(SceneLoader::ActiveSceneName(), "AR");
    EXPECT_THAT(loaded, ElementsAre("AR"));

    EXPECT_EQ(SceneLoader::LoadSceneAsync("Nowhere"), nullptr);
    SceneLoader::LoadScene("Nowhere");
    h.Step();
    EXPECT_EQ(SceneLoader::ActiveSceneName(), "AR");
    // One message comes from the asynchronous call, which returns null, and one from the
    // synchronous call.
    EXPECT_EQ(h.log().Count("Scene 'Nowhere' is not registered"), 2);
}

// A persistent switcher as the game uses one: each switch stops the previous switch's routine,
// loads asynchronously and reports progress each frame until done.
class Switcher : public Component {
public:
    // The handle starts out empty, so the first call has nothing to stop.
    void Switch(std::string name) {
        if (running_.IsRunning()) StopRoutine(running_);
        running_ = StartRoutine(Load(this, std::move(name)));
    }
    std::vector<std::string> lines;

private:
    // Takes name by value, so the string lives in the coroutine frame across the waits. The name
    // must be registered, since the operation is used without a null check.
    static Routine Load(Switcher* self, std::string name) {
        std::shared_ptr<AsyncOperation> op = SceneLoader::LoadSceneAsync(name);
        op->allowSceneActivation = true;
        while (!op->isDone()) {
            // Stretches 0 to 0.9 over the full percentage range: 0.3 shows as about 33 % and 0.9
            // as 100 %. The clamp caps a progress of 1.0, which would give 111 %.
            double shown = std::clamp(op->progress() / 0.9, 0.0, 1.0);
            self->lines.push_back(
                engine::Format(engine::Culture::Invariant(), "{0} {1:P0}", name, shown));
            co_await engine::NextFrame{};
        }
        self->lines.push_back("DONE " + name);
    }
    RoutineHandle running_;
};

// Stopping the routine ends only the reporting, so Map still loads and AR follows it. "DONE Map"
// is never written because the routine that would write it is gone.
TEST_F(SceneTest, SecondSwitchWhileLoadingStopsTheFirstButItsLoadStillCompletes) {
    SceneLoader::LoadScene("Menu");
    GameObject* go = GameObject::Create("Switcher");
    // Without this the Map load would destroy the switcher, and its second routine with it.
    DontDestroyOnLoad(go);
    Switcher* s = go->AddComponent<Switcher>();
    std::vector<std::string> loaded;
    SceneLoader::AddSceneLoadedHandler([&](const std::string& name) { loaded.push_back(name); });

    s->Switch("Map");
    h.Step();
    s->Switch("AR");
    h.Step(12);

    EXPECT_THAT(loaded, ElementsAre("Map", "AR"));
    EXPECT_EQ(SceneLoader::ActiveSceneName(), "AR");
    EXPECT_EQ(std::count(s->lines.begin(), s->lines.end(), "DONE Map"), 0);
    EXPECT_EQ(s->lines.front(), "Map 0 %");  // first check in the frame of the request
    EXPECT_EQ(s->lines.back(), "DONE AR");
}

}  // namespace
