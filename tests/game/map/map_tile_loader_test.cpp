// The tile loader: a real dev server on an ephemeral port, a loopback server that misbehaves, a
// scripted transport for the queue, and the memory cache.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "engine/net/fake_transport.h"
#include "engine/render/texture.h"
#include "engine/runtime/game_object.h"
#include "engine/storage/files.h"
#include "engine/testing/harness.h"
#include "engine/testing/loopback_server.h"
#include "engine/testing/net_harness.h"
#include "game/core/http_client.h"
#include "game/map/map_tile_loader.h"
#include "tests/game/map/map_test_support.h"
#include "tests/support/backend.h"

namespace Vyr::Map::testing {
namespace {

namespace fs = std::filesystem;
using engine::testing::LoopbackReply;
using engine::testing::LoopbackServer;
using engine::testing::ReceivedRequest;

// What one Request received.
struct Got {
    // Kept apart from the sprite because a failure also calls back, with a null sprite.
    bool called = false;
    MapTileLoader::SpritePtr sprite;
    // The callback writes into this object through its pointer, so a Got must stay in place and
    // outlive its request.
    MapTileLoader::OnLoaded Callback() {
        return [this](MapTileLoader::SpritePtr s) {
            called = true;
            sprite = std::move(s);
        };
    }
};

// Answers that never come until the test lets them go.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // Atomic because the server's threads count it up while the test reads it without the lock.
    std::atomic<int> waiting{0};
    // Blocks the server thread that handles the request. It counts itself before it waits, so a
    // test can tell when all its requests have arrived. Once the gate is open it answers at once.
    LoopbackReply Hang() {
        ++waiting;
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return open; });
        return LoopbackReply(200, TilePng(1), "image/png");
    }
    void Open() {
        {
            // The flag changes under the lock, otherwise a thread that had just seen it closed
            // could miss the wake-up and sleep on.
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

// Sets up two tile sources: a real dev server as the primary and a loopback server as the
// fallback. Requests to the loopback are counted, so a test can prove that the network was left
// alone.
class TileLoaderTest : public ::testing::Test {
protected:
    TileLoaderTest()
        : serverData(FreshDir("vyr-tiles-server")),
          server(serverData.string()),
          h(std::make_unique<vyr::testsupport::BackendHarness>(server.BaseUrl())) {
        // The backend's tiles at the configured server's origin; the fallback on the loopback.
        MapTileLoader::TileUrlOverride.clear();
        // The places are filled with zoom, x and y: tile 16/100/200 is asked for at
        // /osm/16/100/200.png.
        MapTileLoader::FallbackUrlOverride = fallback.url() + "/osm/{0}/{1}/{2}.png";
        loader = NewLoader("Loader");
    }
    ~TileLoaderTest() override {
        // First of all, so that no handler is left hanging while the harness and the servers shut
        // down. Opening an open gate changes nothing.
        gate.Open();
        h.reset();
        MapTileLoader::TileUrlOverride.clear();
        MapTileLoader::FallbackUrlOverride.reset();
        std::error_code ec;
        fs::remove_all(serverData, ec);
    }

    MapTileLoader* NewLoader(const char* name) {
        auto* l = engine::GameObject::Create(name)->AddComponent<MapTileLoader>();
        // One frame lets the new component start before a test uses it.
        h->Step(1);
        return l;
    }
    // The server keeps a tile as z/x/y.png, while the loader's own folder uses z/x_y.png. Mind the
    // difference when a test plants a file in one or the other.
    void Plant(const std::string& relative, const std::string& bytes) {
        const fs::path p = serverData / "tiles" / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string FileText(const fs::path& p) {
        return engine::storage::ReadFile(p).value_or("<missing>");
    }
    bool Wait(const Got& got, int frames = 2000) {
        return h->Pump([&] { return got.called; }, frames);
    }

    fs::path serverData;
    vyr::testsupport::DevServer server;
    LoopbackServer fallback;
    Gate gate;
    std::unique_ptr<vyr::testsupport::BackendHarness> h;
    MapTileLoader* loader = nullptr;
};

TEST_F(TileLoaderTest, ServerTileIsDecodedWrittenToDiskAndReusedWithoutNetwork) {
    const std::string png = TilePng(3);
    Plant("16/100/200.png", png);
    Got got;
    loader->Request(16, 100, 200, got.Callback());
    ASSERT_TRUE(Wait(got));
    ASSERT_NE(got.sprite, nullptr);
    EXPECT_EQ(got.sprite->width(), 256);
    EXPECT_EQ(got.sprite->height(), 256);
    // The downloaded bytes are stored as they came, not encoded again, so the file must match to
    // the byte.
    EXPECT_EQ(FileText(loader->diskDir() / "16" / "100_200.png"), png);
    EXPECT_TRUE(loader->IsCached("16_100_200"));
    EXPECT_EQ(fallback.RequestCount(), 0u);

    // A second loader (a later visit) finds it on disk: the network is never asked.
    MapTileLoader::TileUrlOverride = fallback.url() + "/primary/{0}/{1}/{2}.png";
    // A new loader has an empty memory cache, so only the disk can serve it. Primary and fallback
    // both point at the loopback by now, so its count would betray a request to either.
    MapTileLoader* second = NewLoader("Second");
    Got again;
    second->Request(16, 100, 200, again.Callback());
    ASSERT_TRUE(Wait(again));
    ASSERT_NE(again.sprite, nullptr);
    EXPECT_EQ(fallback.RequestCount(), 0u);
}

TEST_F(TileLoaderTest, CorruptCachedFileIsReplacedByAFreshDownload) {
    const std::string png = TilePng(5);
    Plant("16/7/9.png", png);
    const fs::path cached = loader->diskDir() / "16" / "7_9.png";
    fs::create_directories(cached.parent_path());
    // Planted before the first request for this key, so the loader meets the bad file on disk
    // before it has anything in memory.
    std::ofstream(cached, std::ios::binary) << "not a picture at all";
    Got got;
    loader->Request(16, 7, 9, got.Callback());
    ASSERT_TRUE(Wait(got));
    ASSERT_NE(got.sprite, nullptr);
    // Delivering the tile is not enough: the bad file must be overwritten, or each later visit
    // would stumble over it again.
    EXPECT_EQ(FileText(cached), png);
}

// The backend's tile host misbehaves; the fallback answers with a good tile where asked.
TEST(TileLoaderMisbehaviour, EachBadAnswerFailsOrFallsBackAndNothingBadIsKept) {
    // The two flags are separate because a failed primary does not always lead to the fallback:
    // the truncated picture neither asks it nor delivers.
    struct Case {
        const char* name;
        LoopbackReply primary;
        bool fallbackAsked;
        // Also tells whether the tile's file must exist on disk afterwards.
        bool delivered;
    };
    const std::string good = TilePng(2);
    // The oversized answer starts with a whole PNG and exceeds the cap by that PNG's length, so
    // only its size can rule it out. The truncated one is half a PNG, so its beginning is right
    // and it fails only when it is decoded.
    const Case cases[] = {
        {"404 asks the fallback", LoopbackReply(404, "no"), true, true},
        {"HTML with 200 asks the fallback",
         LoopbackReply(200, "<html><body>Welcome</body></html>", "text/html"), true, true},
        {"a picture over the cap asks the fallback",
         LoopbackReply(200, good + std::string(MapTileLoader::kTileLimits.maxBytes, 'x'),
                       "image/png"),
         true, true},
        {"a truncated PNG is no tile",
         LoopbackReply(200, good.substr(0, good.size() / 2), "image/png"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases ask for the same tile, so each gets new servers, whose counts start at zero,
        // and its own harness and loader. A tile kept from one case would hide the requests of the
        // next.
        LoopbackServer backend;
        LoopbackServer osm;
        backend.Handle("GET", "/tiles/16/1/2.png", c.primary);
        osm.Handle("GET", "/16/1/2.png", LoopbackReply(200, good, "image/png"));
        // The player is signed in: the token must reach no tile host, the server's own included.
        Core::HttpClient::AuthToken = "player-secret-token";
        // The base address ends in /api, yet the tile is served from /tiles: the loader must build
        // its address from the server's origin.
        vyr::testsupport::BackendHarness h(backend.url() + "/api");
        MapTileLoader::TileUrlOverride.clear();
        MapTileLoader::FallbackUrlOverride = osm.url() + "/{0}/{1}/{2}.png";
        auto* loader = engine::GameObject::Create("Loader")->AddComponent<MapTileLoader>();
        Got got;
        loader->Request(16, 1, 2, got.Callback());
        ASSERT_TRUE(h.Pump([&] { return got.called; }));
        EXPECT_EQ(got.sprite != nullptr, c.delivered);
        EXPECT_EQ(osm.RequestCount(), c.fallbackAsked ? 1u : 0u);
        EXPECT_EQ(fs::exists(loader->diskDir() / "16" / "1_2.png"), c.delivered);
        std::vector<ReceivedRequest> all = backend.Requests();
        for (const auto& r : osm.Requests()) all.push_back(r);
        // Without this, a case that sent nothing would pass the header checks below unnoticed.
        ASSERT_FALSE(all.empty());
        for (const auto& r : all) {
            EXPECT_FALSE(r.Header("Authorization").has_value()) << r.target;
            EXPECT_EQ(r.Header("User-Agent").value_or(""), "Vyr/0.1 (com.vyr.zimogorsk)");
        }
        Core::HttpClient::AuthToken.clear();
        MapTileLoader::FallbackUrlOverride.reset();
    }
}

TEST_F(TileLoaderTest, HungRequestsTimeOutAndAFailedKeyWaitsBeforeItIsAskedAgain) {
    MapTileLoader::TileUrlOverride = fallback.url() + "/primary/{0}/{1}/{2}.png";
    MapTileLoader::FallbackUrlOverride = "";
    for (int x = 0; x < 8; ++x)
        fallback.Handle("GET", "/primary/16/" + std::to_string(x) + "/0.png",
                        [this](const ReceivedRequest&) { return gate.Hang(); });
    fallback.Handle("GET", "/primary/16/8/0.png", LoopbackReply(200, TilePng(4), "image/png"));
    fallback.Handle("GET", "/primary/16/9/0.png", LoopbackReply(404, "gone"));
    Got hung[8];
    for (int x = 0; x < 8; ++x) loader->Request(16, x, 0, hung[x].Callback());
    Got ninth;
    loader->Request(16, 8, 0, ninth.Callback());
    // Waits until all eight requests sit in the server's handlers, so the ninth is surely still in
    // the queue.
    ASSERT_TRUE(h->Pump([&] { return gate.waiting == 8; }));
    EXPECT_EQ(loader->active(), MapTileLoader::MaxConcurrent);
    // Eight hung requests do not stop the map: they count as failed after the time-out and the
    // ninth tile comes.
    ASSERT_TRUE(h->Pump(
        [&] {
            // Each of the eight must be called back. A request dropped in silence would keep this
            // waiting until the frames run out.
            for (const Got& g : hung)
                if (!g.called) return false;
            return true;
        },
        3000));
    for (const Got& g : hung) EXPECT_EQ(g.sprite, nullptr);
    // The loopback's workers are freed for the ninth (the client has given up on the eight).
    gate.Open();
    ASSERT_TRUE(Wait(ninth, 3000));
    ASSERT_NE(ninth.sprite, nullptr);

    // A key that failed everywhere answers at once for a while, without a request.
    Got failed;
    loader->Request(16, 9, 0, failed.Callback());
    ASSERT_TRUE(Wait(failed));
    // Taken after the first failure is complete, so the two later requests are measured against
    // it.
    const std::size_t asked = fallback.RequestCount();
    Got soon;
    loader->Request(16, 9, 0, soon.Callback());
    // No frame has run since the request: the callback came from inside Request itself, so a
    // caller must be ready for it before Request returns.
    EXPECT_TRUE(soon.called);
    EXPECT_EQ(soon.sprite, nullptr);
    h->StepSeconds(MapTileLoader::FailureHoldSeconds + 1);
    Got later;
    loader->Request(16, 9, 0, later.Callback());
    ASSERT_TRUE(Wait(later));
    // Exactly one more request, so the key is asked again once the hold is over, and the refused
    // call in between sent nothing.
    EXPECT_EQ(fallback.RequestCount(), asked + 1);
}

// The queue on a scripted transport that holds its answers.
TEST(TileLoaderQueue, OneFetchPerFrameEightInFlightNewestViewFirstAndUnwantedKeysDropped) {
    engine::testing::Harness h;
    engine::net::FakeTransport& net = engine::testing::UseFakeTransport(h);
    MapTileLoader::TileUrlOverride = "http://tiles.test/{0}/{1}/{2}.png";
    MapTileLoader::FallbackUrlOverride = "";
    net.SetDefault(engine::net::FakeTransport::Reply(200, TilePng(6)));
    // From here requests are recorded but not answered, so the places in flight stay taken until
    // ReleaseAll.
    net.Hold();
    auto* loader = engine::GameObject::Create("Loader")->AddComponent<MapTileLoader>();
    h.Step(1);
    // A tile on disk is served while the network is full.
    const fs::path onDisk = loader->diskDir() / "16" / "50_50.png";
    fs::create_directories(onDisk.parent_path());
    std::ofstream(onDisk, std::ios::binary) << TilePng(7);

    std::vector<MapTileLoader::Ticket> first;
    Got shared[2];
    // Twelve keys against eight places leave keys 8 to 11 in the queue. An empty callback is
    // allowed, and such a request still counts as wanted until its ticket is cancelled.
    for (int x = 0; x < 12; ++x) first.push_back(loader->Request(16, x, 1, {}));
    loader->Request(16, 0, 1, shared[0].Callback());
    loader->Request(16, 0, 1, shared[1].Callback());
    for (int frame = 1; frame <= 10; ++frame) {
        h.Step(1);
        // One more request each frame up to eight: 3 after frame 3, and still 8 after frames 9 and
        // 10.
        EXPECT_EQ(net.Requests().size(), std::min<std::size_t>(frame, 8)) << "frame " << frame;
    }
    Got disk;
    loader->Request(16, 50, 50, disk.Callback());
    h.Step(3);
    ASSERT_TRUE(disk.called);
    EXPECT_NE(disk.sprite, nullptr);
    // The count has not moved, so the disk tile took no place in the network queue.
    EXPECT_EQ(net.Requests().size(), 8u);

    // The view moves: new keys go ahead of the old ones; two old ones nobody waits for go.
    loader->Cancel(first[8]);
    // Both cancelled keys were still queued, so they must never be sent. Keys 10 and 11 keep their
    // tickets and stay.
    loader->Cancel(first[9]);
    for (int x = 20; x < 23; ++x) loader->Request(16, x, 1, {});
    net.ReleaseAll();
    // ReleaseAll answers what was held so far. Holding is then switched off so that the queued
    // requests get their answers as well.
    net.Hold(false);
    h.Step(30);
    std::vector<std::string> urls;
    for (const auto& r : net.Requests()) urls.push_back(r.request.url);
    // Eight already in flight, three for the new view and two old ones left make 13. The 30 frames
    // leave ample room for the last five at one a frame.
    ASSERT_EQ(urls.size(), 8u + 3u + 2u) << ::testing::PrintToString(urls);
    // The new view goes first, and within each group the order of asking is kept: 20, 21, 22, then
    // 10, 11.
    EXPECT_EQ(urls[8], "http://tiles.test/16/20/1.png");
    EXPECT_EQ(urls[9], "http://tiles.test/16/21/1.png");
    EXPECT_EQ(urls[10], "http://tiles.test/16/22/1.png");
    EXPECT_EQ(urls[11], "http://tiles.test/16/10/1.png");
    EXPECT_EQ(urls[12], "http://tiles.test/16/11/1.png");
    // Two callbacks for one key: one fetch, the same sprite, in order.
    ASSERT_TRUE(shared[0].called && shared[1].called);
    EXPECT_EQ(shared[0].sprite, shared[1].sprite);
    // Key 0 was requested three times, once with an empty callback, and still went out once.
    EXPECT_EQ(std::count(urls.begin(), urls.end(), "http://tiles.test/16/0/1.png"), 1);
    MapTileLoader::TileUrlOverride.clear();
    MapTileLoader::FallbackUrlOverride.reset();
}

TEST(TileLoaderCache, EvictionKeepsRecentHeldAndJustInsertedTilesAndReleasesTexturesLater) {
    struct Case {
        const char* name;
        int inserted;
        int touchedFirst;  // keys 0.. used again after all were inserted
        int heldFirst;     // keys 0.. that something else (a slot) holds
        std::size_t cacheAfter;
        int firstKeptKey;  // the lowest key still cached among the untouched, unheld ones
    };
    // The 401st insertion evicts 101 tiles, oldest first: keys 0 to 100, so 101 is the lowest
    // left. With keys 0 to 9 used again it evicts 10 to 110, with 0 to 149 held 150 to 250. When
    // all are held the cache may stay above its limit.
    const Case cases[] = {
        {"400 stay", 400, 0, 0, 400, 0},
        {"the 401st trims to 300, oldest first", 401, 0, 0, 300, 101},
        {"used again stays", 401, 10, 0, 300, 111},
        {"held by a slot stays", 401, 0, 150, 300, 251},
        {"all held: nothing to evict", 401, 0, 401, 401, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::testing::Harness h;
        auto* loader = engine::GameObject::Create("Loader")->AddComponent<MapTileLoader>();
        h.Step(1);
        auto texture = engine::render::Texture2D::FromPng(TilePng(1));
        std::vector<MapTileLoader::SpritePtr> held;
        // Weak pointers show whether a sprite is still alive without keeping it alive.
        std::vector<std::weak_ptr<engine::render::Sprite>> all;
        for (int i = 0; i < c.inserted; ++i) {
            auto sprite = engine::render::Sprite::Create(texture);
            all.push_back(sprite);
            if (i < c.heldFirst) held.push_back(sprite);
            // The keys are used again just before the last insertion, because that insertion does
            // the trimming. Afterwards they would already be gone.
            if (i == c.inserted - 1) {
                for (int t = 0; t < c.touchedFirst; ++t) loader->GetCached(16, t, 0);
            }
            // Moved in, so that the test keeps no reference of its own. A copy left here would
            // make each sprite look held by a slot.
            loader->Insert(MapTileLoader::Key(16, i, 0), std::move(sprite));
        }
        EXPECT_EQ(loader->cacheSize(), c.cacheAfter);
        EXPECT_TRUE(loader->IsCached(MapTileLoader::Key(16, c.inserted - 1, 0)));
        for (int t = 0; t < std::max(c.touchedFirst, c.heldFirst) && t < c.inserted; ++t)
            EXPECT_TRUE(loader->IsCached(MapTileLoader::Key(16, t, 0))) << t;
        if (c.cacheAfter < static_cast<std::size_t>(c.inserted)) {
            // The first evicted key: 0, 10 or 150 in the three cases that trim. Together with the
            // two checks around firstKeptKey it pins both ends of the evicted range.
            const int start = std::max(c.touchedFirst, c.heldFirst);
            EXPECT_FALSE(loader->IsCached(MapTileLoader::Key(16, c.firstKeptKey - 1, 0)));
            EXPECT_TRUE(loader->IsCached(MapTileLoader::Key(16, c.firstKeptKey, 0)));
            EXPECT_FALSE(loader->IsCached(MapTileLoader::Key(16, start, 0)));
            // Evicted sprites live on for 2 s, then only what something else holds.
            const int evicted = c.firstKeptKey - 1;
            // 1.5 s is still within the delay and the sprite lives. One more second makes 2.5 s,
            // past it, and the sprite must be gone.
            h.StepSeconds(1.5);
            EXPECT_FALSE(all[evicted].expired());
            h.StepSeconds(1.0);
            EXPECT_TRUE(all[evicted].expired());
            // The waiting list itself must be empty too, so no evicted entry lingers there.
            EXPECT_EQ(loader->retiredSize(), 0u);
        }
    }
}

}  // namespace
}  // namespace Vyr::Map::testing
