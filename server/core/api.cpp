/*
 * Turns HTTP requests into checked handler calls and writes JSON replies. Registering a route
 * notes its cost and gives the router a wrapper; for each request the wrapper builds a Call, looks
 * up the bearer token, applies the access level, runs the handler and converts exceptions into
 * error replies. The Call readers answer bad input themselves and return nullopt, so a handler has
 * to stop there, or its next reply would overwrite the error. The answered flag tells the wrapper
 * whether a default reply is still needed.
 */
#include "server/core/api.h"

#include <charconv>
#include <cmath>

#include "server/core/auth.h"
#include "server/core/log.h"

namespace devserver {
namespace {

using nlohmann::json;

// Up to 2^53 a double holds every integer exactly, so ids below it survive clients that read JSON
// numbers as doubles.
constexpr int64_t kMaxId = int64_t{1} << 53;
constexpr int kMaxJsonDepth = 64;

// The parser keeps a stack per nesting level; refuse absurd nesting before parsing.
bool NestingWithin(std::string_view text, int limit) {
    // Only depth is measured, not whether brackets pair up; the parser rejects mismatches later.
    // With a limit of 64, the 65th open bracket fails.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string and brackets
                // after it are not miscounted.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<int64_t> AsInt64(const json& v) {
    // The library reports unsigned values as integers too, so they are excluded here and get their
    // own range check below.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        // Values from 2^63 up would not fit the signed type.
        if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // Accepts 3.0 and 1e3, refuses 2.5. Beyond 2^53 neighbouring integers share one double, so
        // the number sent can no longer be known.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) <= static_cast<double>(kMaxId)) {
            return static_cast<int64_t>(d);
        }
    }
    return std::nullopt;
}

// A JSON null counts as missing. The pointer leads into body and is valid only as long as body is
// alive and unchanged.
const json* Field(const json& body, std::string_view key) {
    if (!body.is_object()) return nullptr;
    auto it = body.find(std::string(key));
    if (it == body.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<double> ParseNumber(std::string text) {
    // The client writes some numbers in the device's culture: accept one decimal comma too.
    if (text.find('.') == std::string::npos) {
        auto comma = text.find(',');
        // "55,75" becomes 55.75. Text with two commas, or with both a comma and a dot, is left as
        // it is and then fails, because parsing stops at the comma.
        if (comma != std::string::npos && text.find(',', comma + 1) == std::string::npos) {
            text[comma] = '.';
        }
    }
    if (text.empty()) return std::nullopt;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars does not accept a leading plus sign.
    if (*first == '+') ++first;
    double value = 0;
    auto r = std::from_chars(first, last, value);
    // The whole text must be consumed, so "12abc" fails. The finite test is needed because
    // from_chars also reads "inf" and "nan".
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

// An empty result stands for no token: a missing header, another scheme, or nothing but blanks
// after the scheme.
std::string BearerToken(const httplib::Request& req) {
    std::string header = req.get_header_value("Authorization");
    constexpr std::string_view kScheme = "bearer ";
    if (header.size() <= kScheme.size()) return {};
    for (size_t i = 0; i < kScheme.size(); ++i) {
        // Only the header's side is lowered, so kScheme must stay in lower case.
        if (std::tolower(static_cast<unsigned char>(header[i])) != kScheme[i]) return {};
    }
    std::string token = header.substr(kScheme.size());
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.pop_back();
    size_t start = token.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : token.substr(start);
}

}  // namespace

void Call::Json(int status, const json& body) {
    res.status = status;
    // Invalid UTF-8 is replaced instead of making dump throw. Error replies pass through here as
    // well, some from inside the wrapper's catch blocks, where a throw would escape.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    answered_ = true;
}

void Call::Error(int status, std::string message) {
    Json(status, json{{"error", message}, {"message", message}});
}

// The checks run from cheap to costly, and the size and nesting limits come before the parser
// builds anything.
std::optional<json> Call::Body() {
    std::string_view text = req.body;
    // The parser stops at a NUL and would take what follows for the end of the text.
    if (text.find('\0') != std::string_view::npos) {
        Error(400, "Body must be a JSON object");
        return std::nullopt;
    }
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return json::object();
    if (text.size() > opts.maxBody) {
        Error(413, "Request body too large");
        return std::nullopt;
    }
    if (!NestingWithin(text, kMaxJsonDepth)) {
        Error(400, "JSON nested too deeply");
        return std::nullopt;
    }
    // Parsing without exceptions marks bad syntax as discarded, which is answered below with the
    // same 400 as a non-object.
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        Error(400, "Body must be a JSON object");
        return std::nullopt;
    }
    return parsed;
}

std::optional<int64_t> Call::RequireInt64(const json& body, std::string_view key) {
    const json* v = Field(body, key);
    if (!v) {
        Error(400, "Missing field: " + std::string(key));
        return std::nullopt;
    }
    auto n = AsInt64(*v);
    // After the error n is still empty, so returning it passes the refusal on.
    if (!n) Error(400, "Field must be an integer: " + std::string(key));
    return n;
}

std::optional<int64_t> Call::OptionalInt64(const json& body, std::string_view key,
                                           int64_t fallback) {
    // Only an absent or null field gets the fallback; a present one goes through the strict reader
    // and may answer 400.
    if (!Field(body, key)) return fallback;
    return RequireInt64(body, key);
}

std::optional<int> Call::RequireInt(const json& body, std::string_view key) {
    auto n = RequireInt64(body, key);
    if (!n) return std::nullopt;
    // 3000000000 is a valid int64 but lies above 2147483647, so the cast below would change it.
    if (*n < INT32_MIN || *n > INT32_MAX) {
        Error(400, "Field out of range: " + std::string(key));
        return std::nullopt;
    }
    return static_cast<int>(*n);
}

std::optional<int> Call::OptionalInt(const json& body, std::string_view key, int fallback) {
    if (!Field(body, key)) return fallback;
    return RequireInt(body, key);
}

std::optional<int> Call::RequirePositiveInt(const json& body, std::string_view key) {
    auto n = RequireInt(body, key);
    // An empty n was already answered by RequireInt and must not be answered twice.
    if (n && *n <= 0) {
        Error(400, "Field must be positive: " + std::string(key));
        return std::nullopt;
    }
    return n;
}

std::optional<double> Call::RequireDouble(const json& body, std::string_view key) {
    const json* v = Field(body, key);
    if (!v) {
        Error(400, "Missing field: " + std::string(key));
        return std::nullopt;
    }
    // The type test comes first because get<double> throws on a value that is not a number.
    if (!v->is_number() || !std::isfinite(v->get<double>())) {
        Error(400, "Field must be a number: " + std::string(key));
        return std::nullopt;
    }
    return v->get<double>();
}

std::optional<double> Call::OptionalDouble(const json& body, std::string_view key,
                                           double fallback) {
    if (!Field(body, key)) return fallback;
    return RequireDouble(body, key);
}

std::optional<std::string> Call::RequireString(const json& body, std::string_view key) {
    const json* v = Field(body, key);
    if (!v) {
        Error(400, "Missing field: " + std::string(key));
        return std::nullopt;
    }
    if (!v->is_string()) {
        Error(400, "Field must be a string: " + std::string(key));
        return std::nullopt;
    }
    return v->get<std::string>();
}

std::optional<std::string> Call::OptionalString(const json& body, std::string_view key,
                                                std::string fallback) {
    if (!Field(body, key)) return fallback;
    return RequireString(body, key);
}

std::optional<bool> Call::OptionalBool(const json& body, std::string_view key, bool fallback) {
    const json* v = Field(body, key);
    if (!v) return fallback;
    // No conversion is made: 0, 1 and "true" are all refused.
    if (!v->is_boolean()) {
        Error(400, "Field must be a boolean: " + std::string(key));
        return std::nullopt;
    }
    return v->get<bool>();
}

std::optional<int64_t> Call::PathId(size_t i) {
    // Entry 0 of the matches is the whole path, which is why captures count from 1.
    if (i >= req.matches.size()) {
        Error(404, "Not found");
        return std::nullopt;
    }
    std::string text = req.matches[i].str();
    int64_t value = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // A digits-only capture can still be too long; from_chars then reports an out-of-range error.
    // Such an id cannot name a row, hence 404 instead of 400.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || value <= 0 ||
        value >= kMaxId) {
        Error(404, "Not found");
        return std::nullopt;
    }
    return value;
}

std::optional<double> Call::QueryDouble(std::string_view name) {
    std::string key(name);
    if (!req.has_param(key.c_str())) {
        Error(400, "Missing query parameter: " + key);
        return std::nullopt;
    }
    auto v = ParseNumber(req.get_param_value(key.c_str()));
    if (!v) Error(400, "Query parameter must be a number: " + key);
    return v;
}

std::optional<double> Call::QueryDoubleOr(std::string_view name, double fallback) {
    std::string key(name);
    // "?x=" counts as not given here, while QueryDouble would answer 400 for it.
    if (!req.has_param(key.c_str()) || req.get_param_value(key.c_str()).empty()) return fallback;
    return QueryDouble(name);
}

std::optional<int64_t> Call::QueryInt64Or(std::string_view name, int64_t fallback) {
    std::string key(name);
    if (!req.has_param(key.c_str()) || req.get_param_value(key.c_str()).empty()) return fallback;
    std::string text = req.get_param_value(key.c_str());
    int64_t value = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stricter than ParseNumber: a plus sign, blanks or "5.0" are refused. Zero and negative
    // values pass, so the caller checks the range.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        Error(400, "Query parameter must be an integer: " + key);
        return std::nullopt;
    }
    return value;
}

std::string Call::Token() const {
    return BearerToken(req);
}

// A parameter that is present but empty gives an empty string, not nullopt. Nothing is answered
// here.
std::optional<std::string> Call::QueryString(std::string_view name) const {
    std::string key(name);
    if (!req.has_param(key.c_str())) return std::nullopt;
    return req.get_param_value(key.c_str());
}

// Only references are kept, so the router, database and options must outlive the Api.
Api::Api(Router& http, Db& db, const Options& opts) : http_(http), db_(db), opts_(opts) {}

// Quick routes are not stored, because WorkOf falls back to Quick. No lock protects costly_, so
// routes should be registered before requests are served.
void Api::Note(const char* method, const std::string& pattern, Work work) {
    if (work != Work::Quick) costly_.push_back({method, std::regex(kPrefix + pattern), work});
}

Work Api::WorkOf(const std::string& method, const std::string& path) const {
    for (const Costly& c : costly_) {
        // The pattern has to match the whole path, prefix included; the first match in
        // registration order wins.
        if (method == c.method && std::regex_match(path, c.pattern)) return c.work;
    }
    return Work::Quick;
}

// The returned function captures this, so the Api must live as long as the router can call it.
httplib::Server::Handler Api::Wrap(Handler handler, Access access) {
    return [this, handler = std::move(handler), access](const httplib::Request& req,
                                                        httplib::Response& res) {
        Call call(req, res, db_, opts_);
        try {
            std::string token = BearerToken(req);
            if (!token.empty()) {
                // This lock covers only the token lookup and is released before the handler runs,
                // since handlers take their own.
                auto lock = db_.Lock();
                call.user = auth::UserForToken(db_, token);
            }
            if (access != Access::Public && !call.user) {
                call.Error(401, "Unauthorized");
                return;
            }
            // The test above has already returned for a missing user, so user can be dereferenced
            // here.
            if (access == Access::Admin && call.user->role != "ADMIN") {
                call.Error(403, "Forbidden");
                return;
            }
            handler(call);
            // A handler that returns without answering reports success with {}, so an early return
            // on failure needs an answer first.
            if (!call.Answered()) call.Json(200, json::object());
        } catch (const ApiError& e) {
            call.Error(e.status, e.what());
        } catch (const std::exception& e) {
            // The details go to the log; the client gets only a general message.
            LogError(std::string("handler failed on ") + req.method + " " + req.path + ": " +
                     e.what());
            call.Error(500, "Internal server error");
        }
    };
}

void Api::Get(const std::string& pattern, Handler handler, Access access, Work work) {
    // Note and the router receive the same prefixed pattern, so WorkOf recognises the paths this
    // route serves.
    Note("GET", pattern, work);
    http_.Get(kPrefix + pattern, Wrap(std::move(handler), access));
}

void Api::Post(const std::string& pattern, Handler handler, Access access, Work work) {
    Note("POST", pattern, work);
    http_.Post(kPrefix + pattern, Wrap(std::move(handler), access));
}

void Api::Put(const std::string& pattern, Handler handler, Access access, Work work) {
    Note("PUT", pattern, work);
    http_.Put(kPrefix + pattern, Wrap(std::move(handler), access));
}

void Api::Patch(const std::string& pattern, Handler handler, Access access, Work work) {
    Note("PATCH", pattern, work);
    http_.Patch(kPrefix + pattern, Wrap(std::move(handler), access));
}

void Api::Delete(const std::string& pattern, Handler handler, Access access, Work work) {
    Note("DELETE", pattern, work);
    http_.Delete(kPrefix + pattern, Wrap(std::move(handler), access));
}

}  // namespace devserver
