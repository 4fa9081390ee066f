#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Engine;

inline constexpr std::string_view kFineLocationPermission =
    "android.permission.ACCESS_FINE_LOCATION";

enum class PermissionAnswer { Grant, Deny, DenyAndDontAskAgain, NoAnswer };

// Runtime permissions as the game asks for them. A desktop has no permission dialog, so every
// permission starts granted; tests revoke one and script how the "user" answers a request.
// Answers arrive on a later frame, as a real dialog's would.
class Permissions {
public:
    struct Callbacks {
        std::function<void(const std::string&)> granted;
        std::function<void(const std::string&)> denied;
        std::function<void(const std::string&)> deniedAndDontAskAgain;
    };

    // The engine's instance, created (and hooked into its frames) on first use; null without an
    // engine.
    static Permissions* Current();
    static Permissions& Install(Engine& engine);

    bool HasUserAuthorizedPermission(std::string_view permission) const;
    void RequestUserPermission(std::string_view permission, Callbacks callbacks = {});

    void SetGranted(std::string_view permission, bool granted);
    // How the next requests for this permission are answered (default Grant).
    void SetAnswer(std::string_view permission, PermissionAnswer answer);
    // Every permission asked for, in order.
    const std::vector<std::string>& Requests() const { return requests_; }
    bool HasPendingAnswers() const { return !pending_.empty(); }

    // Delivers the answers to earlier requests; the engine calls it at the start of each frame.
    void Tick();

private:
    struct Pending {
        std::string permission;
        PermissionAnswer answer;
        Callbacks callbacks;
    };
    std::map<std::string, bool, std::less<>> granted_;
    std::map<std::string, PermissionAnswer, std::less<>> answers_;
    std::vector<std::string> requests_;
    std::deque<Pending> pending_;
};

}  // namespace engine
