// Renders the screens built so far to PNG files for people to look at:
//   vyr-screens [OUTDIR]    (default: ./screens)
// Each screen is drawn at 540x960, 1080x1920 and on a 20:9 phone (1080x2400). The pictures are
// not compared with anything; the tests assert what they are meant to show.
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "engine/device/system_bars_display.h"
#include "engine/render/renderer.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/scene_manager.h"
#include "engine/testing/harness.h"
#include "engine/ui/dropdown.h"
#include "game/core/loading_spinner.h"
#include "game/core/localization_manager.h"
#include "game/core/notification_manager.h"
#include "game/core/settings_manager.h"
#include "game/core/settings_ui.h"
#include "game/core/ui_builders.h"
#include "scenes/core_content.h"
#include "scenes/scenes.h"

namespace {

namespace fs = std::filesystem;
namespace ui = engine::ui;
using namespace Vyr;

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{540, 960}, {1080, 1920}, {1080, 2400}};

// The name becomes the start of the file name. The build function runs once for each size, so it
// must not count on anything left from an earlier run.
struct Screen {
    std::string name;
    // Builds the screen in a fresh engine and steps it to the moment worth a picture.
    std::function<void(engine::testing::Harness&)> build;
};

void Splash(engine::testing::Harness& h) {
    // Registration comes before the load, so that the splash scene is known when it is asked for
    // by name.
    Scenes::RegisterAll();
    engine::SceneLoader::LoadScene(Scenes::kSplash);
    h.StepSeconds(1.6);  // faded in, fully visible
}

// Serves two entries in the list, with the dropdown closed and open. Display settings are reset
// first so that each picture starts from the same state.
void Settings(engine::testing::Harness& h, bool openList) {
    engine::DisplaySettings::Reset();
    // The managers are created before the screen, so they already exist when it is built and
    // activated.
    auto* managers = engine::GameObject::Create("Managers");
    managers->AddComponent<Core::SettingsManager>();
    managers->AddComponent<Core::LocalizationManager>();
    engine::GameObject* root = Scenes::BuildSettingsScreen();
    root->SetActive(true);
    h.Step(20);
    // If the panel or one of its controls is not found, that adjustment is skipped and the picture
    // is still rendered, so a missing control shows only in the image.
    auto* screen = h.Find<UI::SettingsUI>("SettingsCanvas/SettingsPanel");
    if (screen && screen->musicVolumeSlider) screen->musicVolumeSlider->SetValue(0.45f);
    h.Step();
    if (openList && screen && screen->qualityDropdown) {
        screen->qualityDropdown->Show();
        h.Step();
    }
}

// Puts several states into one picture: a long title and row text that have to fit narrow widths,
// a disabled row, a loading status with its spinner, and a toast on top.
void ToastOverList(engine::testing::Harness& h) {
    ui::Canvas* canvas = UI::CreateOverlayLayer("AchievementsCanvas", 160);
    UI::ListScreenOptions options;
    options.headerDepth = 148;
    options.scrollTopInset = 190;
    options.title = "Достижения и награды Зимогорска за всё время игры";
    UI::ListScreen list =
        UI::BuildListScreen(UI::ScreenStyles::Achievements(), canvas->gameObject(), options);
    list.count->SetText("Получено: 3 из 12");
    list.count->SetColor(UI::UiTheme::AccentColor);
    const char* rows[] = {"Первая встреча",
                          "Друг Мостового и всех духов старого города у реки и моста",
                          "Ночной путник", "Собиратель"};
    int i = 0;
    for (const char* row : rows) {
        ui::Button* b = UI::CreateCardButton(UI::ScreenStyles::Inventory(), list.content,
                                             "Row" + std::to_string(i), row, 0, 132, nullptr);
        // The name above uses i before it is incremented here, so rows are called Row0 to Row3 and
        // the third one, Row2, is disabled.
        if (i++ == 2) b->SetInteractable(false);
    }
    list.status->SetText("Загрузка…");
    UI::LoadingSpinner::Show(list.panel);
    UI::NotificationManager::EnsureInstance()->ShowSuccess(
        "Карточка сохранена в галерею. Её можно найти в папке «Pictures/Vyr» и отправить друзьям, "
        "когда захочется вспомнить эту встречу.");
    // Seven steps of 0.05 bring the toast and the spinner to the moment shown.
    h.Step(7, 0.05);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path out = argc > 1 ? fs::path(argv[1]) : fs::path("screens");
    // Existing directories are fine; if creation fails, this throws before anything is rendered.
    fs::create_directories(out);
    const std::vector<Screen> screens = {
        {"splash", Splash},
        {"settings", [](engine::testing::Harness& h) { Settings(h, false); }},
        {"settings_dropdown", [](engine::testing::Harness& h) { Settings(h, true); }},
        {"toast_over_list", ToastOverList},
    };
    int failures = 0;
    for (const Screen& screen : screens) {
        for (const Size& size : kSizes) {
            // Each picture gets its own harness, destroyed at the end of the iteration. The size
            // is set before build runs, so the screen is laid out for it from the start.
            engine::testing::Harness h;
            h.SetScreenSize(size.width, size.height);
            screen.build(h);
            const fs::path file = out / (screen.name + "_" + std::to_string(size.width) + "x" +
                                         std::to_string(size.height) + ".png");
            // A failed render is counted and the loop goes on, so one bad screen does not hold
            // back the others; the exit code is 1 if any failed. A typical name is
            // splash_540x960.png.
            if (h.RenderToPng(file.string())) {
                std::cout << file.string() << "\n";
            } else {
                std::cerr << "vyr-screens: could not render " << file.string() << "\n";
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
