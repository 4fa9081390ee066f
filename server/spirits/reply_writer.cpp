/*
 * Builds a spirit's reply from prepared Russian lines, without any stored state. WriteReply trims
 * the message, drops its echo from the history, reads it into folded words and chooses a Voice by
 * spirit type. Compose then joins template lines according to topic, greeting, thanks, farewell
 * and earlier subjects, and Fill replaces the placeholders once at the end. Variants are chosen by
 * a hash of the spirit's name, the message and the history length, so equal input gives an equal
 * reply. Word lists are matched against folded text and must be written in lower case with "е" for
 * "ё".
 */
#include "server/spirits/reply_writer.h"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace devserver::spirits {
namespace {

// ---- text helpers ---------------------------------------------------------------------------

// Decodes one UTF-8 sequence at i; returns the code point, or 0xFFFD for a malformed byte
// (consuming one byte).
char32_t Decode(std::string_view s, size_t& i) {
    // The caller must pass i < s.size(); the byte is read before any length check.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0xD0 >> 5 is 6, so two bytes. A continuation
    // byte (0x80 to 0xBF) fits no pattern and gives 0, as it cannot start a character.
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is skipped here, so the byte that broke the sequence is decoded
        // afresh. In 0xD0 0x41 the first byte is malformed, but the "A" after it survives.
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits. "П" is 0xD0 0x9F: 0x10 << 6 | 0x1F gives 0x41F.
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += len;
    return cp;
}

// The reverse of Decode, appending to out instead of replacing it. The shortest form that holds
// the code point is written, so Cyrillic letters take two bytes.
void Encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t FoldChar(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
    // This must come before the 0x400 to 0x40F range below, which would turn Ё into ё (0x401 +
    // 0x50 = 0x451) and leave two spellings of the same word unequal.
    if (cp == 0x401 || cp == 0x451) return 0x435;  // ё, Ё -> е
    if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
    return cp;
}

// Anything not listed here separates words for Words(): spaces, punctuation, quotes, emoji and the
// 0xFFFD of malformed bytes. The range 0x400 to 0x4FF is the whole Cyrillic block, not just the
// Russian letters.
bool IsWordChar(char32_t cp) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
           (cp >= 0x400 && cp <= 0x4FF) || cp == '-';
}

// Lets a description or story follow a colon inside a sentence. The result is shown to the player,
// so Ё becomes ё here and not the е that FoldChar uses for matching.
std::string LowerFirst(std::string_view s) {
    if (s.empty()) return {};
    size_t i = 0;
    char32_t cp = Decode(s, i);
    std::string out;
    Encode(cp == 0x401 ? char32_t{0x451} : FoldChar(cp), out);
    out.append(s.substr(i));
    return out;
}

// Counts code points, since size() would count bytes: "снег" has 8 bytes but counts as 4. A
// malformed byte counts as one.
size_t CharCount(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        Decode(s, i);
        ++n;
    }
    return n;
}

// Expects text already passed through FoldCase and keeps the order of the words, on which Salient
// relies. "Как-то раз!" arrives folded and gives "как-то" and "раз".
std::vector<std::string> Words(std::string_view folded) {
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < folded.size();) {
        char32_t cp = Decode(folded, i);
        if (IsWordChar(cp)) {
            Encode(cp, cur);
        } else if (!cur.empty()) {
            out.push_back(std::move(cur));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            cur.clear();
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    // Hyphens only join words; a lone or trailing hyphen is not one.
    std::erase_if(
        out, [](const std::string& w) { return w.find_first_not_of('-') == std::string::npos; });
    return out;
}

std::string Trimmed(std::string_view s) {
    const char* ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

// Mixes each byte in by xor and multiplication, wrapping modulo 2^64. The h parameter allows
// chaining: WriteReply passes the hash of the spirit's name as the start for the message. Changing
// the constants changes which variants are chosen.
uint64_t Fnv(std::string_view s, uint64_t h = 1469598103934665603ULL) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// The search resumes after the inserted text, so a replacement that contains the placeholder
// itself cannot loop. The text searched for must not be empty, because it would be found at every
// position without end.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
        s.replace(pos, from.size(), to);
    }
}

// ---- the message, read ----------------------------------------------------------------------

struct Reading {
    std::vector<std::string> words;
    // The outer spaces give the first word the same leading space as the others, which Phrase
    // needs to anchor a match at a word start.
    std::string padded;  // " word word word "
    bool question = false;

    // True when some word begins with some stem; a word shorter than the stem does not match.
    // Endings are left open, so "истори" finds "история" and "историю", but a short stem also
    // catches unrelated words with the same beginning.
    bool Stem(std::initializer_list<std::string_view> stems) const {
        for (const auto& w : words) {
            for (auto s : stems) {
                if (w.compare(0, s.size(), s) == 0) return true;
            }
        }
        return false;
    }
    // Whole words only, for entries that would match too much as stems: "пока" must not find
    // "показать".
    bool Word(std::initializer_list<std::string_view> list) const {
        for (const auto& w : words) {
            for (auto s : list) {
                if (w == s) return true;
            }
        }
        return false;
    }
    // Phrases match at word starts: " как дела" also finds "как делишки".
    bool Phrase(std::initializer_list<std::string_view> phrases) const {
        for (auto p : phrases) {
            if (padded.find(" " + std::string(p)) != std::string::npos) return true;
        }
        return false;
    }
};

// Turns "Как дела?" into the words "как" and "дела" and the padded form " как дела ". Every
// matcher below works on this result, so folding happens once and in one place.
Reading Read(std::string_view text) {
    Reading r;
    r.words = Words(FoldCase(text));
    r.padded = " ";
    for (const auto& w : r.words) r.padded += w + " ";
    // The question mark is looked up in the original text because Words drops punctuation. Without
    // one, only the listed question words count, so "что ты думаешь о погоде" is not taken as a
    // question.
    r.question = text.find('?') != std::string_view::npos ||
                 r.Word({"почему", "зачем", "где", "когда", "откуда", "куда", "сколько"});
    return r;
}

// Words that say nothing about the subject. They are compared with folded words, hence "еще" and
// "ее" without ё. Entries shorter than four characters are also stopped by the length check in
// Salient.
constexpr std::string_view kStopWords[] = {
    "это",     "этот",       "эта",          "эти",     "этого",      "как",      "что",
    "где",     "когда",      "почему",       "зачем",   "кто",        "тебя",     "тебе",
    "тобой",   "меня",       "мне",          "мной",    "нас",        "вас",      "они",
    "она",     "оно",        "его",          "ее",      "еще",        "уже",      "очень",
    "просто",  "можно",      "нужно",        "будет",   "есть",       "было",     "были",
    "быть",    "такой",      "такая",        "какой",   "какая",      "какие",    "который",
    "которая", "здесь",      "там",          "тоже",    "только",     "если",     "чтобы",
    "потому",  "себя",       "свой",         "своя",    "твой",       "твоя",     "мой",
    "моя",     "наш",        "ваш",          "все",     "всех",       "ничего",   "нибудь",
    "привет",  "здравствуй", "здравствуйте", "спасибо", "пожалуйста", "расскажи", "скажи",
    "знаешь",  "хочу",       "хочешь",       "может",   "могу",       "давай",    "ладно",
    "хорошо",  "тогда",      "сейчас",       "теперь",  "вот",        "даже",     "про",
    "над",     "под",        "для",          "без",     "или",        "пока",     "думаешь",
    "думаю",   "знаю",       "говоришь",     "сегодня", "вчера",      "завтра",   "нравится",
    "хочется", "можешь",     "понимаешь",    "слово",   "значит",     "and",      "the",
    "what",    "with",
};

// Compares whole words, so each inflected form needs its own entry: "хорошо" is listed, "хороший"
// would count as a subject.
bool IsStopWord(const std::string& w) {
    for (auto s : kStopWords) {
        if (w == s) return true;
    }
    return false;
}

// The word that best stands for what the message is about. Russian tends to put the subject
// last ("что ты думаешь о погоде"), so it is the last meaningful word that is not the spirit's
// own name.
std::string Salient(const Reading& r, const std::vector<std::string>& nameWords) {
    // Walking backwards finds the last suitable word first. For the spirit Метелица, "Расскажи о
    // погоде, Метелица" skips the name and returns "погоде". The word comes back folded, and an
    // empty string means that no subject was found.
    for (auto it = r.words.rbegin(); it != r.words.rend(); ++it) {
        const std::string& w = *it;
        const size_t n = CharCount(w);
        bool isName = false;
        for (const auto& nw : nameWords) isName = isName || nw == w;
        // The limits are in characters, not bytes. The upper one keeps an overlong run of letters
        // from being quoted back in a reply.
        if (n >= 4 && n <= 32 && !IsStopWord(w) && !isName) return w;
    }
    return {};
}

// ---- voices ---------------------------------------------------------------------------------

struct Voice {
    // The voices below are initialised by position, and most neighbours share a type, so a field
    // moved or inserted here without the same change in every voice can compile and still put
    // lines in the wrong place. This one fills {a}, and also {p} when the player has no usable
    // name.
    const char* address;
    std::array<const char*, 3> greet;
    const char* introduce;
    const char* story;
    // Used when the quest has a title or a description; {qd} falls back to questDetail if the
    // description is empty.
    const char* questWith;
    const char* questNone;
    // Said in place of a quest's description when it has none.
    const char* questDetail;
    const char* trade;
    const char* city;
    std::array<const char*, 2> howAreYou;
    std::array<const char*, 2> sad;
    std::array<const char*, 2> joy;
    std::array<const char*, 2> thanks;
    std::array<const char*, 2> farewell;
    std::array<const char*, 2> question;   // with {w}
    std::array<const char*, 2> unknown;    // with {w}
    std::array<const char*, 2> listening;  // when nothing could be read
    // Said first when the message has the same words as the player's previous one.
    const char* repeat;
    const char* recall;  // with {t}
    const char* longTalk;
    // An empty entry is deliberate in effect: Append skips it, so that choice adds no closing
    // remark.
    std::array<const char*, 3> closing;
    const char* reachNew;
    const char* reachBack;
};

// Also the voice for an empty or unknown type. The lines use {dl} and {sl} after a colon, where
// the inserted text must begin in lower case.
const Voice kGood = {
    "путник",
    {"Здравствуй, {a}! Мне радостно тебя видеть.", "Привет, {a}. Как хорошо, что ты здесь.",
     "Здравствуй! Тёплого тебе дня в Зимогорске."},
    "Я — {n}. Про меня говорят: {dl}",
    "Вот что я помню: {sl}",
    "У меня есть для тебя дело: «{qt}». {qd}",
    "Сейчас мне ничего не нужно, {a}. Просто гуляй по городу и слушай — духи сами тебя найдут.",
    "Подробности расскажу, когда будешь готов.",
    "Если найдёшь вещь, что мне дорога, открой «ВЕРНУТЬ» на моей карточке — я отблагодарю.",
    "{l} — моё место. А Зимогорск хранит много тайн: загляни к мосту через Вырь, в парк и к "
    "старому острогу.",
    {"У меня всё спокойно, {a}. Город дышит ровно, а значит, и я тоже.",
     "Хорошо, раз ты рядом. А как ты?"},
    {"Не печалься, {a}. Я рядом, и в Зимогорске ты не один.",
     "Всё пройдёт, как проходит метель. Побудь со мной немного."},
    {"Твоя радость согревает и меня!", "Как славно это слышать, {a}."},
    {"Не за что, {a}. Обращайся.", "Мне приятно помочь."},
    {"До встречи, {a}. Береги себя.", "Ступай с миром. Я буду ждать."},
    {"Ты спрашиваешь о «{w}»… Я знаю не всё, но ответ найдётся там, где ты его не ждёшь.",
     "«{w}» — хороший вопрос. Давай подумаем вместе: что подсказывает тебе сердце?"},
    {"«{w}»… Расскажи мне об этом подробнее, {a}.",
     "Я слушаю внимательно. Что для тебя значит «{w}»?"},
    {"Я слушаю тебя, {a}.", "Говори, я рядом."},
    "Ты повторяешь это снова — значит, для тебя это важно.",
    "Мы уже говорили о «{t}» — я помню.",
    "Мы говорим уже долго, и мне это по душе.",
    {"", "Я рядом.", "Береги себя."},
    "Здравствуй, {p}! Я — {n}. Добро пожаловать в Зимогорск! Напиши мне, и я расскажу, с чего "
    "начать.",
    "Снова здравствуй, {p}! Мне не хватало наших разговоров. Заглянешь ко мне?",
};

// The story here follows a full stop, so it uses {s}, which keeps the capital letter, while the
// introduction uses {dl} after a colon.
const Voice kNeutral = {
    "прохожий",
    {"Здравствуй, {a}.", "Что ж, здравствуй.",
     "Приветствую, {a}. Давно здесь никто не останавливался."},
    "Меня зовут {n}. Обо мне говорят: {dl}",
    "Расскажу, раз спрашиваешь. {s}",
    "Есть одно дело: «{qt}». {qd}",
    "Дел для тебя у меня нет. Но если задержишься — может, появятся.",
    "Остальное узнаешь на месте.",
    "Вещи приходят и уходят. Принесёшь нужное — открой «ВЕРНУТЬ», обменяемся честно.",
    "{l} я знаю лучше всех. Город меняется, а я остаюсь — и всё замечаю.",
    {"Как всегда: стою и слушаю.", "Без перемен, {a}. А у тебя?"},
    {"Бывает. Время всё расставит по местам.", "Тяжело — постой, отдохни. Я подожду."},
    {"Хорошо, когда у людей всё ладится.", "Запомню этот день."},
    {"Не стоит благодарности.", "Пожалуйста, {a}."},
    {"Ступай, {a}. Дорога тебя ждёт.", "До встречи. Я никуда не денусь."},
    {"Вопрос о «{w}» непростой. Отвечу так: всему свой срок.",
     "Про «{w}» я знаю немного. Спроси позже — может, вспомню больше."},
    {"«{w}», говоришь… Любопытно.", "Слышу тебя, {a}. «{w}» — продолжай."},
    {"Слушаю.", "Продолжай, я слушаю."},
    "Это уже звучало, {a}.",
    "Было сказано «{t}». Я не забываю сказанного.",
    "Долгий у нас разговор. Это хорошо.",
    {"", "Время идёт.", ""},
    "Здравствуй, {p}. Я — {n}. Остановись ненадолго, поговорим.",
    "Давно тебя не было, {p}. Есть разговор.",
};

const Voice kEvil = {
    "смертный",
    {"Опять кто-то пришёл… Ну, здравствуй, {a}.", "Чего тебе, {a}?",
     "Хм. Здравствуй, раз уж ты здесь."},
    "Я — {n}. {d} И нечего на меня так смотреть.",
    "Хочешь правды? Вот она: {sl}",
    "Ладно. Сделай вот что: «{qt}». {qd} И не тяни.",
    "Ничего мне от тебя не нужно. Разве что тишины.",
    "Подробностей не жди — разберёшься сам.",
    "Принесёшь что-то стоящее — открой «ВЕРНУТЬ». Может, и я расщедрюсь.",
    "{l}… Город забыл это место. А я — нет.",
    {"Как у того, о ком все забыли.", "Холодно и пусто. Как всегда."},
    {"Грустно? Добро пожаловать в мой мир, {a}.", "Хм. Даже мне тебя немного жаль."},
    {"Радуйся, пока можешь.", "Ну-ну. Посмотрим, надолго ли."},
    {"Оставь свои благодарности.", "Не за что. Правда не за что."},
    {"Иди уже.", "Наконец-то тишина."},
    {"Про «{w}» спрашиваешь? Много будешь знать — скоро состаришься.",
     "«{w}»… Зачем тебе это, {a}?"},
    {"«{w}»… И что мне с этим делать?", "Говори яснее, {a}. При чём тут «{w}»?"},
    {"Хм.", "Ну и?"},
    "Ты повторяешься, {a}.",
    "Опять ты про «{t}». Я помню, не думай.",
    "Ты всё ещё здесь? Упрямства тебе не занимать.",
    {"", "Не шуми тут.", ""},
    "Ещё один… {p}, значит. Я — {n}. Раз уж ты в этом городе, поговори со мной.",
    "Эй, {p}. Не думай, что я скучал. Но поговорить надо.",
};

const Voice kMysterious = {
    "странник",
    {"Тише… Здравствуй, {a}.", "Ветер шепнул, что ты придёшь. Здравствуй, {a}.",
     "Здравствуй, {a}. Ты слышишь, как поёт снег?"},
    "Меня называют {n}. {d} Но это лишь одно из моих имён.",
    "Слушай внимательно, {a}: {sl}",
    "Тебе откроется путь: «{qt}». {qd}",
    "Твой путь ещё не начертан. Приходи, когда снег укажет дорогу.",
    "Остальное подскажет снег.",
    "Вещи помнят своих хозяев. Принеси мне ту, что помнит меня, — через «ВЕРНУТЬ».",
    "{l} хранит то, чего не видно днём. Приходи сюда в сумерках — и поймёшь.",
    {"Я — как туман: меня нет, и я везде.", "Спокойно, как перед бурей."},
    {"Печаль — тоже дорога, {a}. Пройди её, не оглядываясь.",
     "Даже в самую длинную ночь где-то горит огонёк."},
    {"Радость звенит, как лёд весной.", "Сохрани это чувство. Оно тебе ещё пригодится."},
    {"Благодарность — редкий дар. Я сохраню его.", "Не меня благодари, а свой путь."},
    {"Мы ещё встретимся, {a}. Когда — решит ветер.", "Иди. Я растаю, но не исчезну."},
    {"Ответ на «{w}» скрыт в самом вопросе. Подумай ещё.",
     "Ты спрашиваешь о «{w}»… А ты правда хочешь знать ответ?"},
    {"«{w}»… Странное слово. Оно звучит как ключ.", "Я слышу больше, чем ты говоришь, {a}."},
    {"Тишина — тоже ответ.", "Я слушаю."},
    "Эхо повторяет твои слова, {a}. Что ты хочешь услышать?",
    "«{t}»… Ты уже оставил это слово на снегу. Я его вижу.",
    "Время течёт иначе, когда мы говорим.",
    {"", "…", "Слушай ветер."},
    "Здравствуй, {p}. Я — {n}. Ветер принёс мне твоё имя.",
    "{p}… Ветер снова принёс твоё имя. Ответишь мне?",
};

// This voice speaks as "we" throughout, so new lines need plural verbs.
const Voice kGroup = {
    "друг",
    {"Привет-привет! Мы тебя видим, {a}!", "Ура, гость! Здравствуй!",
     "Здравствуй! Мы все тебе рады!"},
    "Мы — {n}! {d}",
    "Мы расскажем! {s}",
    "У нас есть игра: «{qt}». {qd}",
    "Пока никаких заданий — просто приходи играть!",
    "Приходи к нам — мы объясним правила!",
    "Принеси нам что-нибудь блестящее! Открой «ВЕРНУТЬ» — мы поменяемся!",
    "{l} — наш дом! Здесь мы водим хороводы вокруг лиственниц.",
    {"Весело! Мы всегда веселимся!", "Отлично! А ты с нами поиграешь?"},
    {"Не грусти! Мы споём тебе песенку!", "Иди к нам, вместе не страшно!"},
    {"Ура! Мы радуемся вместе с тобой!", "Здорово-здорово!"},
    {"Пожалуйста-пожалуйста!", "Нам было приятно!"},
    {"Пока-пока! Приходи ещё!", "Мы будем скучать!"},
    {"«{w}»? Мы спросим друг у друга и ответим!", "Ой, про «{w}» мы все думаем по-разному!"},
    {"«{w}»! Какое интересное слово! Скажи ещё!", "Мы слушаем тебя все вместе, {a}!"},
    {"Мы тут!", "Мы слушаем!"},
    "Мы это уже слышали! Скажи что-нибудь новое!",
    "А ещё было слово «{t}»! Мы запомнили!",
    "Как долго мы болтаем! Нам нравится!",
    {"", "Хи-хи!", ""},
    "Привет, {p}! Мы — {n}! Поиграешь с нами?",
    "{p}! {p}! Мы тебя ждём! Приходи играть!",
};

// The type is folded first, so "EVIL" and "evil" choose the same voice. The result refers to a
// constant of this file and stays valid for the whole run.
const Voice& VoiceFor(std::string_view type) {
    const std::string t = FoldCase(type);
    if (t == "evil") return kEvil;
    if (t == "mysterious") return kMysterious;
    if (t == "neutral") return kNeutral;
    if (t == "group") return kGroup;
    return kGood;
}

// ---- composing ------------------------------------------------------------------------------

enum class Topic { None, Identity, Story, Quest, Trade, City, HowAreYou, Sad, Joy };

// The first matching group wins, so the order of the checks is their priority. "Расскажи историю
// моста" matches both "истори" and "мост" and becomes Story, not City. Moving a block changes the
// answer to such mixed messages.
Topic MainTopic(const Reading& r) {
    if (r.Phrase({"кто ты", "ты кто", "как тебя зовут", "твое имя", "как зовут", "представься"})) {
        return Topic::Identity;
    }
    if (r.Stem({"истори", "прошл", "легенд", "помнишь", "давно"}) ||
        r.Phrase({"о себе", "откуда ты"})) {
        return Topic::Story;
    }
    if (r.Stem({"задани", "квест", "помоч", "помоги", "помощ", "подскаж", "миссии", "миссия"}) ||
        r.Phrase({"что делать", "чем заняться", "что мне делать"})) {
        return Topic::Quest;
    }
    if (r.Stem({"предмет", "подар", "обмен", "верну", "вещ", "принес", "принест"})) {
        return Topic::Trade;
    }
    if (r.Stem({"город", "зимогорск", "улиц", "площад", "мост", "рек", "вырь", "выри", "парк",
                "башн", "завод", "острог", "рощ", "набережн"})) {
        return Topic::City;
    }
    if (r.Phrase({"как дела", "как ты", "как поживаешь", "как жизнь", "как настроение"})) {
        return Topic::HowAreYou;
    }
    // Tested before Joy, so "мне плохо, а было хорошо" gets a comforting line.
    if (r.Stem({"грустн", "груст", "плохо", "страшн", "одинок", "устал", "печал", "тоскл"})) {
        return Topic::Sad;
    }
    if (r.Stem({"рад", "отличн", "ура", "класс", "счастлив", "весел"}) || r.Word({"хорошо"})) {
        return Topic::Joy;
    }
    return Topic::None;
}

// Independent of MainTopic: a message can be a greeting and carry a topic, and Compose then
// answers both.
bool IsGreeting(const Reading& r) {
    return r.Stem({"привет", "здравств", "салют"}) ||
           r.Phrase({"добрый день", "добрый вечер", "доброе утро", "доброй ночи"}) ||
           r.Word({"хай", "здорово", "hello", "hi"});
}

bool IsFarewell(const Reading& r) {
    return r.Word({"пока", "прощай", "bye"}) ||
           r.Phrase({"до свидания", "до встречи", "увидимся", "мне пора"});
}

bool IsThanks(const Reading& r) {
    return r.Stem({"спасиб", "благодар", "thank"});
}

// "And then?", "why?", "go on": a prompt to keep to the previous subject.
bool IsContinuation(const Reading& r) {
    // Every word must be on the list and there may be at most three. "Ну а дальше" qualifies; "а
    // почему мост" does not, because "мост" is a subject of its own.
    if (r.words.empty() || r.words.size() > 3) return false;
    for (const auto& w : r.words) {
        if (!(w == "а" || w == "и" || w == "еще" || w == "дальше" || w == "почему" ||
              w == "продолжай" || w == "расскажи" || w == "ну" || w == "так" || w == "потом" ||
              w == "зачем")) {
            return false;
        }
    }
    return true;
}

struct Picker {
    uint64_t seed;
    template <size_t N>
    const char* From(const std::array<const char*, N>& options, uint64_t slot) const {
        // The slot separates the choices within one reply, so the greeting and the closing do not
        // simply follow the same index. The shift brings high bits down to where the modulo can
        // see them. Compose uses slots 1 to 8 and TopicLine 11 to 13; a new call should take an
        // unused number.
        uint64_t h = (seed ^ (slot * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 31;
        return options[h % N];
    }
};

std::string Fill(std::string text, const ReplyContext& ctx, const Voice& v, std::string_view word,
                 std::string_view topic) {
    std::string player = ctx.playerName;
    // A name in the form of a mail address is cut at the @, so "ivan@host" is shown as "ivan". If
    // nothing is left before it, the voice's own form of address is used.
    if (auto at = player.find('@'); at != std::string::npos) player = player.substr(0, at);
    if (player.empty()) player = v.address;
    // Order matters: text inserted by one call is scanned again by the later ones, so a {n} inside
    // a quest description is filled too. The message words come last; they consist of word
    // characters and cannot contain braces.
    ReplaceAll(text, "{qt}", ctx.questTitle);
    ReplaceAll(text, "{qd}", ctx.questDescription.empty() ? v.questDetail : ctx.questDescription);
    ReplaceAll(text, "{a}", v.address);
    ReplaceAll(text, "{n}", ctx.name.empty() ? "дух" : ctx.name);
    ReplaceAll(text, "{dl}", LowerFirst(ctx.description));
    ReplaceAll(text, "{d}", ctx.description);
    const std::string story = ctx.story.empty() ? "Моя история ещё не рассказана." : ctx.story;
    ReplaceAll(text, "{sl}", LowerFirst(story));
    ReplaceAll(text, "{s}", story);
    ReplaceAll(text, "{l}", ctx.location.empty() ? "Это место" : ctx.location);
    ReplaceAll(text, "{p}", player);
    ReplaceAll(text, "{w}", word);
    ReplaceAll(text, "{t}", topic);
    return text;
}

// Joins parts with a single space and ignores blank ones. The parts are still templates here, with
// their placeholders unfilled.
void Append(std::string& out, std::string_view part) {
    std::string p = Trimmed(part);
    if (p.empty()) return;
    if (!out.empty()) out += ' ';
    out += p;
}

std::string TopicLine(Topic topic, const ReplyContext& ctx, const Voice& v, const Picker& pick) {
    switch (topic) {
        case Topic::Identity:
            return v.introduce;
        case Topic::Story:
            return v.story;
        case Topic::Quest:
            // A title alone is enough to offer the quest, since Fill supplies words for a missing
            // description.
            if (ctx.questTitle.empty() && ctx.questDescription.empty()) return v.questNone;
            return v.questWith;
        case Topic::Trade:
            return v.trade;
        case Topic::City:
            return v.city;
        case Topic::HowAreYou:
            return pick.From(v.howAreYou, 11);
        case Topic::Sad:
            return pick.From(v.sad, 12);
        case Topic::Joy:
            return pick.From(v.joy, 13);
        case Topic::None:
            break;
    }
    return {};
}

std::string Compose(const ReplyContext& ctx, const Voice& v, const Reading& msg,
                    const std::vector<Turn>& prior, const Picker& pick) {
    // Pointers into prior, which must stay unchanged while they are used. The current message is
    // not among them, as WriteReply has removed it.
    std::vector<const Turn*> userTurns;
    for (const Turn& t : prior) {
        if (t.role == "user") userTurns.push_back(&t);
    }
    const bool firstTurn = userTurns.empty();
    const std::vector<std::string> nameWords = Words(FoldCase(ctx.name));
    const std::string word = Salient(msg, nameWords);

    // The free subject of the last earlier message that had one (not a question about the
    // spirit, a greeting or a feeling, which have their own answers).
    std::string earlierTopic;
    // Goes from the newest message back and stops at the first one that yields a subject. Messages
    // without one leave earlierTopic empty, so the search continues.
    for (auto it = userTurns.rbegin(); it != userTurns.rend() && earlierTopic.empty(); ++it) {
        const Reading earlier = Read((*it)->content);
        if (MainTopic(earlier) != Topic::None || IsContinuation(earlier)) continue;
        earlierTopic = Salient(earlier, nameWords);
    }
    // Comparing the padded words ignores case and punctuation: "Снег!" repeats "снег". Messages
    // without words are excluded, so two emoji in a row are not called a repetition.
    const bool repeated = !userTurns.empty() && !msg.words.empty() &&
                          Read(userTurns.back()->content).padded == msg.padded;

    std::string out;
    if (repeated) Append(out, v.repeat);
    if (IsGreeting(msg)) Append(out, pick.From(v.greet, 1));

    Topic topic = MainTopic(msg);
    // After "люблю метели", the message "а дальше?" recalls "метели" and goes on with a story if
    // the number of earlier player messages is even, or with the city if odd. Setting topic also
    // skips the block below, which would otherwise recall the subject a second time.
    if (topic == Topic::None && IsContinuation(msg) && !earlierTopic.empty()) {
        Append(out, v.recall);
        topic = (userTurns.size() % 2 == 0) ? Topic::Story : Topic::City;
    }
    std::string line = TopicLine(topic, ctx, v, pick);
    Append(out, line);

    const bool thanks = IsThanks(msg);
    const bool farewell = IsFarewell(msg);
    if (thanks) Append(out, pick.From(v.thanks, 2));

    // The free-form answer applies when nothing above has dealt with the message. A bare "привет"
    // has no subject and the greeting suffices, while "привет, люблю снег" also gets a line about
    // "снег".
    if (topic == Topic::None && !thanks && !farewell && !(IsGreeting(msg) && word.empty())) {
        if (!word.empty()) {
            Append(out, msg.question ? pick.From(v.question, 3) : pick.From(v.unknown, 4));
        } else {
            Append(out, pick.From(v.listening, 5));
        }
        if (!earlierTopic.empty() && earlierTopic != word && !repeated) Append(out, v.recall);
    }

    // At most one ending is added, and a farewell takes precedence. The remark on a long talk
    // comes when exactly five player messages precede this one; a first message gets no closing.
    if (farewell) {
        Append(out, pick.From(v.farewell, 6));
    } else if (userTurns.size() == 5) {
        Append(out, v.longTalk);
    } else if (!firstTurn) {
        Append(out, pick.From(v.closing, 7));
    }
    if (out.empty()) Append(out, pick.From(v.listening, 8));
    return Fill(out, ctx, v, word, earlierTopic);
}

}  // namespace

std::string FoldCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        char32_t cp = Decode(text, i);
        // A genuine U+FFFD in the text takes three bytes, while a malformed byte advances i by
        // one. The distance tells them apart, so that only the latter is copied raw.
        if (cp == 0xFFFD && i == start + 1 && static_cast<unsigned char>(text[start]) >= 0x80) {
            out += text[start];  // keep malformed bytes as they are
            continue;
        }
        Encode(FoldChar(cp), out);
    }
    return out;
}

std::string WriteReply(const ReplyContext& ctx, std::string_view message,
                       const std::vector<Turn>& history) {
    const std::string text = Trimmed(message);
    std::vector<Turn> prior = history;
    // The client sends the message as the last user turn too; it is not part of the past.
    if (!prior.empty() && prior.back().role == "user" && Trimmed(prior.back().content) == text) {
        // Left in place, the echo would make the message look like a repetition of itself and
        // would count as an earlier turn.
        prior.pop_back();
    }
    const Voice& voice = VoiceFor(ctx.type);
    const Reading reading = Read(text);

    std::string lastReply;
    for (auto it = prior.rbegin(); it != prior.rend(); ++it) {
        if (it->role != "user") {
            lastReply = it->content;
            break;
        }
    }
    // The history length makes the same message able to draw other lines later in the talk.
    // Folding the text means that "Снег" and "снег" give the same seed.
    uint64_t seed = Fnv(FoldCase(text), Fnv(ctx.name)) ^ (prior.size() * 0x100000001B3ULL);
    std::string reply;
    // Never answer twice in a row with the very same words.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Each attempt shifts the seed by one and composes afresh. When the parts have no
        // variants, all four attempts may agree, and the last is returned even if it equals the
        // previous reply.
        reply = Compose(ctx, voice, reading, prior, Picker{seed + static_cast<uint64_t>(attempt)});
        if (reply != lastReply) break;
    }
    return reply;
}

std::string WriteReachGreeting(const ReplyContext& ctx, bool returning) {
    const Voice& v = VoiceFor(ctx.type);
    // The word and topic are empty because the reach lines contain neither {w} nor {t}.
    return Fill(returning ? v.reachBack : v.reachNew, ctx, v, "", "");
}

}  // namespace devserver::spirits
