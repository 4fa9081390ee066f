#pragma once

#include <memory>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/ui/event.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

// Tints of a selectable's states, multiplied into its target graphic's colour.
struct ColorBlock {
    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color selectedColor{0.96f, 0.96f, 0.96f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    float colorMultiplier = 1;
    float fadeDuration = 0.1f;

    static ColorBlock defaultColorBlock() { return {}; }
    bool operator==(const ColorBlock&) const = default;
};

// A control that reacts to the pointer with a tint of its target graphic. Its state is, in
// this order of precedence: disabled (not interactable, or a canvas group above forbids it),
// pressed (held with the pointer over it), selected (it has the focus, as after a tap),
// highlighted (the pointer is over it), normal.
class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
public:
    enum class Transition { None, ColorTint };
    enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };
    enum class Navigation { None, Automatic };

    bool interactable() const { return interactable_; }
    void SetInteractable(bool value);
    // Interactable and allowed by the canvas groups above.
    bool IsInteractable() const;
    Transition transition() const { return transition_; }
    void SetTransition(Transition t);
    const ColorBlock& colors() const { return colors_; }
    void SetColors(const ColorBlock& colors);
    Graphic* targetGraphic() const { return target_.get(); }
    void SetTargetGraphic(Graphic* graphic);
    // With Automatic a press selects the control, so it shows the selected tint until
    // something else is pressed.
    Navigation navigation = Navigation::Automatic;

    SelectionState currentSelectionState() const;
    bool IsPressed() const { return pointerDown_ && pointerInside_; }
    bool IsHighlighted() const { return pointerInside_; }
    void Select();

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnPointerEnter(PointerEventData& e) override;
    void OnPointerExit(PointerEventData& e) override;
    void OnSelect() override;
    void OnDeselect() override;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnTransformParentChanged() override;
    // Applies the tint of the current state; instant skips the fade.
    void EvaluateAndTransition(bool instant);
    virtual void OnStateChanged() {}
    // Whether the texts inside the control (its labels) dim with it when it is disabled.
    virtual bool dimsLabels() const { return false; }

private:
    void TintLabels(const Color& tint, float duration);
    bool interactable_ = true;
    Transition transition_ = Transition::ColorTint;
    ColorBlock colors_;
    Ref<Graphic> target_;
    bool pointerInside_ = false;
    bool pointerDown_ = false;
    bool hasSelection_ = false;
    bool lastGroupsAllow_ = true;
    SelectionState lastState_ = SelectionState::Normal;
};

class Button : public Selectable, public IPointerClickHandler {
public:
    Event<> onClick;
    void OnPointerClick(PointerEventData& e) override;
    // Clicks the button as a tap would (when active and interactable).
    void Press();

protected:
    // A disabled button dims its label with its image.
    bool dimsLabels() const override { return true; }
};

class Toggle;

// Keeps at most one toggle of the group on.
class ToggleGroup : public Component {
public:
    bool allowSwitchOff = false;
    void RegisterToggle(Toggle* t);
    void UnregisterToggle(Toggle* t);
    void NotifyToggleOn(Toggle* t, bool sendCallback = true);
    bool AnyTogglesOn() const;
    void SetAllTogglesOff(bool sendCallback = true);
    std::vector<Toggle*> ActiveToggles() const;

private:
    std::vector<Ref<Toggle>> toggles_;
};

// An on/off control; its graphic (the check mark) shows while it is on.
class Toggle : public Selectable, public IPointerClickHandler {
public:
    Event<bool> onValueChanged;

    bool isOn() const { return isOn_; }
    void SetIsOn(bool value);
    void SetIsOnWithoutNotify(bool value);
    Graphic* graphic() const { return graphic_.get(); }
    void SetGraphic(Graphic* graphic);
    ToggleGroup* group() const { return group_.get(); }
    void SetGroup(ToggleGroup* group);

    void OnPointerClick(PointerEventData& e) override;

protected:
    void OnEnable() override;
    void OnDestroy() override;

private:
    void Set(bool value, bool sendCallback);
    void ShowGraphic(bool instant);
    bool isOn_ = false;
    Ref<Graphic> graphic_;
    Ref<ToggleGroup> group_;
};

// A value between minValue and maxValue, shown by a fill rectangle and a handle and set by
// pressing or dragging along the control.
class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
public:
    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

    Event<float> onValueChanged;

    float value() const { return value_; }
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    float minValue() const { return min_; }
    float maxValue() const { return max_; }
    void SetMinValue(float v);
    void SetMaxValue(float v);
    bool wholeNumbers() const { return wholeNumbers_; }
    void SetWholeNumbers(bool v);
    float normalizedValue() const;
    void SetNormalizedValue(float v);
    Direction direction() const { return direction_; }
    void SetDirection(Direction d);
    RectTransform* fillRect() const { return fill_.get(); }
    void SetFillRect(RectTransform* rect);
    RectTransform* handleRect() const { return handle_.get(); }
    void SetHandleRect(RectTransform* rect);

    void OnPointerDown(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnInitializePotentialDrag(PointerEventData& e) override;

protected:
    void OnEnable() override;

private:
    float Clamp(float v) const;
    void Set(float v, bool sendCallback);
    void UpdateVisuals();
    void UpdateDrag(const PointerEventData& e);
    int axis() const;
    bool reversed() const;

    float value_ = 0;
    float min_ = 0;
    float max_ = 1;
    bool wholeNumbers_ = false;
    Direction direction_ = Direction::LeftToRight;
    Ref<RectTransform> fill_;
    Ref<RectTransform> handle_;
};

}  // namespace engine::ui
