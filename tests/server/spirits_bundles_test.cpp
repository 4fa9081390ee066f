/*
 * Checks that the spirit list and the download route agree on the model bundles. The list is
 * fetched first to compare names, prefabs and hashes, then bundles are downloaded and compared
 * with the files in the source tree.
 */
#include <fstream>
#include <iterator>

#include "tests/server/server_fixture.h"

namespace devserver {
namespace {

std::string Committed(const std::string& file) {
    // VYR_SOURCE_DIR has to be defined by the build. Binary mode keeps the bytes unchanged, and a
    // file that cannot be opened reads as an empty string.
    std::ifstream in(std::string(VYR_SOURCE_DIR) + "/server/downloads/" + file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BundlesTest : public testing::ServerTest {};

TEST_F(BundlesTest, SpiritsNameTheirBundleAndTheBundlesAreDownloadsWithoutAToken) {
    auto r = Get("/spirits");
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_TRUE(r.json.is_array());
    ASSERT_FALSE(r.json.empty());
    for (const auto& s : r.json) {
        const int64_t id = s["id"];
        const std::string url = s["modelBundleUrl"];
        const std::string file = id == 10 ? "marya_v7.bundle" : "spirits_v12.bundle";
        EXPECT_EQ(url, "/downloads/" + file) << id;
        EXPECT_EQ(s["modelPrefabName"],
                  id == 10 ? std::string("MaryaCompanion") : "SpiritModel_" + std::to_string(id));
        EXPECT_EQ(s["modelHash"].get<std::string>().size(), 16u) << id;
    }
    // Served as plain files, byte for byte what is committed.
    auto bundle = client->Get("/downloads/spirits_v12.bundle");
    // Fetched with the bare client because the Get helper would put "/api" before the path and
    // wrap the answer.
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->status, 200);
    EXPECT_EQ(bundle->body, Committed("spirits_v12.bundle"));
    auto item = client->Get("/downloads/item_coin.bundle");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->body, Committed("item_coin.bundle"));
    auto missing = client->Get("/downloads/item_nothing.bundle");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // Two spirits in one bundle carry one hash.
    EXPECT_EQ(r.json[0]["modelHash"], r.json[1]["modelHash"]);
}

}  // namespace
}  // namespace devserver
