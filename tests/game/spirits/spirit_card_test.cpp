// The spirit card, the quest card and the share card on the fake transport, rendered to PNG.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include <set>
#include "engine/device/media_store.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/storage/files.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "game/core/notification_manager.h"
#include "game/items/item_exchange_ui.h"
#include "game/spirits/interaction_manager.h"
#include "game/spirits/quest_card_ui.h"
#include "game/spirits/spirit_chat_ui.h"
#include "game/spirits/spirit_interaction_ui.h"
#include "game/spirits/spirit_share_card_ui.h"
#include "game/spirits/voice_service.h"
#include "tests/game/spirits/spirits_fixture.h"

namespace Vyr::UI::testing {
namespace {

using Core::HttpClient;
using Core::testing::FakeBackendTest;
using nlohmann::json;

std::string Png(int side) {
    engine::render::Texture2D t(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) t.SetPixel(x, y, {0.3f, 0.6f, 0.9f, 1});
    auto b = t.EncodePng();
    return std::string(b.begin(), b.end());
}

class SpiritCardTest : public FakeBackendTest {
protected:
    SpiritCardTest() {
        HttpClient::AuthToken = "tok";
        card = BuildSpiritCard();
        chat = BuildSpiritChat();
        h.Step();
    }
    int Requests(const std::string& method, const std::string& path) const {
        int n = 0;
        for (const auto& r : net.Requests())
            if (r.request.method == method && r.request.url == Url(path)) ++n;
        return n;
    }
    SpiritInteractionUI* card = nullptr;
    SpiritChatUI* chat = nullptr;
};

TEST_F(SpiritCardTest, OpensWithTextsLooksUpItsQuestAndOpensTheQuestCard) {
    Respond("GET", "/quests/active", 200,
            R"([{"ownerSpiritId":3,"title":"Чужое","description":"x"},)"
            R"({"ownerSpiritId":9,"title":"Знакомство с городом","description":""},)"
            R"({"ownerSpiritId":9,"title":"Второе","description":"y"}])");
    card->ShowSpiritInteraction(9, std::string("София"), std::string("Хранительница"),
                                std::string("История"), std::string("good"), std::nullopt);
    EXPECT_TRUE(card->IsPanelOpen());
    EXPECT_EQ(card->spiritNameText->text(), "София");
    h.Step(3);
    ASSERT_TRUE(QuestCardUI::Instance);
    EXPECT_TRUE(QuestCardUI::Instance->IsOpen());
    EXPECT_EQ(QuestCardUI::Instance->titleText->text(), "Задание · София");
    EXPECT_EQ(QuestCardUI::Instance->questDescText->text(),
              "📜 Знакомство с городом\n\nПоговорите с духом — он подскажет, что делать дальше.");
    EXPECT_EQ(Requests("GET", "/spirits/9/photo"), 0);
    EXPECT_TRUE(LogHas("[SpiritUI] Showing interaction for spirit: София"));
    // The built buttons sit 296 and 380 below the centre of the talk button's parent.
    EXPECT_TRUE(h.Find("SpiritCardCanvas/SpiritInteractionUI/Panel/Popup/ExchangeButton"));
    EXPECT_TRUE(h.Find("SpiritCardCanvas/SpiritInteractionUI/Panel/Popup/ShareButton"));
}

TEST_F(SpiritCardTest, QuestTextForms) {
    EXPECT_EQ(SpiritInteractionUI::QuestText(std::nullopt, std::string("Только описание")),
              "Только описание");
    EXPECT_EQ(SpiritInteractionUI::QuestText(std::string("Т"), std::string("О")), "📜 Т\n\nО");
}

TEST_F(SpiritCardTest, LateQuestAndPhotoForAnotherSpiritAreDropped) {
    net.Hold();
    Respond("GET", "/quests/active", 200, R"([{"ownerSpiritId":9,"title":"Q","description":"d"}])");
    Respond("GET", "/photo/9", 200, Png(9));
    Respond("GET", "/photo/1", 200, Png(5));
    card->ShowSpiritInteraction(9, std::string("София"), {}, {}, {}, Url("/photo/9"));
    card->ShowSpiritInteraction(1, std::string("Мостовой"), {}, {}, {}, Url("/photo/1"));
    net.ReleaseAll();
    net.Hold(false);
    h.Step(3);
    EXPECT_FALSE(QuestCardUI::Instance && QuestCardUI::Instance->IsOpen());
    ASSERT_TRUE(card->portraitTexture());
    EXPECT_EQ(card->portraitTexture()->width(), 5);
    // Reopened 100 times: the replaced textures go.
    std::weak_ptr<engine::render::Texture2D> first = card->portraitTexture();
    for (int i = 0; i < 100; ++i) {
        card->ShowSpiritInteraction(1, std::string("Мостовой"), {}, {}, {}, Url("/photo/1"));
        h.Step(2);
    }
    EXPECT_TRUE(first.expired());
}

TEST_F(SpiritCardTest, TalkSendsListenOpensTheChatAndHidesTheCard) {
    Respond("POST", "/interactions", 200, R"({"experienceGain":10,"reputationGain":0.5})");
    card->ShowSpiritInteraction(9, std::string("София"), {}, {}, std::string("good"), {});
    ASSERT_TRUE(h.Tap("SpiritCardCanvas/SpiritInteractionUI/Panel/Popup/DialogButton"));
    h.Step(2);
    EXPECT_EQ(BodyOf("POST", "/interactions"), R"({"playerId":0,"spiritId":9,"type":"LISTEN"})");
    EXPECT_FALSE(card->IsPanelOpen());
    EXPECT_TRUE(chat->IsPanelOpen());
    EXPECT_EQ(chat->chatTitleText->text(), "София");
    EXPECT_FLOAT_EQ(chat->Voice()->voicePitch(), 1.15f);
}

TEST_F(FakeBackendTest, TalkWithoutAChatSendsListenAndKeepsTheCardOpen) {
    HttpClient::AuthToken = "tok";
    SpiritInteractionUI* card = BuildSpiritCard();
    h.Step();
    card->ShowSpiritInteraction(2, std::string("Метелица"), {}, {}, {}, {});
    card->OnDialogClicked();
    h.Step(2);
    EXPECT_TRUE(net.FindRequest("POST", Url("/interactions")));
    EXPECT_TRUE(card->IsPanelOpen());
}

TEST_F(SpiritCardTest, ReturnAndShareOpenTheirScreensOverTheCard) {
    card->ShowSpiritInteraction(7, std::string("Мостовой"), {}, {}, {}, {});
    card->OnExchangeClicked();
    ASSERT_TRUE(ItemExchangeUI::Instance);
    card->OnShareClicked();
    ASSERT_TRUE(SpiritShareCardUI::Instance);
    EXPECT_TRUE(SpiritShareCardUI::Instance->IsOpen());
    EXPECT_EQ(SpiritShareCardUI::Instance->currentTagline(),
              "Драма на сцене — ничто по сравнению с моими выходами из-за кулис.");
    EXPECT_TRUE(card->IsPanelOpen());
}

TEST_F(SpiritCardTest, RendersAsAFinishedScreen) {
    Respond("GET", "/quests/active", 200, "[]");
    card->ShowSpiritInteraction(9, std::string("София"),
                                std::string("Хранительница Зимогорска. Встречает каждого, кто "
                                            "пришёл в город впервые."),
                                std::string("София помнит, как на месте площади шумела ярмарка, "
                                            "и знает каждого, кто строил этот город."),
                                std::string("good"), std::nullopt);
    h.StepSeconds(0.5);
    for (auto [w, hgt] : {std::pair{540, 960}, std::pair{1080, 1920}}) {
        h.SetScreenSize(w, hgt);
        h.Step();
        const std::string base = "SpiritCardCanvas/SpiritInteractionUI/Panel/Popup";
        const auto popup = h.ScreenRect(base);
        const auto talk = h.ScreenRect(base + "/DialogButton");
        const auto share = h.ScreenRect(base + "/ShareButton");
        const auto cancel = h.ScreenRect(base + "/CancelButton");
        EXPECT_GT(talk.y, share.y);
        EXPECT_GT(share.y, cancel.y);
        EXPECT_GE(cancel.y, popup.y);
        ASSERT_TRUE(h.RenderToPng(std::string(VYR_BINARY_DIR) + "/spirit_card_" +
                                  std::to_string(w) + ".png"));
    }
}

class QuestCardTest : public FakeBackendTest {
protected:
    QuestCardTest() { HttpClient::AuthToken = "tok"; }
    void Send(const std::string& text) {
        q->input->SetText(text);
        q->OnSendClicked();
        h.StepUntil([&] { return !q->sending(); }, 30);
    }
    QuestCardUI* q = nullptr;
};

TEST_F(QuestCardTest, FirstShowAfterCreationStaysOpenAndEmptyQuestShowsTheDefault) {
    q = QuestCardUI::EnsureInstance();
    q->Show(9, std::string("София"), std::string());
    h.Step(2);
    EXPECT_TRUE(q->IsOpen());
    EXPECT_EQ(q->questDescText->text(), "Поговорите с духом — он подскажет, что делать дальше.");
    h.Key(engine::KeyCode::Escape);
    EXPECT_FALSE(q->IsOpen());
}

TEST_F(QuestCardTest, HistoryIsKeptPerSpiritAndNothingIsSpoken) {
    q = QuestCardUI::EnsureInstance();
    h.Step();
    q->Show(9, std::string("София"), std::string("Задание"));
    Respond("POST", "/spirits/9/chat", 200, R"({"reply":"Иди на площадь.","coinsGained":0})");
    Send("Куда идти?");
    EXPECT_EQ(q->HistoryOf(9),
              (std::vector<std::string>{"user|Куда идти?", "assistant|Иди на площадь."}));
    q->Hide();
    q->Show(1, std::string("Мостовой"), std::string("Другое"));
    Respond("POST", "/spirits/1/chat", 200, R"({"spiritId":1})");
    Send("Привет");
    const json history = json::parse(BodyOf("POST", "/spirits/1/chat"))["history"];
    ASSERT_EQ(history.size(), 1u);  // the other spirit's turns stay with it
    EXPECT_EQ(q->HistoryOf(1).back(), "assistant|…");
    // Back to the first spirit: its conversation continues.
    q->Show(9, std::string("София"), std::string("Задание"));
    Send("А потом?");
    EXPECT_EQ(json::parse(BodyOf("POST", "/spirits/9/chat"))["history"].size(), 3u);
    EXPECT_TRUE(speech->lastTts == nullptr || speech->lastTts->spoken.empty());
}

TEST_F(QuestCardTest, BlankInputSendsNothingAndALongMessageIsCapped) {
    q = QuestCardUI::EnsureInstance();
    q->Show(9, std::string("София"), std::string("З"));
    q->input->SetText("   ");
    q->OnSendClicked();
    EXPECT_EQ(q->input->text(), "   ");
    EXPECT_TRUE(net.Requests().empty());
    q->input->SetText(std::string(600, 'a'));
    EXPECT_EQ(q->input->text().size(), 500u);
}

TEST_F(QuestCardTest, RendersAsAFinishedScreen) {
    q = QuestCardUI::EnsureInstance();
    q->Show(9, std::string("София"),
            std::string("📜 Знакомство с городом\n\nПоговорите с тремя духами Зимогорска и "
                        "расскажите Софии, кого встретили."));
    Respond(
        "POST", "/spirits/9/chat", 200,
        R"({"reply":"Начни с Мостового — он у Старого моста, и он любит, когда его слушают."})");
    Send("С кого начать?");
    for (auto [w, hgt] : {std::pair{540, 960}, std::pair{1080, 1920}}) {
        h.SetScreenSize(w, hgt);
        h.Step();
        const auto cardRect = h.ReferenceRect("QuestCardCanvas/QuestCardPanel/Card");
        EXPECT_NEAR(cardRect.width, 720, 1);
        EXPECT_NEAR(cardRect.height, 1180, 1);
        const auto input = h.ReferenceRect("QuestCardCanvas/QuestCardPanel/Card/InputRow");
        EXPECT_NEAR(input.y + input.height, cardRect.y + cardRect.height - 28, 1);
        ASSERT_TRUE(h.RenderToPng(std::string(VYR_BINARY_DIR) + "/quest_card_" + std::to_string(w) +
                                  ".png"));
    }
}

class ShareCardTest : public FakeBackendTest {
protected:
    ShareCardTest() {
        HttpClient::AuthToken = "tok";
        h.SetScreenSize(540, 960);
        engine::render::Renderer::Attach(h.engine(), 540, 960);
        engine::ui::UISystem::Install(h.engine()).ConnectRenderer();
        share = SpiritShareCardUI::EnsureInstance();
    }
    SpiritShareCardUI* share = nullptr;
};

TEST_F(ShareCardTest, SavesUnderTheTemporaryPicturesFolderAndDecodesBack) {
    engine::ScopedMediaStore desktop(std::make_shared<engine::DesktopMediaStore>());
    const auto pictures = h.dataPath() / "pictures";
    setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    share->Show(2, std::string("Метелица"), std::string("mysterious"), std::nullopt);
    EXPECT_EQ(share->currentTagline(), "Скромность? Нет, в моём райдере такого не было!");
    ASSERT_TRUE(share->portraitTexture());
    EXPECT_EQ(share->portraitTexture()->GetPixel(3, 3),
              (engine::Color{0, 60 / 255.0f, 120 / 255.0f, 1}));
    share->OnSaveClicked();
    share->OnSaveClicked();  // ignored while the capture runs
    h.Step(4);
    unsetenv("XDG_PICTURES_DIR");
    std::vector<std::filesystem::path> files;
    for (auto& e : std::filesystem::directory_iterator(pictures / "Vyr")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.rfind("vyr_card_", 0), 0u);
    EXPECT_EQ(name.size(), std::string("vyr_card_20261227_165500.png").size());
    auto bytes = engine::storage::ReadFile(files[0]);
    ASSERT_TRUE(bytes);
    auto decoded = engine::render::Texture2D::FromPng(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 540);
    EXPECT_EQ(decoded->height(), 960);
    EXPECT_TRUE(LogHas("[ShareCard] saved to gallery: " + name));
    EXPECT_FALSE(share->IsOpen());
    // The first save of the scene, with no toast bar made yet, is confirmed as well.
    ASSERT_TRUE(NotificationManager::Instance);
    EXPECT_TRUE(NotificationManager::Instance->isShowing);
    EXPECT_EQ(NotificationManager::Instance->notificationText->text(), "Карточка сохранена");
}

TEST_F(ShareCardTest, ExistingNamesGetSuffixesAndAGalleryFailureGoesLocal) {
    auto fake = std::make_shared<engine::FakeMediaStore>();
    fake->failWith = "no gallery";
    engine::ScopedMediaStore scoped(fake);
    // Both saves fall within one second, however slowly the machine runs.
    share->localClock = [] { return engine::DateTime{2026, 12, 27, 16, 55, 0, 0}; };
    const auto folder = h.dataPath() / "ShareCards";
    share->Show(99, std::string(), std::nullopt, std::nullopt);
    EXPECT_EQ(share->currentName(), "Дух");
    EXPECT_EQ(share->currentTagline(), "");
    share->OnSaveClicked();
    h.Step(4);
    share->Show(99, std::string(), std::nullopt, std::nullopt);
    share->OnSaveClicked();
    h.Step(4);
    ASSERT_EQ(fake->saves.size(), 2u);
    EXPECT_EQ(fake->saves[0].relativePath, "Pictures/Vyr");
    EXPECT_EQ(fake->saves[0].mimeType, "image/png");
    EXPECT_EQ(fake->saves[0].displayName, "vyr_card_20261227_165500.png");
    EXPECT_EQ(fake->saves[1].displayName, fake->saves[0].displayName);
    EXPECT_TRUE(LogHas("[ShareCard] gallery save failed: no gallery"));
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
    ASSERT_EQ(names.size(), 2u) << "the second save within one second must not replace the first";
    EXPECT_EQ(names, (std::set<std::string>{"vyr_card_20261227_165500.png",
                                            "vyr_card_20261227_165500_1.png"}));
}

TEST_F(ShareCardTest, FailedLocalWriteIsLoggedAndNotReportedAsSaved) {
    auto fake = std::make_shared<engine::FakeMediaStore>();
    fake->failWith = "no gallery";
    engine::ScopedMediaStore scoped(fake);
    // A file where the folder should be: the local write cannot happen.
    ASSERT_TRUE(engine::storage::WriteFileAtomic(h.dataPath() / "ShareCards", "x"));
    share->Show(2, std::string("Метелица"), {}, {});
    share->OnSaveClicked();
    h.Step(4);
    EXPECT_TRUE(LogHas("[ShareCard] local save failed"));
    EXPECT_FALSE(LogHas("[ShareCard] saved local"));
    EXPECT_TRUE(share->IsOpen());
    EXPECT_FALSE(share->capturing());
    EXPECT_FALSE(NotificationManager::Instance && NotificationManager::Instance->isShowing);
}

TEST_F(ShareCardTest, RendersAsAFinishedScreen) {
    Respond("GET", "/photo/9", 200, Png(256));
    share->Show(9, std::string("София"), std::string("good"), Url("/photo/9"));
    h.Step(2);
    ASSERT_TRUE(share->portraitTexture());
    EXPECT_EQ(share->portraitTexture()->width(), 256);
    for (auto [w, hgt] : {std::pair{540, 960}, std::pair{1080, 1920}}) {
        h.SetScreenSize(w, hgt);
        h.Step();
        const std::string panel = "SpiritShareCardUI/SpiritShareCardCanvas/ShareCardPanel/";
        const auto save = h.ReferenceRect(panel + "SaveBtn");
        EXPECT_NEAR(save.width, 520, 1);
        // The brand line is in the saved picture: no button may cover it, and it stays below
        // the tagline.
        const auto brand = h.ReferenceRect(panel + "Brand");
        EXPECT_FALSE(brand.Overlaps(save));
        EXPECT_FALSE(brand.Overlaps(h.ReferenceRect(panel + "CloseBtn")));
        EXPECT_GT(brand.yMin(), h.ReferenceRect(panel + "Tagline").yMax());
        EXPECT_EQ(h.Find<engine::ui::Text>(panel + "Brand")->text(), "Из «Сказов Выри»");
        ASSERT_TRUE(h.RenderToPng(std::string(VYR_BINARY_DIR) + "/share_card_" + std::to_string(w) +
                                  ".png"));
    }
}

}  // namespace
}  // namespace Vyr::UI::testing
