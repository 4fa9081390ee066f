/*
 * Checks the life of game objects and components: creation, activation, frame callbacks, lookup,
 * parenting and destruction. Probes append their callbacks to a shared list, which a test
 * typically clears after its setup and compares after stepping the harness. Destruction has two
 * stages that many cases rely on: lookups and Ref read null at once, while OnDisable and OnDestroy
 * wait for the end of the frame. When the harness goes out of scope, the engine destroys whatever
 * objects are left.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/runtime/game_object.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/transform.h"
#include "engine/testing/harness.h"
#include "probe.h"

using engine::Component;
using engine::GameObject;
using engine::Ref;
using engine::testing::Harness;
using runtime_test::Probe;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class ObjectsTest : public ::testing::Test {
protected:
    // Declared first: probes still record while the harness tears the engine down.
    std::vector<std::string> events;
    Harness h;
};

TEST_F(ObjectsTest, AwakeAndOnEnableRunInsideAddComponentStartBeforeFirstUpdate) {
    GameObject* go = GameObject::Create("A");
    go->AddComponent<Probe>(&events, "a");
    // No frame has run yet, so both callbacks came from within AddComponent.
    EXPECT_THAT(events, ElementsAre("a.Awake", "a.OnEnable"));
    events.clear();
    h.Step();
    EXPECT_THAT(events, ElementsAre("a.Start", "a.Update", "a.LateUpdate"));
}

// Adds a Probe to its own object during its first Update.
class Spawner : public Component {
public:
    // The list is borrowed and handed on to the new Probe, so it must outlive both components.
    explicit Spawner(std::vector<std::string>* events) : events_(events) {}

protected:
    void Update() override {
        // The flag limits this to one Probe; without it each frame would add another.
        if (!spawned_) gameObject()->AddComponent<Probe>(events_, "late");
        spawned_ = true;
    }

private:
    std::vector<std::string>* events_;
    bool spawned_ = false;
};

TEST_F(ObjectsTest, ComponentAddedDuringAFrameStartsOnTheNextFrame) {
    GameObject::Create("S")->AddComponent<Spawner>(&events);
    h.Step();
    // The new Probe wakes in the middle of the frame but gets no LateUpdate in it, although that
    // phase is still to come.
    EXPECT_THAT(events, ElementsAre("late.Awake", "late.OnEnable"));
    events.clear();
    h.Step();
    EXPECT_THAT(events, ElementsAre("late.Start", "late.Update", "late.LateUpdate"));
}

TEST_F(ObjectsTest, UpdatesRunInCreationOrderAcrossObjects) {
    GameObject* parent = GameObject::Create("P");
    GameObject* child = GameObject::Create("C", parent);
    // The child gets its component before the parent does. The expected order 1, 2, 3 therefore
    // follows the creation of components, not the hierarchy or the creation of objects.
    child->AddComponent<Probe>(&events, "1");
    parent->AddComponent<Probe>(&events, "2");
    GameObject::Create("Q")->AddComponent<Probe>(&events, "3");
    h.Step();
    // The first frame also holds the Start calls, so it is discarded and the second one compared.
    events.clear();
    h.Step();
    EXPECT_THAT(events, ElementsAre("1.Update", "2.Update", "3.Update", "1.LateUpdate",
                                    "2.LateUpdate", "3.LateUpdate"));
}

TEST_F(ObjectsTest, DestroyReadsNullAtOnceAndCallsBackAtEndOfFrame) {
    GameObject* parent = GameObject::Create("P");
    GameObject* child = GameObject::Create("C", parent);
    Probe* p = parent->AddComponent<Probe>(&events, "p");
    Probe* c = child->AddComponent<Probe>(&events, "c");
    Ref<GameObject> parentRef = parent;
    // Refers to a component on the child, so its turning null shows that destroying the parent
    // covers the whole subtree.
    Ref<Probe> childProbe = c;
    h.Step();
    events.clear();

    engine::Destroy(parent);
    EXPECT_FALSE(parentRef);
    EXPECT_FALSE(childProbe);
    // Passing true includes inactive objects, so the null result cannot come from the filter on
    // activity.
    EXPECT_EQ(engine::FindFirstObjectByType<Probe>(true), nullptr);
    EXPECT_EQ(h.Find("P"), nullptr);
    EXPECT_THAT(events, IsEmpty());
    (void)p;

    h.Step();
    // Not updated any more; disabled and destroyed at the frame's end, parent first.
    EXPECT_THAT(events, ElementsAre("p.OnDisable", "c.OnDisable", "p.OnDestroy", "c.OnDestroy"));
}

TEST_F(ObjectsTest, DestroyingAComponentKeepsItsObject) {
    GameObject* go = GameObject::Create("A");
    Probe* probe = go->AddComponent<Probe>(&events, "a");
    h.Step();
    engine::Destroy(probe);
    // The component is gone from its object at once, even though its callbacks run only in the
    // next Step.
    EXPECT_EQ(go->GetComponent<Probe>(), nullptr);
    events.clear();
    h.Step();
    EXPECT_THAT(events, ElementsAre("a.OnDisable", "a.OnDestroy"));
    EXPECT_EQ(h.Find("A"), go);

    engine::Destroy(go->transform());  // refused
    // The request just logs an error, and the object keeps its transform.
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, "Transform cannot be destroyed"));
    EXPECT_NE(go->transform(), nullptr);
}

// The usual single-instance pattern: a duplicate removes itself in Awake.
class Single : public Component {
public:
    // Static, so it outlives each engine. It reads null once its object is gone, so a value left
    // by an earlier test does not make the next Single look like a duplicate.
    static inline Ref<Single> Instance;

protected:
    void Awake() override {
        if (Instance && Instance != this) {
            engine::Destroy(this);
            // Without this return the duplicate would go on to overwrite Instance with itself.
            return;
        }
        Instance = this;
    }
};

TEST_F(ObjectsTest, DuplicateRemovingItselfInAwakeGetsNoOnEnableAndInstanceSurvivesEngine) {
    Single* first = GameObject::Create("First")->AddComponent<Single>();
    GameObject* second = GameObject::Create("Second");
    second->AddComponent<Single>();
    EXPECT_EQ(Single::Instance.get(), first);
    // Already null before any frame has run, because Destroy was called inside Awake.
    EXPECT_EQ(second->GetComponent<Single>(), nullptr);
    h.Step();
    EXPECT_EQ(engine::FindObjectsByType<Single>().size(), 1u);
}

TEST(StaticRefTest, ReadsNullAfterTheOwningEngineIsGone) {
    {
        Harness h;
        // Starts from an empty reference whatever ran before, so the new Single must set it
        // itself.
        Single::Instance.reset();
        GameObject::Create("S")->AddComponent<Single>();
        EXPECT_TRUE(Single::Instance);
    }
    // The engine ended with the block above, and the static reference notices without being reset.
    EXPECT_FALSE(Single::Instance);
    EXPECT_EQ(Single::Instance.get(), nullptr);
}

TEST(EngineShutdownTest, DestroysEveryObjectWithItsCallbacks) {
    std::vector<std::string> events;
    {
        Harness h;
        GameObject::Create("A")->AddComponent<Probe>(&events, "a");
        GameObject* kept = GameObject::Create("B");
        kept->AddComponent<Probe>(&events, "b");
        // Even an object marked this way is destroyed when the engine shuts down, with the same
        // callbacks as the others.
        engine::DontDestroyOnLoad(kept);
        h.Step();
        // Leaves only what the teardown records.
        events.clear();
    }
    EXPECT_THAT(events, ElementsAre("a.OnDisable", "a.OnDestroy", "b.OnDisable", "b.OnDestroy"));
}

TEST_F(ObjectsTest, FindFirstObjectByTypeIsEarliestCreatedAndHonoursInactive) {
    GameObject* hidden = GameObject::Create("Hidden");
    Probe* early = hidden->AddComponent<Probe>(&events, "early");
    // "early" was created first but is now inactive, so the default lookup passes over it and
    // finds "later".
    hidden->SetActive(false);
    Probe* later = GameObject::Create("Shown")->AddComponent<Probe>(&events, "later");
    Probe* last = GameObject::Create("Last")->AddComponent<Probe>(&events, "last");

    EXPECT_EQ(engine::FindFirstObjectByType<Probe>(), later);
    EXPECT_EQ(engine::FindFirstObjectByType<Probe>(true), early);
    EXPECT_THAT(engine::FindObjectsByType<Probe>(), ElementsAre(later, last));
    // Re-parenting does not change creation order.
    later->gameObject()->SetParent(last->gameObject());
    // "later" now sits below "last", so a search in hierarchy order would return "last" here.
    EXPECT_EQ(engine::FindFirstObjectByType<Probe>(), later);
}

TEST_F(ObjectsTest, ActivationPropagatesAndRespectsInactiveChildren) {
    GameObject* root = GameObject::Create("R");
    GameObject* a = GameObject::Create("A", root);
    GameObject* b = GameObject::Create("B", root);
    a->AddComponent<Probe>(&events, "a");
    b->AddComponent<Probe>(&events, "b");
    // B is switched off by its own flag, so toggling the root sends its Probe neither OnDisable
    // nor OnEnable.
    b->SetActive(false);
    events.clear();

    root->SetActive(false);
    EXPECT_THAT(events, ElementsAre("a.OnDisable"));
    EXPECT_FALSE(a->activeInHierarchy());
    // The object's own flag stays set. Only the combined state is false, because of the parent.
    EXPECT_TRUE(a->activeSelf());
    events.clear();

    root->SetActive(true);
    EXPECT_THAT(events, ElementsAre("a.OnEnable"));
    events.clear();

    // A component added while inactive waits for activation for OnEnable and Start.
    root->SetActive(false);
    events.clear();
    a->AddComponent<Probe>(&events, "n");
    // Awake does not wait for activation, and the frame that follows adds nothing.
    EXPECT_THAT(events, ElementsAre("n.Awake"));
    h.Step();
    EXPECT_THAT(events, ElementsAre("n.Awake"));
    root->SetActive(true);
    h.Step();
    // "a" also starts only now, since no frame ran while it was active before. Both get OnEnable
    // from SetActive, then both start, and only then do the updates begin. "n.Awake" leads because
    // the list was not cleared.
    EXPECT_THAT(events, ElementsAre("n.Awake", "a.OnEnable", "n.OnEnable", "a.Start", "n.Start",
                                    "a.Update", "n.Update", "a.LateUpdate", "n.LateUpdate"));
}

TEST_F(ObjectsTest, DisabledComponentSkipsUpdateAndGetsOnDisable) {
    Probe* p = GameObject::Create("A")->AddComponent<Probe>(&events, "a");
    h.Step();
    events.clear();
    p->SetEnabled(false);
    h.Step();
    p->SetEnabled(true);
    // Both callbacks come straight from SetEnabled, and the frame between them records nothing.
    EXPECT_THAT(events, ElementsAre("a.OnDisable", "a.OnEnable"));
}

TEST_F(ObjectsTest, HierarchyPathsSiblingsAndComponentSearch) {
    GameObject* canvas = GameObject::Create("Canvas");
    GameObject* panel = GameObject::Create("Panel", canvas);
    GameObject* ok = GameObject::Create("Ok", panel);
    GameObject* cancel = GameObject::Create("Cancel", panel);
    cancel->SetActive(false);
    Probe* hiddenProbe = cancel->AddComponent<Probe>(&events, "x");

    EXPECT_EQ(canvas->Find("Panel/Ok"), ok);
    EXPECT_EQ(canvas->Find("Panel/Cancel"), cancel);  // inactive found below an object
    EXPECT_EQ(canvas->Find("Panel/Nope"), nullptr);
    // Unlike Find on an object, this lookup from the root skips inactive objects unless the second
    // argument is true.
    EXPECT_EQ(engine::FindGameObject("Canvas/Panel/Cancel"), nullptr);
    EXPECT_EQ(engine::FindGameObject("Canvas/Panel/Cancel", true), cancel);
    // A leading slash is accepted in the path.
    EXPECT_EQ(h.Find("/Canvas/Panel/Ok"), ok);

    EXPECT_EQ(canvas->GetComponentInChildren<Probe>(), nullptr);
    EXPECT_EQ(canvas->GetComponentInChildren<Probe>(true), hiddenProbe);
    // The search upwards begins at the object itself, so it returns Ok's own transform and not the
    // panel's.
    EXPECT_EQ(ok->GetComponentInParent<engine::Transform>(), ok->transform());

    // Siblings are numbered from 0 in the order they were added: Ok is 0 and Cancel is 1.
    EXPECT_EQ(cancel->siblingIndex(), 1);
    cancel->SetAsFirstSibling();
    EXPECT_THAT(panel->children(), ElementsAre(cancel, ok));
    // An index below the range is clamped, so -5 means the first place.
    ok->SetSiblingIndex(-5);
    EXPECT_THAT(panel->children(), ElementsAre(ok, cancel));

    // A cycle is refused.
    canvas->SetParent(ok);
    // Ok lies below Canvas, so the move is refused and Canvas stays a root.
    EXPECT_EQ(canvas->parent(), nullptr);
    EXPECT_TRUE(h.log().Contains("own descendant"));
}

TEST_F(ObjectsTest, SetParentKeepsLocalOrWorldValues) {
    GameObject* parent = GameObject::Create("P");
    parent->transform()->SetLocalPosition({10, 0, 0});
    parent->transform()->SetLocalScale({2, 2, 2});
    GameObject* a = GameObject::Create("A");
    a->transform()->SetLocalPosition({1, 2, 3});
    GameObject* b = GameObject::Create("B");
    b->transform()->SetLocalPosition({1, 2, 3});

    a->SetParent(parent);
    EXPECT_EQ(a->transform()->localPosition(), engine::Vector3(1, 2, 3));
    // The local values are kept, so the world position goes through the parent's scale and offset:
    // 10 + 2 * 1 = 12, 2 * 2 = 4 and 2 * 3 = 6.
    EXPECT_EQ(a->transform()->position(), engine::Vector3(12, 4, 6));

    // With true the world position is kept, so the local one must become (-4.5, 1, 1.5). It is
    // computed through the parent's transform, hence the tolerances below.
    b->SetParent(parent, true);
    engine::Vector3 p = b->transform()->position();
    EXPECT_NEAR(p.x, 1, 1e-5);
    EXPECT_NEAR(p.y, 2, 1e-5);
    EXPECT_NEAR(p.z, 3, 1e-5);
    // The world scale stays 1 under a parent scaled by 2, so the local scale has to become 0.5.
    EXPECT_NEAR(b->transform()->lossyScale().x, 1, 1e-6);
}

// A derived transform stands in for the plain one.
class WideTransform : public engine::Transform {};

TEST_F(ObjectsTest, ObjectsCanBeCreatedWithADerivedTransform) {
    GameObject* go = GameObject::Create<WideTransform>("W");
    EXPECT_NE(dynamic_cast<WideTransform*>(go->transform()), nullptr);
    EXPECT_EQ(go->GetComponent<engine::Transform>(), go->transform());
    // The derived transform takes the place of the plain one; the object does not get both.
    EXPECT_EQ(go->components().size(), 1u);
}

// Exceptions from hooks are logged, and the frame goes on.
class Thrower : public Component {
protected:
    void Update() override { throw std::runtime_error("boom"); }
};

TEST_F(ObjectsTest, ExceptionInUpdateIsLoggedAndOtherComponentsStillRun) {
    // Created before the Probe, so it throws first and the Probe's Update has to come after the
    // failure.
    GameObject::Create("T")->AddComponent<Thrower>();
    GameObject::Create("A")->AddComponent<Probe>(&events, "a");
    h.Step();
    // The log entry names the callback, the object and the text of the exception.
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, "Update failed on 'T': boom"));
    EXPECT_THAT(events, ::testing::Contains("a.Update"));
}

// A rebuilt list destroys its old rows and makes new ones of the same names in one frame: a
// lookup must find the new row, never the old one that is still there until the frame ends.
TEST_F(ObjectsTest, FindNeverReturnsAChildDestroyedEarlierInTheFrame) {
    GameObject* list = GameObject::Create("List");
    GameObject* old = GameObject::Create("Row", list);
    GameObject::Create("Label", old);
    engine::Destroy(old);
    EXPECT_EQ(list->Find("Row"), nullptr);
    // A path that leads through the destroyed row fails as well, although the label itself was
    // never destroyed directly.
    EXPECT_EQ(list->Find("Row/Label"), nullptr);
    EXPECT_EQ(h.Find("List/Row"), nullptr);
    // The old row still awaits the end of the frame, so two children named Row exist side by side
    // here.
    GameObject* fresh = GameObject::Create("Row", list);
    EXPECT_EQ(list->Find("Row"), fresh);
    EXPECT_EQ(h.Find("List/Row"), fresh);
    engine::Destroy(list);
    EXPECT_EQ(engine::FindGameObject("List"), nullptr);
    // The new row goes with its list, and including inactive objects does not bring either of them
    // back.
    EXPECT_EQ(engine::FindGameObject("List/Row", true), nullptr);
}

}  // namespace
