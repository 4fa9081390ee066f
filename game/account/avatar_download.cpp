/*
 * Turns a picture address into a texture in bounded steps. Fetch sends the GET as a routine, waits
 * for an answer or the deadline, and hands the body to Decode, which has PngSize read the
 * dimensions from the header before any pixel is decoded. Fetch does not call ResolveUrl, so a
 * caller holding a server-relative address resolves it first.
 */
#include "game/account/avatar_download.h"

#include "engine/net/http.h"
#include "engine/net/service.h"
#include "engine/net/url.h"
#include "engine/runtime/log.h"
#include "engine/runtime/text.h"
#include "engine/runtime/time.h"
#include "game/core/http_client.h"
#include "game/core/vyr_settings.h"

namespace Vyr::Core {

// The two parts are joined as they are, with no slash added between them.
std::string AvatarDownload::ResolveUrl(std::string_view address) {
    if (address.size() >= 4 && engine::text::EqualsIgnoreCase(address.substr(0, 4), "http"))
        return std::string(address);
    // The configured server, as the REST client has it.
    return HttpClient::ServerUrl() + std::string(address);
}

// width and height are written only on success; after false they keep the caller's values.
bool AvatarDownload::PngSize(std::string_view bytes, int& width, int& height) {
    static constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
    // Signature, then the IHDR chunk: length (4), type (4), width (4), height (4), big-endian.
    if (bytes.size() < 24 || bytes.substr(0, 8) != kSignature || bytes.substr(12, 4) != "IHDR")
        return false;
    // Big-endian read: the bytes 00 00 01 00 give 256. The unsigned cast keeps bytes from 0x80 up
    // from being sign-extended into the higher bits.
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    const std::uint32_t w = be32(16), h = be32(20);
    // The upper bound keeps the casts to int below from turning negative.
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

std::shared_ptr<engine::render::Texture2D> AvatarDownload::Decode(std::string_view bytes) {
    if (bytes.size() > kMaxBytes) return nullptr;
    int w = 0, h = 0;
    if (!PngSize(bytes, w, h)) return nullptr;
    // The product is taken in 64 bits. At the present caps 2048 * 2048 equals kMaxPixels exactly,
    // so the pixel test starts to matter only if kMaxSide is raised.
    if (w > kMaxSide || h > kMaxSide || static_cast<std::int64_t>(w) * h > kMaxPixels)
        return nullptr;
    // The decoder holds to the same budget, whatever the header claimed.
    return engine::render::Texture2D::FromPng(
        bytes, engine::render::ImageBudget{kMaxBytes, static_cast<std::size_t>(kMaxPixels)});
}

engine::Routine AvatarDownload::Fetch(std::string url, Done onDone) {
    engine::net::Request request("GET", url);
    // Only the configured server's origin sees the token; another host named in an avatar
    // address gets a plain request.
    HttpClient::ApplyAuth(request);
    engine::net::Transport* transport = engine::net::CurrentTransport();
    if (!transport || engine::net::HasControlOrSpace(url)) {
        engine::Log::Warning("[Avatar] Download refused");
        if (onDone) onDone(nullptr);
        co_return;
    }
    engine::Log::Info("[Avatar] GET " + url);
    engine::net::PendingRequest pending = transport->Start(std::move(request));
    const double deadline = engine::Time::realtimeSinceStartup() + kTimeoutSeconds;
    // Capturing pending by reference works because both live in the routine's frame across the
    // wait. The active() test ends the wait early for a request that stopped without an answer.
    engine::Until answered{[&pending, deadline] {
        return pending.done() || !pending.active() ||
               engine::Time::realtimeSinceStartup() >= deadline;
    }};
    co_await answered;
    if (!pending.done()) {
        pending.Cancel();
        engine::Log::Warning("[Avatar] Download timed out");
        if (onDone) onDone(nullptr);
        co_return;
    }
    const engine::net::Response& response = pending.response();
    if (response.IsError()) {
        engine::Log::Warning(
            "[Avatar] Download failed: " +
            (response.error.empty() ? engine::net::StatusLine(response.status) : response.error));
        if (onDone) onDone(nullptr);
        co_return;
    }
    std::shared_ptr<engine::render::Texture2D> texture = Decode(response.body);
    // No early return here: the null texture itself tells onDone of the failure.
    if (!texture) engine::Log::Warning("[Avatar] Not a picture within the limits");
    if (onDone) onDone(std::move(texture));
}

}  // namespace Vyr::Core
