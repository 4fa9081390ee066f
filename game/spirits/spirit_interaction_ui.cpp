/*
 * Fills and opens the card of one spirit, leads on from it to the chat, item exchange and share
 * screens, and builds the card's layout in code. ShowSpiritInteraction stores the spirit's data in
 * the current fields, which the click handlers later pass on, and starts two routines, one for the
 * server photo and one for the active quest. Both carry the generation_ of their opening and drop
 * their result once another opening has raised it. BuildSpiritCard wires the references that Start
 * then attaches listeners to, so the wiring has to be done before Start runs.
 */
#include "game/spirits/spirit_interaction_ui.h"

#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/account/player_manager.h"
#include "game/core/escape_layers.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/remote_image.h"
#include "game/core/request_answer.h"
#include "game/core/single_instance.h"
#include "game/core/ui_builders.h"
#include "game/items/item_exchange_ui.h"
#include "game/spirits/chat_common.h"
#include "game/spirits/interaction_manager.h"
#include "game/spirits/quest_card_ui.h"
#include "game/spirits/spirit_chat_ui.h"
#include "game/spirits/spirit_records.h"
#include "game/spirits/spirit_share_card_ui.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using Core::HttpClient;
using engine::GameObject;
namespace fmt = SpiritChatFormat;

engine::Ref<SpiritInteractionUI> SpiritInteractionUI::Instance;

// Makes a button as a sibling of the talk button, with y measured from the parent's centre.
// Returns null when there is no talk button or it has no parent, so callers check the result
// before adding a listener.
ui::Button* SpiritInteractionUI::BuildLinkButton(std::string name, std::string label, float y) {
    if (!dialogButton || !dialogButton->gameObject()->parent()) return nullptr;
    GameObject* go = ui::CreateUIObject(std::move(name), dialogButton->gameObject()->parent());
    PlaceAtCentre(go, {0, y}, {540, 80});
    ui::Button* btn = AddCardButton(go, nullptr);
    SetButtonColors(ScreenStyles::SpiritCard(), btn);
    GameObject* textGo = ui::CreateUIObject("Text", go);
    StretchToParent(ui::RectOf(textGo));
    auto* t = textGo->AddComponent<ui::Text>();
    t->SetText(std::move(label));
    t->SetFont(UiFont());
    t->SetFontSize(30);
    t->SetFontStyle(ui::FontStyle::Bold);
    t->SetAlignment(ui::TextAnchor::MiddleCenter);
    t->SetColor(UiTheme::TextColor);
    // The label covers the whole button, so it is taken out of raycasts to let taps reach the
    // button itself.
    t->SetRaycastTarget(false);
    return btn;
}

void SpiritInteractionUI::Start() {
    if (!registered_) return;
    started_ = true;
    // A card opened before its first frame has shownBeforeStart_ set and must stay visible;
    // otherwise the panel starts hidden.
    if (!shownBeforeStart_ && panel) panel->SetActive(false);
    // A layout may still wire these two buttons. Their listeners are removed and their objects
    // switched off, so they can neither be seen nor fire; BuildSpiritCard leaves both unset.
    for (auto* legacy : {catchButton.get(), friendButton.get()}) {
        if (!legacy) continue;
        legacy->onClick.RemoveAllListeners();
        legacy->gameObject()->SetActive(false);
    }
    engine::Ref<SpiritInteractionUI> self(this);
    // Turns a member function into a listener that holds a Ref and checks it before the call, so a
    // listener that outlives the card does nothing.
    auto on = [self](void (SpiritInteractionUI::*m)()) {
        return [self, m] {
            if (self) (self.get()->*m)();
        };
    };
    if (cancelButton) cancelButton->onClick.AddListener(on(&SpiritInteractionUI::OnCancelClicked));
    if (overlayButton)
        overlayButton->onClick.AddListener(on(&SpiritInteractionUI::OnCancelClicked));
    // No separate open test is passed here, unlike in the chat: this card is hidden by
    // deactivating the panel, so the panel's active flag is its open state.
    BackLayer::Attach(panel.get(), on(&SpiritInteractionUI::OnCancelClicked));
    if (dialogButton) dialogButton->onClick.AddListener(on(&SpiritInteractionUI::OnDialogClicked));
    // Built only when the layout has not wired them. With buttons 80 tall, centres at -212, -296
    // and -380 leave gaps of 4, and the close button at -480 sits 20 below the last one.
    if (!exchangeButton) exchangeButton = BuildLinkButton("ExchangeButton", "ВЕРНУТЬ", -296);
    if (!shareButton) shareButton = BuildLinkButton("ShareButton", "ПОДЕЛИТЬСЯ", -380);
    if (exchangeButton)
        exchangeButton->onClick.AddListener(on(&SpiritInteractionUI::OnExchangeClicked));
    if (shareButton) shareButton->onClick.AddListener(on(&SpiritInteractionUI::OnShareClicked));
}

bool SpiritInteractionUI::IsPanelOpen() const {
    return panel && panel->activeSelf();
}

void SpiritInteractionUI::Hide() {
    if (panel) panel->SetActive(false);
}

std::shared_ptr<engine::render::Texture2D> SpiritInteractionUI::portraitTexture() const {
    if (!spiritPortrait || !spiritPortrait->sprite()) return nullptr;
    return spiritPortrait->sprite()->texture;
}

// The parent is switched along with the image because it carries the ring around the portrait;
// hiding the image alone would leave an empty circle. The portrait's parent should therefore hold
// nothing that must stay visible.
void SpiritInteractionUI::SetPortraitShown(bool shown) {
    if (!spiritPortrait) return;
    spiritPortrait->SetEnabled(shown);
    if (GameObject* frame = spiritPortrait->gameObject()->parent()) frame->SetActive(shown);
}

// Looks the portrait up by currentSpiritId_, so that field must be set first. With no local
// portrait the old sprite is cleared, which keeps the previous spirit's face off this card and
// makes portraitTexture return null.
void SpiritInteractionUI::ApplyLocalPortrait() {
    if (!spiritPortrait) return;
    if (auto sprite = fmt::LocalPortrait(currentSpiritId_)) {
        spiritPortrait->SetSprite(std::move(sprite));
        spiritPortrait->SetColor(engine::Color::white());
        SetPortraitShown(true);
    } else {
        spiritPortrait->SetSprite(nullptr);
        SetPortraitShown(false);
        engine::Log::Warning("[SpiritUI] Portrait not found for spirit " +
                             std::to_string(currentSpiritId_) +
                             " (run Vyr/Render Spirit Previews)");
    }
}

void SpiritInteractionUI::ShowSpiritInteraction(std::int64_t spiritId,
                                                std::optional<std::string> name,
                                                std::optional<std::string> description,
                                                std::optional<std::string> story,
                                                std::optional<std::string> spiritType,
                                                std::optional<std::string> photoUrl) {
    // Raised before either routine starts, so both get the new value and those of the previous
    // opening become stale.
    ++generation_;
    currentSpiritId_ = spiritId;
    // Missing values are stored as empty strings, so later screens receive an empty string rather
    // than an absent value; an empty photo address counts as no photo.
    currentSpiritName_ = name.value_or("");
    currentSpiritType_ = spiritType.value_or("");
    currentPhotoUrl_ = photoUrl.value_or("");
    if (spiritNameText) spiritNameText->SetText(currentSpiritName_);
    if (spiritDescriptionText) spiritDescriptionText->SetText(description.value_or(""));
    if (spiritStoryText) spiritStoryText->SetText(story.value_or(""));

    // The local portrait goes up first to give the card a picture without waiting; LoadPhoto
    // replaces it only if the download succeeds, so a failed one leaves it in place.
    ApplyLocalPortrait();
    if (spiritPortrait && !currentPhotoUrl_.empty() && HttpClient::Instance)
        StartRoutine(LoadPhoto(Core::ResolveImageAddress(currentPhotoUrl_), spiritId, generation_));

    if (panel) panel->SetActive(true);
    // Tells Start, which has not run yet, not to hide the panel again.
    if (!started_) shownBeforeStart_ = true;
    engine::Log::Info("[SpiritUI] Showing interaction for spirit: " + currentSpiritName_);
    if (HttpClient::Instance) StartRoutine(LookUpQuest(spiritId, generation_));
    // Reopening while the animation still runs would otherwise leave two routines working on the
    // same popupRoot.
    if (popupRoutine_.IsRunning()) StopRoutine(popupRoutine_);
    if (popupRoot) popupRoutine_ = StartRoutine(fmt::PopupOpen(popupRoot));
}

engine::Routine SpiritInteractionUI::LoadPhoto(std::string url, std::int64_t spiritId,
                                               std::uint64_t generation) {
    auto result = std::make_shared<Core::PictureResult>();
    engine::Routine download = Core::DownloadTexture(std::move(url), result);
    co_await download;
    // A photo for a spirit the card no longer shows is dropped.
    if (generation != generation_) co_return;
    if (!result->texture) {
        engine::Log::Warning("[SpiritUI] Server photo not loaded for " + std::to_string(spiritId) +
                             ": " + result->error);
        co_return;
    }
    // Checked again after the wait, since the image may have gone while the download ran.
    if (!spiritPortrait) co_return;
    spiritPortrait->SetSprite(fmt::SpriteOfTexture(std::move(result->texture)));
    spiritPortrait->SetColor(engine::Color::white());
    // ApplyLocalPortrait may have hidden the image and its frame, so a new sprite alone would not
    // be visible.
    SetPortraitShown(true);
}

// An empty string counts as missing for both arguments, so the result is never empty. A title
// "Ключ" without a description gives "📜 Ключ", a blank line and the default hint; with neither,
// the hint stands alone.
std::string SpiritInteractionUI::QuestText(const std::optional<std::string>& title,
                                           const std::optional<std::string>& description) {
    const std::string desc =
        description && !description->empty() ? *description : kDefaultQuestHint;
    if (title && !title->empty()) return "📜 " + *title + "\n\n" + desc;
    return desc;
}

// Fetches the whole list of active quests and picks this spirit's from it on the client. A failed
// request is logged; an unreadable list or one without a match ends quietly, and the quest card is
// not opened.
engine::Routine SpiritInteractionUI::LookUpQuest(std::int64_t spiritId, std::uint64_t generation) {
    HttpClient* client = HttpClient::Instance.get();
    if (!client) co_return;
    auto answer = Core::RequestAnswer::Make();
    engine::Routine request = client->Get("/quests/active", answer->Success(), answer->Error());
    Core::RequestAnswer::Wait wait = answer->Await(std::move(request), this);
    if (!co_await wait) co_return;
    if (!answer->ok) {
        engine::Log::Warning("[SpiritUI] Load quest for " + std::to_string(spiritId) +
                             " failed: " + answer->text);
        co_return;
    }
    // The card has since opened for another spirit.
    if (generation != generation_) co_return;
    auto list = Core::JsonUtils::ParseObjectArray(answer->text);
    if (!list) co_return;
    for (const Core::JsonObject& q : *list) {
        // The first record owned by the spirit wins: with owners 4, 7, 7 and spirit 7, the second
        // record is shown and the third is not looked at.
        if (Core::LenientField::Long(q, "ownerSpiritId") != spiritId) continue;
        const std::string text = QuestText(Core::LenientField::Text(q, "title"),
                                           Core::LenientField::Text(q, "description"));
        QuestCardUI::EnsureInstance()->Show(spiritId, currentSpiritName_, text);
        co_return;
    }
}

// Reads the name from the card's text. The fallback covers only a missing text object; a spirit
// without a name yields an empty string.
std::string SpiritInteractionUI::NameForLinks() const {
    return spiritNameText ? spiritNameText->text() : std::string("Дух");
}

// The listen call is made whether or not a chat exists. The card closes only once the chat has
// been opened, so without one the player keeps the card. No greeting is passed, which makes the
// chat use its default.
void SpiritInteractionUI::OnDialogClicked() {
    Core::InteractionManager::EnsureInstance()->ListenSpirit(Core::PlayerManager::PlayerId(),
                                                             currentSpiritId_);
    if (SpiritChatUI* chat = SpiritChatUI::Instance.get()) {
        chat->ShowChat(currentSpiritId_, NameForLinks(), currentSpiritType_, currentPhotoUrl_,
                       std::nullopt);
        Hide();
    }
}

void SpiritInteractionUI::OnExchangeClicked() {
    if (!ItemExchangeUI::Instance) ItemExchangeUI::EnsureInstance();
    // Instance is read again after EnsureInstance, so the warning below is reached only if that
    // call left no instance. The card stays open behind the exchange screen.
    if (ItemExchangeUI* exchange = ItemExchangeUI::Instance.get()) {
        exchange->Show(currentSpiritId_, NameForLinks());
        return;
    }
    engine::Log::Warning("[SpiritUI] ItemExchangeUI.Instance is null");
}

void SpiritInteractionUI::OnShareClicked() {
    if (SpiritShareCardUI* share = SpiritShareCardUI::EnsureInstance()) {
        share->Show(currentSpiritId_, currentSpiritName_, currentSpiritType_, currentPhotoUrl_);
        return;
    }
    engine::Log::Warning("[SpiritUI] SpiritShareCardUI.Instance is null");
}

void SpiritInteractionUI::OnCancelClicked() {
    engine::Log::Info("[SpiritUI] Cancelled");
    Hide();
}

void SpiritInteractionUI::OnCatchClicked() {
    engine::Log::Info("[SpiritUI] CATCH no longer used (guardian spirits meet in dialogue)");
}

void SpiritInteractionUI::OnFriendClicked() {
    engine::Log::Info("[SpiritUI] FRIEND no longer used (guardian spirits meet in dialogue)");
}

SpiritInteractionUI* BuildSpiritCard(GameObject* parent) {
    const ScreenStyle style = ScreenStyles::SpiritCard();
    const Popup screen = BuildPopup(style, parent, "SpiritInteractionUI", {900, 1560});
    GameObject* root = screen.root;
    GameObject* panel = screen.panel;
    ui::Button* overlayButton = screen.overlay;
    GameObject* popup = screen.card;

    // Anchored to the popup's top centre, the offsets give a square of 420 by 420 that starts 50
    // below the top edge. The portrait inside is inset by 10 on each side, leaving 400 by 400 and
    // a rim of the ring in view.
    GameObject* frame =
        CreateAbsoluteRect(popup, "PortraitFrame", {0.5f, 1}, {0.5f, 1}, {-210, -470}, {210, -50})
            ->gameObject();
    auto* ring = frame->AddComponent<ui::Image>();
    ring->SetSprite(FindUiSprite("circle"));
    ring->SetColor(UiTheme::AccentDarkColor);
    ring->SetRaycastTarget(false);
    GameObject* portraitGo =
        CreateAbsoluteRect(frame, "Portrait", {0, 0}, {1, 1}, {10, 10}, {-10, -10})->gameObject();
    auto* portrait = portraitGo->AddComponent<ui::Image>();
    portrait->SetPreserveAspect(true);
    portrait->SetRaycastTarget(false);

    // top and bottom are distances down from the popup's top edge; they are negated because y
    // grows upwards from the anchor. The name row, 490 to 560, becomes offsets -560 and -490, 70
    // tall. The rows follow each other with gaps of 10, so making one taller means moving those
    // below it.
    auto textRow = [&](const char* name, float top, float bottom, int size, engine::Color color,
                       ui::TextAnchor anchor, bool bold) {
        GameObject* row = CreateAbsoluteRect(popup, std::string(name) + "Row", {0, 1}, {1, 1},
                                             {56, -bottom}, {-56, -top})
                              ->gameObject();
        ui::Text* t = CreateText(style, row, name, "", size, color, anchor, true);
        if (bold) t->SetFontStyle(ui::FontStyle::Bold);
        return t;
    };
    ui::Text* name =
        textRow("Name", 490, 560, 46, UiTheme::TextColor, ui::TextAnchor::MiddleCenter, true);
    ui::Text* description = textRow("Description", 570, 680, 30, UiTheme::AccentColor,
                                    ui::TextAnchor::UpperCenter, false);
    // On a popup 1560 tall, the row's end at 950 lies 170 below the centre, and the talk button's
    // upper edge lies 172 below it. A longer story row would run into the buttons.
    ui::Text* story =
        textRow("Story", 690, 950, 28, UiTheme::DimColor, ui::TextAnchor::UpperLeft, false);
    story->SetLineSpacing(1.1f);

    // The talk and close buttons; the card adds "ВЕРНУТЬ" and "ПОДЕЛИТЬСЯ" at -296 and -380
    // from the popup's centre, between them.
    auto centred = [&](const char* objName, const char* label, float y) {
        // The click handler is left empty; Start attaches the real one through the references set
        // below.
        ui::Button* btn = CreateCardButton(style, popup, objName, label, 540, 80, {});
        PlaceAtCentre(btn->gameObject(), {0, y}, {540, 80});
        return btn;
    };
    ui::Button* talk = centred("DialogButton", "ГОВОРИТЬ", -212);
    ui::Button* cancel = centred("CancelButton", "ЗАКРЫТЬ", -480);

    // Of the buttons, only the overlay, talk and close ones are wired. Start uses dialogButton's
    // parent to place the exchange and share buttons, so leaving that reference out would lose
    // those two as well.
    auto* card = root->AddComponent<SpiritInteractionUI>();
    card->panel = panel;
    card->popupRoot = ui::RectOf(popup);
    card->overlayButton = overlayButton;
    card->spiritNameText = name;
    card->spiritDescriptionText = description;
    card->spiritStoryText = story;
    card->spiritPortrait = portrait;
    card->dialogButton = talk;
    card->cancelButton = cancel;
    return card;
}

// Each screen is checked on its own, so a scene that already has the card still gets the chat, and
// the other way round.
void AddSpiritScreens(GameObject* parent) {
    if (!SpiritInteractionUI::Instance) BuildSpiritCard(parent);
    if (!SpiritChatUI::Instance) BuildSpiritChat(parent);
}

}  // namespace Vyr::UI
