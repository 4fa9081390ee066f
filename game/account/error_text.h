#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace Vyr::Core {

// What a player reads for a failed request. The REST client reports the transport's own text
// (an HTTP status line, or the connection layer's English message); the screens show Russian:
// the status named in words with its code, any other failure as no connection. `known` gives
// the screen's own words for statuses whose meaning it knows (401 at login: a wrong password).
using StatusWords = std::pair<int, std::string_view>;
std::string ErrorForPlayer(std::string_view error, std::initializer_list<StatusWords> known = {});

}  // namespace Vyr::Core
