#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace engine {
class GameObject;
namespace render {
class Texture2D;
}
namespace ui {
class Button;
class Image;
class RectTransform;
class Text;
}  // namespace ui
}  // namespace engine

namespace Vyr::UI {

// The spirit card that the camera scene opens on a tap: name, description, story and portrait,
// with the ways on (talk, give items back, share, close). While it opens it looks up the
// spirit's active quest and opens the quest card with it. A scene object of the camera scene
// (BuildSpiritCard makes its layout).
class SpiritInteractionUI : public Core::RegisteredComponent<SpiritInteractionUI> {
public:
    static engine::Ref<SpiritInteractionUI> Instance;

    engine::Ref<engine::GameObject> panel;
    engine::Ref<engine::ui::RectTransform> popupRoot;
    engine::Ref<engine::ui::Button> overlayButton;
    engine::Ref<engine::ui::Text> spiritNameText;
    engine::Ref<engine::ui::Text> spiritDescriptionText;
    engine::Ref<engine::ui::Text> spiritStoryText;
    engine::Ref<engine::ui::Image> spiritPortrait;
    engine::Ref<engine::ui::Button> catchButton;
    engine::Ref<engine::ui::Button> friendButton;
    engine::Ref<engine::ui::Button> cancelButton;
    engine::Ref<engine::ui::Button> dialogButton;
    engine::Ref<engine::ui::Button> exchangeButton;
    engine::Ref<engine::ui::Button> shareButton;

    static constexpr const char* kDefaultQuestHint =
        "Поговорите с духом — он подскажет, что делать дальше.";

    void ShowSpiritInteraction(std::int64_t spiritId, std::optional<std::string> name,
                               std::optional<std::string> description,
                               std::optional<std::string> story,
                               std::optional<std::string> spiritType,
                               std::optional<std::string> photoUrl);
    void Hide();
    bool IsPanelOpen() const;

    void OnDialogClicked();
    void OnExchangeClicked();
    void OnShareClicked();
    void OnCancelClicked();
    // The retired catch and befriend handlers: no button of the card calls them any more
    // (guardian spirits are met in dialogue); they only log that.
    void OnCatchClicked();
    void OnFriendClicked();

    std::int64_t currentSpiritId() const { return currentSpiritId_; }
    const std::string& currentSpiritName() const { return currentSpiritName_; }
    std::shared_ptr<engine::render::Texture2D> portraitTexture() const;

    // The quest text of a quest record: "📜 " + title + blank line + description when there is a
    // title, else the description; the default hint stands in for an empty description.
    static std::string QuestText(const std::optional<std::string>& title,
                                 const std::optional<std::string>& description);

protected:
    void Start() override;

private:
    std::string NameForLinks() const;
    void ApplyLocalPortrait();
    void SetPortraitShown(bool shown);
    engine::Routine LoadPhoto(std::string url, std::int64_t spiritId, std::uint64_t generation);
    engine::Routine LookUpQuest(std::int64_t spiritId, std::uint64_t generation);
    engine::ui::Button* BuildLinkButton(std::string name, std::string label, float y);

    engine::RoutineHandle popupRoutine_;
    std::int64_t currentSpiritId_ = 0;
    std::string currentSpiritName_;
    std::string currentSpiritType_;
    std::string currentPhotoUrl_;
    // Bumped by every opening: photos and quests looked up for an earlier spirit are dropped.
    std::uint64_t generation_ = 0;
    bool started_ = false;
    bool shownBeforeStart_ = false;
};

// The card's scene layout as the camera scene places it: "SpiritCardCanvas" (sorting order
// 165) under `parent`, with the panel, the popup, the portrait frame, the three texts and the
// talk and close buttons; the return and share buttons are added by the card itself.
SpiritInteractionUI* BuildSpiritCard(engine::GameObject* parent = nullptr);

// The camera scene's spirit screens, as its content places them: the card and the chat (with
// its voice). Nothing is added where they exist already.
void AddSpiritScreens(engine::GameObject* parent = nullptr);

}  // namespace Vyr::UI
