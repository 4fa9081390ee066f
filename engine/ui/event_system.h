#pragma once

#include <functional>
#include <map>
#include <vector>

#include "engine/runtime/game_object.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"

namespace engine::ui {

class Graphic;
class Canvas;

// What a pointer hit: the topmost raycast target under it.
struct RaycastResult {
    Ref<GameObject> gameObject;
    Ref<Graphic> graphic;
    Ref<Canvas> canvas;
    int sortingOrder = 0;
    // Position in world (screen) space.
    Vector2 screenPosition;
    bool isValid() const { return static_cast<bool>(gameObject); }
};

// One pointer (a finger, or the mouse with id -1) as the event system tracks it.
struct PointerEventData {
    int pointerId = 0;
    Vector2 position;
    Vector2 delta;
    Vector2 pressPosition;
    Vector2 scrollDelta;
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    // The object that received the press (its down handler, else its click handler).
    Ref<GameObject> pointerPress;
    Ref<GameObject> rawPointerPress;
    // The object receiving drag events.
    Ref<GameObject> pointerDrag;
    // The deepest object the pointer is over.
    Ref<GameObject> pointerEnter;
    std::vector<Ref<GameObject>> hovered;
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;
    int clickCount = 0;
    double clickTime = 0;
    // Set by a handler to mark the event as handled.
    bool used = false;

    bool IsPointerMoving() const { return delta.sqrMagnitude() > 0; }
    bool IsScrolling() const { return scrollDelta.sqrMagnitude() > 0; }
};

// Handlers: components that implement these receive the events. A press, click, drag or scroll
// goes to the nearest object at or above the hit that has a matching enabled component.
class IPointerEnterHandler {
public:
    virtual ~IPointerEnterHandler() = default;
    virtual void OnPointerEnter(PointerEventData& e) = 0;
};
class IPointerExitHandler {
public:
    virtual ~IPointerExitHandler() = default;
    virtual void OnPointerExit(PointerEventData& e) = 0;
};
class IPointerDownHandler {
public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& e) = 0;
};
class IPointerUpHandler {
public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& e) = 0;
};
class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& e) = 0;
};
class IInitializePotentialDragHandler {
public:
    virtual ~IInitializePotentialDragHandler() = default;
    virtual void OnInitializePotentialDrag(PointerEventData& e) = 0;
};
class IBeginDragHandler {
public:
    virtual ~IBeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& e) = 0;
};
class IDragHandler {
public:
    virtual ~IDragHandler() = default;
    virtual void OnDrag(PointerEventData& e) = 0;
};
class IEndDragHandler {
public:
    virtual ~IEndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& e) = 0;
};
class IScrollHandler {
public:
    virtual ~IScrollHandler() = default;
    virtual void OnScroll(PointerEventData& e) = 0;
};
class ISelectHandler {
public:
    virtual ~ISelectHandler() = default;
    virtual void OnSelect() = 0;
};
class IDeselectHandler {
public:
    virtual ~IDeselectHandler() = default;
    virtual void OnDeselect() = 0;
};
// Called every frame on the selected object (input fields read the keyboard here).
class IUpdateSelectedHandler {
public:
    virtual ~IUpdateSelectedHandler() = default;
    virtual void OnUpdateSelected() = 0;
};

// Delivers pointers to the UI: raycasts every touch against the canvases that carry a
// GraphicRaycaster, highest sorting order first and within a canvas the last drawn first, and
// sends press, release, click, enter, exit, drag and scroll events. It keeps the selected object
// (the one with keyboard focus). One exists per engine, created with the UI.
class EventSystem {
public:
    EventSystem() = default;

    // The current engine's event system (installing the UI on demand); nullptr without engine.
    static EventSystem* current();

    // Touches move a press this far (screen pixels) before a drag starts.
    int pixelDragThreshold = 10;

    // True when the pointer's last raycast hit a UI object; -1 (the default pointer) is the
    // mouse, which on this platform arrives as finger 0, so it reports false.
    bool IsPointerOverGameObject(int pointerId = -1) const;
    // The topmost raycast target at a screen point, across all canvases.
    RaycastResult Raycast(Vector2 screenPosition) const;
    // Every raycast target at the point, topmost first.
    std::vector<RaycastResult> RaycastAll(Vector2 screenPosition) const;

    GameObject* currentSelectedGameObject() const { return selected_.get(); }
    void SetSelectedGameObject(GameObject* go);
    bool alreadySelecting() const { return selecting_; }

    // The pointer's state, or nullptr when it is not tracked.
    const PointerEventData* GetPointer(int pointerId) const;

    // One frame of event processing (the UIEvents phase).
    void Process();

    // Handler search and dispatch.
    template <class T>
    static GameObject* GetEventHandler(GameObject* go) {
        for (GameObject* g = go; g; g = g->parent())
            if (CanHandle<T>(g)) return g;
        return nullptr;
    }
    template <class T>
    static bool CanHandle(GameObject* go) {
        if (!go || go->IsDestroyed()) return false;
        for (Component* c : go->components())
            if (dynamic_cast<T*>(c) && c->isActiveAndEnabled()) return true;
        return false;
    }
    // Calls fn on every enabled handler of the object; false when there was none.
    template <class T>
    static bool Execute(GameObject* go, const std::function<void(T&)>& fn) {
        if (!go || go->IsDestroyed()) return false;
        bool any = false;
        for (Component* c : go->components()) {
            auto* h = dynamic_cast<T*>(c);
            if (!h || !c->isActiveAndEnabled()) continue;
            any = true;
            fn(*h);
        }
        return any;
    }
    // Execute on the nearest handler at or above the object; returns the object that handled.
    template <class T>
    static GameObject* ExecuteHierarchy(GameObject* go, const std::function<void(T&)>& fn) {
        GameObject* target = GetEventHandler<T>(go);
        if (target) Execute<T>(target, fn);
        return target;
    }

private:
    PointerEventData& PointerFor(int id, bool& created);
    void ProcessPress(PointerEventData& p);
    void ProcessMove(PointerEventData& p);
    void ProcessDrag(PointerEventData& p);
    void ProcessRelease(PointerEventData& p, bool canceled);
    void HandleEnterExit(PointerEventData& p, GameObject* newTarget);
    void DeselectIfSelectionChanged(GameObject* currentOver);
    void ProcessScroll();

    std::map<int, PointerEventData> pointers_;
    std::vector<int> released_;
    Ref<GameObject> selected_;
    bool selecting_ = false;
};

}  // namespace engine::ui
