/*
 * Downloads avatar pictures through a scripted transport and checks which addresses, headers,
 * bodies and delays lead to a texture. Fetch() resolves the address, runs the DownloadTexture
 * routine to its end or the frame limit, and leaves the outcome in picture, which the tests then
 * read. A refused or failed download must still set done, with the texture left null. The timeout
 * test starts the routine itself, because it has to look at the result halfway.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/render/texture.h"
#include "game/core/remote_image.h"
#include "tests/game/account/account_fixture.h"

namespace Vyr::Core::testing {
namespace {

class AvatarImageTest : public AccountTest {
protected:
    // Runs a download; true when it delivered a texture.
    bool Fetch(const std::string& address, int maxFrames = 60) {
        // A fresh result for each download: a texture or done flag left from the one before would
        // make a failed fetch look like a success.
        picture = std::make_shared<PictureResult>();
        Run(DownloadTexture(ResolveImageAddress(address), picture, kAvatarImageLimits), maxFrames);
        return picture->done && picture->texture;
    }
    static std::string Png(int w, int h) {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 255);
        auto bytes = engine::render::EncodePng(w, h, rgba);
        return std::string(bytes.begin(), bytes.end());
    }
    std::shared_ptr<PictureResult> picture = std::make_shared<PictureResult>();
};

TEST_F(AvatarImageTest, AddressesResolveAgainstTheServer) {
    EXPECT_EQ(ResolveImageAddress("/avatars/a.png"), std::string(kBase) + "/avatars/a.png");
    EXPECT_EQ(ResolveImageAddress("avatars/a.png"), std::string(kBase) + "avatars/a.png");
    // The scheme is recognised whatever its case, and an absolute address comes back unchanged.
    EXPECT_EQ(ResolveImageAddress("HTTPS://img.example/a.png"), "HTTPS://img.example/a.png");
}

// The token goes to the configured server's origin only, never to another host.
TEST_F(AvatarImageTest, TokenOnlyToTheServerOrigin) {
    HttpClient::AuthToken = "tok";
    // The pattern answers both hosts, so the second fetch also succeeds and its request can be
    // examined.
    net.OnRegex("GET", ".*", FakeTransport::Reply(200, Png(4, 4)));
    ASSERT_TRUE(Fetch("/avatars/a.png"));
    EXPECT_EQ(picture->texture->width(), 4);
    EXPECT_EQ(AuthHeaderOf("GET", "/avatars/a.png"), "Bearer tok");
    ASSERT_TRUE(Fetch("https://img.example/a.png"));
    const auto* foreign = net.FindRequest("GET", "https://img.example/a.png");
    ASSERT_NE(foreign, nullptr);
    EXPECT_FALSE(engine::net::FindHeader(foreign->headers, "Authorization").has_value());
}

TEST_F(AvatarImageTest, CapsRefuseBeforeDecoding) {
    struct Case {
        const char* what;
        std::string body;
        bool ok;
    };
    std::string huge = Png(4, 4);
    // The picture stays 4 x 4 and is padded with zeros to one byte over the cap, so its pixel size
    // gives no cause for refusal.
    huge.resize(kAvatarImageLimits.maxBytes + 1, '\0');
    // A header that claims 100000 x 100000 pixels: refused on its header alone.
    std::string bomb = Png(4, 4);
    // Width and height are big-endian at offsets 16 and 20, after the 8-byte signature and the
    // chunk's 4-byte length and 4-byte type. 00 01 86 A0 is 65536 + 34304 + 160 = 100000.
    for (int at : {16, 20}) {
        bomb[at] = 0;
        bomb[at + 1] = 0x01;
        bomb[at + 2] = static_cast<char>(0x86);
        bomb[at + 3] = static_cast<char>(0xA0);
    }
    const Case cases[] = {
        {"small png", Png(16, 16), true},
        {"largest side", Png(kAvatarImageLimits.maxSide, 1), true},
        {"too many bytes", huge, false},
        {"too many pixels", bomb, false},
        {"too wide", Png(kAvatarImageLimits.maxSide + 1, 1), false},
        {"not a png", "<html>nope</html>", false},
    };
    for (const Case& c : cases) {
        net.On("GET", Url("/avatars/a.png"), FakeTransport::Reply(200, c.body));
        EXPECT_EQ(Fetch("/avatars/a.png"), c.ok) << c.what;
        // Fetch() is false for an unfinished routine as well, so this tells a refusal from a hang.
        EXPECT_TRUE(picture->done) << c.what;
    }
    net.On("GET", Url("/avatars/a.png"), FakeTransport::Reply(404));
    EXPECT_FALSE(Fetch("/avatars/a.png"));
    EXPECT_TRUE(picture->done);
}

TEST_F(AvatarImageTest, AnAnswerThatNeverComesTimesOut) {
    net.Hold();
    net.On("GET", Url("/avatars/a.png"), FakeTransport::Reply(200, Png(4, 4)));
    engine::RoutineHandle run =
        runner->StartRoutine(DownloadTexture(Url("/avatars/a.png"), picture, kAvatarImageLimits));
    // One second short of the limit the routine still waits; the two seconds after that carry it
    // one second past.
    h.StepSeconds(kAvatarImageLimits.timeoutSeconds - 1);
    EXPECT_FALSE(picture->done);
    h.StepSeconds(2);
    EXPECT_TRUE(picture->done);
    EXPECT_EQ(picture->texture, nullptr);
    EXPECT_FALSE(run.IsRunning());
    EXPECT_EQ(net.PendingCount(), 0u);
}

}  // namespace
}  // namespace Vyr::Core::testing
