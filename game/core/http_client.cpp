/*
 * Builds requests against the configured server and reports each answer through one of two
 * callbacks. The JSON methods go through Send and files through Upload; both end in RunRequest,
 * which checks and logs the request, adds the token, awaits Download and picks the callback. A
 * cancelled download calls neither. The base URL is copied when a request is built, while the
 * static AuthToken is read only when the routine reaches ApplyAuth.
 */
#include "game/core/http_client.h"

#include <charconv>

#include "engine/net/service.h"
#include "engine/net/url.h"
#include "engine/runtime/log.h"
#include "game/core/download.h"
#include "game/core/vyr_settings.h"

namespace Vyr::Core {

engine::Ref<HttpClient> HttpClient::Instance;
std::string HttpClient::AuthToken;

namespace {

// Everything a request routine needs, taken by value: the routine may outlive the client.
struct Outgoing {
    engine::net::Request request;
    std::string serverUrl;  // whose origin may see the bearer token
    bool upload = false;
    std::size_t uploadBytes = 0;
};

// The error is logged even when the caller gave no callback. Of `out` only the upload flag is
// read, which RunRequest relies on after it has moved the request away.
void Fail(const Outgoing& out, const HttpClient::Callback& onError, std::string_view error) {
    engine::Log::Error(std::string(out.upload ? "[HTTP] Upload error: " : "[HTTP] Error: ") +
                       std::string(error));
    if (onError) onError(std::string(error));
}

engine::Routine RunRequest(Outgoing out, HttpClient::Callback onSuccess,
                           HttpClient::Callback onError) {
    engine::net::Request& request = out.request;
    // The URL is the plain join of base and endpoint; one that could split the request line is
    // refused instead of sent (and never logged, as it could forge log lines too).
    if (engine::net::HasControlOrSpace(request.url)) {
        Fail(out, onError, HttpClient::kRefusedUrlError);
        co_return;
    }

    if (out.upload) {
        // The largest 64-bit count has 20 digits, so 24 characters always suffice. to_chars writes
        // no terminating zero, hence the string built from the range up to r.ptr.
        char n[24];
        auto r = std::to_chars(n, n + sizeof n, out.uploadBytes);
        engine::Log::Info("[HTTP] UPLOAD " + request.url + " (" + std::string(n, r.ptr) +
                          " bytes)");
        // Runs after the log line, so a refused upload still shows up there with 0 bytes.
        if (out.uploadBytes == 0) {
            Fail(out, onError, HttpClient::kEmptyUploadError);
            co_return;
        }
    } else if (request.method == "GET" || request.method == "DELETE") {
        engine::Log::Info("[HTTP] " + request.method + " " + request.url);
    } else {
        // Of a request with a body only the method and URL are logged, which keeps the content out
        // of the log.
        engine::Log::Info("[HTTP] " + request.method + " " + request.url + " (body hidden)");
    }

    // The origin to compare with is the copy made when the request was built, as the client may be
    // gone by now.
    HttpClient::ApplyAuth(request, out.serverUrl);

    DownloadRequest download;
    // `request` is a reference into `out`, so from here on its URL, headers and body are moved
    // from and must not be read.
    download.request = std::move(request);
    download.maxBytes = HttpClient::kMaxAnswerBytes;
    auto result = std::make_shared<DownloadResult>();
    engine::Routine fetch = Download(std::move(download), result);
    co_await fetch;
    // A caller that waits for one of the callbacks needs another way to notice a cancel.
    if (result->cancelled) co_return;
    if (!result->ok()) {
        Fail(out, onError, result->error);
        co_return;
    }
    if (onSuccess) onSuccess(result->response.body);
}

}  // namespace

void HttpClient::Awake() {
    RegisteredComponent<HttpClient>::Awake();
    if (!registered_) return;
    // Read once, here: requests use this value from then on, and an instance that did not register
    // never reads the settings.
    baseUrl = VyrSettings::ServerUrlFromResources();
}

std::string HttpClient::ServerUrl() {
    // Without a live client the address comes from the settings, so ApplyAuth also works for code
    // that runs without one.
    if (HttpClient* client = Instance.get()) return client->baseUrl;
    return VyrSettings::ServerUrlFromResources();
}

void HttpClient::ApplyAuth(engine::net::Request& request) {
    ApplyAuth(request, ServerUrl());
}

void HttpClient::ApplyAuth(engine::net::Request& request, std::string_view serverUrl) {
    // Without a token the request is left unchanged and goes out without the header; this is not
    // an error.
    if (AuthToken.empty()) return;
    // Keeps the token from other hosts: a picture stored elsewhere is requested without it.
    if (!engine::net::SameOrigin(request.url, serverUrl)) return;
    // Appends without looking for an existing header, so a second call on the same request would
    // add a second Authorization line. Call it once per request.
    request.headers.emplace_back("Authorization", "Bearer " + AuthToken);
}

engine::Routine HttpClient::Send(std::string method, std::string endpoint,
                                 std::optional<std::string> json, Callback onSuccess,
                                 Callback onError) {
    Outgoing out;
    out.request.method = std::move(method);
    // A plain join that neither adds nor removes a slash: a base ending in "/" with
    // "/geo/validate" gives "//geo/validate", and two parts without a slash run together.
    out.request.url = baseUrl + endpoint;
    out.serverUrl = baseUrl;
    // nullopt means no body and no Content-Type. An empty string still counts as JSON: the header
    // is set and the body is empty.
    if (json) {
        out.request.body = std::move(*json);
        out.request.headers.emplace_back("Content-Type", "application/json");
    }
    return RunRequest(std::move(out), std::move(onSuccess), std::move(onError));
}

engine::Routine HttpClient::Get(std::string endpoint, Callback onSuccess, Callback onError) {
    return Send("GET", std::move(endpoint), std::nullopt, std::move(onSuccess), std::move(onError));
}

engine::Routine HttpClient::Post(std::string endpoint, std::string json, Callback onSuccess,
                                 Callback onError) {
    return Send("POST", std::move(endpoint), std::move(json), std::move(onSuccess),
                std::move(onError));
}

engine::Routine HttpClient::Put(std::string endpoint, std::string json, Callback onSuccess,
                                Callback onError) {
    return Send("PUT", std::move(endpoint), std::move(json), std::move(onSuccess),
                std::move(onError));
}

engine::Routine HttpClient::Patch(std::string endpoint, std::string json, Callback onSuccess,
                                  Callback onError) {
    return Send("PATCH", std::move(endpoint), std::move(json), std::move(onSuccess),
                std::move(onError));
}

engine::Routine HttpClient::Delete(std::string endpoint, Callback onSuccess, Callback onError) {
    return Send("DELETE", std::move(endpoint), std::nullopt, std::move(onSuccess),
                std::move(onError));
}

engine::Routine HttpClient::Upload(std::string endpoint,
                                   std::optional<std::vector<std::uint8_t>> bytes,
                                   std::string fileName, std::string mimeType, Callback onSuccess,
                                   Callback onError) {
    Outgoing out;
    out.upload = true;
    out.request.method = "POST";
    out.request.url = baseUrl + endpoint;
    out.serverUrl = baseUrl;
    // Missing bytes count as 0, so RunRequest refuses them just like an empty file, before
    // anything is sent.
    out.uploadBytes = bytes ? bytes->size() : 0;
    engine::net::MultipartPart part;
    part.name = "file";
    // An empty file name or type is replaced by a neutral default, so the part always carries
    // both.
    part.fileName = fileName.empty() ? "file.dat" : std::move(fileName);
    part.contentType = mimeType.empty() ? "application/octet-stream" : std::move(mimeType);
    if (bytes) part.bytes.assign(bytes->begin(), bytes->end());
    out.request.multipart = engine::net::Multipart{{std::move(part)}};
    return RunRequest(std::move(out), std::move(onSuccess), std::move(onError));
}

}  // namespace Vyr::Core
