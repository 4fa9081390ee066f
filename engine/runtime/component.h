#pragma once

#include <string>
#include <vector>

#include "engine/runtime/object.h"
#include "engine/runtime/routine.h"

namespace engine {

class GameObject;
class Transform;
class Engine;
namespace detail {
struct EngineImpl;
}

// Behaviour attached to a GameObject. The engine calls the virtual hooks:
//   Awake, then OnEnable (when active) inside AddComponent;
//   Start before the first Update (the next frame for a component added during a frame);
//   Update and LateUpdate each frame while active and enabled, in creation order;
//   OnDisable when it leaves the active hierarchy or is disabled; OnDestroy at destruction;
//   OnApplicationPause and OnApplicationFocus when the application goes to the background and
//   back or loses and regains the input focus (see Engine::PostApplicationPause).
// gameObject() is not yet set in the constructor; use Awake.
class Component : public Object {
public:
    Component();
    ~Component() override;

    GameObject* gameObject() const { return gameObject_; }
    Transform* transform() const;
    // The name of the object the component is on.
    const std::string& name() const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, on an object that is active in the hierarchy, and not destroyed.
    bool isActiveAndEnabled() const;

    template <class T>
    T* GetComponent() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const;

    // Runs the routine to its first suspension and keeps it running on this component. On an
    // inactive or destroyed owner the routine is dropped unrun (logged as an error) and the
    // handle is empty. Routines keep running while the component is merely disabled.
    RoutineHandle StartRoutine(Routine routine);
    // Stops a routine started on this component; other handles are ignored.
    void StopRoutine(const RoutineHandle& handle);
    void StopAllRoutines();

protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    // True when the application goes to the background (a minimised window), false on return.
    virtual void OnApplicationPause(bool /*paused*/) {}
    // False when the application loses the input focus, true when it regains it.
    virtual void OnApplicationFocus(bool /*hasFocus*/) {}
    // On the components of an object whose parent changed.
    virtual void OnTransformParentChanged() {}
    // On the components of an object whose child list changed (added, removed or reordered).
    virtual void OnTransformChildrenChanged() {}

private:
    friend class GameObject;
    friend class Engine;
    friend struct ComponentAccess;
    friend struct detail::EngineImpl;

    GameObject* gameObject_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not yet
    bool destroyCalled_ = false;  // OnDestroy has run (or been skipped for good)
    int routineCount_ = 0;
    size_t engineIndex_ = 0;
};

}  // namespace engine

// The member templates above need GameObject.
#include "engine/runtime/game_object.h"
