#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/http.h"
#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

// The game's one REST client. Each scene that talks to the backend carries one; the first live
// one is Instance. Every operation returns a routine that sends nothing until it is started; the
// routine belongs to the component that starts it, so when that component goes the request is
// cancelled and no callback runs. At most one of the two callbacks runs: onSuccess with the whole
// response body, or onError with the transport's error text (also for an HTTP status of 400 or
// above, whose body is not passed on). No time-out, retry or queue. Answers are JSON the game
// reads whole: one longer than kMaxAnswerBytes is refused by the transport as it arrives.
class HttpClient : public RegisteredComponent<HttpClient> {
public:
    using Callback = std::function<void(const std::string&)>;

    static engine::Ref<HttpClient> Instance;
    // The process-wide bearer token; empty while nobody is signed in.
    static std::string AuthToken;

    // The prefix of every request URL, from VyrSettings when the client is created.
    std::string baseUrl;

    engine::Routine Get(std::string endpoint, Callback onSuccess = {}, Callback onError = {});
    engine::Routine Post(std::string endpoint, std::string json, Callback onSuccess = {},
                         Callback onError = {});
    engine::Routine Put(std::string endpoint, std::string json, Callback onSuccess = {},
                        Callback onError = {});
    engine::Routine Patch(std::string endpoint, std::string json, Callback onSuccess = {},
                          Callback onError = {});
    engine::Routine Delete(std::string endpoint, Callback onSuccess = {}, Callback onError = {});
    // A multipart form with one file part named "file". An empty fileName becomes "file.dat",
    // an empty mimeType "application/octet-stream". Absent or empty bytes send nothing and end
    // through onError.
    engine::Routine Upload(std::string endpoint, std::optional<std::vector<std::uint8_t>> bytes,
                           std::string fileName, std::string mimeType, Callback onSuccess = {},
                           Callback onError = {});

    // Adds "Authorization: Bearer <token>" while AuthToken is set, and only when the request goes
    // to the configured server's origin (scheme, host and port), so that image hosts and tile
    // servers never see the token.
    static void ApplyAuth(engine::net::Request& request);
    // The same against a given server URL.
    static void ApplyAuth(engine::net::Request& request, std::string_view serverUrl);
    // The server whose origin may see the token: the registered client's baseUrl, else the
    // configured one.
    static std::string ServerUrl();

    // The error texts of requests this client refuses before sending.
    static constexpr std::string_view kRefusedUrlError = "Invalid URL: control character or space";
    static constexpr std::string_view kEmptyUploadError = "Upload refused: empty file";
    static constexpr std::string_view kNoTransportError = "No HTTP transport";
    // The largest answer read: the longest list the game shows is far below it.
    static constexpr std::size_t kMaxAnswerBytes = std::size_t{4} << 20;

protected:
    void Awake() override;

private:
    engine::Routine Send(std::string method, std::string endpoint, std::optional<std::string> json,
                         Callback onSuccess, Callback onError);
};

}  // namespace Vyr::Core
