/*
 * Keeps permission states and plays back scripted answers to requests. RequestUserPermission
 * queues an answer with its callbacks, and Tick, run by a FrameStart hook, records the result and
 * calls the matching callback. Until a request is ticked, the permission keeps its earlier state.
 */
#include "engine/device/location_permission.h"

#include <memory>

#include "engine/runtime/engine.h"
#include "engine/runtime/log.h"

namespace engine {

Permissions* Permissions::Current() {
    Engine* engine = Engine::Current();
    if (!engine) return nullptr;
    if (auto* existing = engine->GetService<Permissions>()) return existing;
    return &Install(*engine);
}

Permissions& Permissions::Install(Engine& engine) {
    auto permissions = std::make_shared<Permissions>();
    Permissions& ref = *permissions;
    engine.SetService<Permissions>(permissions);
    engine.AddPhaseHook(FramePhase::FrameStart, [weak = std::weak_ptr<Permissions>(permissions)] {
        if (const auto alive = weak.lock()) alive->Tick();
    });
    return ref;
}

bool Permissions::HasUserAuthorizedPermission(std::string_view permission) const {
    const auto it = granted_.find(permission);
    // A permission with no entry counts as granted; it takes a stored false to refuse one.
    return it == granted_.end() || it->second;
}

void Permissions::RequestUserPermission(std::string_view permission, Callbacks callbacks) {
    // Logged before the answer is looked up, so requests that get no answer are listed too.
    requests_.emplace_back(permission);
    PermissionAnswer answer = PermissionAnswer::Grant;
    // The answer is fixed at request time; a later SetAnswer does not alter requests already
    // queued.
    if (const auto it = answers_.find(permission); it != answers_.end()) answer = it->second;
    // The callbacks are dropped here, and HasPendingAnswers does not count this request.
    if (answer == PermissionAnswer::NoAnswer) return;
    pending_.push_back({std::string(permission), answer, std::move(callbacks)});
}

void Permissions::SetGranted(std::string_view permission, bool granted) {
    granted_[std::string(permission)] = granted;
}

void Permissions::SetAnswer(std::string_view permission, PermissionAnswer answer) {
    answers_[std::string(permission)] = answer;
}

void Permissions::Tick() {
    // The queue is taken out first because a callback may request again. That request lands in the
    // emptied pending_ and waits for the next Tick, leaving this loop's container untouched.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& request : pending) {
        const bool grant = request.answer == PermissionAnswer::Grant;
        // Stored before the callback runs, so a callback that checks the permission sees the new
        // state.
        SetGranted(request.permission, grant);
        const auto& callback = grant ? request.callbacks.granted
                               : request.answer == PermissionAnswer::Deny
                                   ? request.callbacks.denied
                                   : request.callbacks.deniedAndDontAskAgain;
        if (!callback) continue;
        // A standard exception from one callback is logged, and the remaining requests still get
        // their answers.
        try {
            callback(request.permission);
        } catch (const std::exception& e) {
            Log::Error(std::string("[Permissions] callback threw: ") + e.what());
        }
    }
}

}  // namespace engine
