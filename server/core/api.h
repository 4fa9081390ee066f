#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/core/db.h"
#include "server/core/http_server.h"
#include "server/core/options.h"

namespace devserver {

struct User {
    int64_t id = 0;
    std::string role;  // "PLAYER" or "ADMIN"
    std::string email;
};

// Thrown by a handler to answer with an error; the Api turns it into Call::Error.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, std::string message)
        : std::runtime_error(std::move(message)), status(status) {}
    int status;
};

// One request being answered. The readers return nullopt after answering 400 (or 404), so a
// handler just returns when one fails. Handlers take call.db.Lock() themselves.
struct Call {
    Call(const httplib::Request& rq, httplib::Response& rs, Db& d, const Options& o)
        : req(rq), res(rs), db(d), opts(o) {}

    const httplib::Request& req;
    httplib::Response& res;
    std::optional<User> user;  // set on User/Admin routes; on Public routes when a valid token came
    Db& db;
    const Options& opts;

    void Json(int status, const nlohmann::json& body);
    // Body {"error": message, "message": message}.
    void Error(int status, std::string message);
    bool Answered() const { return answered_; }
    // For handlers that fill res themselves (files).
    void MarkAnswered() { answered_ = true; }

    // The JSON object in the body; an empty body reads as {}. Anything else answers 400.
    std::optional<nlohmann::json> Body();

    // Field readers over a parsed body. "Require" answers 400 when the field is missing or of the
    // wrong type; "Optional" gives the fallback when it is missing or null and answers 400 only
    // for a wrong type. Integers accept JSON numbers with an integral value.
    std::optional<int64_t> RequireInt64(const nlohmann::json& body, std::string_view key);
    std::optional<int64_t> OptionalInt64(const nlohmann::json& body, std::string_view key,
                                         int64_t fallback = 0);
    std::optional<int> RequireInt(const nlohmann::json& body, std::string_view key);
    std::optional<int> OptionalInt(const nlohmann::json& body, std::string_view key,
                                   int fallback = 0);
    std::optional<int> RequirePositiveInt(const nlohmann::json& body, std::string_view key);
    std::optional<double> RequireDouble(const nlohmann::json& body, std::string_view key);
    std::optional<double> OptionalDouble(const nlohmann::json& body, std::string_view key,
                                         double fallback = 0);
    std::optional<std::string> RequireString(const nlohmann::json& body, std::string_view key);
    std::optional<std::string> OptionalString(const nlohmann::json& body, std::string_view key,
                                              std::string fallback = {});
    std::optional<bool> OptionalBool(const nlohmann::json& body, std::string_view key,
                                     bool fallback = false);

    // The i-th capture of the route pattern (1-based) as an id: 404 unless it is a positive
    // integer below 2^53.
    std::optional<int64_t> PathId(size_t i);
    // A finite number in the query: QueryDouble answers 400 when it is missing or malformed,
    // QueryDoubleOr only when it is malformed.
    std::optional<double> QueryDouble(std::string_view name);
    std::optional<double> QueryDoubleOr(std::string_view name, double fallback);
    std::optional<int64_t> QueryInt64Or(std::string_view name, int64_t fallback);
    std::optional<std::string> QueryString(std::string_view name) const;

    // The bearer token as sent, empty without one.
    std::string Token() const;

    int64_t UserId() const { return user ? user->id : 0; }
    bool IsAdmin() const { return user && user->role == "ADMIN"; }

private:
    bool answered_ = false;
};

enum class Access { Public, User, Admin };

// What a handler costs: PasswordHash routes run on the few workers that may hash passwords, so
// that a burst of sign-ins neither exhausts memory nor holds up the other requests. NewAccount
// routes hash there too, but wait behind the sign-ins: creating accounts cannot hold up a login
// by more than the hashes already running.
enum class Work { Quick, PasswordHash, NewAccount };

// Routes under the "/api" prefix. Before a User/Admin handler runs the bearer token is checked:
// 401 without a valid one, 403 on Admin routes for a role other than ADMIN.
class Api {
public:
    using Handler = std::function<void(Call&)>;

    Api(Router& http, Db& db, const Options& opts);

    // pattern is an httplib regex relative to "/api", e.g. "/items/(\\d+)/use".
    void Get(const std::string& pattern, Handler handler, Access access, Work work = Work::Quick);
    void Post(const std::string& pattern, Handler handler, Access access, Work work = Work::Quick);
    void Put(const std::string& pattern, Handler handler, Access access, Work work = Work::Quick);
    void Patch(const std::string& pattern, Handler handler, Access access, Work work = Work::Quick);
    void Delete(const std::string& pattern, Handler handler, Access access,
                Work work = Work::Quick);

    // What the route of a request (method, decoded path) costs.
    Work WorkOf(const std::string& method, const std::string& path) const;

    Db& db() { return db_; }
    const Options& opts() const { return opts_; }
    Router& http() { return http_; }

    static constexpr const char* kPrefix = "/api";

private:
    httplib::Server::Handler Wrap(Handler handler, Access access);
    void Note(const char* method, const std::string& pattern, Work work);

    Router& http_;
    struct Costly {
        const char* method;
        std::regex pattern;
        Work work;
    };
    std::vector<Costly> costly_;
    Db& db_;
    const Options& opts_;
};

}  // namespace devserver
