/*
 * Walks through the account screens in one long run, at each screen size of the parameter list,
 * and stops at Shot for a geometry check and a PNG. The walk goes from the sign-in card through
 * welcome, menu, chat and profile to the achievements scene. Each step starts from the screen that
 * the previous one left open, so a tap cannot be moved or removed alone. For a screen that must
 * hide the one beneath, the test sets cover, and if need be coverInset, just before Shot, which
 * uses and resets them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/render/texture.h"
#include "engine/storage/preferences.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "game/account/achievements_ui.h"
#include "game/account/general_chat_ui.h"
#include "game/account/onboarding_ui.h"
#include "tests/game/account/menu_fixture.h"

namespace Vyr::UI::testing {
namespace {

// Every screen at the two phone sizes: drawn to PNG beside the test binary (for people to look
// at) and checked for what a look would catch: its controls lie inside the screen.
class ScreensAtPhoneSizes : public MenuSceneTest,
                            public ::testing::WithParamInterface<std::pair<int, int>> {
protected:
    // Sets the size, lets two steps lay the screen out, checks the given controls and draws. A
    // control must have a width and lie inside the screen, with half a pixel allowed for rounding.
    // Height is checked only through the edges. The checks do not stop the run, so a failing
    // screen is still drawn and can be looked at.
    void Shot(const std::string& name, const std::vector<std::string>& controls) {
        const int w = GetParam().first, hgt = GetParam().second;
        h().SetScreenSize(w, hgt);
        h().Step(2);
        for (const std::string& path : controls) {
            const engine::Rect r = h().ScreenRect(path);
            EXPECT_GT(r.width, 0) << name << ": " << path;
            EXPECT_GE(r.x, -0.5f) << name << ": " << path;
            EXPECT_GE(r.y, -0.5f) << name << ": " << path;
            EXPECT_LE(r.x + r.width, w + 0.5f) << name << ": " << path;
            EXPECT_LE(r.y + r.height, hgt + 0.5f) << name << ": " << path;
        }
        if (!cover.empty()) {
            EXPECT_EQ(Uncovered(cover, coverInset), "") << name;
        }
        // Back to the defaults, so that a cover asked for once is not demanded of the next screen.
        cover.clear();
        coverInset = 0.5f;
        // On Linux this link leads to the running binary, so the pictures land beside it whatever
        // the working directory is. A name looks like menu_540x960.png, which keeps the sizes
        // apart.
        const fs::path dir = fs::read_symlink("/proc/self/exe").parent_path() / "screens";
        fs::create_directories(dir);
        EXPECT_TRUE(h().RenderToPng(
            (dir / (name + "_" + std::to_string(w) + "x" + std::to_string(hgt) + ".png"))
                .string()));
    }
    // A screen over another hides it: an opaque ground over the whole screen (to within `inset`
    // pixels, where a card's frame stands).
    std::string Uncovered(const std::string& path, float inset) {
        // Gives an empty text when the ground covers the screen and the reason when it does not,
        // so a failed comparison prints what is wrong. On a screen 540 wide with an inset of 12,
        // the left edge may lie at 12 at most and the right edge at 528 at least.
        auto* ground = h().Find<engine::ui::Image>(path);
        if (!ground) return "no ground " + path;
        if (ground->color().a < 1) return path + " is see-through";
        const engine::Rect r = h().ScreenRect(path);
        const float w = static_cast<float>(GetParam().first);
        const float hgt = static_cast<float>(GetParam().second);
        if (r.x > inset || r.y > inset || r.x + r.width < w - inset || r.y + r.height < hgt - inset)
            return path + " leaves the screen's edges uncovered";
        return "";
    }
    // True when the rectangles are separate on at least one axis; an overlap of up to half a pixel
    // is still apart. With a from 0 to 100, b starting at 99.5 is apart and b starting at 99 is
    // not.
    static bool Apart(const engine::Rect& a, const engine::Rect& b) {
        return a.x >= b.x + b.width - 0.5f || b.x >= a.x + a.width - 0.5f ||
               a.y >= b.y + b.height - 0.5f || b.y >= a.y + a.height - 0.5f;
    }
    // Checked at the next Shot.
    std::string cover;
    float coverInset = 0.5f;
};

TEST_P(ScreensAtPhoneSizes, EveryMenuScreen) {
    const std::string card = kCard;
    {
        // The sign-in backdrop keeps the painting's shape and covers the screen.
        const std::string backdrop = kRoot + "/Backdrop";
        // The backdrop is measured before the first Shot, so the size has to be set here.
        h().SetScreenSize(GetParam().first, GetParam().second);
        h().Step(2);
        const auto& art = h().Find<engine::ui::Image>(backdrop)->sprite();
        ASSERT_TRUE(art);
        const engine::Rect r = h().ScreenRect(backdrop);
        EXPECT_NEAR(r.width / r.height, art->width() / art->height(), 0.01f);
        // The edges may lie outside the screen but not inside it: a picture that keeps its own
        // shape can cover a screen of another shape only by reaching past it.
        EXPECT_LE(r.x, 0.5f);
        EXPECT_LE(r.y, 0.5f);
        EXPECT_GE(r.x + r.width, GetParam().first - 0.5f);
        EXPECT_GE(r.y + r.height, GetParam().second - 0.5f);
    }
    Shot("auth_login", {card + "/LoginTab", card + "/RegisterTab", card + "/EmailInput",
                        card + "/SubmitButton", card + "/GuestButton", card + "/ForgotLink"});
    {
        // "Показать" stands inside its pill, clear of the rounded ends, and the pill inside
        // the field, clear of the typed letters.
        const std::string toggle = card + "/PasswordInput/PasswordToggle";
        // Measured with ReferenceRect, not ScreenRect, because the 24 below is a fixed margin for
        // both ends of the pill together, not a share of the phone's pixels.
        const engine::Rect pill = h().ReferenceRect(toggle);
        auto* label = h().Find<engine::ui::Text>(toggle + "/Label");
        ASSERT_NE(label, nullptr);
        EXPECT_LE(label->preferredWidth() + 24, pill.width);
        const engine::Rect field = h().ReferenceRect(card + "/PasswordInput");
        EXPECT_LE(pill.x + pill.width, field.x + field.width);
        const engine::Rect typed = h().ReferenceRect(card + "/PasswordInput/Text");
        EXPECT_LE(typed.x + typed.width, pill.x);
    }
    ASSERT_TRUE(h().Tap(card + "/RegisterTab"));
    // Nothing follows the @, so submitting brings up the error line that the next picture needs.
    h().Type(card + "/EmailInput", "anna@");
    h().Tap(card + "/SubmitButton");
    Shot("auth_register_error", {card + "/ConfirmPasswordInput", card + "/ErrorText"});
    ASSERT_TRUE(h().Tap(card + "/ForgotLink"));
    Shot("auth_forgot", {card + "/ForgotPanel/SendButton", card + "/ForgotPanel/BackButton"});
    // Back to the login tab, since the sign-in below starts from there.
    ASSERT_TRUE(h().Tap(card + "/ForgotPanel/BackButton"));
    ASSERT_TRUE(h().Tap(card + "/LoginTab"));

    const std::string other = RegisterOnServer("boris@vyr.test", "password1", "Борис");
    // Sent with the other player's token before the sign-in, so the chat picture has a message by
    // someone else beside the player's own.
    server.Request("POST", "/chat", other, R"({"text":"Кто видел Лешего у моста?"})");
    RegisterOnServer("anna@vyr.test", "password1", "Анна");
    SignInAndReturnToMenu("anna@vyr.test", "password1");
    // The account is new, so the welcome panel comes before the menu and its button has to be
    // tapped to go on.
    Shot("welcome", {kRoot + "/OnboardingPanel/StartButton"});
    ASSERT_TRUE(h().Tap(kRoot + "/OnboardingPanel/StartButton"));
    // Set locally, without the server, to give the progress card something other than zeros to
    // draw.
    Player()->UpdateProfileValues(1350, 4.5);
    Shot("menu", {kMenu + "/ARButton", kMenu + "/MapButton", kMenu + "/AchievementsButton",
                  kMenu + "/ProfileButton", kMenu + "/MoreButton", kMenu + "/ProgressCard"});
    ASSERT_TRUE(h().Tap(kMenu + "/MoreButton"));
    cover = kMenu + "/SecondaryPanel";
    Shot("menu_more",
         {kMenu + "/SecondaryPanel/StashButton", kMenu + "/SecondaryPanel/CollapseButton"});
    ASSERT_TRUE(h().Tap(kMenu + "/SecondaryPanel/GeneralChatButton"));
    Settle();
    GeneralChatUI::Instance->input->SetText("Я видела! Он прятался за ёлками");
    ASSERT_TRUE(h().Tap("GeneralChatCanvas/GeneralChatPanel/Card/InputRow/SendButton"));
    Settle();
    Shot("chat", {"GeneralChatCanvas/GeneralChatPanel/Card/Header/CloseButton",
                  "GeneralChatCanvas/GeneralChatPanel/Card/InputRow/SendButton"});
    // The chat's card stands over a shade that takes the taps meant for the menu beneath.
    EXPECT_FALSE(h().Tap(kMenu + "/SecondaryPanel/CollapseButton"));
    // The chat has to go first: while it is open, the collapse button beneath takes no taps.
    GeneralChatUI::Instance->Hide();
    ASSERT_TRUE(h().Tap(kMenu + "/SecondaryPanel/CollapseButton"));
    ASSERT_TRUE(h().Tap(kMenu + "/ProfileButton"));
    Settle();
    cover = kMenu + "/ProfilePanel/Ground";
    coverInset = 12;  // the card's frame around its ground
    Shot("profile",
         {kMenu + "/ProfilePanel/NicknameInput", kMenu + "/ProfilePanel/EmailInput",
          kMenu + "/ProfilePanel/SaveProfileButton", kMenu + "/ProfilePanel/CloseProfileButton",
          kMenu + "/ProfilePanel/AvatarWrap"});
    // Both the ring and the picture in it must keep clear of the title and the login line, at the
    // size that Shot has just set.
    for (const char* picture : {"/AvatarRing", "/AvatarWrap"}) {
        EXPECT_TRUE(Apart(h().ScreenRect(kMenu + "/ProfilePanel/TitleText"),
                          h().ScreenRect(kMenu + "/ProfilePanel" + picture)))
            << picture;
        EXPECT_TRUE(Apart(h().ScreenRect(kMenu + "/ProfilePanel/UserHintText"),
                          h().ScreenRect(kMenu + "/ProfilePanel" + picture)))
            << picture;
    }
    // With a picture: the frame shows it and "Удалить фото" stands clear of the other rows.
    ASSERT_TRUE(h().Tap(kMenu + "/ProfilePanel/CloseProfileButton"));
    {
        // A colour gradient makes a stretched or wrongly cut picture easy to see. Red runs from 80
        // to 80 + 63 * 2 = 206 and green from 120 to 183, so both fit into a byte. Alpha keeps the
        // 255 of the fill.
        std::vector<std::uint8_t> rgba(64 * 64 * 4, 255);
        for (int i = 0; i < 64 * 64; ++i) {
            rgba[i * 4 + 0] = static_cast<std::uint8_t>(80 + (i % 64) * 2);
            rgba[i * 4 + 1] = static_cast<std::uint8_t>(120 + (i / 64));
            rgba[i * 4 + 2] = 200;
        }
        bool ok = false;
        engine::RoutineHandle run = Player()->StartRoutine(Player()->UploadAvatar(
            engine::render::EncodePng(64, 64, rgba), "me.png", [&ok](bool b) { ok = b; }));
        ASSERT_TRUE(Pump([&] { return !run.IsRunning(); }));
        ASSERT_TRUE(ok);
    }
    ASSERT_TRUE(h().Tap(kMenu + "/ProfileButton"));
    // The removal button appears only once the panel knows of the avatar, so the picture is not
    // drawn before that.
    ASSERT_TRUE(Pump([this] { return Active(kMenu + "/ProfilePanel/RemoveAvatarButton"); }));
    Shot("profile_avatar", {kMenu + "/ProfilePanel/RemoveAvatarButton",
                            kMenu + "/ProfilePanel/AvatarWrap", kMenu + "/ProfilePanel/DescText"});
    {
        const engine::Rect remove = h().ScreenRect(kMenu + "/ProfilePanel/RemoveAvatarButton");
        for (const char* other : {"/AvatarWrap", "/DescText", "/NicknameInput"}) {
            const engine::Rect r = h().ScreenRect(kMenu + "/ProfilePanel" + other);
            // Only the vertical axis counts here, unlike in Apart: the button needs a row of its
            // own, and standing side by side with another control would not do.
            const bool apart =
                remove.y >= r.y + r.height - 0.5f || r.y >= remove.y + remove.height - 0.5f;
            EXPECT_TRUE(apart) << other;
        }
    }
    ASSERT_TRUE(h().Tap(kMenu + "/ProfilePanel/CloseProfileButton"));

    ASSERT_TRUE(h().Tap(kMenu + "/AchievementsButton"));
    // The achievements are a scene of their own, so their objects can be looked up only after it
    // has become the active one.
    ASSERT_TRUE(Pump([this] { return ActiveScene() == Scenes::kAchievementsScene; }));
    Settle();
    const std::string grid =
        "AchievementsCanvas/AchievementsPanel/ScrollArea/Viewport/Content/BadgeGrid";
    ASSERT_NE(h().Find(grid), nullptr);
    cover = "AchievementsCanvas/AchievementsPanel";
    Shot("achievements", {"AchievementsCanvas/AchievementsPanel/Header/CloseButton", grid});
    // Opens the first badge under whatever name it has, so the test does not depend on a certain
    // achievement. The grid must have at least one child for this.
    ASSERT_TRUE(h().Tap(grid + "/" + h().Find(grid)->children().front()->name()));
    cover = "AchievementsCanvas/AchievementDetail";
    Shot("achievement_detail", {"AchievementsCanvas/AchievementDetail/CloseButton",
                                "AchievementsCanvas/AchievementDetail/Card"});
}

// The first two sizes have the same 9:16 shape at different resolutions, and the third is taller
// at the same width as the second. The whole walk runs anew for each.
INSTANTIATE_TEST_SUITE_P(Phones, ScreensAtPhoneSizes,
                         ::testing::Values(std::pair{540, 960}, std::pair{1080, 1920},
                                           std::pair{1080, 2400}));

}  // namespace
}  // namespace Vyr::UI::testing
