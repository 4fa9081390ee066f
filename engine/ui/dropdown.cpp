/*
 * Keeps a list of options with one chosen index, and builds the open list out of ordinary UI
 * objects each time it is shown. Show hangs a screen-wide blocker and then the list from the root
 * canvas, with one button per option. A tap on a row sets the value and then hides the list, while
 * a tap on the blocker only hides it. Both objects live outside the dropdown's own subtree, so
 * Hide must destroy them explicitly, also when the dropdown is disabled or destroyed.
 */
#include "engine/ui/dropdown.h"

#include <algorithm>
#include <string>

#include "engine/runtime/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"

namespace engine::ui {

namespace {

// How far the opaque body of a sliced list sprite lies inside its rectangle, in reference pixels:
// its transparent margin (a shadow) at the sides, and at the top and bottom as far down as its
// rounded corners reach. A row highlight inside these insets never shows past the body.
struct Insets {
    // These are minimums: BodyInsets only ever raises them.
    float left = 4, right = 4, top = 4, bottom = 4;
};

// Measures the sides on the middle row, then scans inward from the top and bottom for the first
// row as wide as that one. For a sprite 64 wide whose middle row is opaque from column 12 to 51,
// left is 12 and right is 64 - 1 - 51 = 12; at 200 pixels per unit both become 6.
Insets BodyInsets(const render::Sprite* sprite) {
    Insets out;
    if (!sprite || !sprite->texture) return out;
    const render::Texture2D& tex = *sprite->texture;
    const int x0 = static_cast<int>(sprite->rect.x), y0 = static_cast<int>(sprite->rect.y);
    const int w = static_cast<int>(sprite->rect.width), h = static_cast<int>(sprite->rect.height);
    if (w <= 0 || h <= 0) return out;
    // Half opacity is the limit, so a faint shadow counts as margin.
    auto opaque = [&](int x, int y) { return tex.GetPixel(x0 + x, y0 + y).a >= 0.5f; };
    // First and last opaque column of a row; -1 when the row is clear.
    auto span = [&](int y, int& first, int& last) {
        first = last = -1;
        for (int x = 0; x < w; ++x) {
            if (!opaque(x, y)) continue;
            if (first < 0) first = x;
            last = x;
        }
    };
    int left = 0, right = 0;
    span(h / 2, left, right);
    // A clear middle row gives no body to measure, so the defaults stand.
    if (left < 0) return out;
    auto full = [&](int y) {
        int a = 0, b = 0;
        span(y, a, b);
        return a >= 0 && a <= left && b >= right;
    };
    int top = 0;
    while (top < h / 2 && !full(top)) ++top;
    int bottom = 0;
    while (bottom < h / 2 && !full(h - 1 - bottom)) ++bottom;
    // Converts texture pixels to reference pixels, taking 100 pixels per unit as one to one.
    const float scale = sprite->pixelsPerUnit > 0 ? sprite->pixelsPerUnit / 100.0f : 1.0f;
    out.left = std::max(out.left, static_cast<float>(left) / scale);
    out.right = std::max(out.right, static_cast<float>(w - 1 - right) / scale);
    out.top = std::max(out.top, static_cast<float>(top) / scale);
    out.bottom = std::max(out.bottom, static_cast<float>(bottom) / scale);
    return out;
}

}  // namespace

void Dropdown::SetOptions(std::vector<OptionData> options) {
    options_ = std::move(options);
    // The inner max keeps the upper bound at 0 for an empty list, since std::clamp needs low <=
    // high. Index 5 with three new options becomes 2, and no listener is told.
    value_ = std::clamp(value_, 0, std::max(0, static_cast<int>(options_.size()) - 1));
    RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    for (const auto& t : texts) options_.push_back({t, nullptr});
    // The first option added to an empty dropdown becomes the chosen one, as the index is already
    // 0, so the caption may change.
    RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<OptionData>& options) {
    options_.insert(options_.end(), options.begin(), options.end());
    RefreshShownValue();
}

void Dropdown::ClearOptions() {
    options_.clear();
    value_ = 0;
    RefreshShownValue();
}

void Dropdown::SetValue(int value) {
    Set(value, true);
}
void Dropdown::SetValueWithoutNotify(int value) {
    Set(value, false);
}

void Dropdown::Set(int value, bool sendCallback) {
    // Must come before the clamp, whose upper bound would be -1 here.
    if (options_.empty()) return;
    value = std::clamp(value, 0, static_cast<int>(options_.size()) - 1);
    if (value == value_) return;
    value_ = value;
    // Value and caption are updated before the event, so listeners see the new state.
    RefreshShownValue();
    if (sendCallback) onValueChanged.Invoke(value_);
}

void Dropdown::RefreshShownValue() {
    if (Text* caption = caption_.get())
        caption->SetText(options_.empty() ? std::string() : options_[value_].text);
}

void Dropdown::SetCaptionText(Text* text) {
    caption_ = text;
    RefreshShownValue();
}

void Dropdown::OnPointerClick(PointerEventData&) {
    Show();
}

void Dropdown::Show() {
    if (IsExpanded() || !isActiveAndEnabled() || !IsInteractable() || options_.empty()) return;
    Canvas* canvas = nullptr;
    // The nearest canvas may be nested; the list goes on the root so that its placement can be
    // worked out against the whole layer.
    if (Canvas* near = GetComponentInParent<Canvas>()) canvas = near->rootCanvas();
    RectTransform* self = RectOf(gameObject());
    if (!canvas || !self || !canvas->rectTransform()) return;
    GameObject* layer = canvas->gameObject();
    RectTransform* layerRect = canvas->rectTransform();

    // A screen-wide catcher behind the list: a tap beside the list closes it.
    GameObject* blocker = CreateUIObject("Blocker", layer);
    RectTransform* brt = RectOf(blocker);
    brt->SetAnchors({0, 0}, {1, 1});
    brt->SetSizeDelta({0, 0});
    auto* bimg = blocker->AddComponent<Image>();
    // Invisible, yet still hit by taps, because raycasting does not look at the colour.
    bimg->SetColor(Color::clear());
    auto* bbtn = blocker->AddComponent<Button>();
    bbtn->SetTransition(Selectable::Transition::None);
    // The listeners sit on other objects, so they hold a Ref that can be tested instead of a bare
    // pointer to this dropdown.
    Ref<Dropdown> me(this);
    bbtn->onClick.AddListener([me] {
        if (Dropdown* d = me.get()) d->Hide();
    });
    blocker_ = blocker;

    // The list under the control, or above it when it would leave the screen.
    Matrix2D toLayer;
    layerRect->WorldMatrix().Inverse(toLayer);
    const auto corners = self->GetWorldCorners();
    const Vector2 bottomLeft = toLayer.Apply({corners[0].x, corners[0].y});
    const Vector2 topRight = toLayer.Apply({corners[2].x, corners[2].y});
    const float width = topRight.x - bottomLeft.x;
    const Insets body = BodyInsets(listSprite.get());
    const float height = itemHeight * static_cast<float>(options_.size()) + body.top + body.bottom;
    const Rect bounds = layerRect->rect();
    // Goes above only if it overflows below and fits above. Four rows of 88 with insets of 4 make
    // 360: from a bottom edge at -200 it would reach -560, past a lower bound of -300, while from
    // a top edge at -120 it reaches 240, within an upper bound of 300. If neither side fits, it
    // stays below.
    const bool above =
        bottomLeft.y - height < bounds.yMin() && topRight.y + height <= bounds.yMax();

    GameObject* list = CreateUIObject("Dropdown List", layer);
    RectTransform* lrt = RectOf(list);
    lrt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    // The pivot is the edge that touches the control: the bottom edge when the list grows upward,
    // the top edge when it hangs down.
    lrt->SetPivot({0, above ? 0.0f : 1.0f});
    lrt->SetAnchoredPosition({bottomLeft.x, above ? topRight.y : bottomLeft.y});
    lrt->SetSizeDelta({width, height});
    auto* limg = list->AddComponent<Image>();
    limg->SetColor(listSprite ? Color::white() : listColor);
    if (listSprite) {
        limg->SetSprite(listSprite);
        limg->SetType(ImageType::Sliced);
    }
    for (int i = 0; i < static_cast<int>(options_.size()); ++i) {
        GameObject* item =
            CreateUIObject("Item " + std::to_string(i) + ": " + options_[i].text, list);
        RectTransform* irt = RectOf(item);
        irt->SetAnchors({0, 1}, {1, 1});
        irt->SetPivot({0.5f, 1});
        // Offsets are measured from the list's top edge, downward being negative. With rows of 88
        // and a top inset of 4, row 1 spans from -92 to -180.
        irt->SetOffsetMin({body.left, -body.top - itemHeight * static_cast<float>(i + 1)});
        irt->SetOffsetMax({-body.right, -body.top - itemHeight * static_cast<float>(i)});
        auto* iimg = item->AddComponent<Image>();
        iimg->SetColor(i == value_ ? selectedItemColor : Color::clear());
        auto* ibtn = item->AddComponent<Button>();
        // The index is captured by value, as the loop variable is gone by the time of the tap.
        ibtn->onClick.AddListener([me, i] {
            if (Dropdown* d = me.get()) d->OnItemChosen(i);
        });
        GameObject* label = CreateUIObject("Item Label", item);
        RectTransform* trt = RectOf(label);
        trt->SetAnchors({0, 0}, {1, 1});
        trt->SetSizeDelta({-40, 0});
        auto* text = label->AddComponent<Text>();
        text->SetText(options_[i].text);
        text->SetFontSize(itemFontSize);
        text->SetColor(itemTextColor);
        text->SetAlignment(TextAnchor::MiddleLeft);
        text->SetHorizontalOverflow(HorizontalWrapMode::Overflow);
        // Leaves the row's own image as the object that is hit.
        text->SetRaycastTarget(false);
    }
    list_ = list;
}

// Can be called when nothing is open. Clearing the references here makes IsExpanded false right
// away, so Show can build a new list.
void Dropdown::Hide() {
    if (GameObject* l = list_.get()) Destroy(l);
    if (GameObject* b = blocker_.get()) Destroy(b);
    list_ = nullptr;
    blocker_ = nullptr;
}

void Dropdown::OnItemChosen(int index) {
    // Runs before Hide, so value listeners are called while the list is still open. Choosing the
    // current option raises no event but still closes the list.
    SetValue(index);
    Hide();
}

void Dropdown::OnDisable() {
    Selectable::OnDisable();
    Hide();
}

void Dropdown::OnDestroy() {
    Hide();
}

}  // namespace engine::ui
