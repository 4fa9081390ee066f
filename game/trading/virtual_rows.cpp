#include "game/trading/virtual_rows.h"

#include "game/core/ui_builders.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/ui/factory.h"
#include "engine/ui/layout.h"

namespace Vyr::UI {

namespace ui = engine::ui;

void VirtualRows::Setup(ui::RectTransform* viewport, float rowHeight, float spacing, MakeRow make,
                        BindRow bind) {
    viewport_ = viewport;
    rowHeight_ = rowHeight;
    spacing_ = spacing;
    make_ = std::move(make);
    bind_ = std::move(bind);
}

void VirtualRows::SetCount(int count) {
    count_ = std::max(0, count);
    const float height =
        count_ > 0 ? count_ * rowHeight_ + static_cast<float>(count_ - 1) * spacing_ : 0;
    FixLayoutHeight(gameObject(), height);
    for (Slot& s : slots_) s.index = -1;
    // No range matches this one, so Refresh releases every row, even when none is in view now
    // (a list that became empty would otherwise keep its old rows drawn and tappable).
    first_ = end_ = -1;
    Refresh();
}

engine::GameObject* VirtualRows::RowFor(int index) const {
    for (const Slot& s : slots_) {
        if (s.index == index && s.row) return s.row.get();
    }
    return nullptr;
}

void VirtualRows::Place(engine::GameObject* row, int index) const {
    ui::RectTransform* rt = ui::RectOf(row);
    rt->SetAnchors({0, 1}, {1, 1});
    rt->SetPivot({0.5f, 1});
    rt->SetAnchoredPosition({0, -static_cast<float>(index) * (rowHeight_ + spacing_)});
    rt->SetSizeDelta({0, rowHeight_});
}

void VirtualRows::LateUpdate() {
    Refresh();
}

void VirtualRows::Refresh() {
    if (!make_ || !bind_) return;
    int first = 0;
    int end = 0;
    ui::RectTransform* vp = viewport_.get();
    ui::RectTransform* self = ui::RectOf(gameObject());
    if (count_ > 0 && vp && self) {
        // Both rectangles in screen units; the viewport's own scale turns them into row units.
        const auto v = vp->GetWorldCorners();
        const auto w = self->GetWorldCorners();
        const float vpLocal = vp->rect().height;
        const float scale = vpLocal > 0 ? (v[1].y - v[0].y) / vpLocal : 0;
        if (scale > 0) {
            const float step = rowHeight_ + spacing_;
            const float fromTop = (w[1].y - v[1].y) / scale;
            const float toBottom = (w[1].y - v[0].y) / scale;
            first = static_cast<int>(std::floor(fromTop / step)) - kMargin;
            end = static_cast<int>(std::floor(toBottom / step)) + 1 + kMargin;
            first = std::clamp(first, 0, count_);
            end = std::clamp(end, first, count_);
        }
    }
    std::erase_if(slots_, [](const Slot& slot) { return !slot.row; });
    bool complete = first == first_ && end == end_;
    for (int i = first; i < end && complete; ++i) complete = RowFor(i) != nullptr;
    if (complete) return;
    first_ = first;
    end_ = end;

    // Rows that left the range are free; each index in it without a row takes a free one, or a
    // new one when none is left.
    for (Slot& slot : slots_) {
        if (slot.index < first || slot.index >= end) slot.index = -1;
    }
    std::size_t nextFree = 0;
    for (int i = first; i < end; ++i) {
        if (RowFor(i)) continue;
        while (nextFree < slots_.size() && slots_[nextFree].index >= 0) ++nextFree;
        if (nextFree == slots_.size()) slots_.push_back({make_(gameObject()), -1});
        Slot& slot = slots_[nextFree];
        slot.index = i;
        slot.row->SetActive(true);
        Place(slot.row.get(), i);
        bind_(slot.row.get(), i);
    }
    // The rest wait, hidden, for the next scroll.
    for (Slot& slot : slots_) {
        if (slot.index >= 0) continue;
        slot.row->SetActive(false);
        slot.row->SetName("FreeRow");
    }
}

}  // namespace Vyr::UI
