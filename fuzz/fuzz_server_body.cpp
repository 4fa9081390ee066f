// The dev server's request bodies: the body reader and the field readers every route uses.
#include <httplib.h>

#include "fuzz/fuzz_common.h"
#include "server/core/api.h"
#include "server/core/db.h"

using namespace devserver;

// The request is built by hand, with no socket, while the options and the in-memory database are
// shared by all inputs. Body() must either give a JSON object or have answered with an error
// status. Every key of an accepted object then goes through each field reader, whatever its type.
VYR_FUZZ_ENTRY {
    static Options options = [] {
        Options o;
        o.quiet = true;
        o.maxBody = 4096;
        return o;
    }();
    static Db db(":memory:");
    httplib::Request req;
    req.body.assign(reinterpret_cast<const char*>(data), size);
    httplib::Response res;
    Call call(req, res, db, options);
    const auto body = call.Body();
    if (!body) {
        // No body means the response is already filled in, so a caller only has to return.
        VYR_FUZZ_CHECK(call.Answered() && res.status >= 400);
        return 0;
    }
    VYR_FUZZ_CHECK(body->is_object());
    for (const auto& [key, value] : body->items()) {
        // The readers of one key share a Call, so later ones also run after an earlier one has
        // refused the value.
        Call field(req, res, db, options);
        (void)field.RequireInt64(*body, key);
        (void)field.OptionalInt(*body, key);
        (void)field.RequirePositiveInt(*body, key);
        (void)field.RequireDouble(*body, key);
        (void)field.OptionalDouble(*body, key);
        (void)field.RequireString(*body, key);
        (void)field.OptionalString(*body, key);
        (void)field.OptionalBool(*body, key);
    }
    return 0;
}
