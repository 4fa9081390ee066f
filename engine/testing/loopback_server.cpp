/*
 * Runs a real HTTP server on the local machine for tests, recording what arrives and answering
 * with scripted replies. The constructor binds a free port, starts the accept thread and waits
 * until it runs. From then on Serve handles requests on the server's threads, while the test adds
 * handlers and reads the record from its own; the mutex in Impl guards both. Stop ends the loop
 * and joins the thread.
 */
#include "engine/testing/loopback_server.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace engine::testing {

// Keeps the HTTP library out of the header. The mutex guards handlers and received, which the test
// and the server's threads use at the same time.
struct LoopbackServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::pair<std::string, std::string>, Handler> handlers;
    std::vector<ReceivedRequest> received;
    bool stopped = false;

    void Serve(const httplib::Request& req, httplib::Response& res) {
        ReceivedRequest request;
        request.method = req.method;
        request.path = req.path;
        request.target = req.target;
        for (const auto& [name, value] : req.headers) request.headers.emplace_back(name, value);
        request.body = req.body;
        for (const auto& [name, file] : req.files) {
            request.parts.push_back({file.name, file.filename, file.content_type, file.content});
        }

        // Copied under the lock, so a handler replaced while it runs stays alive until it returns.
        Handler handler;
        {
            std::lock_guard lock(mutex);
            // Recorded before the handler runs, so the test can already see a request whose
            // handler is still blocking.
            received.push_back(request);
            // The exact method wins over "*": with both set for one path, a POST takes its own
            // handler and a PUT the "*" one. The path carries no query; that is found in target.
            auto it = handlers.find({req.method, req.path});
            if (it == handlers.end()) it = handlers.find({"*", req.path});
            if (it != handlers.end()) handler = it->second;
        }
        // Handlers run unlocked so that one may block while the test inspects the server.
        LoopbackReply reply = handler ? handler(request) : LoopbackReply{404, "not found"};
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        if (reply.chunked) {
            // The library calls the provider again until done() is called, and the lambda keeps
            // its position in between. A body of 40000 bytes goes out as 16384, 16384 and 7232,
            // and the fourth call ends it.
            res.set_chunked_content_provider(
                reply.contentType, [body = std::move(reply.body), sent = std::size_t{0}](
                                       std::size_t, httplib::DataSink& sink) mutable {
                    if (sent < body.size()) {
                        const std::size_t n = std::min<std::size_t>(16384, body.size() - sent);
                        sink.write(body.data() + sent, n);
                        sent += n;
                    } else {
                        sink.done();
                    }
                    return true;
                });
        } else if (!reply.body.empty() || !reply.contentType.empty()) {
            res.set_content(reply.body, reply.contentType);
        }
    }
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
    auto& server = impl_->server;
    // The raw pointer holds because Impl sits on the heap and the thread is joined before it is
    // destroyed.
    const auto serve = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->Serve(req, res);
    };
    const char* everything = R"(.*)";
    server.Get(everything, serve);
    server.Post(everything, serve);
    server.Put(everything, serve);
    server.Patch(everything, serve);
    server.Delete(everything, serve);
    server.Options(everything, serve);
    // Short idle keep-alive, so that stopping never waits long for an open connection.
    server.set_keep_alive_timeout(1);
    // The system picks a free port, so servers in parallel tests do not collide.
    port_ = server.bind_to_any_port("127.0.0.1");
    // The socket listens from here on; connections queue until the thread accepts them.
    impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
    // stop() is ignored until the accept loop runs, so wait for it: a test may stop at once.
    for (int i = 0; i < 5000 && !server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackServer::~LoopbackServer() {
    // Destroying a std::thread that is still joinable would terminate the program.
    Stop();
}

std::string LoopbackServer::url() const {
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, port_);
    return "http://127.0.0.1:" + std::string(digits, ec == std::errc{} ? end : digits);
}

// A second call for the same method and path replaces the first. It may come while requests are
// being served and applies from the next lookup.
void LoopbackServer::Handle(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers[{std::move(method), std::move(path)}] = std::move(handler);
}

// The reply is kept in the handler and copied for each request, so it can be served repeatedly.
void LoopbackServer::Handle(std::string method, std::string path, LoopbackReply reply) {
    Handle(std::move(method), std::move(path),
           [reply = std::move(reply)](const ReceivedRequest&) { return reply; });
}

// A copy, so the test can walk through it while further requests arrive.
std::vector<ReceivedRequest> LoopbackServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

std::size_t LoopbackServer::RequestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received.size();
}

// The flag makes a second call harmless, as when the destructor follows an explicit stop. The join
// waits for handlers still running, so a test must release a blocked one first, and a handler must
// not call this itself.
void LoopbackServer::Stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace engine::testing
