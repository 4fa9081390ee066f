/*
 * Works the profile panel through taps and field texts, and checks what it shows, what it refuses
 * and which requests it sends. ProfilePanelTest talks to a running test server, so saved edits can
 * be read back by opening the panel again. ProfileInFlight and ProfileOffline use a fake transport
 * instead, for answers that are held or connections that fail. In each case the order is the same:
 * a signed-in player, the menu, the profile button, then the panel. An accepted save is one PATCH
 * for nickname and bio and one PUT for the email.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/net/fake_transport.h"
#include "engine/render/texture.h"
#include "engine/storage/preferences.h"
#include "engine/testing/net_harness.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "game/account/main_menu_ui.h"
#include "game/account/onboarding_ui.h"
#include "game/core/json_utils.h"
#include "tests/game/account/menu_fixture.h"

namespace Vyr::UI::testing {
namespace {

// Each test starts signed in and on the menu, with the panel still closed.
class ProfilePanelTest : public MenuSceneTest {
protected:
    void SetUp() override { SignedInMenu(); }
    MainMenuUI* Menu() { return engine::FindFirstObjectByType<MainMenuUI>(true); }
    // Also finds fields while the panel is closed, which EditsAreSavedOnceAndReloaded relies on.
    engine::ui::InputField* Field(const char* name) {
        return h().Find<engine::ui::InputField>(kPanel + "/" + name);
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
    // and fails at its own checks. The same holds for Save and UploadAvatar.
    void Open() {
        ASSERT_TRUE(h().Tap(kMenu + "/ProfileButton"));
        ASSERT_TRUE(Active(kPanel));
        Settle();
    }
    std::string Status() { return TextAt(kPanel + "/StatusText"); }
    // For saves that pass the panel's checks. Tests of refused input tap the button directly, as
    // there is no request to wait for.
    void Save() {
        ASSERT_TRUE(h().Tap(kPanel + "/SaveProfileButton"));
        Pump([this] { return !Menu()->IsSaving(); });
        Settle();
    }
    // Two signs are needed: the image is enabled and the "?" placeholder over it is inactive.
    bool AvatarShown() {
        auto* img = h().Find<engine::ui::Image>(kPanel + "/AvatarWrap");
        return img && img->enabled() && !Active(kPanel + "/AvatarWrap/AvatarEmpty");
    }
    // Uploads through the player manager, not the panel, so the panel meets an avatar that already
    // exists. All bytes are 200, alpha included, which AvatarShownThenRemoved later looks for. The
    // callback writes to a local variable, so the routine is awaited here.
    void UploadAvatar() {
        std::vector<std::uint8_t> rgba(8 * 8 * 4, 200);
        std::vector<std::uint8_t> png = engine::render::EncodePng(8, 8, rgba);
        bool ok = false;
        engine::RoutineHandle run = Player()->StartRoutine(
            Player()->UploadAvatar(png, "me.png", [&ok](bool b) { ok = b; }));
        ASSERT_TRUE(Pump([&] { return !run.IsRunning(); }));
        ASSERT_TRUE(ok);
    }
    const std::string kPanel = kMenu + "/ProfilePanel";
};

TEST_F(ProfilePanelTest, FilledFromTheAccount) {
    Open();
    EXPECT_EQ(TextAt(kPanel + "/TitleText"), "Профиль");
    EXPECT_EQ(TextAt(kPanel + "/UserHintText"), "Логин: Анна");
    EXPECT_EQ(Field("NicknameInput")->text(), "Анна");
    EXPECT_EQ(Field("EmailInput")->text(), "anna@vyr.test");
    EXPECT_EQ(Field("BioInput")->text(), "");
    EXPECT_EQ(Status(), "");
    // Without an avatar three things go together: no picture, no removal button and the "?" in the
    // frame.
    EXPECT_FALSE(AvatarShown());
    EXPECT_FALSE(Active(kPanel + "/RemoveAvatarButton"));
    EXPECT_EQ(TextAt(kPanel + "/AvatarWrap/AvatarEmpty"), "?");
}

TEST_F(ProfilePanelTest, EditsAreSavedOnceAndReloaded) {
    Open();
    // The outer spaces must be gone after the save, while the line break in the bio must survive
    // the way to the server and back.
    Field("NicknameInput")->SetText("  Аннушка  ");
    Field("BioInput")->SetText("Люблю духов\nи зиму");
    Field("EmailInput")->SetText("anna.new@vyr.test");
    // What shows while the save is on its way is the held-answer test's (below): the real server
    // may have answered before a second look.
    Save();
    EXPECT_EQ(Status(), "Сохранено. Ник и «о себе» обновлены, почта привязана.");
    EXPECT_TRUE(Field("NicknameInput")->interactable());
    const std::string player = "/players/" + std::to_string(Core::PlayerManager::PlayerId());
    // Nickname and bio travel together in the PATCH and the email in its own PUT. Exactly one of
    // each shows that a save neither repeats nor splits them.
    EXPECT_EQ(Sent("PATCH", player), 1);
    EXPECT_EQ(Sent("PUT", "/users/me/email"), 1);

    // Closed and opened again: what the server holds.
    ASSERT_TRUE(h().Tap(kPanel + "/CloseProfileButton"));
    // Put into the closed panel's field on purpose: opening must replace it with the saved
    // nickname, not show leftovers.
    Field("NicknameInput")->SetText("typed, not saved");
    Open();
    EXPECT_EQ(Field("NicknameInput")->text(), "Аннушка");
    EXPECT_EQ(Field("BioInput")->text(), "Люблю духов\nи зиму");
    EXPECT_EQ(Field("EmailInput")->text(), "anna.new@vyr.test");
}

// The panel refuses, with its own words, what the server would refuse; nothing is sent.
TEST_F(ProfilePanelTest, ChecksRunInOrderAndMatchTheServer) {
    // The order is nickname, bio, email, and the first failure gives the text. The first row
    // breaks two rules, with a short nickname and the email "bad", and must report the nickname.
    // "Ан" is two letters but four bytes in UTF-8, so a minimum of 3 counted in bytes would let it
    // through.
    Open();
    struct Case {
        std::string nickname, bio, email;
        const char* status;
    };
    // One over the limit of 500, as the nickname of 51 is one over 50. Those rows use the valid
    // email "a@b", so that only the length is at fault.
    const std::string longBio(501, 'x');
    const Case cases[] = {
        {"Ан", "", "bad", "Ник-нэйм должен быть от 3 символов"},
        {std::string(51, 'n'), "", "a@b", "Ник-нэйм не длиннее 50 символов"},
        {"Анна", longBio, "a@b", "«О себе» не длиннее 500 символов"},
        {"Анна", "", "", "Введите корректный email"},
        {"Анна", "", "@b", "Введите корректный email"},
        {"Анна", "", "a@", "Введите корректный email"},
        {"Анна", "", "a@b@c", "Введите корректный email"},
        {"Анна", "", "an na@vyr.test", "Введите корректный email"},
    };
    for (const Case& c : cases) {
        // Set directly: the fields' own limits would cut what a paste could bring.
        Menu()->profileNicknameInput->SetCharacterLimit(0);
        // Zero lifts the limit. With 500 in force the long bio would lose its last character and
        // pass the check.
        Menu()->profileBioInput->SetCharacterLimit(0);
        Menu()->profileEmailInput->SetCharacterLimit(0);
        Field("NicknameInput")->SetText(c.nickname);
        Field("BioInput")->SetText(c.bio);
        Field("EmailInput")->SetText(c.email);
        ASSERT_TRUE(h().Tap(kPanel + "/SaveProfileButton"));
        EXPECT_EQ(Status(), c.status) << c.nickname << " / " << c.email;
        EXPECT_EQ(h().Find<engine::ui::Text>(kPanel + "/StatusText")->color().r,
                  MainMenuUI::ErrorColor.r);
    }
    // A request started by mistake gets three steps to go out before the count is taken.
    h().Step(3);
    EXPECT_EQ(Sent("PATCH", "/players/" + std::to_string(Core::PlayerManager::PlayerId())), 0);
}

// What a paste can bring past the field's own filters: the client test and the server agree.
TEST_F(ProfilePanelTest, EmailTestAgreesWithTheServer) {
    // Only the agreement of both sides is tested, not which verdict is right. The two long
    // addresses have 250 + 7 = 257 and 249 + 7 = 256 characters, both beyond the 255 that the
    // email field accepts when typed into.
    const std::string cases[] = {
        "a@b",
        "anna@vyr.test",
        "an na@vyr.test",
        "an\tna@vyr.test",
        "an\u0001na@b",
        "anna@vyr.test\u007f",
        std::string(250, 'a') + "@b.test",
        std::string(249, 'a') + "@b.test",
        "@b",
        "a@b@c",
    };
    for (const std::string& json : cases) {
        // The same text is put between quotes here and in the request body, so both sides judge
        // the same input. If the parse gives no string, the client test gets an empty address.
        auto parsed = Core::JsonUtils::ParseValue("\"" + json + "\"");
        const std::string email(parsed.stringValue().value_or(""));
        // Sent straight to the server with the session's token, past the panel and its checks. Any
        // status other than 200 counts as a refusal.
        const int status = server
                               .Request("PUT", "/users/me/email", Core::HttpClient::AuthToken,
                                        "{\"email\":\"" + json + "\"}")
                               .status;
        EXPECT_EQ(MainMenuUI::IsValidEmail(email), status == 200) << json << " " << status;
    }
}

TEST_F(ProfilePanelTest, AvatarShownThenRemoved) {
    UploadAvatar();
    Open();
    ASSERT_TRUE(Pump([this] { return AvatarShown(); }));
    EXPECT_TRUE(Active(kPanel + "/RemoveAvatarButton"));
    // A reference into the image's current sprite, so it is read only before the removal below
    // changes what the image shows.
    const auto& shown = h().Find<engine::ui::Image>(kPanel + "/AvatarWrap")->sprite()->texture;
    EXPECT_EQ(shown->width(), 8);
    // Round in its round frame: the corners are clear, the middle is the picture.
    EXPECT_EQ(shown->GetPixel(0, 0).a, 0);
    EXPECT_EQ(shown->GetPixel(7, 7).a, 0);
    EXPECT_NEAR(shown->GetPixel(4, 4).a, 200 / 255.0f, 1e-3f);  // the upload's own alpha
    // The avatar comes from the configured server: it carries the token.
    EXPECT_TRUE(h().log().Contains("[Avatar] GET " + server.BaseUrl() + "/avatars/"));

    ASSERT_TRUE(h().Tap(kPanel + "/RemoveAvatarButton"));
    // The status text appears when the removal is done; the picture, the button and the held
    // address are checked only after that.
    ASSERT_TRUE(Pump([this] { return Status() == "Фото удалено"; }));
    Settle();
    EXPECT_FALSE(AvatarShown());
    EXPECT_FALSE(Active(kPanel + "/RemoveAvatarButton"));
    EXPECT_FALSE(Player()->AvatarUrl().has_value());
    // And so it stays on the next opening.
    ASSERT_TRUE(h().Tap(kPanel + "/CloseProfileButton"));
    Open();
    EXPECT_FALSE(AvatarShown());
}

// Typing stops at each field's limit: one more character than it takes is not added.
TEST_F(ProfilePanelTest, FieldsTakeNoMoreThanTheirLimit) {
    Open();
    const struct {
        const char* field;
        std::size_t limit;
    } cases[] = {{"NicknameInput", 50}, {"BioInput", 500}, {"EmailInput", 255}};
    for (const auto& c : cases) {
        Field(c.field)->SetText("");
        ASSERT_TRUE(h().Type(kPanel + "/" + c.field, std::string(c.limit + 1, 'x'))) << c.field;
        EXPECT_EQ(Field(c.field)->text().size(), c.limit) << c.field;
    }
}

// The session's own profile load refused: back to the card with the reason.
TEST_F(ProfilePanelTest, RefusedProfileLoadEndsTheSession) {
    // Ends the session on the server behind the client's back. The client still holds its token,
    // so the menu stays up until opening the panel loads the profile and is refused.
    ASSERT_EQ(server.Request("POST", "/auth/logout", Core::HttpClient::AuthToken).status, 200);
    ASSERT_TRUE(h().Tap(kMenu + "/ProfileButton"));
    ASSERT_TRUE(Pump([this] { return Active("MainMenuCanvas/AuthScreen"); }));
    EXPECT_FALSE(Active(kMenu));
    EXPECT_EQ(TextAt(kCard + "/ErrorText"), "Сессия истекла. Войдите снова.");
}

// Held answers, which a real server cannot give: what the panel shows and refuses while a save or
// a removal is on its way.
class ProfileInFlight : public ::testing::Test {
protected:
    using FakeTransport = engine::net::FakeTransport;
    // Brings the scene to an open profile panel. The answers are registered before the scene loads
    // and the login runs, since both may send requests at once. The results of the waits and of
    // the last tap are not asserted, as ASSERT cannot be used in a constructor; a failed setup
    // shows in the test itself.
    ProfileInFlight() {
        // The token and the manager's statics outlive a test, so they are reset both here and in
        // the destructor.
        Core::HttpClient::AuthToken.clear();
        Core::PlayerManager::ResetStaticsForTesting();
        h.SetScreenSize(1080, 1920);
        // With this set, the profile button can be tapped right after the sign-in, without passing
        // the welcome panel first.
        engine::storage::Preferences::SetInt(OnboardingUI::PrefsKey, 1);
        std::vector<std::uint8_t> rgba(8 * 8 * 4, 255);
        const std::vector<std::uint8_t> png = engine::render::EncodePng(8, 8, rgba);
        net.OnRegex("POST", ".*/auth/login$",
                    FakeTransport::Reply(200, R"({"token":"t","playerId":5,"username":"anna"})"));
        net.OnRegex(
            "GET", ".*/players/5$",
            FakeTransport::Reply(200, R"({"id":5,"nickname":"anna","avatarUrl":"/a.png"})"));
        net.OnRegex("GET", ".*/users/me$",
                    FakeTransport::Reply(200, R"({"username":"anna","email":"anna@vyr.test",)"
                                              R"("avatarUrl":"/a.png","bio":""})"));
        net.OnRegex("GET", ".*/a\\.png$",
                    FakeTransport::Reply(200, std::string(png.begin(), png.end())));
        // This answer has no avatarUrl. The test removes the avatar after a save, so a missing
        // address must not be taken as a removed picture.
        net.OnRegex("PATCH", ".*/players/5$",
                    FakeTransport::Reply(200, R"({"id":5,"nickname":"annushka"})"));
        net.OnRegex("PUT", ".*/users/me/email$",
                    FakeTransport::Reply(200, R"({"email":"anna@vyr.test"})"));
        net.OnRegex("DELETE", ".*/players/5/avatar$", FakeTransport::Reply(200, "{}"));
        Scenes::RegisterAll();
        engine::SceneLoader::LoadScene(std::string(Scenes::kMainMenu));
        h.Step(3);
        Core::PlayerManager* pm = Core::PlayerManager::Instance.get();
        engine::RoutineHandle login = pm->StartRoutine(pm->LoginAuth("anna@vyr.test", "password1"));
        h.StepUntil([&] { return !login.IsRunning(); }, 30);
        // The login ran on the manager and not through the menu's form, so the menu is told to
        // show the signed-in state.
        menu()->RefreshScreens();
        h.Step(3);
        h.Tap("MainMenuCanvas/MenuScreen/ProfileButton");
    }
    ~ProfileInFlight() override {
        Core::HttpClient::AuthToken.clear();
        Core::PlayerManager::ResetStaticsForTesting();
    }
    MainMenuUI* menu() { return engine::FindFirstObjectByType<MainMenuUI>(true); }
    std::string Status() { return h.Find<engine::ui::Text>(kPanel + "/StatusText")->text(); }
    // Counts by method alone, which is enough here: PATCH, PUT and DELETE each have a single
    // registered address. The comparison adds 1 or 0.
    int Sent(const char* method) const {
        int n = 0;
        for (const auto& r : net.Requests()) n += r.request.method == method;
        return n;
    }
    engine::testing::Harness h;
    // Initialised from h, so h has to be declared before it. Both are ready before the
    // constructor's body runs.
    engine::net::FakeTransport& net = engine::testing::UseFakeTransport(h);
    const std::string kPanel = "MainMenuCanvas/MenuScreen/ProfilePanel";
};

TEST_F(ProfileInFlight, SecondSaveAndSecondRemovalOnTheirWayAreIgnored) {
    // The removal button becomes active only with an avatar, so its appearance shows that the
    // profile has been read before anything is held.
    ASSERT_TRUE(h.StepUntil(
        [&] { return h.Find(kPanel + "/RemoveAvatarButton")->activeInHierarchy(); }, 30));
    auto* nick = h.Find<engine::ui::InputField>(kPanel + "/NicknameInput");
    nick->SetText("annushka");
    net.Hold();
    ASSERT_TRUE(h.Tap(kPanel + "/SaveProfileButton"));
    EXPECT_EQ(Status(), "Сохраняю…");
    EXPECT_FALSE(nick->interactable());
    h.Tap(kPanel + "/SaveProfileButton");
    // A save sends two requests, yet only one is held: the PUT waits for the PATCH to be answered.
    // A second save that got through would make it two.
    EXPECT_EQ(net.HeldIds().size(), 1u);
    // Holding is switched off before the release. Otherwise the PUT, sent once the PATCH is
    // answered, would be caught in its turn and the save would never end.
    net.Hold(false);
    net.ReleaseAll();
    ASSERT_TRUE(h.StepUntil([&] { return !menu()->IsSaving(); }, 30));
    EXPECT_EQ(Sent("PATCH"), 1);
    EXPECT_EQ(Sent("PUT"), 1);
    EXPECT_TRUE(nick->interactable());
    EXPECT_EQ(Status(), "Сохранено. Ник и «о себе» обновлены, почта привязана.");

    net.Hold();
    ASSERT_TRUE(h.Tap(kPanel + "/RemoveAvatarButton"));
    EXPECT_EQ(Status(), "Удаляю фото…");
    h.Tap(kPanel + "/RemoveAvatarButton");
    EXPECT_EQ(net.HeldIds().size(), 1u);
    net.Hold(false);
    net.ReleaseAll();
    ASSERT_TRUE(h.StepUntil([&] { return Status() == "Фото удалено"; }, 30));
    EXPECT_EQ(Sent("DELETE"), 1);
}

// The backend out of reach while the profile is first read, back for the save: the bio the panel
// never read is left as the server holds it, unless the player wrote one.
TEST(ProfileOffline, ABioNeverReadIsNotOverwrittenByTheEmptyField) {
    using FakeTransport = engine::net::FakeTransport;
    Core::HttpClient::AuthToken.clear();
    Core::PlayerManager::ResetStaticsForTesting();
    engine::testing::Harness h;
    engine::net::FakeTransport& net = engine::testing::UseFakeTransport(h);
    h.SetScreenSize(1080, 1920);
    engine::storage::Preferences::SetInt(OnboardingUI::PrefsKey, 1);
    net.OnRegex("POST", ".*/auth/login$",
                FakeTransport::Reply(200, R"({"token":"t","playerId":5,"username":"anna"})"));
    // Both reads fail to connect, which is not a refusal of the token, so the player stays signed
    // in with the name from the login answer and an unread bio.
    net.OnRegex("GET", ".*/players/5$", FakeTransport::ConnectionFailure());
    net.OnRegex("GET", ".*/users/me$", FakeTransport::ConnectionFailure());
    net.OnRegex("PATCH", ".*/players/5$",
                FakeTransport::Reply(200, R"({"id":5,"nickname":"anna"})"));
    net.OnRegex("PUT", ".*/users/me/email$",
                FakeTransport::Reply(200, R"({"email":"anna@vyr.test"})"));
    Scenes::RegisterAll();
    engine::SceneLoader::LoadScene(std::string(Scenes::kMainMenu));
    h.Step(3);
    Core::PlayerManager* pm = Core::PlayerManager::Instance.get();
    engine::RoutineHandle login = pm->StartRoutine(pm->LoginAuth("anna@vyr.test", "password1"));
    h.StepUntil([&] { return !login.IsRunning(); }, 30);
    auto* menu = engine::FindFirstObjectByType<MainMenuUI>(true);
    menu->RefreshScreens();
    h.Step(3);
    const std::string panel = "MainMenuCanvas/MenuScreen/ProfilePanel";
    ASSERT_TRUE(h.Tap("MainMenuCanvas/MenuScreen/ProfileButton"));
    h.Step(5);
    EXPECT_EQ(h.Find<engine::ui::Text>(panel + "/UserHintText")->text(), "Логин: anna");
    auto* bio = h.Find<engine::ui::InputField>(panel + "/BioInput");
    ASSERT_EQ(bio->text(), "");
    // The email could not be read either, and the panel refuses to save with an empty one.
    h.Find<engine::ui::InputField>(panel + "/EmailInput")->SetText("anna@vyr.test");

    // Each PATCH overwrites the body found before, so the latest one remains; with none sent the
    // result is empty.
    auto lastPatch = [&] {
        std::string body;
        for (const auto& r : net.Requests())
            if (r.request.method == "PATCH") body = r.request.body;
        return body;
    };
    ASSERT_TRUE(h.Tap(panel + "/SaveProfileButton"));
    ASSERT_TRUE(h.StepUntil([&] { return !menu->IsSaving(); }, 30));
    // The bio key must be absent altogether. Sending "bio":"" would erase the text that the server
    // still holds.
    EXPECT_EQ(lastPatch(), R"({"nickname":"anna"})");
    // A bio the player writes is sent.
    bio->SetText("Люблю зиму");
    ASSERT_TRUE(h.Tap(panel + "/SaveProfileButton"));
    ASSERT_TRUE(h.StepUntil([&] { return !menu->IsSaving(); }, 30));
    EXPECT_EQ(lastPatch(), R"({"nickname":"anna","bio":"Люблю зиму"})");
    Core::HttpClient::AuthToken.clear();
    Core::PlayerManager::ResetStaticsForTesting();
}

}  // namespace
}  // namespace Vyr::UI::testing
