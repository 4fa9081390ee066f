#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/runtime/component.h"
#include "engine/runtime/format.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace engine {
class GameObject;
namespace render {
class Texture2D;
}
namespace ui {
class Canvas;
class RawImage;
class Text;
}  // namespace ui
}  // namespace engine

namespace Vyr::UI {

// The taglines of the share card by spirit id.
struct SpiritTaglines {
    static std::string For(std::int64_t spiritId);
    static bool Has(std::int64_t spiritId);
};

// A full-screen card of a spirit (portrait, name, tagline, brand line) that "СОХРАНИТЬ"
// captures and saves as a PNG picture into the gallery, else into the local "ShareCards".
class SpiritShareCardUI : public Core::RegisteredComponent<SpiritShareCardUI> {
public:
    static engine::Ref<SpiritShareCardUI> Instance;
    static constexpr const char* kObjectName = "SpiritShareCardUI";

    void Show(std::int64_t spiritId, std::optional<std::string> name,
              std::optional<std::string> type, std::optional<std::string> photoUrl);
    void Hide();
    bool IsOpen() const;
    void OnSaveClicked();

    // The local date and time that names a saved card.
    std::function<engine::DateTime()> localClock = &engine::DateTime::Now;

    // True while a capture runs; presses meanwhile are ignored.
    bool capturing() const { return capturing_; }
    std::int64_t currentSpiritId() const { return currentSpiritId_; }
    const std::string& currentName() const { return currentName_; }
    const std::string& currentTagline() const { return currentTagline_; }
    std::shared_ptr<engine::render::Texture2D> portraitTexture() const;

    static constexpr const char* kBrand = "Из «Сказов Выри»";
    // The brand line's centre above the panel's bottom edge: 30 clear of "СОХРАНИТЬ" (150-250).
    static constexpr float kBrandAboveBottom = 300;
    static constexpr const char* kSaved = "Карточка сохранена";
    static constexpr const char* kLocalFolder = "ShareCards";

protected:
private:
    void BuildPanel();
    void LoadPortrait(const std::optional<std::string>& photoUrl);
    void DrawInitial();
    engine::Routine LoadPhoto(std::string url, std::uint64_t generation);
    engine::Routine CaptureAndSave();
    bool SavePng(const std::shared_ptr<engine::render::Texture2D>& texture);

    engine::Ref<engine::ui::Canvas> canvas_;
    engine::Ref<engine::GameObject> panelRoot_;
    engine::Ref<engine::ui::RawImage> portraitRaw_;
    engine::Ref<engine::ui::Text> nameText_, taglineText_, brandText_;
    std::int64_t currentSpiritId_ = 0;
    std::string currentName_;
    std::string currentTagline_;
    std::uint64_t generation_ = 0;
    bool capturing_ = false;
};

}  // namespace Vyr::UI
