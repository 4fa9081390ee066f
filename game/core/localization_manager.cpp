/*
 * Looks up interface words by key in a fixed two-language table. Get reads CurrentLanguage on each
 * call, so SetLanguage affects later lookups but not strings already handed out.
 */
#include "game/core/localization_manager.h"

#include "engine/runtime/log.h"

namespace Vyr::Core {

engine::Ref<LocalizationManager> LocalizationManager::Instance;

std::string_view LanguageName(Language lang) {
    // Any value other than English is named "Russian", matching the fallback in Get.
    return lang == Language::English ? "English" : "Russian";
}

const std::vector<LocalizationManager::Entry>& LocalizationManager::Dict() {
    // Fields are ordered key, Russian, English; swapping the last two in a row would swap its
    // languages.
    static const std::vector<Entry> dict = {
        {"app_name", "Вырь", "Vyr"},
        {"play", "Играть", "Play"},
        {"register", "Регистрация", "Register"},
        {"nickname", "Никнейм", "Nickname"},
        {"settings", "Настройки", "Settings"},
        {"inventory", "Инвентарь", "Inventory"},
        {"tourist_mode", "Туристический режим", "Tourist Mode"},
        {"exit", "Выход", "Exit"},
        {"catch", "Поймать", "Catch"},
        {"befriend", "Подружиться", "Befriend"},
        {"save", "Сохранить", "Save"},
        {"cancel", "Отмена", "Cancel"},
        {"confirm", "Подтвердить", "Confirm"},
        {"close", "Закрыть", "Close"},
    };
    return dict;
}

std::string LocalizationManager::Get(std::string_view key) const {
    // A linear scan where the first match wins, so a repeated key further down would never be
    // reached.
    for (const Entry& e : Dict())
        if (e.key == key) return CurrentLanguage == Language::English ? e.english : e.russian;
    return std::string(key);
}

void LocalizationManager::SetLanguage(Language lang) {
    CurrentLanguage = lang;
    engine::Log::Info("[Localization] Set to: " + std::string(LanguageName(lang)));
}

}  // namespace Vyr::Core
