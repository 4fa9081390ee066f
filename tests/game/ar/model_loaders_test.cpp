/*
 * Exercises model bundle fetching: first the static helpers that turn codes into cache file names
 * and addresses into full ones, then the item, spirit and guide loaders over a fake transport. The
 * loaders answer through callbacks, so a test makes its calls, steps the harness until its counter
 * is reached, and then looks at the requests, the log and the cache folder.
 * ModelDownloads::Override is static and outlives a test, so each test that sets it clears it at
 * its end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/runtime/game_object.h"
#include "game/ar/model_loaders.h"
#include "tests/game/ar/camera_world_fixture.h"

namespace {

using namespace engine;
using namespace Vyr::AR;

struct ModelLoadersTest : vyr::testsupport::CameraWorldFixture {};

TEST(ModelDownloadsTest, CacheNamesAndAddresses) {
    // An empty name still has to give a usable file name.
    EXPECT_EQ(ModelDownloads::SafeName("", "-_."), "0");
    // With the dot among the allowed extras nothing has to change, and an unchanged name gets no
    // suffix.
    EXPECT_EQ(ModelDownloads::SafeName("spirits_v12.bundle", "-_."), "spirits_v12.bundle");
    // Two codes that sanitise alike no longer share a file.
    EXPECT_NE(ModelDownloads::SafeName("a.b", "-_"), ModelDownloads::SafeName("a b", "-_"));
    // The dot is not allowed here, so "../../" turns into six underscores; the underscore after
    // "etc" shows that a changed name gets a suffix as well.
    EXPECT_NE(ModelDownloads::SafeName("../../etc", "-_").find("______etc_"), std::string::npos);
    const std::string longName(300, 'x');
    // 300 characters must come out as at most 96, counting whatever is appended.
    EXPECT_LE(ModelDownloads::SafeName(longName, "-_").size(), 96u);
    ModelDownloads::Override = "http://host.test:9000/downloads/";
    // A path with a leading slash is joined to the scheme, host and port of Override, not to its
    // whole value; otherwise "downloads" would appear twice.
    EXPECT_EQ(ModelDownloads::Resolve("/downloads/a.bundle"),
              "http://host.test:9000/downloads/a.bundle");
    EXPECT_EQ(ModelDownloads::Resolve("https://cdn.test/x.bundle"), "https://cdn.test/x.bundle");
    // Refused addresses come back empty: other schemes, a "//" address that starts like a server
    // path but names its own host, and a host with a space in it.
    EXPECT_FALSE(ModelDownloads::Resolve("file:///etc/passwd"));
    EXPECT_FALSE(ModelDownloads::Resolve("ftp://x/y"));
    EXPECT_FALSE(ModelDownloads::Resolve("//evil.test/x"));
    EXPECT_FALSE(ModelDownloads::Resolve("http://a b/"));
    ModelDownloads::Override.clear();
}

TEST_F(ModelLoadersTest, EncodeCodesCodesRefuseForeignSchemesAndCapDownloads) {
    ModelDownloads::Override = "http://backend.test/downloads/";
    auto* items = GameObject::Create("ItemModelLoader")->AddComponent<ItemModelLoader>();
    auto* spirits = GameObject::Create("SpiritModelLoader")->AddComponent<SpiritModelLoader>();
    // From here every request gets a 404, so no bundle can arrive, yet both callbacks must still
    // run for the wait below to end.
    net.SetDefault(net::FakeTransport::Reply(404));
    int answered = 0;
    // The slash in the code must not act as a path separator: it goes out as %2F, and the space as
    // %20.
    items->GetItemPrefab("a/b c", [&](ModelTemplatePtr t) {
        EXPECT_FALSE(t);
        ++answered;
    });
    spirits->GetSpiritPrefab(3, std::string("file:///etc/passwd"), std::nullopt, std::string("abc"),
                             [&](ModelTemplatePtr) { ++answered; });
    h.StepUntil([&] { return answered == 2; }, 100);
    EXPECT_TRUE(net.FindRequest("GET", "http://backend.test/downloads/item_a%2Fb%20c.bundle"));
    EXPECT_TRUE(net.FindRequest("GET", "http://backend.test/downloads/spirits_v12.bundle"));
    EXPECT_TRUE(h.log().Contains(
        "[SpiritLoader] Bundle address refused, using the default: file:///etc/passwd"));
    // Bundles are public: no token goes with them.
    for (const auto& r : net.Requests())
        for (const auto& [k, v] : r.request.headers) EXPECT_NE(k, "Authorization");
    // An oversized answer is not written to the cache.
    net.SetDefault(
        net::FakeTransport::Reply(200, std::string(ModelDownloads::kMaxBundleBytes + 1, 'x')));
    answered = 0;
    // The reply is one byte over the limit. The caller is still answered, so the wait ends on the
    // callback and not on a file.
    items->GetItemPrefab("coin", [&](ModelTemplatePtr) { ++answered; });
    h.StepUntil([&] { return answered == 1; }, 100);
    EXPECT_FALSE(std::filesystem::exists(items->cacheFolder() / "item_coin.bundle"));
    EXPECT_TRUE(h.log().Contains("[ItemLoader] Download failed: bundle larger than"));
    // A bundle that does not read is never kept (it would be read again at every start): it is
    // read first, downloaded once more, and dropped.
    const size_t before = net.Requests().size();
    net.SetDefault(net::FakeTransport::Reply(200, "glTF but nothing more"));
    answered = 0;
    items->GetItemPrefab("bell", [&](ModelTemplatePtr t) {
        EXPECT_FALSE(t);
        ++answered;
    });
    h.StepUntil([&] { return answered == 1; }, 100);
    EXPECT_EQ(net.Requests().size(), before + 2);
    EXPECT_TRUE(h.log().Contains("[ItemLoader] Bundle invalid after re-download"));
    EXPECT_FALSE(h.log().Contains("[ItemLoader] Saved to cache"));
    EXPECT_FALSE(std::filesystem::exists(items->cacheFolder() / "item_bell.bundle"));
    ModelDownloads::Override.clear();
}

TEST_F(ModelLoadersTest, TheGuideLoaderServesWaitingCallersInOrderFromOneDownload) {
    ModelDownloads::Override = "http://backend.test/downloads/";
    // A real bundle from the source tree is served, because the callers must receive a template
    // that was actually read.
    std::ifstream in(std::string(VYR_SOURCE_DIR) + "/server/downloads/marya_v7.bundle",
                     std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    net.On("GET", "http://backend.test/downloads/marya_v7.bundle",
           net::FakeTransport::Reply(200, bytes));
    // A stale old version is swept when the loader starts; version 6 stays.
    std::filesystem::create_directories(h.dataPath() / "models" / "marya");
    // Both files must exist before AddComponent, since the sweep is checked right after it with no
    // step between.
    std::ofstream(h.dataPath() / "models" / "marya" / "marya_v3.bundle") << "old";
    std::ofstream(h.dataPath() / "models" / "marya" / "marya_v6.bundle") << "old";
    auto* m = GameObject::Create("MaryaModelLoader")->AddComponent<MaryaModelLoader>();
    EXPECT_FALSE(std::filesystem::exists(h.dataPath() / "models" / "marya" / "marya_v3.bundle"));
    EXPECT_TRUE(std::filesystem::exists(h.dataPath() / "models" / "marya" / "marya_v6.bundle"));
    std::vector<int> order;
    std::vector<ModelTemplatePtr> got;
    // All three calls come before the first step, so they wait on one download. The index is
    // captured by value because the callbacks run after the loop variable is gone.
    for (int i = 0; i < 3; ++i)
        m->GetOrLoad([&, i](ModelTemplatePtr t) {
            order.push_back(i);
            got.push_back(t);
        });
    h.StepUntil([&] { return order.size() == 3; }, 100);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    ASSERT_TRUE(got[0]);
    // The first and the last caller share one template object, not equal copies.
    EXPECT_EQ(got[0], got[2]);
    int downloads = 0;
    for (const auto& r : net.Requests())
        downloads += r.request.url.find("marya_v7") != std::string::npos;
    EXPECT_EQ(downloads, 1);
    bool now = false;
    // Once the model is loaded the callback runs inside GetOrLoad itself: the flag is read without
    // a step.
    m->GetOrLoad([&](ModelTemplatePtr t) { now = t != nullptr; });
    EXPECT_TRUE(now);
    EXPECT_TRUE(std::filesystem::exists(m->cachePath));
    ModelDownloads::Override.clear();
}

}  // namespace
