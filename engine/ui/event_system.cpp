/*
 * Turns the current touches and scroll movement into handler calls on UI objects. Process brings
 * layout up to date, finds what lies under each finger, and then runs the press, move, drag or
 * release steps for the touch's phase. Each finger keeps one PointerEventData from call to call,
 * which remembers the pressed, dragged and entered objects. Handlers may destroy objects or change
 * the UI, so those objects are held as Refs and read again between calls. Scroll and the selected
 * object's update come after the touches.
 */
#include "engine/ui/event_system.h"

#include <algorithm>

#include "engine/input/input.h"
#include "engine/runtime/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

EventSystem* EventSystem::current() {
    UISystem* ui = UISystem::Current();
    return ui ? &ui->events() : nullptr;
}

// A finger that has just ended is still found until the next Process, so this can be asked about
// it after its release.
bool EventSystem::IsPointerOverGameObject(int pointerId) const {
    auto it = pointers_.find(pointerId);
    return it != pointers_.end() && it->second.pointerCurrentRaycast.isValid();
}

const PointerEventData* EventSystem::GetPointer(int pointerId) const {
    auto it = pointers_.find(pointerId);
    return it == pointers_.end() ? nullptr : &it->second;
}

std::vector<RaycastResult> EventSystem::RaycastAll(Vector2 screen) const {
    std::vector<RaycastResult> out;
    UISystem* ui = UISystem::Find();
    if (!ui) return out;
    auto canvases = ui->RootCanvases();
    // Highest sorting order (drawn last) first.
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
        Canvas* canvas = *it;
        auto* raycaster = canvas->GetComponent<GraphicRaycaster>();
        if (!raycaster || !raycaster->enabled()) continue;
        Matrix2D inv;
        // A canvas that cannot be inverted, such as one scaled to zero, has no point under the
        // finger.
        if (!canvas->ScreenMatrix().Inverse(inv)) continue;
        const Vector2 p = inv.Apply(screen);
        const DrawList& list = canvas->drawList();
        // Entries are in drawing order, so walking them backwards puts the frontmost graphic first
        // in the result.
        for (auto e = list.entries.rbegin(); e != list.entries.rend(); ++e) {
            Graphic* g = e->graphic;
            if (g->IsDestroyed() || !g->raycastTarget() || !e->blocksRaycasts) continue;
            // Tested before the change to local space, because the clip is stored in the root
            // canvas's space, like p.
            if (e->clipped && !(p.x >= e->clip.xMin() && p.x <= e->clip.xMax() &&
                                p.y >= e->clip.yMin() && p.y <= e->clip.yMax()))
                continue;
            // Testing in the graphic's own space keeps the hit exact for rotated and scaled
            // graphics. Edges count as inside.
            Matrix2D toLocal;
            if (!e->toCanvas.Inverse(toLocal)) continue;
            const Vector2 lp = toLocal.Apply(p);
            const Rect& r = e->localRect;
            if (lp.x < r.xMin() || lp.x > r.xMax() || lp.y < r.yMin() || lp.y > r.yMax()) continue;
            RaycastResult hit;
            hit.gameObject = g->gameObject();
            hit.graphic = g;
            hit.canvas = canvas;
            hit.sortingOrder = canvas->sortingOrder();
            hit.screenPosition = screen;
            out.push_back(hit);
        }
    }
    return out;
}

RaycastResult EventSystem::Raycast(Vector2 screen) const {
    auto all = RaycastAll(screen);
    return all.empty() ? RaycastResult{} : all.front();
}

void EventSystem::SetSelectedGameObject(GameObject* go) {
    // Ignores calls made from within OnDeselect or OnSelect, which would otherwise nest one
    // selection change inside another.
    if (selecting_) return;
    if (go && go->IsDestroyed()) go = nullptr;
    if (selected_.get() == go) return;
    selecting_ = true;
    GameObject* old = selected_.get();
    // The old object is told first, while it is still the selected one; OnSelect already sees the
    // new selection.
    Execute<IDeselectHandler>(old, [](IDeselectHandler& h) { h.OnDeselect(); });
    selected_ = go;
    Execute<ISelectHandler>(go, [](ISelectHandler& h) { h.OnSelect(); });
    selecting_ = false;
}

PointerEventData& EventSystem::PointerFor(int id, bool& created) {
    auto it = pointers_.find(id);
    created = it == pointers_.end();
    if (created) {
        it = pointers_.emplace(id, PointerEventData{}).first;
        it->second.pointerId = id;
    }
    return it->second;
}

void EventSystem::Process() {
    // Raycasts must see the rectangles as laid out now, not as they were before pending changes.
    if (UISystem* ui = UISystem::Find()) ui->EnsureLayout();
    // Fingers that ended in the previous call are dropped only now, so that their data could be
    // read in between.
    for (int id : released_) pointers_.erase(id);
    released_.clear();

    Input* input = Input::Current();
    if (input) {
        // Handlers may change the touches' targets; walk a copy.
        const std::vector<Touch> touches = input->currentTouches();
        for (const Touch& t : touches) {
            bool created = false;
            PointerEventData& p = PointerFor(t.fingerId, created);
            // A new finger has no earlier position. Without this check, a first touch at (500,
            // 300) would count as a move of that size from the origin.
            p.delta = created ? Vector2{} : t.position - p.position;
            p.position = t.position;
            p.used = false;
            // Done separately for each touch, so a finger sees what the handlers of the fingers
            // before it have changed.
            p.pointerCurrentRaycast = Raycast(t.position);
            switch (t.phase) {
                case TouchPhase::Began:
                    ProcessPress(p);
                    break;
                case TouchPhase::Moved:
                case TouchPhase::Stationary:
                    ProcessMove(p);
                    ProcessDrag(p);
                    break;
                case TouchPhase::Ended:
                    // Counts the last stretch of movement first: if it starts a drag on another
                    // object than the pressed one, the release makes no click.
                    ProcessDrag(p);
                    ProcessRelease(p, false);
                    released_.push_back(t.fingerId);
                    break;
                case TouchPhase::Canceled:
                    ProcessRelease(p, true);
                    released_.push_back(t.fingerId);
                    break;
            }
        }
        ProcessScroll();
    }

    if (GameObject* sel = selected_.get()) {
        // A hidden object cannot stay selected, so it is deselected instead of updated.
        if (!sel->activeInHierarchy()) {
            SetSelectedGameObject(nullptr);
        } else {
            Execute<IUpdateSelectedHandler>(
                sel, [](IUpdateSelectedHandler& h) { h.OnUpdateSelected(); });
        }
    }
}

// Keeps the selection only when the press lands on the selected object or on a child whose nearest
// select handler it is. This only clears; it never selects the new object.
void EventSystem::DeselectIfSelectionChanged(GameObject* currentOver) {
    GameObject* handler = GetEventHandler<ISelectHandler>(currentOver);
    if (handler != selected_.get()) SetSelectedGameObject(nullptr);
}

void EventSystem::ProcessPress(PointerEventData& p) {
    GameObject* over = p.pointerCurrentRaycast.gameObject.get();
    p.eligibleForClick = true;
    p.delta = {};
    p.dragging = false;
    // Reset before OnInitializePotentialDrag is called below, where a handler may turn the
    // threshold off for this press.
    p.useDragThreshold = true;
    p.pressPosition = p.position;
    p.pointerPressRaycast = p.pointerCurrentRaycast;

    DeselectIfSelectionChanged(over);
    HandleEnterExit(p, over);

    GameObject* pressed = ExecuteHierarchy<IPointerDownHandler>(
        over, [&p](IPointerDownHandler& h) { h.OnPointerDown(p); });
    // An object that handles clicks but not presses must still be remembered, or the release could
    // not match it for a click.
    if (!pressed) pressed = GetEventHandler<IPointerClickHandler>(over);
    p.pointerPress = pressed;
    p.rawPointerPress = over;
    p.clickCount = 1;
    p.clickTime = Time::unscaledTime();

    // Often an ancestor of the pressed object, such as a scrolling area around a button;
    // ProcessDrag settles which of the two gets the pointer.
    p.pointerDrag = GetEventHandler<IDragHandler>(over);
    if (GameObject* drag = p.pointerDrag.get())
        Execute<IInitializePotentialDragHandler>(
            drag, [&p](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(p); });
}

void EventSystem::ProcessMove(PointerEventData& p) {
    HandleEnterExit(p, p.pointerCurrentRaycast.gameObject.get());
}

void EventSystem::ProcessDrag(PointerEventData& p) {
    GameObject* drag = p.pointerDrag.get();
    if (!drag || !p.IsPointerMoving()) return;
    if (!p.dragging) {
        const float threshold = static_cast<float>(pixelDragThreshold);
        // Compares squares to avoid a root. With a threshold of 10, a move of (6, 8) gives 100 and
        // starts the drag, while (6, 7) gives 85 and does not.
        const bool far = (p.pressPosition - p.position).sqrMagnitude() >= threshold * threshold;
        if (!p.useDragThreshold || far) {
            // OnBeginDrag runs with dragging still false, and the first OnDrag follows in the same
            // call.
            Execute<IBeginDragHandler>(drag, [&p](IBeginDragHandler& h) { h.OnBeginDrag(p); });
            p.dragging = true;
        }
    }
    if (!p.dragging) return;
    // A drag takes the pointer from the pressed control: it will not click.
    if (p.pointerPress.get() != drag) {
        // The pressed control gets its pointer-up now. Clearing pointerPress keeps the release
        // from sending a second one. An object that is both pressed and dragged skips this and can
        // still be clicked.
        if (GameObject* press = p.pointerPress.get())
            Execute<IPointerUpHandler>(press, [&p](IPointerUpHandler& h) { h.OnPointerUp(p); });
        p.eligibleForClick = false;
        p.pointerPress = nullptr;
        p.rawPointerPress = nullptr;
    }
    // Read again, as the handlers above may have destroyed the dragged object.
    if (GameObject* d = p.pointerDrag.get())
        Execute<IDragHandler>(d, [&p](IDragHandler& h) { h.OnDrag(p); });
}

void EventSystem::ProcessRelease(PointerEventData& p, bool canceled) {
    if (GameObject* press = p.pointerPress.get())
        Execute<IPointerUpHandler>(press, [&p](IPointerUpHandler& h) { h.OnPointerUp(p); });
    GameObject* over = p.pointerCurrentRaycast.gameObject.get();
    GameObject* clickHandler = GetEventHandler<IPointerClickHandler>(over);
    // Fetched after OnPointerUp, which may have destroyed the pressed object.
    GameObject* press = p.pointerPress.get();
    // The click handler under the finger must be the very object that was pressed, so sliding off
    // a button before lifting cancels the click. A child that handles only presses also keeps a
    // clickable parent from being clicked.
    if (!canceled && press && press == clickHandler && p.eligibleForClick)
        Execute<IPointerClickHandler>(press,
                                      [&p](IPointerClickHandler& h) { h.OnPointerClick(p); });
    p.eligibleForClick = false;
    p.pointerPress = nullptr;
    p.rawPointerPress = nullptr;
    // A drag in progress is ended on cancellation too, so that each OnBeginDrag is matched while
    // the object lives.
    if (GameObject* drag = p.pointerDrag.get(); drag && p.dragging)
        Execute<IEndDragHandler>(drag, [&p](IEndDragHandler& h) { h.OnEndDrag(p); });
    p.dragging = false;
    p.pointerDrag = nullptr;
    // The finger has left the screen: it is over nothing any more.
    HandleEnterExit(p, nullptr);
}

// Sends exits and enters only for the part of the tree that changed. Moving from one button to its
// sibling in a panel exits the first and enters the second, while the panel hears nothing.
void EventSystem::HandleEnterExit(PointerEventData& p, GameObject* target) {
    GameObject* old = p.pointerEnter.get();
    // With no target and no old object, hovered can still hold ancestors of an entered object that
    // was destroyed; they must get their exit.
    if (old == target && (target || p.hovered.empty())) return;

    // The lowest object above both stays entered.
    GameObject* common = nullptr;
    if (old && target) {
        for (GameObject* a = old; a && !common; a = a->parent())
            for (GameObject* b = target; b; b = b->parent())
                if (a == b) {
                    common = a;
                    break;
                }
    }
    if (!target || !old) {
        // Walks a copy, with the list already emptied, so handlers that touch the event data
        // cannot disturb the loop.
        auto hovered = p.hovered;
        p.hovered.clear();
        for (auto& h : hovered)
            if (GameObject* g = h.get())
                Execute<IPointerExitHandler>(g,
                                             [&p](IPointerExitHandler& x) { x.OnPointerExit(p); });
    } else {
        // With no common ancestor this climbs to the top of the old tree.
        for (GameObject* g = old; g && g != common; g = g->parent()) {
            std::erase_if(p.hovered, [g](const Ref<GameObject>& r) { return r.get() == g; });
            Execute<IPointerExitHandler>(g, [&p](IPointerExitHandler& x) { x.OnPointerExit(p); });
        }
    }
    // Set between the two halves: exit handlers still see the old object, enter handlers the new
    // one.
    p.pointerEnter = target;
    for (GameObject* g = target; g && g != common; g = g->parent()) {
        p.hovered.push_back(g);
        Execute<IPointerEnterHandler>(g, [&p](IPointerEnterHandler& x) { x.OnPointerEnter(p); });
    }
}

void EventSystem::ProcessScroll() {
    Input* input = Input::Current();
    if (!input) return;
    const Vector2 delta = input->scrollDelta();
    if (delta.sqrMagnitude() <= 0) return;
    // A one-off event that is never stored in pointers_, so scrolling leaves no hover, press or
    // drag state behind.
    PointerEventData p;
    p.pointerId = -1;
    p.position = input->pointerPosition();
    p.scrollDelta = delta;
    p.pointerCurrentRaycast = Raycast(p.position);
    GameObject* over = p.pointerCurrentRaycast.gameObject.get();
    // Offered from the hit object upward, so scrolling over a button reaches the scrolling area
    // that contains it.
    ExecuteHierarchy<IScrollHandler>(over, [&p](IScrollHandler& h) { h.OnScroll(p); });
}

}  // namespace engine::ui
