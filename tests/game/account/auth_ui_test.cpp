/*
 * Checks the sign-in card of the main menu: tabs, login, registration, guest entry, password reset
 * and the return to the card when a stored token is refused. AuthCardTest works the widgets by
 * path against a development server: accounts are prepared there, fields are typed, frames are
 * pumped until the scene or the error text changes, and the requests sent are counted.
 * AuthCardInFlight loads the same scene on the fake transport, where answers can be held, to show
 * that more taps and Return presses during a request or a scene change start no second one.
 */
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/net/fake_transport.h"
#include "engine/ui/canvas.h"
#include "engine/ui/input_field.h"
#include "game/account/auth_ui.h"
#include "game/core/save_manager.h"
#include "tests/game/account/menu_fixture.h"

namespace Vyr::UI::testing {
namespace {

using engine::KeyCode;

class AuthCardTest : public MenuSceneTest {
protected:
    // Looked up on each call, because a restart or scene change replaces the card and an older
    // pointer would dangle.
    AuthUI* Card() { return engine::FindFirstObjectByType<AuthUI>(true); }
    // A hidden error line counts as no error, whatever text it still holds, so tests can wait for
    // this to become non-empty.
    std::string Error() { return Active(kCard + "/ErrorText") ? TextAt(kCard + "/ErrorText") : ""; }
};

TEST_F(AuthCardTest, StartsOnTheLoginTabWithTheSceneWidgetsWired) {
    EXPECT_TRUE(Active("MainMenuCanvas/AuthScreen"));
    EXPECT_FALSE(Active(kMenu));
    EXPECT_EQ(TextAt(kCard + "/SubmitButton/Text"), "Войти");
    EXPECT_EQ(TextAt(kCard + "/EmailInput/Placeholder"), "Email");
    EXPECT_FALSE(Active(kCard + "/ConfirmPasswordInput"));
    EXPECT_FALSE(Active(kCard + "/ErrorText"));
    EXPECT_FALSE(Active(kCard + "/ForgotPanel"));
    EXPECT_EQ(TextAt(kCard + "/TipText"), std::string(AuthUI::kTip));
    // The tabs show the current mode by opacity alone: 1 for the chosen one, 0.5 for the other.
    // The two swap when the other tab is tapped.
    EXPECT_EQ(h().Find<engine::ui::CanvasGroup>(kCard + "/LoginTab")->alpha(), 1.0f);
    EXPECT_EQ(h().Find<engine::ui::CanvasGroup>(kCard + "/RegisterTab")->alpha(), 0.5f);

    ASSERT_TRUE(h().Tap(kCard + "/RegisterTab"));
    EXPECT_EQ(TextAt(kCard + "/SubmitButton/Text"), "Создать аккаунт");
    EXPECT_TRUE(Active(kCard + "/ConfirmPasswordInput"));
    EXPECT_EQ(h().Find<engine::ui::CanvasGroup>(kCard + "/LoginTab")->alpha(), 0.5f);
}

TEST_F(AuthCardTest, SignInSwitchesToTheCameraSceneOnce) {
    RegisterOnServer("anna@vyr.test", "password1", "Анна");
    // The account was registered without the surrounding spaces, so the sign-in succeeds only if
    // the card trims the address.
    ASSERT_TRUE(h().Type(kCard + "/EmailInput", "  anna@vyr.test "));
    ASSERT_TRUE(h().Type(kCard + "/PasswordInput", "password1"));
    // A second tap and a Return while the first sign-in is on its way are ignored.
    ASSERT_TRUE(h().Tap(kCard + "/SubmitButton"));
    // The result of this tap is not asserted: whether the button can still be hit does not matter,
    // only that one login request is counted below.
    h().Tap(kCard + "/SubmitButton");
    h().Key(KeyCode::Return);
    ASSERT_TRUE(Pump([this] { return ActiveScene() == Scenes::kARScene; }));
    // Lets the requests that follow the sign-in finish, so that the nickname comes from the loaded
    // profile.
    Settle();
    EXPECT_EQ(Sent("POST", "/auth/login"), 1);
    EXPECT_EQ(h().log().Count("[SceneManager] Scene loaded: ARScene"), 1);
    ASSERT_NE(Player(), nullptr);
    EXPECT_TRUE(Player()->IsLoggedIn());
    EXPECT_EQ(Player()->Nickname(), "Анна");
    EXPECT_FALSE(Core::HttpClient::AuthToken.empty());
}

TEST_F(AuthCardTest, WrongPasswordShowsTheGameOwnTextAndStaysOnTheCard) {
    RegisterOnServer("anna@vyr.test", "password1", "Анна");
    ASSERT_TRUE(h().Type(kCard + "/EmailInput", "anna@vyr.test"));
    ASSERT_TRUE(h().Type(kCard + "/PasswordInput", "wrong-password"));
    ASSERT_TRUE(h().Tap(kCard + "/SubmitButton"));
    // Waits for both conditions, so the checks below see the card after the answer has been
    // handled and the button is usable again.
    ASSERT_TRUE(Pump([this] { return !Card()->IsBusy() && !Error().empty(); }));
    // The card shows its own sentence here, where PlayerManager's error for the same refusal is
    // the HTTP status line.
    EXPECT_EQ(Error(), "Неверный email или пароль");
    EXPECT_EQ(ActiveScene(), Scenes::kMainMenu);
    EXPECT_FALSE(Player()->IsLoggedIn());
    EXPECT_TRUE(h().Find<engine::ui::Button>(kCard + "/SubmitButton")->interactable());
}

// Each check in turn, in the card's order; nothing reaches the server.
TEST_F(AuthCardTest, RegistrationChecksRefuseBeforeAnyRequest) {
    struct Case {
        const char* email;
        const char* password;
        const char* confirm;
        const char* error;
    };
    // The rows follow the order of the checks, and the first failing one decides the text: with
    // all fields empty only the email is reported. The last row differs by a trailing space, so
    // passwords are compared exactly, while the address is trimmed.
    const Case cases[] = {
        {"", "", "", "Введите email"},
        {"@vyr.test", "password1", "password1", "Введите корректный email"},
        {"anna@", "password1", "password1", "Введите корректный email"},
        {"a@b@c", "password1", "password1", "Введите корректный email"},
        {"an na@vyr.test", "password1", "password1", "Введите корректный email"},
        {"anna@vyr.test", "", "", "Введите пароль"},
        {"anna@vyr.test", "seven77", "seven77", "Пароль должен быть не менее 8 символов"},
        // Seven characters in thirteen bytes: the length counts characters.
        {"anna@vyr.test", "пароль1", "пароль1", "Пароль должен быть не менее 8 символов"},
        {"anna@vyr.test", "password1", "password1 ", "Пароли не совпадают"},
    };
    ASSERT_TRUE(h().Tap(kCard + "/RegisterTab"));
    for (const Case& c : cases) {
        auto* card = Card();
        // SetText replaces the whole content, so nothing from the previous row is left in the
        // fields.
        card->usernameInput->SetText(c.email);
        card->passwordInput->SetText(c.password);
        card->confirmPasswordInput->SetText(c.confirm);
        ASSERT_TRUE(h().Tap(kCard + "/SubmitButton")) << c.email;
        EXPECT_EQ(Error(), c.error) << c.email << " / " << c.password;
    }
    // A few more frames give a wrongly started request time to go out before the count is taken.
    h().Step(5);
    EXPECT_EQ(Sent("POST", "/auth/register"), 0);
    // A one-character local part and domain without a dot is enough; it registers.
    auto* card = Card();
    // The shortest accepted shape: one character on each side of a single "@". For "a@b" the
    // nickname checked at the end is "a".
    card->usernameInput->SetText("a@b");
    card->passwordInput->SetText("password1");
    card->confirmPasswordInput->SetText("password1");
    ASSERT_TRUE(h().Tap(kCard + "/SubmitButton"));
    ASSERT_TRUE(Pump([this] { return ActiveScene() == Scenes::kARScene; }));
    EXPECT_EQ(Sent("POST", "/auth/register"), 1);
    Settle();
    // Other players see the nickname: the address's local part, never the address.
    EXPECT_EQ(Player()->Nickname(), "a");
}

TEST_F(AuthCardTest, RegisteringATakenEmailSaysSoInRussian) {
    // The account is created on the server beforehand, so the card's own checks all pass and the
    // refusal comes from the answer to the single request.
    RegisterOnServer("anna@vyr.test", "password1", "Анна");
    ASSERT_TRUE(h().Tap(kCard + "/RegisterTab"));
    ASSERT_TRUE(h().Type(kCard + "/EmailInput", "anna@vyr.test"));
    ASSERT_TRUE(h().Type(kCard + "/PasswordInput", "password1"));
    ASSERT_TRUE(h().Type(kCard + "/ConfirmPasswordInput", "password1"));
    // Return in the last field submits.
    h().Key(KeyCode::Return);
    ASSERT_TRUE(Pump([this] { return !Card()->IsBusy() && !Error().empty(); }));
    EXPECT_EQ(Error(), "Этот email уже зарегистрирован");
    EXPECT_EQ(Sent("POST", "/auth/register"), 1);
}

TEST_F(AuthCardTest, LeavingAFieldWithoutReturnSubmitsNothing) {
    ASSERT_TRUE(h().Type(kCard + "/EmailInput", "anna@vyr.test"));
    ASSERT_TRUE(h().Type(kCard + "/PasswordInput", "password1"));
    // Moving to another field ends editing just as Return does, but only Return may submit. The
    // frames below give a request the chance to appear.
    ASSERT_TRUE(h().Tap(kCard + "/EmailInput"));  // ends the password field's editing
    h().Step(5);
    EXPECT_EQ(Sent("POST", "/auth/login"), 0);
}

TEST_F(AuthCardTest, GuestEntersTheCameraScene) {
    ASSERT_TRUE(h().Tap(kCard + "/GuestButton"));
    // This second tap comes while the first guest request is under way or already done. It must
    // not create another guest, so one request is counted.
    h().Tap(kCard + "/GuestButton");
    ASSERT_TRUE(Pump([this] { return ActiveScene() == Scenes::kARScene; }));
    Settle();
    EXPECT_EQ(Sent("POST", "/auth/guest"), 1);
    EXPECT_TRUE(Player()->IsLoggedIn());
    // Checks for the prefix only, because the rest of a guest's nickname depends on the id the
    // server gives out.
    EXPECT_EQ(Player()->Nickname()->rfind("Гость ", 0), 0u);
}

TEST_F(AuthCardTest, ResetGoesOutOnReturnOnlyAndKeepsThePanelOpen) {
    ASSERT_TRUE(h().Tap(kCard + "/ForgotLink"));
    ASSERT_TRUE(Active(kCard + "/ForgotPanel"));
    // The see-through panel hides the card's own controls, so nothing shows through it.
    for (const char* covered : {"/LoginTab", "/GuestButton", "/SubmitButton", "/ForgotLink"})
        EXPECT_FALSE(Active(kCard + covered)) << covered;
    const std::string panel = kCard + "/ForgotPanel";
    // Sending with an empty field is refused inside the panel, with a message and no request; the
    // later count of 1 covers this tap too.
    ASSERT_TRUE(h().Tap(panel + "/SendButton"));
    EXPECT_EQ(TextAt(panel + "/ErrorText"), "Введите логин или email");

    ASSERT_TRUE(h().Type(panel + "/IdentifierInput", "anna"));
    // Leaving the field (a tap on the title) sends nothing.
    h().Tap(panel + "/TitleText");
    h().Step(5);
    EXPECT_EQ(Sent("POST", "/auth/forgot"), 0);

    // The field has lost the focus, so it is tapped again before Return; the text typed earlier is
    // still there and is what gets sent.
    ASSERT_TRUE(h().Tap(panel + "/IdentifierInput"));
    h().Key(KeyCode::Return);
    ASSERT_TRUE(Pump([&] { return !TextAt(panel + "/ErrorText").empty(); }));
    // The text can change before the answer is in, so the request is waited out before the final
    // message is checked.
    Settle();
    EXPECT_EQ(Sent("POST", "/auth/forgot"), 1);
    EXPECT_EQ(TextAt(panel + "/ErrorText"), "Письмо отправлено. Проверьте почту (и папку «Спам»).");
    // Success leaves the panel open with the identifier in place, so the player can read the
    // message and send again. Only leaving through the back button and opening the panel anew
    // empties both, as the end of this test checks.
    EXPECT_TRUE(Active(panel));
    EXPECT_EQ(h().Find<engine::ui::InputField>(panel + "/IdentifierInput")->text(), "anna");

    ASSERT_TRUE(h().Tap(panel + "/BackButton"));
    EXPECT_FALSE(Active(panel));
    for (const char* back : {"/LoginTab", "/GuestButton", "/SubmitButton", "/ForgotLink"})
        EXPECT_TRUE(Active(kCard + back)) << back;
    // What was hidden before (the login mode's confirmation field) stays hidden.
    EXPECT_FALSE(Active(kCard + "/ConfirmPasswordInput"));
    ASSERT_TRUE(h().Tap(kCard + "/ForgotLink"));
    EXPECT_EQ(h().Find<engine::ui::InputField>(panel + "/IdentifierInput")->text(), "");
    EXPECT_EQ(TextAt(panel + "/ErrorText"), "");
}

// While the field is being edited, Backspace belongs to the text: "anna" becomes "ann" and the
// panel stays. Escape closes the panel even then, and the controls it had hidden come back.
TEST_F(AuthCardTest, BackClosesTheResetPanelButBackspaceInItsFieldDeletes) {
    const std::string panel = kCard + "/ForgotPanel";
    ASSERT_TRUE(h().Tap(kCard + "/ForgotLink"));
    ASSERT_TRUE(h().Type(panel + "/IdentifierInput", "anna"));
    h().Key(KeyCode::Backspace);
    EXPECT_TRUE(Active(panel));
    EXPECT_EQ(h().Find<engine::ui::InputField>(panel + "/IdentifierInput")->text(), "ann");
    h().Key(KeyCode::Escape);
    EXPECT_FALSE(Active(panel));
    EXPECT_TRUE(Active(kCard + "/SubmitButton"));
}

TEST_F(AuthCardTest, PasswordToggleRevealsAndMasks) {
    // The toggle is a child of the password field. Its label names what the next tap will do, so
    // it reads "Скрыть" while the password is visible.
    const std::string toggle = kCard + "/PasswordInput/PasswordToggle";
    auto* field = h().Find<engine::ui::InputField>(kCard + "/PasswordInput");
    EXPECT_EQ(field->contentType(), engine::ui::InputField::ContentType::Password);
    ASSERT_TRUE(h().Tap(toggle));
    EXPECT_EQ(field->contentType(), engine::ui::InputField::ContentType::Standard);
    EXPECT_EQ(TextAt(toggle + "/Label"), "Скрыть");
    ASSERT_TRUE(h().Tap(toggle));
    EXPECT_EQ(field->contentType(), engine::ui::InputField::ContentType::Password);
    EXPECT_EQ(TextAt(toggle + "/Label"), "Показать");
}

// A stored token that the server no longer accepts: the next start shows the card with the
// reason instead of a menu whose every request fails.
TEST_F(AuthCardTest, RevokedTokenOnTheNextStartShowsTheCardWithTheReason) {
    RegisterOnServer("anna@vyr.test", "password1", "Анна");
    SignInFromCard("anna@vyr.test", "password1");
    const std::string token = Core::HttpClient::AuthToken;
    // The token is revoked directly on the server, so the game knows nothing of it and keeps the
    // session in its storage.
    ASSERT_EQ(server.Request("POST", "/auth/logout", token).status, 200);

    Restart();
    // Restored at once from storage, then refused by the server.
    ASSERT_TRUE(Pump([this] { return Active("MainMenuCanvas/AuthScreen"); }));
    EXPECT_FALSE(Active(kMenu));
    EXPECT_FALSE(Player()->IsLoggedIn());
    EXPECT_EQ(Error(), "Сессия истекла. Войдите снова.");
    // The server has already dropped this token, so the session ends locally and no logout notice
    // is sent.
    EXPECT_EQ(Sent("POST", "/auth/logout"), 0);

    // Signing in again works, and the reason is gone.
    SignInFromCard("anna@vyr.test", "password1");
    EXPECT_TRUE(Player()->IsLoggedIn());
    // A new sign-in must clear the stored reason; otherwise the card could show it again after a
    // later, ordinary logout.
    EXPECT_FALSE(Player()->SessionEndReason().has_value());
}

// Held answers, which a real server cannot give: the main menu scene on the fake transport.
class AuthCardInFlight : public ::testing::Test {
protected:
    // The token and the PlayerManager statics are process-wide, so they are cleared before the
    // scene loads; otherwise a session left by another test could open the menu instead of the
    // card. The scenes are registered before one is loaded by name, and the three frames let it
    // come up.
    AuthCardInFlight() {
        Core::HttpClient::AuthToken.clear();
        Core::PlayerManager::ResetStaticsForTesting();
        h.SetScreenSize(1080, 1920);
        Scenes::RegisterAll();
        engine::SceneLoader::LoadScene(std::string(Scenes::kMainMenu));
        h.Step(3);
    }
    // Clears the process-wide values once more, so the session made here does not reach the next
    // test.
    ~AuthCardInFlight() override {
        Core::HttpClient::AuthToken.clear();
        Core::PlayerManager::ResetStaticsForTesting();
    }
    engine::testing::Harness h;
    engine::net::FakeTransport& net = engine::testing::UseFakeTransport(h);
};

// While the first sign-in is on its way, Return in a field and the other buttons start nothing.
TEST_F(AuthCardInFlight, ReturnInAFieldDuringASignInStartsNoSecond) {
    const std::string card = "MainMenuCanvas/AuthScreen/AuthCard";
    // Matched by the end of the path, so the test does not depend on the base address that the
    // scene's client uses.
    net.OnRegex("POST", ".*/auth/login$",
                engine::net::FakeTransport::Reply(
                    200, R"({"token":"t","playerId":5,"username":"anna","role":"PLAYER"})"));
    // From here on requests are recorded but not answered, which keeps the sign-in under way for
    // as long as the test needs.
    net.Hold();
    ASSERT_TRUE(h.Type(card + "/EmailInput", "anna@vyr.test"));
    ASSERT_TRUE(h.Type(card + "/PasswordInput", "password1"));
    h.Key(KeyCode::Return);
    ASSERT_EQ(net.HeldIds().size(), 1u);
    // Typing puts the focus back into the field, so the next Return really reaches it. The changed
    // password would make a second request a different one, yet none may start.
    ASSERT_TRUE(h.Type(card + "/PasswordInput", "2"));
    h.Key(KeyCode::Return);
    h.Tap(card + "/GuestButton");
    h.Tap(card + "/SubmitButton");
    EXPECT_EQ(net.HeldIds().size(), 1u);
    // Holding is switched off before the release, so requests that follow the sign-in are answered
    // as they come and do not get stuck.
    net.Hold(false);
    net.ReleaseAll();
    ASSERT_TRUE(
        h.StepUntil([] { return engine::SceneLoader::ActiveSceneName() == Scenes::kARScene; }, 60));
    h.Step(5);
    EXPECT_EQ(h.log().Count("[SceneManager] Scene loaded: ARScene"), 1);
    // The requests are counted by their path in the log, over the whole test, so one that started
    // after the release would be noticed too.
    EXPECT_EQ(h.log().Count("/auth/login"), 1);
    EXPECT_EQ(h.log().Count("/auth/guest"), 0);
}

// After the sign-in succeeded the card stays on screen while the camera scene loads: taps on it
// then start nothing.
TEST_F(AuthCardInFlight, TapsWhileTheCameraSceneLoadsAfterASignInStartNoSecond) {
    const std::string card = "MainMenuCanvas/AuthScreen/AuthCard";
    net.OnRegex("POST", ".*/auth/login$",
                engine::net::FakeTransport::Reply(
                    200, R"({"token":"t","playerId":5,"username":"anna","role":"PLAYER"})"));
    // Nothing is held in this test: the sign-in is answered, and the stretch of interest is the
    // one between that success and the moment the camera scene becomes active.
    ASSERT_TRUE(h.Type(card + "/EmailInput", "anna@vyr.test"));
    ASSERT_TRUE(h.Type(card + "/PasswordInput", "password1"));
    ASSERT_TRUE(h.Tap(card + "/SubmitButton"));
    ASSERT_TRUE(
        h.StepUntil([&] { return h.log().Contains("[SceneManager] Loading scene: ARScene"); }, 60))
        << "the switch to the camera scene starts";
    int taps = 0;
    // Taps for as long as the old scene is active. The limit of 40 rounds ends the loop if the
    // scene never changes, and the wait after it then fails the test.
    while (engine::SceneLoader::ActiveSceneName() != Scenes::kARScene && taps < 40) {
        h.Tap(card + "/SubmitButton");
        h.Tap(card + "/GuestButton");
        ++taps;
    }
    // If the scene had switched before the first tap, the counts below would prove nothing, so at
    // least one round is required.
    ASSERT_GT(taps, 0);
    ASSERT_TRUE(
        h.StepUntil([] { return engine::SceneLoader::ActiveSceneName() == Scenes::kARScene; }, 60));
    h.Step(5);
    EXPECT_EQ(h.log().Count("/auth/login"), 1);
    EXPECT_EQ(h.log().Count("/auth/guest"), 0);
}

// While a reset request is on its way, the send button and Return start no second one.
TEST_F(AuthCardInFlight, ResetOnItsWayStartsNoSecond) {
    const std::string panel = "MainMenuCanvas/AuthScreen/AuthCard/ForgotPanel";
    net.OnRegex("POST", ".*/auth/forgot$", engine::net::FakeTransport::Reply(200, ""));
    // The panel is opened before holding begins; only the reset request itself has to stay open.
    ASSERT_TRUE(h.Tap("MainMenuCanvas/AuthScreen/AuthCard/ForgotLink"));
    net.Hold();
    ASSERT_TRUE(h.Type(panel + "/IdentifierInput", "anna"));
    h.Key(KeyCode::Return);
    ASSERT_EQ(net.HeldIds().size(), 1u);
    h.Tap(panel + "/SendButton");
    // Both ways of sending are tried while the first request is open: the button above, then
    // Return after the field is focused again. The number of held requests must stay 1.
    ASSERT_TRUE(h.Tap(panel + "/IdentifierInput"));
    h.Key(KeyCode::Return);
    EXPECT_EQ(net.HeldIds().size(), 1u);
    net.Hold(false);
    net.ReleaseAll();
    h.Step(5);
    // Counted again after the release, since a second request put off until the first one ended
    // would show up only now.
    EXPECT_EQ(h.log().Count("/auth/forgot"), 1);
}

}  // namespace
}  // namespace Vyr::UI::testing
