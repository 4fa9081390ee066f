/*
 * Tests a player's public record: reading it, editing nickname and bio, adjusting progress and
 * replacing the avatar. Each test starts with a registered player whose token and id the fixture
 * keeps, and brings in a guest or an administrator where rights matter. Changes are mostly
 * confirmed by a second request, so that an answer alone is not taken as proof.
 */
#include "tests/server/server_fixture.h"

namespace devserver {
namespace {

using nlohmann::json;

class ProfileTest : public testing::ServerTest {
protected:
    // The base SetUp comes first because Register needs the running server.
    void SetUp() override {
        ServerTest::SetUp();
        token = Register("me@example.org", "password1", "Мирон");
        id = PlayerIdOf(token);
    }

    // The file name, with its path steps, and the image/png type are the same in each upload, so
    // the outcome depends only on the bytes, the field name and the caller.
    Reply UploadAvatar(int64_t player, const std::string& tok, const std::string& bytes,
                       const std::string& field = "file") {
        httplib::MultipartFormDataItems items = {{field, bytes, "../../evil.png", "image/png"}};
        return Wrap(client->Post(Api("/players/" + std::to_string(player) + "/avatar").c_str(),
                                 Auth(tok), items));
    }

    std::string token;
    int64_t id = 0;
};

// Only the opening bytes are those of a real picture; the rest is plain text, so uploads are
// accepted by their signature and not by decoding the image.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-picture";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jfif";

TEST_F(ProfileTest, PlayerRecordHasTheFieldsTheClientReads) {
    auto r = Get("/players/" + std::to_string(id), token);
    ASSERT_EQ(r.status, 200);
    // Compares the whole object, so an extra field fails the test just as a missing one does.
    EXPECT_EQ(r.json, json({{"id", id},
                            {"nickname", "Мирон"},
                            {"experience", 0},
                            {"reputation", 0.0},
                            {"avatarUrl", ""},
                            {"bio", ""}}));
    EXPECT_EQ(Get("/players/999999", token).status, 404);
    EXPECT_EQ(Get("/players/" + std::to_string(id)).status, 401);
}

TEST_F(ProfileTest, PatchChangesNicknameAndBioWithTheClientsLimits) {
    auto ok = Patch("/players/" + std::to_string(id), token,
                    {{"nickname", "  Мирон Светлов "}, {"bio", "Люблю \"старый\" мост\\"}});
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.json["nickname"], "Мирон Светлов");
    // Quotes and the final backslash must come back unchanged, which shows that they are escaped
    // properly on the way.
    EXPECT_EQ(ok.json["bio"], "Люблю \"старый\" мост\\");
    EXPECT_EQ(Get("/users/me", token).json["username"], "Мирон Светлов");

    // Lengths are counted in characters: "Ян" is four bytes but only two letters, and is refused.
    // The accepted bio of 500 letters takes 1000 bytes.
    struct Case {
        const char* what;
        json body;
        int status;
    } cases[] = {
        {"two characters", {{"nickname", "Ян"}, {"bio", ""}}, 400},
        {"three characters", {{"nickname", "Яна"}, {"bio", ""}}, 200},
        {"fifty characters", {{"nickname", std::string(50, 'n')}, {"bio", ""}}, 200},
        {"fifty-one characters", {{"nickname", std::string(51, 'n')}, {"bio", ""}}, 400},
        {"bio of 500 letters",
         {{"nickname", "Яна"},
          {"bio",
           [] {
               // Built in a loop because the string constructor can repeat only a single byte, and
               // this letter has two.
               std::string s;
               for (int i = 0; i < 500; ++i) s += "ж";
               return s;
           }()}},
         200},
        {"bio of 501", {{"nickname", "Яна"}, {"bio", std::string(501, 'b')}}, 400},
        {"nickname not text", {{"nickname", 5}}, 400},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Patch("/players/" + std::to_string(id), token, c.body).status, c.status)
            << c.what;
    }
}

TEST_F(ProfileTest, OnlyTheOwnerOrAnAdministratorChangesARecord) {
    const std::string other = Guest();
    const std::string path = "/players/" + std::to_string(id);
    EXPECT_EQ(Patch(path, other, {{"nickname", "Захват"}}).status, 403);
    EXPECT_EQ(Delete(path + "/avatar", other).status, 403);
    EXPECT_EQ(UploadAvatar(id, other, kPng).status, 403);
    EXPECT_EQ(Patch(path, Admin(), {{"nickname", "Модерация"}}).status, 200);
    EXPECT_EQ(Get(path, token).json["nickname"], "Модерация");
}

TEST_F(ProfileTest, ProgressAdjustmentIsForAdministratorsAndAddsDeltas) {
    const std::string path = "/players/" + std::to_string(id);
    // Refused even on the player's own record, and without effect: had it counted, the sums below
    // would be 80 and 4.5.
    EXPECT_EQ(Put(path + "?experience=50&reputation=1.5", token).status, 403);
    const std::string admin = Admin();
    // The client writes the reputation in the device's culture: "2,5" in Russian.
    ASSERT_EQ(Put(path + "?experience=50&reputation=2,5", admin).status, 200);
    auto r = Put(path + "?experience=-20&reputation=0.5", admin);
    ASSERT_EQ(r.status, 200);
    // The values are added to the record, which starts at zero: 50 - 20 = 30 experience and 2.5 +
    // 0.5 = 3.0 reputation.
    EXPECT_EQ(r.json["experience"], 30);
    EXPECT_DOUBLE_EQ(r.json["reputation"].get<double>(), 3.0);
    // Five thousand million does not fit in 32 bits, and it is refused rather than cut down.
    EXPECT_EQ(Put(path + "?experience=5000000000", admin).status, 400);
}

// Despite the path, no second player is made: the answer carries the caller's own id with the new
// nickname, under the same minimum of three characters.
TEST_F(ProfileTest, RegisterPlayerNamesTheCallersProfile) {
    auto r = Post("/players", token, {{"nickname", "Новое имя"}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json["id"], id);
    EXPECT_EQ(r.json["nickname"], "Новое имя");
    EXPECT_EQ(Post("/players", token, {{"nickname", "ab"}}).status, 400);
}

TEST_F(ProfileTest, AvatarUploadKeepsOnlyPicturesUnderGeneratedNames) {
    auto up = UploadAvatar(id, token, kPng);
    ASSERT_EQ(up.status, 200) << up.body;
    const std::string url = up.json["avatarUrl"];
    ASSERT_EQ(url.rfind("/avatars/", 0), 0u) << url;
    // Nothing of the uploaded file name may reach the address.
    EXPECT_EQ(url.find("evil"), std::string::npos);

    // Served relative to the API base, as the client joins it, without a token.
    auto pic = client->Get(Api(url).c_str());
    // The result is empty if the request itself failed, and the lines below dereference it.
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->status, 200);
    EXPECT_EQ(pic->body, kPng);
    EXPECT_EQ(pic->get_header_value("Content-Type"), "image/png");

    // A new picture replaces the old file.
    auto jpeg = UploadAvatar(id, token, kJpeg);
    ASSERT_EQ(jpeg.status, 200);
    // A new address for each picture keeps a client from showing the old one out of its cache.
    EXPECT_NE(jpeg.json["avatarUrl"], url);
    EXPECT_EQ(client->Get(Api(url).c_str())->status, 404);
    EXPECT_EQ(Get("/players/" + std::to_string(id), token).json["avatarUrl"],
              jpeg.json["avatarUrl"]);

    // The first row is refused for its content although it is sent as image/png. The last is 1 MiB
    // of filler plus the 23 bytes of kPng, just over 1 MiB.
    struct Case {
        const char* what;
        std::string bytes;
        std::string field;
        int status;
    } refusals[] = {
        {"text file", "GIF89a not a png", "file", 415},
        {"empty", "", "file", 400},
        {"other field", kPng, "picture", 400},
        {"too large", kPng + std::string(1 << 20, 'x'), "file", 413},
    };
    for (const auto& c : refusals) {
        EXPECT_EQ(UploadAvatar(id, token, c.bytes, c.field).status, c.status) << c.what;
    }

    auto removed = Delete("/players/" + std::to_string(id) + "/avatar", token);
    ASSERT_EQ(removed.status, 200);
    EXPECT_EQ(removed.json["avatarUrl"], "");
    // Removal deletes the stored file as well as clearing the field in the record.
    EXPECT_EQ(client->Get(Api(jpeg.json["avatarUrl"].get<std::string>()).c_str())->status, 404);
}

}  // namespace
}  // namespace devserver
