/*
 * Implements the interactive controls: a base that reduces pointer, selection and interactability
 * flags to one visual state, and a button, toggle, toggle group and slider. In the base, event
 * handlers set a flag and call EvaluateAndTransition, which picks the state by priority and fades
 * colours. Toggle and ToggleGroup call each other, and the early return on an unchanged value ends
 * that exchange. Slider's setters and drags go through Set, which clamps, redraws and then
 * notifies.
 */
#include "engine/ui/selectable.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

// ---- Selectable ----

void Selectable::SetInteractable(bool value) {
    if (value == interactable_) return;
    interactable_ = value;
    if (!value) {
        // Runs with interactable_ already false, so a deselect arriving from here evaluates to
        // Disabled, with no flash of another state.
        if (EventSystem* es = EventSystem::current();
            es && es->currentSelectedGameObject() == gameObject())
            es->SetSelectedGameObject(nullptr);
    }
    EvaluateAndTransition(false);
}

bool Selectable::IsInteractable() const {
    return interactable_ && gameObject() && GroupsAllowInteraction(gameObject());
}

void Selectable::SetTransition(Transition t) {
    transition_ = t;
    EvaluateAndTransition(true);
}

void Selectable::SetColors(const ColorBlock& colors) {
    colors_ = colors;
    EvaluateAndTransition(true);
}

void Selectable::SetTargetGraphic(Graphic* graphic) {
    target_ = graphic;
    EvaluateAndTransition(true);
}

// The order is the priority: a control that is selected, hovered and pressed shows as Pressed, and
// Disabled outranks the rest.
Selectable::SelectionState Selectable::currentSelectionState() const {
    if (!IsInteractable()) return SelectionState::Disabled;
    if (IsPressed()) return SelectionState::Pressed;
    if (hasSelection_) return SelectionState::Selected;
    if (pointerInside_) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

void Selectable::EvaluateAndTransition(bool instant) {
    const SelectionState state = currentSelectionState();
    const bool changed = state != lastState_;
    // Stored before the hook, so a nested evaluation does not report the same change again. The
    // hook runs even while the component is inactive; only the colours need it active.
    lastState_ = state;
    if (changed) OnStateChanged();
    if (!isActiveAndEnabled()) return;
    Graphic* g = target_.get();
    if (transition_ != Transition::ColorTint) return;
    Color c;
    switch (state) {
        case SelectionState::Normal:
            c = colors_.normalColor;
            break;
        case SelectionState::Highlighted:
            c = colors_.highlightedColor;
            break;
        case SelectionState::Pressed:
            c = colors_.pressedColor;
            break;
        case SelectionState::Selected:
            c = colors_.selectedColor;
            break;
        case SelectionState::Disabled:
            c = colors_.disabledColor;
            break;
    }
    const float duration = instant ? 0.0f : colors_.fadeDuration;
    if (g) g->CrossFadeColor(c * colors_.colorMultiplier, duration, true);
    // The labels take only the disabled tint, so that a disabled control reads as one.
    if (dimsLabels())
        TintLabels(state == SelectionState::Disabled
                       ? colors_.disabledColor * colors_.colorMultiplier
                       : Color::white(),
                   duration);
}

void Selectable::TintLabels(const Color& tint, float duration) {
    GameObject* go = gameObject();
    if (!go) return;
    for (Text* t : go->GetComponentsInChildren<Text>(true)) {
        // The target has already taken the full state colour, and a label under a nested control
        // belongs to that control.
        if (t == target_.get() || t->GetComponentInParent<Selectable>(true) != this) continue;
        t->CrossFadeColor(tint, duration, true);
    }
}

void Selectable::Select() {
    if (EventSystem* es = EventSystem::current(); es && !es->alreadySelecting())
        es->SetSelectedGameObject(gameObject());
}

void Selectable::OnPointerDown(PointerEventData&) {
    if (IsInteractable() && navigation != Navigation::None) Select();
    // The flag is set even on a control that cannot be used; the state still comes out as
    // Disabled.
    pointerDown_ = true;
    EvaluateAndTransition(false);
}

void Selectable::OnPointerUp(PointerEventData&) {
    pointerDown_ = false;
    EvaluateAndTransition(false);
}

void Selectable::OnPointerEnter(PointerEventData&) {
    pointerInside_ = true;
    EvaluateAndTransition(false);
}

void Selectable::OnPointerExit(PointerEventData&) {
    pointerInside_ = false;
    EvaluateAndTransition(false);
}

void Selectable::OnSelect() {
    hasSelection_ = true;
    EvaluateAndTransition(false);
}

void Selectable::OnDeselect() {
    hasSelection_ = false;
    EvaluateAndTransition(false);
}

void Selectable::Awake() {
    if (!target_) target_ = GetComponent<Graphic>();
}

void Selectable::OnEnable() {
    lastGroupsAllow_ = gameObject() && GroupsAllowInteraction(gameObject());
    EvaluateAndTransition(true);
}

void Selectable::OnDisable() {
    // No pointer or selection state survives disabling; a control hidden under the pointer would
    // otherwise come back highlighted.
    pointerInside_ = false;
    pointerDown_ = false;
    hasSelection_ = false;
    // Puts the normal colour back directly, because evaluating the state would pick the disabled
    // colour for a control that is not interactable.
    if (Graphic* g = target_.get(); g && transition_ == Transition::ColorTint)
        g->CrossFadeColor(colors_.normalColor * colors_.colorMultiplier, 0, true);
    if (transition_ == Transition::ColorTint && dimsLabels()) TintLabels(Color::white(), 0);
    lastState_ = SelectionState::Normal;
}

void Selectable::Update() {
    // A canvas group above may have changed its interactable flag.
    const bool allow = GroupsAllowInteraction(gameObject());
    // Evaluates only when the answer flips; doing it every frame would keep restarting the fade.
    if (allow != lastGroupsAllow_) {
        lastGroupsAllow_ = allow;
        EvaluateAndTransition(false);
    }
}

void Selectable::OnTransformParentChanged() {
    EvaluateAndTransition(true);
}

// ---- Button ----

void Button::OnPointerClick(PointerEventData&) {
    Press();
}

void Button::Press() {
    // Checked here rather than in the click handler, so a press made from code obeys the same
    // rules.
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    onClick.Invoke();
}

// ---- ToggleGroup ----

void ToggleGroup::RegisterToggle(Toggle* t) {
    if (!t) return;
    for (auto& r : toggles_)
        if (r.get() == t) return;
    toggles_.push_back(t);
}

void ToggleGroup::UnregisterToggle(Toggle* t) {
    std::erase_if(toggles_, [t](const Ref<Toggle>& r) { return !r || r.get() == t; });
}

void ToggleGroup::NotifyToggleOn(Toggle* t, bool sendCallback) {
    // Callbacks may register or unregister toggles, which would invalidate a loop over toggles_
    // itself.
    auto copy = toggles_;
    for (auto& r : copy) {
        Toggle* other = r.get();
        if (!other || other == t) continue;
        if (sendCallback)
            other->SetIsOn(false);
        else
            other->SetIsOnWithoutNotify(false);
    }
}

bool ToggleGroup::AnyTogglesOn() const {
    for (auto& r : toggles_)
        if (r && r->isOn()) return true;
    return false;
}

void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
    const bool old = allowSwitchOff;
    // Lifts the keep-one rule for the loop; otherwise the last toggle left on would refuse to
    // switch off. Callbacks run from here see the lifted flag too.
    allowSwitchOff = true;
    auto copy = toggles_;
    for (auto& r : copy) {
        if (!r) continue;
        if (sendCallback)
            r->SetIsOn(false);
        else
            r->SetIsOnWithoutNotify(false);
    }
    allowSwitchOff = old;
}

// Goes by isOn alone, in order of registration, so a disabled toggle that is still registered
// counts as on.
std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> out;
    for (auto& r : toggles_)
        if (r && r->isOn()) out.push_back(r.get());
    return out;
}

// ---- Toggle ----

void Toggle::SetIsOn(bool value) {
    Set(value, true);
}
void Toggle::SetIsOnWithoutNotify(bool value) {
    Set(value, false);
}

void Toggle::SetGraphic(Graphic* graphic) {
    graphic_ = graphic;
    ShowGraphic(true);
}

void Toggle::SetGroup(ToggleGroup* group) {
    if (ToggleGroup* old = group_.get()) old->UnregisterToggle(this);
    group_ = group;
    if (group) {
        group->RegisterToggle(this);
        if (isOn_) group->NotifyToggleOn(this);
    }
}

void Toggle::Set(bool value, bool sendCallback) {
    if (value == isOn_) return;
    ToggleGroup* g = group_.get();
    // Group rules hold only while both sides are enabled; otherwise the toggle switches freely.
    const bool groupActive = g && g->isActiveAndEnabled() && isActiveAndEnabled();
    if (groupActive && !value && !g->allowSwitchOff) {
        // The last toggle on in a group that must keep one stays on.
        bool otherOn = false;
        for (Toggle* t : g->ActiveToggles())
            if (t != this) otherOn = true;
        // Refused silently: value, graphic and listeners are left alone.
        if (!otherOn) return;
    }
    isOn_ = value;
    // isOn_ has to be set first. When B goes on while A is on, the group tells A to go off, and
    // A's keep-one check passes because B already counts as on. This toggle's own listeners run
    // last and find the group settled.
    if (groupActive && isOn_) g->NotifyToggleOn(this, sendCallback);
    ShowGraphic(false);
    if (sendCallback) onValueChanged.Invoke(isOn_);
}

void Toggle::ShowGraphic(bool instant) {
    if (Graphic* g = graphic_.get()) g->CrossFadeAlpha(isOn_ ? 1.0f : 0.0f, instant ? 0 : 0.1f);
}

void Toggle::OnPointerClick(PointerEventData&) {
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    SetIsOn(!isOn_);
}

void Toggle::OnEnable() {
    Selectable::OnEnable();
    if (ToggleGroup* g = group_.get()) g->RegisterToggle(this);
    ShowGraphic(true);
}

void Toggle::OnDestroy() {
    if (ToggleGroup* g = group_.get()) g->UnregisterToggle(this);
}

// ---- Slider ----

float Slider::Clamp(float v) const {
    // std::clamp would let NaN through, so any non-finite value becomes min_, positive infinity
    // included.
    if (!std::isfinite(v)) v = min_;
    // min_ may be greater than max_, while std::clamp needs its bounds in order.
    const float lo = std::min(min_, max_), hi = std::max(min_, max_);
    v = std::clamp(v, lo, hi);
    if (wholeNumbers_) v = std::round(v);
    return v;
}

void Slider::Set(float v, bool sendCallback) {
    v = Clamp(v);
    if (v == value_) {
        // The value can stay put while its place moves: 5 in 0..10 sits at 0.5, and raising the
        // maximum to 20 moves it to 0.25 with no callback.
        UpdateVisuals();
        return;
    }
    value_ = v;
    UpdateVisuals();
    if (sendCallback) onValueChanged.Invoke(value_);
}

void Slider::SetValue(float v) {
    Set(v, true);
}
void Slider::SetValueWithoutNotify(float v) {
    Set(v, false);
}

void Slider::SetMinValue(float v) {
    if (!std::isfinite(v) || v == min_) return;
    min_ = v;
    Set(value_, true);
}

void Slider::SetMaxValue(float v) {
    if (!std::isfinite(v) || v == max_) return;
    max_ = v;
    Set(value_, true);
}

void Slider::SetWholeNumbers(bool v) {
    if (v == wholeNumbers_) return;
    wholeNumbers_ = v;
    Set(value_, true);
}

float Slider::normalizedValue() const {
    if (Approximately(min_, max_)) return 0;
    return InverseLerp(min_, max_, value_);
}

void Slider::SetNormalizedValue(float v) {
    // The fraction is held to 0..1, then rounding may still apply: 0.37 of 0..10 gives 3.7, or 4
    // with whole numbers.
    SetValue(LerpUnclamped(min_, max_, Clamp01(v)));
}

void Slider::SetDirection(Direction d) {
    direction_ = d;
    UpdateVisuals();
}

void Slider::SetFillRect(RectTransform* rect) {
    fill_ = rect;
    UpdateVisuals();
}

void Slider::SetHandleRect(RectTransform* rect) {
    handle_ = rect;
    UpdateVisuals();
}

int Slider::axis() const {
    return direction_ == Direction::LeftToRight || direction_ == Direction::RightToLeft ? 0 : 1;
}

bool Slider::reversed() const {
    return direction_ == Direction::RightToLeft || direction_ == Direction::TopToBottom;
}

void Slider::UpdateVisuals() {
    const float n = normalizedValue();
    const int a = axis();
    if (RectTransform* fill = fill_.get()) {
        Vector2 amin{0, 0}, amax{1, 1};
        // At 0.25 the fill spans 0..0.25 of its parent, or 0.75..1 when reversed; anchors being
        // fractions, it follows a resize of the parent unaided.
        if (reversed())
            (a == 0 ? amin.x : amin.y) = 1 - n;
        else
            (a == 0 ? amax.x : amax.y) = n;
        fill->SetAnchors(amin, amax);
    }
    if (RectTransform* handle = handle_.get()) {
        Vector2 amin{0, 0}, amax{1, 1};
        const float at = reversed() ? 1 - n : n;
        (a == 0 ? amin.x : amin.y) = at;
        (a == 0 ? amax.x : amax.y) = at;
        handle->SetAnchors(amin, amax);
    }
}

void Slider::UpdateDrag(const PointerEventData& e) {
    RectTransform* area = nullptr;
    // The handle's anchors are fractions of its parent, so measuring in that rectangle puts the
    // handle under the pointer. The fill's parent, then the slider's own rectangle, stand in when
    // there is no such area.
    if (RectTransform* h = handle_.get()) area = h->parentRect();
    if (!area)
        if (RectTransform* f = fill_.get()) area = f->parentRect();
    if (!area) area = RectOf(gameObject());
    if (!area) return;
    Vector2 local;
    if (!area->ScreenPointToLocal(e.position, local)) return;
    const Rect r = area->rect();
    const int a = axis();
    const float extent = a == 0 ? r.width : r.height;
    if (!(extent > 0)) return;
    // Local coordinates start at the pivot and r.x is the left edge. In a 200-wide area with a
    // centred pivot, local.x -50 gives -50 + 100 = 50, so t is 0.25, or 0.75 when reversed.
    const float from = a == 0 ? local.x - r.x : local.y - r.y;
    const float t = Clamp01(from / extent);
    SetNormalizedValue(reversed() ? 1 - t : t);
}

void Slider::OnPointerDown(PointerEventData& e) {
    Selectable::OnPointerDown(e);
    // The value jumps to the pointer on the press itself, before any drag.
    if (isActiveAndEnabled() && IsInteractable()) UpdateDrag(e);
}

void Slider::OnDrag(PointerEventData& e) {
    if (isActiveAndEnabled() && IsInteractable()) UpdateDrag(e);
}

void Slider::OnInitializePotentialDrag(PointerEventData& e) {
    e.useDragThreshold = false;
}

void Slider::OnEnable() {
    Selectable::OnEnable();
    // Assigned directly instead of through Set, so enabling a slider does not notify listeners.
    value_ = Clamp(value_);
    UpdateVisuals();
}

}  // namespace engine::ui
