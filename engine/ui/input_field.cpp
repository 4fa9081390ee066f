/*
 * Edits a line or block of text from the keyboard and shows it in a Text label with a caret. The
 * text is held twice, as UTF-16 in units_, which caret_ indexes, and as UTF-8 in text_; Assign is
 * where both change together. New text passes through Insert, which filters it and applies the
 * limit, then through Assign, which updates the label and notifies listeners; deletions go
 * straight to Assign. Selecting or clicking the field activates it, OnUpdateSelected then reads
 * the keys, and Return, Escape, deselecting or disabling ends the edit.
 */
#include "engine/ui/input_field.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "engine/input/input.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/text.h"
#include "engine/runtime/time.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

namespace {

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The code point starting at unit i, and how many units it takes.
char32_t CodePointAt(std::u16string_view s, size_t i, int& units) {
    units = 1;
    char16_t u = s[i];
    // A valid pair is joined: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone half
    // takes one unit and becomes the replacement character FFFD, so malformed input still moves
    // the loop forward.
    if (IsHighSurrogate(u) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
        units = 2;
        return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
    }
    if (IsHighSurrogate(u) || IsLowSurrogate(u)) return 0xFFFD;
    return u;
}

// Inserts at index `at`, which need not be the end. Code points from 0x10000 up are split into a
// pair: 0x1F600 less 0x10000 is 0xF600, giving D83D and DE00.
void AppendUnits(std::u16string& out, size_t at, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        char16_t pair[2] = {char16_t(0xD800 + (cp >> 10)), char16_t(0xDC00 + (cp & 0x3FF))};
        out.insert(at, pair, 2);
    } else {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), char16_t(cp));
    }
}

int UnitsOf(char32_t cp) {
    return cp >= 0x10000 ? 2 : 1;
}

bool IsAsciiLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char32_t c) {
    return c >= '0' && c <= '9';
}
// Letters with case (Latin, Latin-1, Cyrillic), as names use them.
bool IsLetter(char32_t c) {
    return IsAsciiLetter(c) || text::ToLowerInvariant(c) != text::ToUpperInvariant(c);
}
bool IsUpper(char32_t c) {
    return IsLetter(c) && text::ToLowerInvariant(c) != c;
}
bool IsLower(char32_t c) {
    return IsLetter(c) && text::ToUpperInvariant(c) != c;
}

// Outside the text this gives a zero unit, which matches none of the characters the rules look
// for, so Validate needs no separate checks at either end.
char16_t UnitAt(const std::u16string& s, int pos) {
    return pos >= 0 && pos < static_cast<int>(s.size()) ? s[pos] : u'\0';
}

}  // namespace

// ---- settings ----

void InputField::SetContentType(ContentType type) {
    contentType_ = type;
    switch (type) {
        case ContentType::Standard:
            inputType_ = InputType::Standard;
            validation_ = CharacterValidation::None;
            break;
        case ContentType::Autocorrected:
            inputType_ = InputType::AutoCorrect;
            validation_ = CharacterValidation::None;
            break;
        case ContentType::IntegerNumber:
            lineType_ = LineType::SingleLine;
            inputType_ = InputType::Standard;
            validation_ = CharacterValidation::Integer;
            break;
        case ContentType::DecimalNumber:
            lineType_ = LineType::SingleLine;
            inputType_ = InputType::Standard;
            validation_ = CharacterValidation::Decimal;
            break;
        case ContentType::Alphanumeric:
            lineType_ = LineType::SingleLine;
            inputType_ = InputType::Standard;
            validation_ = CharacterValidation::Alphanumeric;
            break;
        case ContentType::Name:
            lineType_ = LineType::SingleLine;
            inputType_ = InputType::Standard;
            validation_ = CharacterValidation::Name;
            break;
        case ContentType::EmailAddress:
            lineType_ = LineType::SingleLine;
            inputType_ = InputType::Standard;
            validation_ = CharacterValidation::EmailAddress;
            break;
        case ContentType::Password:
            lineType_ = LineType::SingleLine;
            inputType_ = InputType::Password;
            validation_ = CharacterValidation::None;
            break;
        case ContentType::Pin:
            lineType_ = LineType::SingleLine;
            inputType_ = InputType::Password;
            validation_ = CharacterValidation::Integer;
            break;
        case ContentType::Custom:
            break;
    }
    UpdateLabel();
}

void InputField::SetLineType(LineType type) {
    if (type == lineType_) return;
    lineType_ = type;
    // The other presets stand for a single line, so a new line type turns them into Custom.
    // Standard and Autocorrected fit any line type and stay.
    if (contentType_ != ContentType::Standard && contentType_ != ContentType::Autocorrected)
        contentType_ = ContentType::Custom;
    UpdateLabel();
}

void InputField::SetInputType(InputType type) {
    if (type == inputType_) return;
    inputType_ = type;
    contentType_ = ContentType::Custom;
    UpdateLabel();
}

// Nothing visible depends on the validation, so the label is not updated.
void InputField::SetCharacterValidation(CharacterValidation v) {
    if (v == validation_) return;
    validation_ = v;
    contentType_ = ContentType::Custom;
}

// Counts UTF-16 units, so a character outside the basic plane uses two. Zero means no limit and
// negative values become zero. Text that is too long is run through SetText again, which cuts it
// and notifies listeners.
void InputField::SetCharacterLimit(int limit) {
    limit = std::max(0, limit);
    if (limit == characterLimit_) return;
    characterLimit_ = limit;
    if (limit > 0 && static_cast<int>(units_.size()) > limit) SetText(text_);
}

void InputField::SetTextComponent(Text* text) {
    // The old label is released from field view first, or it would keep the scroll and the link to
    // this field.
    if (Text* old = textComponent_.get(); old && old != text) old->SetFieldView(false, 0, nullptr);
    textComponent_ = text;
    UpdateLabel();
}

void InputField::SetPlaceholder(Graphic* placeholder) {
    placeholder_ = placeholder;
    UpdateLabel();
}

// ---- filtering ----

char32_t InputField::Validate(const std::u16string& s, int pos, char32_t ch) const {
    // Decides on one character to be inserted before index pos and returns it, a replacement, or 0
    // to drop it. Only the character and its surroundings are judged, so a finished text can still
    // be incomplete, such as a lone minus sign.
    switch (validation_) {
        case CharacterValidation::None:
            return ch;
        case CharacterValidation::Integer:
        case CharacterValidation::Decimal: {
            // Nothing may go in front of a minus sign: with "-5" and the caret at 0, a digit is
            // dropped.
            if (IsDigit(ch)) return (pos == 0 && !s.empty() && s[0] == u'-') ? 0 : ch;
            if (ch == '-') return (pos == 0 && (s.empty() || s[0] != u'-')) ? ch : 0;
            if (validation_ == CharacterValidation::Decimal && (ch == '.' || ch == ',')) {
                const bool has =
                    s.find(u'.') != std::u16string::npos || s.find(u',') != std::u16string::npos;
                // Point and comma count as the same separator, so "1.5" takes no comma. One in
                // front of the minus sign is refused as well.
                const bool afterSign = !(pos == 0 && !s.empty() && s[0] == u'-');
                return !has && afterSign ? ch : 0;
            }
            return 0;
        }
        case CharacterValidation::Alphanumeric:
            return IsAsciiLetter(ch) || IsDigit(ch) ? ch : 0;
        case CharacterValidation::Name: {
            const char16_t before = UnitAt(s, pos - 1);
            const char16_t after = UnitAt(s, pos);
            if (IsLetter(ch)) {
                // Each word starts with a capital and goes on in small letters.
                const bool wordStart = pos == 0 || before == u' ';
                if (wordStart && IsLower(ch)) return text::ToUpperInvariant(ch);
                // Lower-casing is skipped after an apostrophe, so "o'Neil" becomes "O'Neil" while
                // "mcDonald" becomes "Mcdonald".
                if (!wordStart && before != u'\'' && IsUpper(ch)) return text::ToLowerInvariant(ch);
                return ch;
            }
            if (ch == '\'') {
                // One apostrophe is allowed in the whole text, not one for each word, and it may
                // not come first or stand beside a space.
                const bool has = s.find(u'\'') != std::u16string::npos;
                return !has && before != u' ' && before != u'\'' && after != u' ' &&
                               after != u'\'' && pos > 0
                           ? ch
                           : 0;
            }
            if (ch == ' ') {
                // Looking at both neighbours prevents double spaces even when the caret is in the
                // middle of the text.
                return pos > 0 && before != u' ' && before != u'\'' && after != u' ' &&
                               after != u'\''
                           ? ch
                           : 0;
            }
            return 0;
        }
        case CharacterValidation::EmailAddress: {
            if (IsAsciiLetter(ch) || IsDigit(ch)) return ch;
            // Allows one @ in the text and, below, no two dots side by side. The address as a
            // whole is not checked.
            if (ch == '@') return s.find(u'@') == std::u16string::npos ? ch : 0;
            static constexpr std::u32string_view kSpecial = U"!#$%&'*+-/=?^_`{|}~";
            if (kSpecial.find(ch) != std::u32string_view::npos) return ch;
            if (ch == '.') {
                const char16_t before = UnitAt(s, pos - 1), after = UnitAt(s, pos);
                return before != u'.' && after != u'.' ? ch : 0;
            }
            return 0;
        }
    }
    return 0;
}

// Filters `in` one code point at a time into `target` at `caret`, moving the caret past what was
// accepted. It works on the caller's copies, so the field stays as it was until Assign. Returns
// false when nothing was accepted.
bool InputField::Insert(std::u16string& target, int& caret, std::u16string_view in) const {
    bool changed = false;
    for (size_t i = 0; i < in.size();) {
        int units = 1;
        char32_t cp = CodePointAt(in, i, units);
        i += units;
        // Line breaks and tabs belong to multi-line text only; other controls never.
        if (cp == '\n' || cp == '\t') {
            // With "\r\n" the carriage return is dropped as a control character and the newline
            // remains, provided the field is multi-line.
            if (!multiLine()) continue;
        } else if (cp < 0x20 || cp == 0x7F) {
            continue;
        }
        // A custom validator replaces the built-in rules altogether, and 0 from either one drops
        // the character.
        const char32_t ch =
            onValidateInput ? onValidateInput(target, caret, cp) : Validate(target, caret, cp);
        if (ch == 0) continue;
        // Reaching the limit ends the loop, so the rest is cut off. A pair is not split: with
        // limit 3 and two units present, a two-unit character does not fit.
        if (characterLimit_ > 0 && static_cast<int>(target.size()) + UnitsOf(ch) > characterLimit_)
            break;
        AppendUnits(target, static_cast<size_t>(caret), ch);
        caret += UnitsOf(ch);
        changed = true;
    }
    return changed;
}

// Replaces the text and everything derived from it. The caret goes to the end when the field is
// not focused or when it would lie beyond the new text. Listeners are called last, and only for a
// real change, so they see the field fully updated.
void InputField::Assign(std::u16string filtered, bool notify) {
    const bool changed = filtered != units_;
    units_ = std::move(filtered);
    text_ = text::Utf16ToUtf8(units_);
    if (!focused_ || caret_ > static_cast<int>(units_.size()))
        caret_ = static_cast<int>(units_.size());
    UpdateLabel();
    if (changed && notify) onValueChanged.Invoke(text_);
}

void InputField::SetText(std::string_view value) {
    std::u16string filtered;
    int caret = 0;
    Insert(filtered, caret, text::Utf8ToUtf16(value));
    Assign(std::move(filtered), true);
}

// Filters just as SetText does but leaves onValueChanged silent, for instance when a listener
// writes the value back.
void InputField::SetTextWithoutNotify(std::string_view value) {
    std::u16string filtered;
    int caret = 0;
    Insert(filtered, caret, text::Utf8ToUtf16(value));
    Assign(std::move(filtered), false);
}

// ---- editing ----

void InputField::SetCaretPosition(int pos) {
    caret_ = std::clamp(pos, 0, static_cast<int>(units_.size()));
    // Never between the halves of a pair.
    if (caret_ > 0 && caret_ < static_cast<int>(units_.size()) && IsLowSurrogate(units_[caret_]) &&
        IsHighSurrogate(units_[caret_ - 1]))
        --caret_;
    blinkStart_ = Time::unscaledTime();
    UpdateLabel();
}

void InputField::ActivateInputField() {
    // The focus test also stops recursion: selecting the object below can lead to OnSelect, which
    // calls this method again.
    if (focused_ || !isActiveAndEnabled() || !IsInteractable()) return;
    focused_ = true;
    // Kept so that Escape can bring back the text from before the edit.
    originalText_ = text_;
    caret_ = static_cast<int>(units_.size());
    blinkStart_ = Time::unscaledTime();
    lastBlinkOn_ = true;
    // Also makes the field the selected object, since the keyboard is read in OnUpdateSelected.
    // While the event system is already changing the selection, this is left to it.
    if (EventSystem* es = EventSystem::current();
        es && es->currentSelectedGameObject() != gameObject() && !es->alreadySelecting())
        es->SetSelectedGameObject(gameObject());
    UpdateLabel();
}

// Focus is cleared before listeners run, so a listener that calls this again gets no second
// onEndEdit. The selection in the event system is left as it is.
void InputField::DeactivateInputField() {
    if (!focused_) return;
    focused_ = false;
    UpdateLabel();
    EndEdit();
}

void InputField::EndEdit() {
    onEndEdit.Invoke(text_);
}

void InputField::Submit() {
    onSubmit.Invoke(text_);
}

void InputField::ProcessText(std::string_view typed) {
    if (!focused_ || readOnly || typed.empty()) return;
    // Works on a copy, so input that is rejected entirely changes neither the text nor the blink.
    std::u16string next = units_;
    int caret = caret_;
    if (!Insert(next, caret, text::Utf8ToUtf16(typed))) return;
    // The caret is set before Assign because Assign scrolls the label to it. Typing "c" after "ab"
    // sets it to 3, which is within the new text and is therefore kept.
    caret_ = caret;
    blinkStart_ = Time::unscaledTime();
    Assign(std::move(next), true);
}

void InputField::KeyPressed() {
    const int size = static_cast<int>(units_.size());
    // Both helpers return how many units to move or delete: 2 for a surrogate pair, 1 otherwise, 0
    // at the end of the text in that direction. A pair is thus treated as one character.
    auto stepBack = [&](int at) {
        if (at >= 2 && IsLowSurrogate(units_[at - 1]) && IsHighSurrogate(units_[at - 2])) return 2;
        return at > 0 ? 1 : 0;
    };
    auto stepForward = [&](int at) {
        if (at + 1 < size && IsHighSurrogate(units_[at]) && IsLowSurrogate(units_[at + 1]))
            return 2;
        return at < size ? 1 : 0;
    };
    // readOnly blocks deleting, while the arrows, Home and End still move the caret.
    if (Input::GetKeyDown(KeyCode::Backspace) && !readOnly) {
        if (int n = stepBack(caret_)) {
            std::u16string next = units_;
            next.erase(static_cast<size_t>(caret_ - n), static_cast<size_t>(n));
            caret_ -= n;
            blinkStart_ = Time::unscaledTime();
            Assign(std::move(next), true);
        }
    }
    if (Input::GetKeyDown(KeyCode::Delete) && !readOnly) {
        if (int n = stepForward(caret_)) {
            std::u16string next = units_;
            next.erase(static_cast<size_t>(caret_), static_cast<size_t>(n));
            // Delete removes what follows the caret, so unlike Backspace it leaves caret_ where it
            // is.
            blinkStart_ = Time::unscaledTime();
            Assign(std::move(next), true);
        }
    }
    if (Input::GetKeyDown(KeyCode::LeftArrow)) SetCaretPosition(caret_ - stepBack(caret_));
    if (Input::GetKeyDown(KeyCode::RightArrow)) SetCaretPosition(caret_ + stepForward(caret_));
    if (Input::GetKeyDown(KeyCode::Home)) SetCaretPosition(0);
    if (Input::GetKeyDown(KeyCode::End)) SetCaretPosition(size);
}

void InputField::OnUpdateSelected() {
    if (!focused_) return;
    Input* input = Input::Current();
    if (!input) return;
    // Text first, so that text and Return arriving in one frame submit what was typed.
    ProcessText(input->typedText());
    // Listeners run inside ProcessText and KeyPressed and may end the edit, so focus is tested
    // again after each.
    if (!focused_) return;
    KeyPressed();
    if (!focused_) return;
    if (Input::GetKeyDown(KeyCode::Return) || Input::GetKeyDown(KeyCode::KeypadEnter)) {
        if (lineType_ == LineType::MultiLineNewline) {
            ProcessText("\n");
        } else {
            // onSubmit fires before onEndEdit, and returning here keeps an Escape pressed in the
            // same frame from being handled.
            Submit();
            DeactivateInputField();
            return;
        }
    }
    if (Input::GetKeyDown(KeyCode::Escape)) {
        // The text is restored before the edit ends, so onEndEdit receives the original text;
        // listeners of onValueChanged hear of the restoration too.
        if (restoreOriginalTextOnEscape && originalText_ != text_) SetText(originalText_);
        DeactivateInputField();
    }
}

void InputField::OnPointerDown(PointerEventData& e) {
    Selectable::OnPointerDown(e);
}

// Return and Escape end the edit without clearing the selection, so a click must be able to resume
// editing by itself.
void InputField::OnPointerClick(PointerEventData&) {
    ActivateInputField();
}

void InputField::OnSelect() {
    Selectable::OnSelect();
    ActivateInputField();
}

void InputField::OnDeselect() {
    DeactivateInputField();
    Selectable::OnDeselect();
}

void InputField::OnEnable() {
    Selectable::OnEnable();
    UpdateLabel();
}

void InputField::OnDisable() {
    // Ends a running edit first, so onEndEdit fires for a field that is disabled while in use.
    DeactivateInputField();
    Selectable::OnDisable();
}

// ---- display ----

namespace {

// Adds one mask for each code point and not for each unit, so a surrogate pair shows as a single
// mask.
std::string Masked(const std::u16string& units, char32_t mask) {
    std::string out;
    for (size_t i = 0; i < units.size();) {
        int n = 1;
        CodePointAt(units, i, n);
        i += n;
        text::AppendUtf8(out, mask);
    }
    return out;
}

// Byte index in the shown text of UTF-16 index `caret`.
size_t ShownByteIndex(const std::u16string& units, int caret, bool password, char32_t mask) {
    // Pango addresses text by UTF-8 byte, hence the conversion. In "aé" caret 2 is byte 3; in a
    // password whose mask takes three bytes, caret 2 is byte 6. The caret must not exceed the
    // text's length.
    std::u16string_view head(units.data(), static_cast<size_t>(caret));
    if (password) {
        std::string one;
        text::AppendUtf8(one, mask);
        size_t count = 0;
        for (size_t i = 0; i < head.size();) {
            int n = 1;
            CodePointAt(head, i, n);
            i += n;
            ++count;
        }
        return count * one.size();
    }
    return text::Utf16ToUtf8(head).size();
}

}  // namespace

void InputField::ForceLabelUpdate() {
    UpdateLabel();
}

// Brings label, scroll and placeholder in line with the text and focus. The label gets its new
// text first, because the widths measured afterwards depend on it.
void InputField::UpdateLabel() {
    Text* label = textComponent_.get();
    if (label) {
        const bool password = inputType_ == InputType::Password;
        label->SetText(password ? Masked(units_, asteriskChar) : text_);
        if (!multiLine()) {
            label->SetHorizontalOverflow(HorizontalWrapMode::Overflow);
            // Scroll the line so that the caret stays in view.
            float scroll = label->fieldScroll();
            const RectTransform* rt = label->rectTransform();
            const float width = rt ? rt->rect().width : 0;
            const auto placed = label->layout().Place(width, 1e6f);
            Rect caret;
            // Only a line wider than the label scrolls. A 300-wide line starting at 0 in a
            // 200-wide label may scroll from 0 to 100.
            if (!placed.empty() && placed[0].width > width) {
                const float start = placed[0].x;
                const float lo = start, hi = start + placed[0].width - width;
                scroll = std::clamp(scroll, lo, hi);
                if (focused_ && CaretRect(caret)) {
                    // CaretRect has subtracted the label's current scroll; adding it back gives a
                    // position that can be compared with the new one.
                    const float left = caret.x + label->fieldScroll();
                    const float right = left + caret.width;
                    // Moves just far enough to show the caret. In the example above, a caret from
                    // 299 to 301 at the end of the line gives scroll 101.
                    if (right - scroll > width) scroll = right - width;
                    if (left - scroll < 0) scroll = left;
                    // The extra caret width lets the 101 stand; a bound of 100 would cut off part
                    // of the caret.
                    scroll = std::clamp(scroll, lo, hi + caret.width);
                }
            } else {
                scroll = 0;
            }
            label->SetFieldView(true, scroll, this);
        } else {
            label->SetFieldView(false, 0, this);
        }
    }
    if (Graphic* ph = placeholder_.get()) {
        const bool show = units_.empty();
        // Set only on a difference, since enabling or disabling a graphic asks for a new layout.
        if (ph->enabled() != show) ph->SetEnabled(show);
    }
    detail::VisualChanged();
}

// The caret shows for the first half of each period: at rate 2 the period is 0.5 s and it is on
// for 0.25 s. Edits and caret moves reset blinkStart_, so it is visible right after them. A rate
// of zero or less gives a steady caret.
bool InputField::caretVisible() const {
    if (!focused_ || !isActiveAndEnabled()) return false;
    if (!(caretBlinkRate > 0)) return true;
    const double period = 1.0 / caretBlinkRate;
    const double t = std::fmod(Time::unscaledTime() - blinkStart_, period);
    return t < period * 0.5;
}

// Computes the caret's rectangle in the label's space with the scroll applied. Returns false and
// leaves `out` alone when there is no label or it has no RectTransform.
bool InputField::CaretRect(Rect& out) const {
    const Text* label = textComponent_.get();
    if (!label) return false;
    const RectTransform* rt = label->rectTransform();
    if (!rt) return false;
    const Rect r = rt->rect();
    const auto& layout = label->layout();
    const float width = r.width + Text::kWrapSlack;
    const auto shaped = layout.Shape(width);
    const float lineHeight = shaped->lineHeight > 0 ? shaped->lineHeight : layout.LineHeight();
    const auto placed = layout.Place(
        width, label->verticalOverflow() == VerticalWrapMode::Overflow ? 1e6f : r.height);
    float x = 0, y = 0;
    if (units_.empty() || !shaped->layout || placed.empty()) {
        // An empty field: the caret sits where the first line would start.
        const int col = static_cast<int>(label->alignment()) % 3;
        const int row = static_cast<int>(label->alignment()) / 3;
        x = width * col * 0.5f;
        y = (r.height - lineHeight) * row * 0.5f;
    } else {
        const bool password = inputType_ == InputType::Password;
        const int byte = static_cast<int>(ShownByteIndex(units_, caret_, password, asteriskChar));
        const int lines = pango_layout_get_line_count(shaped->layout);
        int li = 0;
        for (int i = 0; i < lines; ++i) {
            PangoLayoutLine* line = pango_layout_get_line_readonly(shaped->layout, i);
            // Keeps the last line that starts at or before the caret's byte, so a caret exactly
            // where a line begins is shown on that line and not at the end of the one above.
            if (line->start_index <= byte) li = i;
        }
        PangoLayoutLine* line = pango_layout_get_line_readonly(shaped->layout, li);
        int xPango = 0;
        pango_layout_line_index_to_x(line, byte, 0, &xPango);
        // Pango reports positions in units of 1/PANGO_SCALE, so the value is divided to get
        // pixels.
        const float inLine =
            xPango / float(PANGO_SCALE) -
            (li < static_cast<int>(shaped->lines.size()) ? shaped->lines[li].offsetX : 0);
        const auto it = std::find_if(placed.begin(), placed.end(),
                                     [li](const auto& p) { return p.index == li; });
        // If the caret's line was not among those placed, the last placed line stands in for it.
        const auto& p = it != placed.end() ? *it : placed.back();
        x = p.x + inLine;
        y = p.y;
    }
    x -= label->fieldScroll();
    // At least one unit wide, and centred on the insertion point: width 2 at x 10 covers 9 to 11.
    const float w = static_cast<float>(std::max(1, caretWidth));
    out = Rect{x - w * 0.5f, y, w, lineHeight};
    return true;
}

void InputField::Update() {
    Selectable::Update();
    if (!focused_) return;
    const bool on = caretVisible();
    // Asks for a redraw only when the caret switches on or off, not on each frame while the field
    // has focus.
    if (on != lastBlinkOn_) {
        lastBlinkOn_ = on;
        detail::VisualChanged();
    }
}

}  // namespace engine::ui
