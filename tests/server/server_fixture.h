#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "server/server.h"

namespace devserver::testing {

// A seeded in-memory server on an ephemeral loopback port, with a configured administrator,
// and a client that speaks to it. Paths passed to the helpers are relative to "/api".
class ServerTest : public ::testing::Test {
protected:
    static constexpr const char* kAdminEmail = "admin@vyr.test";
    static constexpr const char* kAdminPassword = "admin-pass-123";

    struct Reply {
        int status = 0;       // 0: no answer at all
        nlohmann::json json;  // null when the body is not JSON
        std::string body;
    };

    // Tests may adjust these before calling StartServer() from their own SetUp.
    virtual Options MakeOptions() {
        Options o;
        o.port = 0;
        o.dbPath = ":memory:";
        o.seed = true;
        o.adminEmail = kAdminEmail;
        o.adminPassword = kAdminPassword;
        o.fastHash = true;
        o.quiet = true;
        // The suites create many guests and accounts from one address.
        o.guestsPerHour = 0;
        o.registrationsPerHour = 0;
        return o;
    }

    void SetUp() override { StartServer(); }

    void TearDown() override {
        // Closing the client first lets the server's keep-alive loop end at once.
        client.reset();
        if (server) server->Stop();
        server.reset();
    }

    void StartServer() {
        server = std::make_unique<Server>(MakeOptions());
        port = server->Start();
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_connection_timeout(5);
        client->set_read_timeout(10);
    }

    // Stops and starts the server again over the same options (a database file keeps its data).
    void RestartServer() {
        client.reset();
        server->Stop();
        server.reset();
        StartServer();
    }

    static httplib::Headers Auth(const std::string& token) {
        if (token.empty()) return {};
        return {{"Authorization", "Bearer " + token}};
    }

    static Reply Wrap(const httplib::Result& r) {
        Reply out;
        if (!r) return out;
        out.status = r->status;
        out.body = r->body;
        out.json = nlohmann::json::parse(r->body, nullptr, false);
        if (out.json.is_discarded()) out.json = nullptr;
        return out;
    }

    static std::string Api(const std::string& path) { return "/api" + path; }

    Reply Get(const std::string& path, const std::string& token = "") {
        return Wrap(client->Get(Api(path).c_str(), Auth(token)));
    }
    Reply Delete(const std::string& path, const std::string& token = "") {
        return Wrap(client->Delete(Api(path).c_str(), Auth(token)));
    }
    Reply Post(const std::string& path, const std::string& token,
               const nlohmann::json& body = nlohmann::json::object()) {
        return Wrap(client->Post(Api(path).c_str(), Auth(token), body.dump(), "application/json"));
    }
    Reply Put(const std::string& path, const std::string& token,
              const nlohmann::json& body = nlohmann::json::object()) {
        return Wrap(client->Put(Api(path).c_str(), Auth(token), body.dump(), "application/json"));
    }
    Reply Patch(const std::string& path, const std::string& token,
                const nlohmann::json& body = nlohmann::json::object()) {
        return Wrap(client->Patch(Api(path).c_str(), Auth(token), body.dump(), "application/json"));
    }
    // A raw body, for malformed input.
    Reply PostRaw(const std::string& path, const std::string& token, const std::string& body,
                  const std::string& contentType = "application/json") {
        return Wrap(client->Post(Api(path).c_str(), Auth(token), body, contentType.c_str()));
    }

    // Each returns the bearer token of the signed-in account and fails the test without one.
    std::string Register(const std::string& email, const std::string& password,
                         const std::string& nickname = "") {
        auto r = Post("/auth/register", "",
                      {{"email", email},
                       {"password", password},
                       {"nickname", nickname.empty() ? email : nickname}});
        return TokenOf(r, "register " + email);
    }
    std::string Login(const std::string& email, const std::string& password) {
        auto r = Post("/auth/login", "", {{"email", email}, {"password", password}});
        return TokenOf(r, "login " + email);
    }
    std::string Guest() { return TokenOf(Post("/auth/guest", ""), "guest"); }
    std::string Admin() { return Login(kAdminEmail, kAdminPassword); }

    // The player id behind a token (GET /users/me).
    int64_t PlayerIdOf(const std::string& token) {
        auto r = Get("/users/me", token);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json.is_object() ? r.json.value("playerId", int64_t{0}) : 0;
    }

    std::unique_ptr<Server> server;
    std::unique_ptr<httplib::Client> client;
    int port = 0;

private:
    static std::string TokenOf(const Reply& r, const std::string& what) {
        EXPECT_EQ(r.status, 200) << what << ": " << r.body;
        if (!r.json.is_object() || !r.json.contains("token") || !r.json["token"].is_string()) {
            ADD_FAILURE() << what << ": no token in " << r.body;
            return "";
        }
        return r.json["token"].get<std::string>();
    }
};

// A server whose data folder (its "tiles/", "downloads/" and static trees) is a fresh
// temporary folder `dir`, named after `prefix`, removed again after the test.
class DataDirServerTest : public ServerTest {
protected:
    explicit DataDirServerTest(const std::string& prefix)
        : dir(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {}
    Options MakeOptions() override {
        Options o = ServerTest::MakeOptions();
        std::filesystem::remove_all(dir);
        o.dataDir = dir.string();
        return o;
    }
    void TearDown() override {
        ServerTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    const std::filesystem::path dir;
};

}  // namespace devserver::testing
