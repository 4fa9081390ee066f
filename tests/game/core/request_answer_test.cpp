/*
 * Starts small coroutines that ask for something and co_await the answer, then checks what they
 * noted in a shared Seen record. The fixture supplies a fake transport, a client, a runner that
 * hosts the coroutines and a separate owner on whose behalf they ask. A test registers a reply,
 * starts a routine, steps frames and reads the record. `wanted` is the result of the await, while
 * done, ok and text come from the answer itself, so an answer can arrive and still be unwanted.
 */
#include "game/core/request_answer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/testing/net_harness.h"

namespace Vyr::Core {
namespace {

using engine::net::FakeTransport;

class Owner : public engine::Component {};

// What the waiting routine saw after its co_await.
struct Seen {
    std::optional<bool> wanted;  // none while the routine still waits
    bool done = false;
    bool ok = false;
    std::string text;
};

// Overwrites the whole record, so when a test reuses one Seen nothing of the earlier answer is
// left in it.
void Record(Seen& seen, bool wanted, const RequestAnswer& a) {
    seen = {wanted, a.done, a.ok, a.text};
}

// The parameters are held by value because the coroutine goes on after the call that created it
// has returned; the shared record also lets the test read the result once the routine has ended.
engine::Routine AskAndRecord(AskRequest request, engine::Ref<Owner> owner,
                             std::shared_ptr<Seen> seen) {
    auto answer = RequestAnswer::Make();
    RequestAnswer::Wait wait = Ask(answer, std::move(request), owner.get());
    const bool wanted = co_await wait;
    Record(*seen, wanted, *answer);
}

// The counter comes as a pointer to the test's own variable, so both routines read the same one
// and it has to outlive them.
engine::Routine AskForGeneration(engine::Ref<Owner> owner, const std::uint64_t* generation,
                                 std::shared_ptr<Seen> seen) {
    auto answer = RequestAnswer::Make();
    RequestAnswer::Wait wait = Ask(answer, AskRequest::Get("/x"), owner.get(), *generation);
    const bool wanted = co_await wait;
    Record(*seen, wanted, *answer);
}

// A request routine that ends without calling either callback, as a cancelled transfer does.
engine::Routine EndsSilently() {
    co_await engine::NextFrame{};
}

engine::Routine AwaitSilentRequest(std::shared_ptr<Seen> seen) {
    auto answer = RequestAnswer::Make();
    engine::Routine request = EndsSilently();
    // The routine is moved into the wait, and the answer itself is never handed to it, so nothing
    // but the routine's end can settle the wait.
    RequestAnswer::Wait wait = answer->Await(std::move(request));
    const bool wanted = co_await wait;
    Record(*seen, wanted, *answer);
}

class RequestAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The token is static and would carry over between tests; a leftover one would let a
        // request through that should be refused for lack of a token.
        HttpClient::AuthToken.clear();
        fake = &engine::testing::UseFakeTransport(h);
        client = engine::GameObject::Create("HttpClient")->AddComponent<HttpClient>();
        // Runner and owner are separate objects so that a test can destroy the owner while the
        // routine waiting on its behalf keeps running.
        runner = engine::GameObject::Create("Runner")->AddComponent<Owner>();
        owner = engine::GameObject::Create("Owner")->AddComponent<Owner>();
    }
    void TearDown() override { HttpClient::AuthToken.clear(); }

    // Requests name a path, but the fake transport is given full addresses, so replies and lookups
    // must be built from the client's own base.
    std::string Url(const std::string& path) const { return client->baseUrl + path; }

    engine::testing::Harness h;
    FakeTransport* fake = nullptr;
    HttpClient* client = nullptr;
    Owner* runner = nullptr;
    Owner* owner = nullptr;
};

TEST_F(RequestAnswerTest, AnswersSuccessAndFailureWithTheirTexts) {
    fake->On("GET", Url("/ok"), FakeTransport::Reply(200, "{\"a\":1}"));
    fake->On("POST", Url("/bad"), FakeTransport::Reply(500, "secret body"));

    auto seen = std::make_shared<Seen>();
    runner->StartRoutine(AskAndRecord(AskRequest::Get("/ok"), owner, seen));
    h.Step(2);
    ASSERT_TRUE(seen->wanted.has_value());
    EXPECT_TRUE(*seen->wanted);
    EXPECT_TRUE(seen->ok);
    EXPECT_EQ(seen->text, "{\"a\":1}");

    // The record still holds the first answer here, so ok turning false and the text changing are
    // what show that the second one arrived.
    runner->StartRoutine(AskAndRecord(AskRequest::Post("/bad", "{}"), owner, seen));
    h.Step(2);
    EXPECT_TRUE(*seen->wanted);
    EXPECT_TRUE(seen->done);
    EXPECT_FALSE(seen->ok);
    EXPECT_NE(seen->text.find("500"), std::string::npos);
    EXPECT_EQ(fake->FindRequest("POST", Url("/bad"))->body, "{}");
}

TEST_F(RequestAnswerTest, RefusesWithoutClientOrTokenAndSendsNothing) {
    auto seen = std::make_shared<Seen>();
    runner->StartRoutine(
        AskAndRecord(AskRequest::Get("/wallet").NeedsToken("Нет авторизации"), owner, seen));
    ASSERT_TRUE(seen->wanted.has_value());  // settled at once, in the same frame
    EXPECT_TRUE(*seen->wanted);
    EXPECT_FALSE(seen->ok);
    EXPECT_EQ(seen->text, "Нет авторизации");

    engine::Destroy(client);
    // Gives the destruction a frame to complete before the next request needs a client.
    h.Step(1);
    runner->StartRoutine(
        AskAndRecord(AskRequest::Get("/chat").RefusedAs("Нет соединения"), owner, seen));
    EXPECT_FALSE(seen->ok);
    EXPECT_EQ(seen->text, "Нет соединения");
    // Covers both refusals: neither the missing token nor the missing client let a request reach
    // the transport.
    EXPECT_TRUE(fake->Requests().empty());
}

TEST_F(RequestAnswerTest, ARequestEndingWithoutCallbackSettlesAsNoAnswer) {
    auto seen = std::make_shared<Seen>();
    runner->StartRoutine(AwaitSilentRequest(seen));
    EXPECT_FALSE(seen->wanted.has_value());
    h.Step(2);
    ASSERT_TRUE(seen->wanted.has_value());
    EXPECT_TRUE(seen->done);
    EXPECT_FALSE(seen->ok);
    EXPECT_EQ(seen->text, RequestAnswer::kNoAnswer);
}

TEST_F(RequestAnswerTest, AnAnswerIsUnwantedOnceItsOwnerHasGone) {
    // Holding the replies keeps the request in flight, so the owner can go between the question
    // and the answer.
    fake->Hold();
    fake->On("GET", Url("/slow"), FakeTransport::Reply(200, "late"));
    auto seen = std::make_shared<Seen>();
    runner->StartRoutine(AskAndRecord(AskRequest::Get("/slow"), owner, seen));
    h.Step(1);
    engine::Destroy(owner);
    fake->ReleaseAll();
    h.Step(2);
    ASSERT_TRUE(seen->wanted.has_value());
    EXPECT_FALSE(*seen->wanted);
    EXPECT_EQ(seen->text, "late");  // the answer itself still arrived
}

TEST_F(RequestAnswerTest, AnAnswerIsUnwantedOnceANewerGenerationStarted) {
    fake->Hold();
    fake->On("GET", Url("/x"), FakeTransport::Reply(200, "x"));
    std::uint64_t generation = 1;
    auto older = std::make_shared<Seen>();
    auto newer = std::make_shared<Seen>();
    runner->StartRoutine(AskForGeneration(owner, &generation, older));
    // The older request was made at generation 1 and the newer one at 2. Owner and path are the
    // same for both, so the counter alone decides that the first answer is unwanted and the second
    // wanted.
    ++generation;
    runner->StartRoutine(AskForGeneration(owner, &generation, newer));
    h.Step(1);
    fake->ReleaseAll();
    h.Step(2);
    ASSERT_TRUE(older->wanted && newer->wanted);
    EXPECT_FALSE(*older->wanted);
    EXPECT_TRUE(*newer->wanted);
}

}  // namespace
}  // namespace Vyr::Core
