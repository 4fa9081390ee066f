#pragma once

#include <functional>
#include <string>

#include "engine/runtime/ref.h"
#include "engine/ui/event.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"

namespace engine::ui {

// An editable text. A tap focuses it (the caret goes to the end, as the phone's keyboard
// does); typed text and keys then edit it until Return (single line, or MultiLineSubmit), a tap
// elsewhere, Escape or disabling ends the editing.
//
// Every change of the text, typed or set by the program, passes the same filter: the content
// type's character rules (or a custom validator), the line type (single-line text keeps no line
// breaks or tabs) and the character limit in UTF-16 units, which never splits a character.
class InputField : public Selectable, public IPointerClickHandler, public IUpdateSelectedHandler {
public:
    enum class ContentType {
        Standard,
        Autocorrected,
        IntegerNumber,
        DecimalNumber,
        Alphanumeric,
        Name,
        EmailAddress,
        Password,
        Pin,
        Custom,
    };
    enum class LineType { SingleLine, MultiLineSubmit, MultiLineNewline };
    enum class InputType { Standard, AutoCorrect, Password };
    enum class CharacterValidation {
        None,
        Integer,
        Decimal,
        Alphanumeric,
        Name,
        EmailAddress,
    };
    // Returns the character to insert at `pos` (UTF-16 index) of `text`, or 0 to refuse it.
    using Validator = std::function<char32_t(const std::u16string& text, int pos, char32_t ch)>;

    Event<std::string> onValueChanged;
    Event<std::string> onEndEdit;
    Event<std::string> onSubmit;

    const std::string& text() const { return text_; }
    // Filtered like typed text; sends onValueChanged when the text changes.
    void SetText(std::string_view text);
    void SetTextWithoutNotify(std::string_view text);

    ContentType contentType() const { return contentType_; }
    // Sets the line type, input type and validation that the content type implies.
    void SetContentType(ContentType type);
    LineType lineType() const { return lineType_; }
    void SetLineType(LineType type);
    InputType inputType() const { return inputType_; }
    void SetInputType(InputType type);
    CharacterValidation characterValidation() const { return validation_; }
    void SetCharacterValidation(CharacterValidation v);
    Validator onValidateInput;
    // UTF-16 units; 0 means no limit.
    int characterLimit() const { return characterLimit_; }
    void SetCharacterLimit(int limit);
    bool readOnly = false;
    bool restoreOriginalTextOnEscape = true;
    char32_t asteriskChar = U'*';
    bool multiLine() const { return lineType_ != LineType::SingleLine; }

    Text* textComponent() const { return textComponent_.get(); }
    void SetTextComponent(Text* text);
    Graphic* placeholder() const { return placeholder_.get(); }
    void SetPlaceholder(Graphic* placeholder);

    float caretBlinkRate = 0.85f;
    int caretWidth = 3;
    // Caret colour; the text's colour unless customCaretColor.
    bool customCaretColor = false;
    Color caretColor{50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1};

    bool isFocused() const { return focused_; }
    // Caret index in UTF-16 units.
    int caretPosition() const { return caret_; }
    void SetCaretPosition(int pos);
    void ActivateInputField();
    void DeactivateInputField();
    // Redraws the shown text (after a content type change, for example).
    void ForceLabelUpdate();

    // Edits as typing would, while focused.
    void ProcessText(std::string_view typed);

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerClick(PointerEventData& e) override;
    void OnUpdateSelected() override;
    void OnSelect() override;
    void OnDeselect() override;

    // The caret in the text component's rectangle (from its top-left corner, y down), for
    // drawing; false when there is nothing to draw.
    bool CaretRect(Rect& out) const;
    bool caretVisible() const;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    // Appends the allowed part of `in` at the caret (or replaces the text when `replace`).
    bool Insert(std::u16string& target, int& caret, std::u16string_view in) const;
    char32_t Validate(const std::u16string& text, int pos, char32_t ch) const;
    void Assign(std::u16string filtered, bool notify);
    void UpdateLabel();
    void KeyPressed();
    void Submit();
    void EndEdit();

    std::string text_;
    std::u16string units_;
    ContentType contentType_ = ContentType::Standard;
    LineType lineType_ = LineType::SingleLine;
    InputType inputType_ = InputType::Standard;
    CharacterValidation validation_ = CharacterValidation::None;
    int characterLimit_ = 0;
    Ref<Text> textComponent_;
    Ref<Graphic> placeholder_;
    bool focused_ = false;
    int caret_ = 0;
    std::string originalText_;
    double blinkStart_ = 0;
    bool lastBlinkOn_ = false;
};

}  // namespace engine::ui
