#pragma once

#include <memory>
#include <string>
#include <utility>

#include "game/core/http_client.h"

namespace Vyr::Core {

// What a request's callbacks report. The callbacks only record; the routine that sent the request
// applies the answer once the request's routine has ended, after checking that its owner (and,
// for the session, its generation) is still there. So a value that cannot be read is handled in
// the routine and never leaves it waiting for a callback.
//
// Build the request's routine in a statement of its own and co_await the named routine: g++ 12
// destroys some temporaries of a co_await expression twice (a capturing lambda passed as a
// callback, for one), which frees the answer under the routine's feet.
struct RequestAnswer : std::enable_shared_from_this<RequestAnswer> {
    bool done = false;
    bool ok = false;
    std::string text;  // the body on success, the error text on failure

    static std::shared_ptr<RequestAnswer> Make() { return std::make_shared<RequestAnswer>(); }

    // The two callbacks for the request; each keeps the answer alive.
    HttpClient::Callback Success() {
        return [a = shared_from_this()](const std::string& body) { a->Set(true, body); };
    }
    HttpClient::Callback Error() {
        return [a = shared_from_this()](const std::string& error) { a->Set(false, error); };
    }

    void Set(bool success, const std::string& t) {
        if (done) return;
        done = true;
        ok = success;
        text = t;
    }
    // A request that ended without either callback counts as a failure.
    void Settle() {
        if (!done) Set(false, "No answer");
    }
};

}  // namespace Vyr::Core
