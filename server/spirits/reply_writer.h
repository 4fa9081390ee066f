#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace devserver::spirits {

struct Turn {
    std::string role;  // "user" or "assistant"
    std::string content;
};

struct ReplyContext {
    int64_t spiritId = 0;
    std::string name, type, description, location, story;
    std::string questTitle, questDescription;  // the spirit's active quest, if any
    std::string playerName;
};

// A spirit's answer to a message, in Russian and in the spirit's voice (by its type). The
// history ends with the message itself, as the client sends it. Deterministic; never empty.
std::string WriteReply(const ReplyContext& ctx, std::string_view message,
                       const std::vector<Turn>& history);

// The first words of a conversation that a spirit starts itself.
std::string WriteReachGreeting(const ReplyContext& ctx, bool returning);

// Lower case for ASCII and Cyrillic letters (UTF-8), "ё" folded into "е".
std::string FoldCase(std::string_view text);

}  // namespace devserver::spirits
