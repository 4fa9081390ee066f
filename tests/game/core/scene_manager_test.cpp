/*
 * Drives scene switches frame by frame and checks them from three sides: the engine log, the debug
 * file and the list of scenes the loader reports as loaded. The fixture starts in a scene that
 * holds the scene and game managers, then records the loads that follow. A switch sets the frame
 * rate, changes the game state and loads the scene in a routine, so most tests call it once and
 * step until the closing log line. Later tests write to the debug file directly, also from several
 * threads, and walk through the game's real scenes.
 */
#include "game/core/scene_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/application.h"
#include "engine/runtime/format.h"
#include "engine/runtime/scene_manager.h"
#include "engine/testing/harness.h"
#include "game/core/debug_log.h"
#include "game/core/game_manager.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"
#include "game/core/save_manager.h"
#include "scenes/scenes.h"

namespace Vyr::Core {
namespace {

namespace fs = std::filesystem;

// The debug file's lines without their time stamps.
std::vector<std::string> DebugLines() {
    // A stamp such as "[09:05:03.007] " is 15 characters long. A line no longer than that is kept
    // whole, so a malformed one still shows up in a comparison.
    std::ifstream in(DebugLog::Main().Path());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line.size() > 15 ? line.substr(15) : line);
    return out;
}

// Compares whole lines, so a line that merely contains the text does not count.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class SceneManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"A", "B", "ARScene", "MapScene"}) {
            engine::SceneLoader::RegisterScene(
                name, [name] { engine::GameObject::Create(std::string("In") + name); });
        }
        engine::SceneLoader::RegisterScene("Start", [] {
            auto* go = engine::GameObject::Create("GameServices");
            go->AddComponent<SceneManager>();
            go->AddComponent<GameManager>();
        });
        engine::SceneLoader::LoadScene("Start");
        h.Step(1);
        scenes = SceneManager::Instance.get();
        ASSERT_NE(scenes, nullptr);
        loaded.clear();
        // Added after Start has loaded, so the list holds just the scenes a test switches to, in
        // the order their loads finish.
        engine::SceneLoader::AddSceneLoadedHandler(
            [this](const std::string& n) { loaded.push_back(n); });
    }

    // Steps until the active scene is `name` and its switch routine has logged its end.
    bool StepUntilLoaded(const std::string& name) {
        // The log is not cleared between switches, so waiting for a scene that was already loaded
        // once in the same test would succeed at once.
        return h.StepUntil([&] { return h.log().Contains("[SceneManager] Scene loaded: " + name); },
                           50);
    }

    engine::testing::Harness h;
    SceneManager* scenes = nullptr;
    std::vector<std::string> loaded;
};

TEST_F(SceneManagerTest, FrameRateFollowsTheTargetScene) {
    // Two different rates show which of the settings was picked.
    scenes->arSceneFrameRate = 45;
    scenes->lightSceneFrameRate = 20;
    struct Case {
        const char* scene;
        int rate;
    };
    // The last name differs from ARScene in case alone and gets the light rate, so names are
    // matched by exact case. It is not a registered scene either: the rate is set whether or not
    // the load can succeed.
    for (const Case& c : {Case{"ARScene", 45}, Case{"MapScene", 20}, Case{"arscene", 20}}) {
        scenes->SwitchScene(c.scene);
        // Set at once, before the new scene is ready.
        EXPECT_EQ(engine::Application::targetFrameRate(), c.rate) << c.scene;
        EXPECT_TRUE(h.log().Contains("[SceneManager] targetFrameRate=" + std::to_string(c.rate) +
                                     " scene=" + c.scene));
        h.Step(6);
    }
}

TEST_F(SceneManagerTest, LoadReportsProgressThenActivates) {
    // The progress lines are formatted in the current culture, so it stays Russian until the load
    // has ended; the expected texts below then name that culture themselves.
    engine::Culture::SetCurrent(engine::Culture::RuRU());
    scenes->SwitchScene("A");
    EXPECT_TRUE(h.log().Contains("[SceneManager] Loading scene: A"));
    // The first progress line comes in the same frame as the request.
    EXPECT_TRUE(h.log().Contains("[SceneManager] Loading: " + engine::Format("{0:P0}", 0.0)));
    ASSERT_TRUE(StepUntilLoaded("A"));
    engine::Culture::SetCurrent(engine::Culture::Invariant());

    // The loader's progress is scaled so that 0.9 counts as complete: 0.3 is logged as 33 percent,
    // 0.6 as 67 and 0.9 as 100.
    for (double p : {0.3, 0.6, 0.9})
        EXPECT_TRUE(h.log().Contains("[SceneManager] Loading: " +
                                     engine::Format(engine::Culture::RuRU(), "{0:P0}", p / 0.9)))
            << p;
    EXPECT_EQ(engine::SceneLoader::ActiveSceneName(), "A");
    EXPECT_EQ(loaded, std::vector<std::string>{"A"});
    EXPECT_TRUE(h.log().Contains("[GameManager] State changed to: MainMenu"));
    // The full list is compared, so the order is fixed as well: the game state is switched before
    // the load is requested.
    EXPECT_EQ(DebugLines(), (std::vector<std::string>{
                                "SwitchScene: A",
                                "LoadSceneAsync start: A | GameManager.Instance=True",
                                "LoadSceneAsync: SwitchState done",
                                "LoadSceneAsync: LoadSceneAsync returned, name=A asyncLoad=True",
                                "LoadSceneAsync DONE: A progress=1",
                            }));
}

TEST_F(SceneManagerTest, ServicesPersistAndDuplicatesLoseTheirComponentOnly) {
    engine::SceneLoader::RegisterScene("WithDuplicate", [] {
        auto* go = engine::GameObject::Create("Duplicate");
        go->AddComponent<SceneManager>();
        go->AddComponent<GameManager>();
    });
    // Taken before the switch, to show afterwards that the first instance stayed in place and was
    // not replaced by the newcomer.
    GameManager* game = GameManager::Instance.get();
    scenes->SwitchScene("WithDuplicate");
    ASSERT_TRUE(StepUntilLoaded("WithDuplicate"));
    EXPECT_EQ(SceneManager::Instance.get(), scenes);
    EXPECT_EQ(GameManager::Instance.get(), game);
    EXPECT_TRUE(scenes->gameObject()->scene()->persistent);
    engine::GameObject* dup = h.Find("Duplicate");
    ASSERT_NE(dup, nullptr);
    // The duplicates remove their components and not the object that carries them, which may hold
    // other things. It stays in its own scene and goes with it when B loads.
    EXPECT_EQ(dup->GetComponent<SceneManager>(), nullptr);
    EXPECT_EQ(dup->GetComponent<GameManager>(), nullptr);
    EXPECT_FALSE(dup->scene()->persistent);

    scenes->SwitchScene("B");
    ASSERT_TRUE(StepUntilLoaded("B"));
    EXPECT_EQ(h.Find("Duplicate"), nullptr);
    EXPECT_EQ(SceneManager::Instance.get(), scenes);
}

TEST_F(SceneManagerTest, ASecondSwitchStopsTheFirstRoutineButNotItsLoad) {
    scenes->SwitchScene("A");
    // One frame lets the load of A get under way before B is asked for.
    h.Step(1);
    scenes->SwitchScene("B");
    ASSERT_TRUE(StepUntilLoaded("B"));
    // The load of A can't be called back: it still finishes, ahead of B. Its routine was stopped,
    // though, so the closing lines for A are missing from both logs.
    EXPECT_EQ(loaded, (std::vector<std::string>{"A", "B"}));
    auto lines = DebugLines();
    EXPECT_FALSE(HasLine(lines, "LoadSceneAsync DONE: A progress=1"));
    EXPECT_TRUE(HasLine(lines, "LoadSceneAsync DONE: B progress=1"));
    EXPECT_FALSE(h.log().Contains("[SceneManager] Scene loaded: A"));
}

TEST_F(SceneManagerTest, WithoutGameManagerNothingLoads) {
    engine::Destroy(GameManager::Instance.get());
    h.Step(1);
    scenes->SwitchScene("A");
    // Ten frames leave room for a late load, so the empty list below means that none was started.
    h.Step(10);
    auto lines = DebugLines();
    // The line about the finished state switch is missing, so the routine ended at that step,
    // before it requested a load.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SwitchScene: A",
                         "LoadSceneAsync start: A | GameManager.Instance=False",
                         "LoadSceneAsync EXCEPTION: A | NullReferenceException: Object reference "
                         "not set to an instance of an object.",
                     }));
    EXPECT_EQ(engine::SceneLoader::ActiveSceneName(), "Start");
    EXPECT_TRUE(loaded.empty());
}

TEST_F(SceneManagerTest, UnknownSceneIsAFailLine) {
    scenes->SwitchScene("Nowhere");
    h.Step(2);
    // An unregistered name gives no load operation. The routine reports that in the debug file and
    // the current scene stays active.
    EXPECT_TRUE(HasLine(DebugLines(), "LoadSceneAsync FAIL: asyncLoad == null for Nowhere"));
    EXPECT_EQ(engine::SceneLoader::ActiveSceneName(), "Start");
}

TEST(DebugLogTest, LineFormatFolderCreationAndOrder) {
    engine::testing::Harness h;
    // Neither of these two folders exists yet, so the first line written has to create both.
    fs::path nested = h.dataPath() / "not" / "yet";
    engine::Application::SetPersistentDataPath(nested.string());
    SceneManager::LogLine("first");
    SceneManager::LogLine("second");
    ASSERT_TRUE(fs::exists(nested / "vyr_debug.log"));

    std::ifstream in(nested / "vyr_debug.log");
    std::string a, b;
    std::getline(in, a);
    std::getline(in, b);
    EXPECT_TRUE(std::regex_match(a, std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] first)"))) << a;
    EXPECT_TRUE(std::regex_match(b, std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] second)"))) << b;
    // Hours, minutes and seconds are padded to two digits and milliseconds to three. The fixed
    // width is what lets DebugLines cut off the stamp by length.
    EXPECT_EQ(DebugLog::Stamp(9, 5, 3, 7), "[09:05:03.007] ");
    EXPECT_EQ(DebugLog::Stamp(23, 59, 59, 999), "[23:59:59.999] ");
}

TEST(DebugLogTest, ConcurrentAppendsStayWholeAndInOrderPerThread) {
    engine::testing::Harness h;
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                SceneManager::LogLine("t" + std::to_string(t) + " line " + std::to_string(i) + " " +
                                      std::string(200, 'x'));
        });
    for (auto& t : threads) t.join();

    // Holds the line number expected next from each thread. Threads may interleave freely, but
    // within one thread the numbers must run 0, 1, 2 and so on.
    std::vector<int> next(kThreads, 0);
    int total = 0;
    std::regex pattern(R"(t(\d) line (\d+) x{200})");
    for (const std::string& line : DebugLines()) {
        std::smatch m;
        // A torn or mixed line fails here, and a lost one shows in the order or in the total,
        // which must be 4 times 200, or 800.
        ASSERT_TRUE(std::regex_match(line, m, pattern)) << line;
        int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++);
        ++total;
    }
    EXPECT_EQ(total, kThreads * kLines);
}

TEST(GameScenesTest, SplashServicesOutliveEverySceneAndEachSceneHasItsClient) {
    engine::testing::Harness h;
    Scenes::RegisterAll();
    for (auto name : {Scenes::kSplash, Scenes::kMainMenu, Scenes::kARScene, Scenes::kMapScene,
                      Scenes::kTouristScene, Scenes::kAchievementsScene})
        EXPECT_TRUE(engine::SceneLoader::HasScene(name)) << name;
    // The splash scene brings the scene and game managers; the scenes visited after it must find
    // those same services alive.
    engine::SceneLoader::LoadScene(Scenes::kSplash);
    h.Step(1);
    SceneManager* scenes = SceneManager::Instance.get();
    ASSERT_NE(scenes, nullptr);
    ASSERT_NE(GameManager::Instance.get(), nullptr);

    scenes->GoToMainMenu();
    ASSERT_TRUE(h.StepUntil([&] { return h.log().Contains("Scene loaded: MainMenu"); }, 50));
    HttpClient* menuClient = HttpClient::Instance.get();
    ASSERT_NE(menuClient, nullptr);
    EXPECT_NE(SaveManager::Instance.get(), nullptr);

    scenes->GoToAR();
    ASSERT_TRUE(h.StepUntil([&] { return h.log().Contains("Scene loaded: ARScene"); }, 50));
    EXPECT_EQ(SceneManager::Instance.get(), scenes);
    // The client is checked again because each scene brings its own, unlike the scene manager,
    // which must be the very same object.
    ASSERT_TRUE(HttpClient::Instance);
    EXPECT_NE(LocationManager::Instance.get(), nullptr);
    EXPECT_FALSE(SaveManager::Instance);  // the menu's managers went with the menu
    EXPECT_EQ(engine::FindObjectsByType<SceneManager>().size(), 1u);
}

}  // namespace
}  // namespace Vyr::Core
