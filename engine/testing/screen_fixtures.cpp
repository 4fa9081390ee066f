/*
 * Builds a list screen in code: a scaled canvas, then a skeleton of header, scroll area and status
 * strip, then cards added one at a time. BuildListSkeleton returns pointers into the object tree
 * it made, and AddListRow hangs its card under the content pointer of that result, so the skeleton
 * has to come first. Heights travel through layout components: texts carry preferred heights,
 * layout groups stack them, and a size fitter on the content grows it to match.
 */
#include "engine/testing/screen_fixtures.h"

#include "engine/render/sprite.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"

namespace engine::testing {

namespace {

using namespace engine::ui;

const Color kBg{0.045f, 0.06f, 0.10f, 0.985f};
const Color kText{0.92f, 0.94f, 0.97f, 1};
const Color kDim{0.68f, 0.73f, 0.84f, 1};

// Anchored across the parent's top edge with the pivot there, so a growing height extends
// downwards. Height 0 means "not fixed": no LayoutElement is added, the layout groups decide, and
// a caller can add an element of its own.
GameObject* Row(GameObject* parent, const std::string& name, float height) {
    GameObject* go = CreateUIObject(name, parent);
    RectTransform* rt = RectOf(go);
    rt->SetAnchors({0, 1}, {1, 1});
    rt->SetPivot({0.5f, 1});
    rt->SetSizeDelta({0, height});
    if (height > 0) {
        auto* le = go->AddComponent<LayoutElement>();
        le->SetPreferredHeight(height);
        le->SetMinHeight(height);
        le->SetFlexibleHeight(0);
    }
    return go;
}

// The text fills its parent unless a layout group there takes over the rectangle. It is no raycast
// target, so a tap on a label reaches the graphic behind it, such as the close button's image.
Text* MakeText(GameObject* parent, const std::string& name, const std::string& s, int size,
               const Color& color, TextAnchor anchor, bool wrap) {
    GameObject* go = CreateUIObject(name, parent);
    RectTransform* rt = RectOf(go);
    rt->SetAnchors({0, 0}, {1, 1});
    rt->SetSizeDelta({0, 0});
    auto* t = go->AddComponent<Text>();
    t->SetText(s);
    t->SetFontSize(size);
    t->SetColor(color);
    t->SetAlignment(anchor);
    t->SetHorizontalOverflow(wrap ? HorizontalWrapMode::Wrap : HorizontalWrapMode::Overflow);
    t->SetVerticalOverflow(VerticalWrapMode::Overflow);
    t->SetRaycastTarget(false);
    return t;
}

// Preferred and minimum are equal and flexible is 0, so a layout group neither squeezes nor
// stretches the text. An existing LayoutElement is reused, so a second call changes the height
// instead of adding a rival element.
void FixHeight(Text* t, float height) {
    auto* le = t->GetComponent<LayoutElement>();
    if (!le) le = t->gameObject()->AddComponent<LayoutElement>();
    le->SetPreferredHeight(height);
    le->SetMinHeight(height);
    le->SetFlexibleHeight(0);
}

Image* SlicedImage(GameObject* go, const std::string& sprite) {
    auto* img = go->AddComponent<Image>();
    auto s = render::LoadSprite("UI/" + sprite);
    // A sprite that can't be loaded is replaced by the common button shape.
    if (!s) s = render::LoadSprite("UI/rounded_button");
    img->SetSprite(s);
    img->SetType(ImageType::Sliced);
    return img;
}

}  // namespace

GameObject* AbsoluteRect(GameObject* parent, const std::string& name, Vector2 amin, Vector2 amax,
                         Vector2 omin, Vector2 omax) {
    GameObject* go = CreateUIObject(name, parent);
    RectTransform* rt = RectOf(go);
    rt->SetAnchors(amin, amax);
    // omin is measured from the lower-left anchor and omax from the upper-right one, so an inset
    // from the right or the top is negative.
    rt->SetOffsetMin(omin);
    rt->SetOffsetMax(omax);
    return go;
}

GameObject* MakeReferenceCanvas(const std::string& name, int sortingOrder) {
    GameObject* go = CreateUIObject(name);
    auto* canvas = go->AddComponent<Canvas>();
    canvas->SetSortingOrder(sortingOrder);
    auto* scaler = go->AddComponent<CanvasScaler>();
    scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
    scaler->SetReferenceResolution({1080, 1920});
    scaler->SetMatchWidthOrHeight(0.5f);
    go->AddComponent<GraphicRaycaster>();
    return go;
}

ListSkeleton BuildListSkeleton(GameObject* canvas, const std::string& title, float headerDepth,
                               float scrollTop) {
    ListSkeleton s;
    s.panel = AbsoluteRect(canvas, "Panel", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    s.panel->AddComponent<Image>()->SetColor(kBg);

    // With headerDepth 128 the header runs from 16 to 128 below the top, 112 high. The padding of
    // 4 above and below leaves 104, enough for the 96 of the close button; a smaller depth must
    // keep that room.
    s.header = AbsoluteRect(s.panel, "Header", {0, 1}, {1, 1}, {28, -headerDepth}, {-28, -16});
    auto* row = s.header->AddComponent<HorizontalLayoutGroup>();
    row->SetPadding({8, 8, 4, 4});
    row->SetSpacing(16);
    row->SetChildAlignment(TextAnchor::MiddleCenter);
    row->SetChildControlWidth(true);
    row->SetChildControlHeight(true);
    row->SetChildForceExpandWidth(false);
    row->SetChildForceExpandHeight(true);

    GameObject* block = Row(s.header, "TitleBlock", 0);
    // The block takes the width that the fixed close button leaves: on a canvas 1080 wide, 1080 -
    // 56 for the insets - 16 padding - 16 spacing - 96 = 896.
    block->AddComponent<LayoutElement>()->SetFlexibleWidth(1);
    auto* column = block->AddComponent<VerticalLayoutGroup>();
    column->SetSpacing(2);
    column->SetChildAlignment(TextAnchor::MiddleLeft);
    column->SetChildControlWidth(true);
    column->SetChildControlHeight(true);
    column->SetChildForceExpandWidth(true);
    column->SetChildForceExpandHeight(false);
    s.title = MakeText(block, "Title", title, 40, kText, TextAnchor::MiddleLeft, false);
    s.title->SetFontStyle(FontStyle::Bold);
    // Title, spacing and count need 54 + 2 + 36 = 92, which fits the 104 inside the default
    // header.
    FixHeight(s.title, 54);
    s.count = MakeText(block, "Count", "", 24, kDim, TextAnchor::MiddleLeft, false);
    FixHeight(s.count, 36);

    s.closeButton = CreateUIObject("CloseButton", s.header);
    RectOf(s.closeButton)->SetAnchors({0, 0}, {1, 1});
    RectOf(s.closeButton)->SetSizeDelta({0, 0});
    SlicedImage(s.closeButton, "btn_card");
    s.closeButton->AddComponent<Button>();
    auto* cross = MakeText(s.closeButton, "Text", "✕", 34, kText, TextAnchor::MiddleCenter, false);
    cross->SetFontStyle(FontStyle::Bold);
    auto* le = s.closeButton->AddComponent<LayoutElement>();
    le->SetPreferredWidth(96);
    le->SetMinWidth(96);
    le->SetFlexibleWidth(0);
    le->SetPreferredHeight(96);
    le->SetMinHeight(96);
    le->SetFlexibleHeight(0);

    GameObject* area =
        AbsoluteRect(s.panel, "ScrollArea", {0, 0}, {1, 1}, {20, 60}, {-20, -scrollTop});
    s.scroll = area->AddComponent<ScrollRect>();
    s.scroll->horizontal = false;
    s.scroll->vertical = true;
    s.scroll->movementType = ScrollRect::MovementType::Clamped;
    s.scroll->inertia = true;
    s.scroll->scrollSensitivity = 40;
    s.viewport = AbsoluteRect(area, "Viewport", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    // Almost invisible, but still a graphic, so that a drag starting between two cards has
    // something to hit.
    s.viewport->AddComponent<Image>()->SetColor(Color{1, 1, 1, 0.01f});
    s.viewport->AddComponent<RectMask2D>();
    s.content = Row(s.viewport, "Content", 0);
    auto* list = s.content->AddComponent<VerticalLayoutGroup>();
    list->SetPadding({4, 4, 4, 4});
    list->SetSpacing(12);
    list->SetChildAlignment(TextAnchor::UpperCenter);
    list->SetChildControlWidth(true);
    list->SetChildControlHeight(true);
    list->SetChildForceExpandWidth(true);
    list->SetChildForceExpandHeight(false);
    // Takes the content's height from the preferred height of the column above. Without it the
    // content would keep the 0 given by Row, and there would be nothing to scroll.
    s.content->AddComponent<ContentSizeFitter>()->SetVerticalFit(
        ContentSizeFitter::FitMode::PreferredSize);
    s.scroll->SetViewport(RectOf(s.viewport));
    s.scroll->SetContent(RectOf(s.content));

    GameObject* bar = AbsoluteRect(s.panel, "StatusBar", {0, 0}, {1, 0}, {20, 12}, {-20, 62});
    s.status = MakeText(bar, "StatusText", "", 26, kText, TextAnchor::MiddleLeft, false);
    FixHeight(s.status, 48);
    return s;
}

GameObject* AddListRow(const ListSkeleton& list, const std::string& name, const std::string& title,
                       const std::string& line) {
    GameObject* row = Row(list.content, name, 0);
    SlicedImage(row, "panel_card");
    auto* column = row->AddComponent<VerticalLayoutGroup>();
    column->SetPadding({28, 28, 20, 22});
    column->SetSpacing(6);
    column->SetChildAlignment(TextAnchor::UpperLeft);
    column->SetChildControlWidth(true);
    column->SetChildControlHeight(true);
    column->SetChildForceExpandWidth(true);
    column->SetChildForceExpandHeight(false);
    Text* t = MakeText(row, "Name", title, 30, kText, TextAnchor::MiddleLeft, false);
    t->SetFontStyle(FontStyle::Bold);
    FixHeight(t, 40);
    // Left without FixHeight on purpose of the wrap: each further line of text raises the
    // preferred height, and the card and the content follow.
    MakeText(row, "Desc", line, 24, kDim, TextAnchor::UpperLeft, true);
    return row;
}

}  // namespace engine::testing
