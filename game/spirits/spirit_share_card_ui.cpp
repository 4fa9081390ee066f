/*
 * Shows a full-screen card with a spirit's portrait, name and tagline, and saves a picture of the
 * screen as a PNG. Show rebuilds the panel for each spirit on a canvas made once, then starts the
 * portrait load; a generation counter ties each download to the card that asked for it. The save
 * button runs CaptureAndSave, which grabs a finished frame, passes it to SavePng and closes the
 * card after a success. SavePng tries the device gallery first and the app's own folder second.
 */
#include "game/spirits/spirit_share_card_ui.h"

#include <map>

#include "engine/device/media_store.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/runtime/application.h"
#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/core/escape_layers.h"
#include "game/core/http_client.h"
#include "game/core/notification_manager.h"
#include "game/core/remote_image.h"
#include "game/core/single_instance.h"
#include "game/core/ui_builders.h"
#include "game/core/ui_theme.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using engine::GameObject;

namespace {

// Built on the first call and shared from then on, so iterators from separate calls belong to the
// same map and can be compared.
const std::map<std::int64_t, std::string>& TaglineMap() {
    static const std::map<std::int64_t, std::string> map = [] {
        std::map<std::int64_t, std::string> m;
        auto add = [&m](std::initializer_list<std::int64_t> ids, const char* text) {
            // emplace keeps the first entry: an id listed twice would stay with its earlier
            // tagline.
            for (std::int64_t id : ids) m.emplace(id, text);
        };
        add({22, 27, 32}, "Комок харизмы и лёгкого безумия");
        add({19, 24, 29}, "Пусть молодёжь завидует: у нас и пенсия, и харизма!");
        add({20, 25, 30}, "Пакощу с любовью и огоньком");
        add({21, 26, 31}, "Кусь — и ты в моей команде!");
        add({2}, "Скромность? Нет, в моём райдере такого не было!");
        add({35, 38, 41}, "Блеск для губ с ароматом экзистенциального кризиса.");
        add({7}, "Драма на сцене — ничто по сравнению с моими выходами из-за кулис.");
        return m;
    }();
    return map;
}

}  // namespace

// An empty string stands for "no tagline"; the card then shows an empty line.
std::string SpiritTaglines::For(std::int64_t spiritId) {
    auto it = TaglineMap().find(spiritId);
    return it == TaglineMap().end() ? std::string() : it->second;
}

bool SpiritTaglines::Has(std::int64_t spiritId) {
    return TaglineMap().contains(spiritId);
}

engine::Ref<SpiritShareCardUI> SpiritShareCardUI::Instance;

bool SpiritShareCardUI::IsOpen() const {
    return panelRoot_ && panelRoot_->activeSelf();
}

// Only deactivates the panel. Its objects stay until the next Show replaces them, so a portrait
// still loading can finish on the hidden card.
void SpiritShareCardUI::Hide() {
    if (panelRoot_) panelRoot_->SetActive(false);
}

std::shared_ptr<engine::render::Texture2D> SpiritShareCardUI::portraitTexture() const {
    return portraitRaw_ ? portraitRaw_->texture() : nullptr;
}

// The third argument is not used. A missing or empty name falls back to a general word.
void SpiritShareCardUI::Show(std::int64_t spiritId, std::optional<std::string> name,
                             std::optional<std::string>, std::optional<std::string> photoUrl) {
    // Raised before the new load starts, so a download begun for the previous card no longer
    // matches.
    ++generation_;
    currentSpiritId_ = spiritId;
    currentName_ = name && !name->empty() ? *name : "Дух";
    currentTagline_ = SpiritTaglines::For(spiritId);
    if (!canvas_) {
        canvas_ = CreateOverlayLayer("SpiritShareCardCanvas", 2900, gameObject());
    }
    // The old panel goes, but the canvas stays and takes the new one. BuildPanel must run before
    // LoadPortrait, which writes into the image it creates.
    if (panelRoot_) engine::Destroy(panelRoot_.get());
    BuildPanel();
    LoadPortrait(photoUrl);
}

void SpiritShareCardUI::BuildPanel() {
    // The button and back handlers capture this reference instead of a bare pointer and test it,
    // so a call after the component is destroyed does nothing.
    engine::Ref<SpiritShareCardUI> self(this);
    GameObject* panel = ui::CreateUIObject("ShareCardPanel", canvas_->gameObject());
    ui::RectTransform* prt = ui::RectOf(panel);
    prt->SetAnchors({0, 0}, {1, 1});
    prt->SetOffsetMin({0, 0});
    prt->SetOffsetMax({0, 0});
    // Fully opaque, so the scene behind does not show through in the saved picture.
    GameObject* bg = CreateFullscreen(panel, "Bg", {0.05f, 0.06f, 0.10f, 1});
    (void)bg;

    GameObject* portrait = ui::CreateUIObject("Portrait", panel);
    PlaceAtCentre(portrait, {0, 260}, {560, 560});
    auto* raw = portrait->AddComponent<ui::RawImage>();
    raw->SetRaycastTarget(false);
    AddOutline(raw, engine::Color{0.4f, 0.8f, 1, 0.6f}, engine::Vector2{4, 4});

    ui::Text* name = CreateCentredText(panel, "Name", currentName_, 40, engine::Color::white(),
                                       ui::TextAnchor::MiddleCenter, true, false, false);
    PlaceAtCentre(name->gameObject(), {0, -80}, {880, 60});
    ui::Text* tagline =
        CreateCentredText(panel, "Tagline", currentTagline_, 26, {0.9f, 0.95f, 1, 0.92f},
                          ui::TextAnchor::MiddleCenter, false, false, false);
    PlaceAtCentre(tagline->gameObject(), {0, -170}, {880, 80});
    ui::Text* brand = CreateCentredText(panel, "Brand", kBrand, 26, {0.6f, 0.9f, 1, 0.8f},
                                        ui::TextAnchor::MiddleCenter, false, false, false);
    // Kept clear above the buttons, which are on screen in the saved picture: on the bottom edge
    // like them, so no screen shape brings the two together.
    {
        ui::RectTransform* rt = ui::RectOf(brand->gameObject());
        rt->SetAnchors({0.5f, 0}, {0.5f, 0});
        rt->SetPivot({0.5f, 0.5f});
        // The text is 40 high and centred on this height, while the save button reaches up to 250;
        // the two are apart when the constant is above 270.
        rt->SetAnchoredPosition({0, kBrandAboveBottom});
        rt->SetSizeDelta({600, 40});
    }

    // Makes a button with the centred builder, then moves it to the bottom edge. With the pivot in
    // the middle, y is the height of the button's centre: saving at 200 with height 100 covers 150
    // to 250, closing at 70 with height 80 covers 30 to 110, which leaves 40 between them.
    auto bottomButton = [&](const char* objName, const char* label, int size, float y,
                            engine::Vector2 sz, std::function<void()> action) {
        ui::Button* b =
            CreateCentredCardButton(panel, objName, label, sz.x, sz.y, std::move(action), size);
        ui::RectTransform* rt = ui::RectOf(b->gameObject());
        rt->SetAnchors({0.5f, 0}, {0.5f, 0});
        rt->SetPivot({0.5f, 0.5f});
        rt->SetAnchoredPosition({0, y});
        rt->SetSizeDelta(sz);
        return b;
    };
    bottomButton("SaveBtn", "СОХРАНИТЬ", 30, 200, {520, 100}, [self] {
        if (self) self->OnSaveClicked();
    });
    bottomButton("CloseBtn", "ЗАКРЫТЬ", 28, 70, {360, 80}, [self] {
        if (self) self->Hide();
    });

    panelRoot_ = panel;
    // The back action closes the card just as its close button does.
    BackLayer::Attach(panel, [self] {
        if (self) self->Hide();
    });
    portraitRaw_ = raw;
    nameText_ = name;
    taglineText_ = tagline;
    brandText_ = brand;
    panel->SetActive(true);
}

// Fills the portrait with one plain colour, for a spirit without a photo or a download that
// failed.
void SpiritShareCardUI::DrawInitial() {
    if (!portraitRaw_) return;
    auto tex = std::make_shared<engine::render::Texture2D>(64, 64);
    auto& px = tex->mutablePixels();
    // Four bytes a pixel. Testing i + 3 against the size, not i against size - 3, also holds for
    // an empty buffer, where the unsigned subtraction would wrap round.
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        px[i] = 0;
        px[i + 1] = 60;
        px[i + 2] = 120;
        px[i + 3] = 255;
    }
    // Comes after the writes, since it is what tells the texture its pixels have changed.
    tex->MarkChanged();
    portraitRaw_->SetTexture(std::move(tex));
}

void SpiritShareCardUI::LoadPortrait(const std::optional<std::string>& photoUrl) {
    if (!photoUrl || photoUrl->empty()) {
        DrawInitial();
        return;
    }
    // The current generation is copied into the routine, which compares it with the member once
    // the download ends. The portrait has no texture set until then.
    StartRoutine(LoadPhoto(Core::ResolveImageAddress(*photoUrl), generation_));
}

// The address is taken by value because the routine goes on after its caller has returned.
// Example: a load started as generation 5 finds generation_ at 6 after another Show and leaves the
// new card alone.
engine::Routine SpiritShareCardUI::LoadPhoto(std::string url, std::uint64_t generation) {
    auto picture = std::make_shared<Core::PictureResult>();
    engine::Routine download = Core::DownloadTexture(std::move(url), picture);
    co_await download;
    // A photo for an earlier card is dropped.
    if (generation != generation_) co_return;
    // The image is tested too, as it may have been destroyed during the download; DrawInitial
    // makes the same test.
    if (picture->texture && portraitRaw_) {
        portraitRaw_->SetTexture(std::move(picture->texture));
    } else {
        DrawInitial();
    }
}

void SpiritShareCardUI::OnSaveClicked() {
    // One capture at a time: presses while one runs are ignored.
    if (capturing_) return;
    StartRoutine(CaptureAndSave());
}

// The flag is set before the first wait and cleared on both the failed and the finished path. A
// new exit must clear it as well, or later presses would be ignored.
engine::Routine SpiritShareCardUI::CaptureAndSave() {
    capturing_ = true;
    co_await engine::NextFrame{};
    // The screen can be read only once the frame is completely drawn, so the capture waits for the
    // end of the next one.
    co_await engine::EndOfFrame{};
    std::shared_ptr<engine::render::Texture2D> shot;
    if (auto* renderer = engine::render::Renderer::Current()) shot = renderer->CaptureScreenshot();
    if (!shot) {
        engine::Log::Warning("[ShareCard] capture failed");
        capturing_ = false;
        co_return;
    }
    // Encoding and writing happen within this call, while the flag still blocks a second press.
    // The picture is released right after.
    const bool saved = SavePng(shot);
    shot.reset();
    capturing_ = false;
    // After a failed save the card stays open, so the player can press the button again.
    if (!saved) co_return;
    // Every save is confirmed, the first one in a scene too (no toast bar may exist yet).
    if (auto* toasts = NotificationManager::EnsureInstance()) toasts->ShowSuccess(kSaved);
    Hide();
}

// Returns true when either place took the picture. The texture must not be null; the caller has
// checked it.
bool SpiritShareCardUI::SavePng(const std::shared_ptr<engine::render::Texture2D>& texture) {
    const std::vector<std::uint8_t> png = texture->EncodePng();
    if (png.empty()) {
        engine::Log::Error("[ShareCard] encode failed");
        return false;
    }
    // The invariant culture keeps the digits plain on every device: a clock at 09:05:07 ends the
    // name in _090507. localClock, when set, replaces the system time.
    const std::string fileName =
        engine::Format(engine::Culture::Invariant(), "vyr_card_{0:yyyyMMdd_HHmmss}.png",
                       localClock ? localClock() : engine::DateTime::Now());
    engine::MediaStore::Saved gallery =
        engine::MediaStore::Current().SaveImage(fileName, "image/png", "Pictures/Vyr", png);
    if (gallery.ok) {
        engine::Log::Info("[ShareCard] saved to gallery: " + gallery.displayName);
        return true;
    }
    // A refused gallery save is only a warning, because the local folder is still to be tried.
    engine::Log::Warning("[ShareCard] gallery save failed: " + gallery.error);

    const std::filesystem::path folder =
        std::filesystem::path(engine::Application::persistentDataPath()) / kLocalFolder;
    auto written = engine::WriteNewFile(folder, fileName, png);
    if (!written) {
        engine::Log::Error("[ShareCard] local save failed: cannot write " +
                           (folder / fileName).string());
        return false;
    }
    // Logs the name taken from the returned path, not the one asked for, so the line shows where
    // the picture really went.
    engine::Log::Info("[ShareCard] saved local: " + folder.string() + "/" +
                      written->filename().string());
    return true;
}

}  // namespace Vyr::UI
