#pragma once

#include <string>
#include <string_view>

#include "engine/device/speech_fake.h"
#include "tests/game/account/account_fixture.h"

namespace Vyr::Core::testing {

// The account fixture (fake transport, REST client, storage, runner) with the shorthands the
// spirit tests use.
class FakeBackendTest : public AccountTest {
protected:
    void Respond(std::string_view method, std::string_view path, long status, std::string body) {
        net.On(std::string(method), Url(path), FakeTransport::Reply(status, std::move(body)));
    }
    bool LogHas(std::string_view text) { return h.log().Contains(text); }

    // Speech goes to the recording fake.
    engine::ScopedFakeSpeech speech;
};

}  // namespace Vyr::Core::testing
