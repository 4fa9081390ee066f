#pragma once

#include <string>
#include <string_view>

#include "engine/device/speech_fake.h"
#include "engine/render/texture.h"
#include "tests/game/account/account_fixture.h"

namespace Vyr::Core::testing {

// A square PNG of one colour, `side` pixels wide, as a photo answer.
inline std::string Png(int side) {
    engine::render::Texture2D t(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) t.SetPixel(x, y, {0.3f, 0.6f, 0.9f, 1});
    auto b = t.EncodePng();
    return std::string(b.begin(), b.end());
}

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
