#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/render/sprite.h"
#include "engine/runtime/ref.h"
#include "engine/ui/event.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"

namespace engine::ui {

// A choice among options: the caption shows the chosen one, and a tap opens a list of all of
// them under the control (with a screen-wide blocker behind it that closes the list). Choosing
// an option sets the value and closes the list.
class Dropdown : public Selectable, public IPointerClickHandler {
public:
    struct OptionData {
        std::string text;
        std::shared_ptr<render::Sprite> image;
    };

    Event<int> onValueChanged;

    const std::vector<OptionData>& options() const { return options_; }
    void SetOptions(std::vector<OptionData> options);
    void AddOptions(const std::vector<std::string>& texts);
    void AddOptions(const std::vector<OptionData>& options);
    void ClearOptions();

    // The chosen index, kept within the options (0 when there are none).
    int value() const { return value_; }
    void SetValue(int value);
    void SetValueWithoutNotify(int value);
    void RefreshShownValue();

    Text* captionText() const { return caption_.get(); }
    void SetCaptionText(Text* text);

    // The look of the list.
    float itemHeight = 88;
    int itemFontSize = 32;
    Color listColor{0.08f, 0.1f, 0.16f, 0.98f};
    Color itemTextColor{0.92f, 0.94f, 0.97f, 1};
    Color selectedItemColor{0.18f, 0.35f, 0.62f, 1};
    std::shared_ptr<render::Sprite> listSprite;

    void Show();
    void Hide();
    bool IsExpanded() const { return static_cast<bool>(list_); }
    // The list's object while it is open.
    GameObject* listObject() const { return list_.get(); }

    void OnPointerClick(PointerEventData& e) override;

protected:
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Set(int value, bool sendCallback);
    void OnItemChosen(int index);

    std::vector<OptionData> options_;
    int value_ = 0;
    Ref<Text> caption_;
    Ref<GameObject> list_;
    Ref<GameObject> blocker_;
};

}  // namespace engine::ui
