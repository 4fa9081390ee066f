/*
 * Checks the reply writer by direct calls, without a server: a context, a message and a history go
 * in, and the returned text is searched for expected pieces. The context helper gives the spirit's
 * fields distinctive phrases, so a match shows which field the reply drew on. The history helper
 * appends the current message as the last user turn, the form in which these tests hand a
 * conversation to WriteReply. The greeting shown on reaching a spirit and the case folding are
 * tested separately at the end.
 */
#include <gtest/gtest.h>

#include <set>

#include "server/spirits/reply_writer.h"

namespace devserver::spirits {
namespace {

// The quest fields are left untouched, so a context straight from here stands for a spirit without
// a quest; tests that need one set the title and description themselves.
ReplyContext Spirit(const std::string& type, const std::string& name = "Мостовой") {
    ReplyContext c;
    c.spiritId = 2;
    c.name = name;
    c.type = type;
    c.description = "Дух старого моста.";
    c.location = "Старый мост через Вырь";
    c.story = "Мост построили купцы, чтобы возить соль.";
    c.playerName = "Анна";
    return c;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The history is taken by value, so a caller can extend the same base conversation several times
// without changing it.
std::vector<Turn> With(std::vector<Turn> history, const std::string& message) {
    history.push_back({"user", message});
    return history;
}

// Beyond the five types with a voice of their own, the list has an upper-case spelling, an empty
// string and an unknown word, which must still yield text.
const char* const kTypes[] = {"good",    "evil", "group", "mysterious",
                              "neutral", "GOOD", "",      "unknown"};

TEST(ReplyWriter, NeverEmptyAndDeterministicForAnyInput) {
    // The inputs leave little or nothing to recognise: bare punctuation, emoji, one letter, bytes
    // that are not valid UTF-8 and a 3000-character run. In the broken string the space also ends
    // the hex escape, which would otherwise take in the b.
    const std::vector<std::string> messages = {"Привет!",
                                               "?",
                                               "...",
                                               "🙂🙂",
                                               "а",
                                               "Кто ты?",
                                               "asdf qwer",
                                               "Расскажи историю моста",
                                               "\xff\xfe broken",
                                               std::string(3000, 'x')};
    for (const char* type : kTypes) {
        for (const std::string& m : messages) {
            const auto h = With({}, m);
            const std::string a = WriteReply(Spirit(type), m, h);
            EXPECT_FALSE(a.empty()) << type << " / " << m;
            // Equal arguments must give an equal reply, so a choice between phrasings may depend
            // on the input but not on chance or time.
            EXPECT_EQ(a, WriteReply(Spirit(type), m, h)) << type << " / " << m;
        }
    }
}

TEST(ReplyWriter, EachTypeHasItsOwnVoice) {
    // A set drops duplicates, so a size of five proves that no two types gave the same greeting.
    std::set<std::string> replies;
    for (const char* type : {"good", "evil", "group", "mysterious", "neutral"}) {
        replies.insert(WriteReply(Spirit(type), "Привет", With({}, "Привет")));
    }
    EXPECT_EQ(replies.size(), 5u);
    // The group speaks as "we".
    EXPECT_TRUE(
        Contains(WriteReply(Spirit("group", "Хоровод"), "Кто ты?", With({}, "Кто ты?")), "Мы"));
}

TEST(ReplyWriter, AnswersWhatTheMessageIsAbout) {
    // The expected pieces come from different fields: "купцы" stands only in the story and the
    // bridge's full name only in the location. The last row has no field behind it; there the
    // reply must quote the asked word back.
    struct Case {
        const char* message;
        const char* expected;  // a piece of the spirit's own data
    } cases[] = {
        {"Кто ты?", "Мостовой"},
        {"Как тебя зовут", "Мостовой"},
        {"Расскажи свою историю", "купцы"},
        {"Что ты знаешь про город?", "Старый мост через Вырь"},
        {"Есть ли для меня задание?", "«Шаги по мосту»"},
        {"Хочу обменять предмет", "«ВЕРНУТЬ»"},
        {"Что значит слово лиственница", "«лиственница»"},
    };
    for (const char* type : {"good", "evil", "neutral"}) {
        ReplyContext ctx = Spirit(type);
        ctx.questTitle = "Шаги по мосту";
        ctx.questDescription = "Пройдите по мосту.";
        for (const auto& c : cases) {
            const std::string reply = WriteReply(ctx, c.message, With({}, c.message));
            EXPECT_TRUE(Contains(reply, c.expected))
                << type << " / " << c.message << " -> " << reply;
        }
    }
    // Without a quest the spirit says it has none instead of inventing one.
    const std::string none = WriteReply(Spirit("good"), "Дай задание", With({}, "Дай задание"));
    // Quest titles appear in guillemets, as the table above expects, so a reply without an opening
    // one names no title.
    EXPECT_FALSE(Contains(none, "«")) << none;
}

TEST(ReplyWriter, GreetingsAndFarewellsAreRecognised) {
    const std::string hello =
        WriteReply(Spirit("good"), "Здравствуйте!", With({}, "Здравствуйте!"));
    // Two openings are accepted because the test fixes the kind of answer, not the exact phrase.
    EXPECT_TRUE(Contains(hello, "Здравствуй") || Contains(hello, "Привет")) << hello;
    const std::string bye = WriteReply(Spirit("good"), "Ну всё, пока!", With({}, "Ну всё, пока!"));
    EXPECT_TRUE(Contains(bye, "До встречи") || Contains(bye, "Ступай")) << bye;
    // The spirit's own name is not taken for the subject of the message.
    const std::string named =
        WriteReply(Spirit("good", "София"), "Привет, София", With({}, "Привет, София"));
    // Quoted subjects come back in lower case, so the name is searched for in its folded form.
    EXPECT_FALSE(Contains(named, "«софия»")) << named;
}

TEST(ReplyWriter, RemembersTheEarlierTurns) {
    const ReplyContext ctx = Spirit("neutral");
    std::vector<Turn> h = {{"user", "Расскажи про колокольню"}, {"assistant", "…"}};

    // A short follow-up keeps to the earlier subject.
    const std::string more = WriteReply(ctx, "А дальше?", With(h, "А дальше?"));
    // The word is quoted in the inflected form the player typed, not reduced to its dictionary
    // form.
    EXPECT_TRUE(Contains(more, "«колокольню»")) << more;

    // A repeated message is noticed.
    const std::string again =
        WriteReply(ctx, "Расскажи про колокольню", With(h, "Расскажи про колокольню"));
    EXPECT_NE(again,
              WriteReply(ctx, "Расскажи про колокольню", With({}, "Расскажи про колокольню")));

    // The same message later in a conversation is not answered word for word as before.
    const std::string first = WriteReply(ctx, "Хм", With({}, "Хм"));
    // The first reply is fed back as the assistant's turn, so the writer can see what it has
    // already said.
    const std::string second =
        WriteReply(ctx, "Хм", With({{"user", "Хм"}, {"assistant", first}}, "Хм"));
    EXPECT_NE(first, second);
}

TEST(ReplyWriter, ReachGreetingsNameThePlayerAndTheSpirit) {
    for (const char* type : kTypes) {
        ReplyContext ctx = Spirit(type);
        // With an e-mail address as the player's name, the greeting may use the part before the @
        // but must not show the sign itself.
        ctx.playerName = "anna@example.org";
        const std::string fresh = WriteReachGreeting(ctx, false);
        EXPECT_TRUE(Contains(fresh, "anna")) << fresh;
        EXPECT_FALSE(Contains(fresh, "@")) << fresh;
        EXPECT_TRUE(Contains(fresh, "Мостовой")) << fresh;
        EXPECT_FALSE(WriteReachGreeting(ctx, true).empty());
    }
}

TEST(FoldCase, LowersLatinAndCyrillicAndFoldsYo) {
    // Ё becomes a plain е, while Ѐ, a different letter, is lowered to ѐ and keeps its accent.
    EXPECT_EQ(FoldCase("ЁЛКА Ёж ёлка AbC Ѐ"), "елка еж елка abc ѐ");
    // The byte 0xFF cannot occur in valid UTF-8; it must pass through unchanged instead of being
    // dropped or stopping the fold.
    EXPECT_EQ(FoldCase("\xff ok"), "\xff ok");
}

}  // namespace
}  // namespace devserver::spirits
