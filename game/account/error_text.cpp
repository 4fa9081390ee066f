/*
 * Turns the raw text of a failed request into words for the player. A status line is reduced to
 * its number, which is looked up first in the caller's list and then in the built-in one.
 */
#include "game/account/error_text.h"

#include <charconv>

#include "game/account/player_manager.h"

namespace Vyr::Core {

std::string ErrorForPlayer(std::string_view error, std::initializer_list<StatusWords> known) {
    // Texts that are already the game's own (Russian, or no status line) pass as they are.
    const bool statusLine = error.substr(0, 5) == "HTTP/";
    if (!statusLine) {
        // In UTF-8 any byte from 0x80 up belongs to a non-ASCII character, which marks Russian
        // text. Plain ASCII and empty text both become the no-connection message.
        for (unsigned char c : error)
            if (c >= 0x80) return std::string(error);
        return std::string(PlayerManager::kNoConnection);
    }
    const std::size_t space = error.find(' ');
    int code = 0;
    if (space != std::string_view::npos) {
        std::string_view digits = error.substr(space + 1, 3);
        // "HTTP/1.1 404 Not Found" gives 404; without digits the code stays 0.
        std::from_chars(digits.data(), digits.data() + digits.size(), code);
    }
    // The screen's own words go out without the code in brackets.
    for (const StatusWords& k : known)
        if (k.first == code) return std::string(k.second);
    std::string words;
    switch (code) {
        case 400:
            words = "Сервер отклонил запрос";
            break;
        case 401:
            words = "Нужно войти заново";
            break;
        case 403:
            words = "Нет доступа";
            break;
        case 404:
            words = "Не найдено на сервере";
            break;
        case 409:
            words = "Уже занято";
            break;
        case 413:
            words = "Слишком большой запрос";
            break;
        case 429:
            words = "Слишком много запросов, попробуйте позже";
            break;
        default:
            words = code >= 500 ? "Ошибка сервера" : "Ошибка запроса";
            break;
    }
    return code > 0 ? words + " (" + std::to_string(code) + ")" : words;
}

}  // namespace Vyr::Core
