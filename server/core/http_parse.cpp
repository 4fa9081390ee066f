/*
 * Turns the raw bytes of an HTTP/1.x connection into a request head, a decoded chunked body and a
 * decoded path. ParseHead waits for the blank line, splits and checks the lines, then lets
 * Interpret work out the framing from the collected headers, with CheckRange judging a Range
 * header. When the head says chunked, ChunkedDecoder::Feed takes the bytes after it and keeps its
 * state between calls. Both parsers answer Done, NeedMore or Refused, and set the status only when
 * refusing. Input that parsers could read in different ways is refused, not repaired.
 */
#include "server/core/http_parse.h"

#include <algorithm>

namespace devserver::http {
namespace {

bool IsTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61). Bytes from 0x80
    // up stay above 'z', so they never pass as letters.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return IsTokenChar(static_cast<unsigned char>(c));
    });
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Changes ASCII letters only, so the comparison of header names does not depend on the
        // locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view TrimOws(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The comma-separated elements of a list header, trimmed, empty ones dropped.
std::vector<std::string_view> ListElements(std::string_view value) {
    std::vector<std::string_view> out;
    size_t start = 0;
    // The last element sets start to size + 1, which ends the loop; "a, ,b" gives "a" and "b". The
    // views point into value, which must outlive them.
    while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view part = TrimOws(value.substr(start, end - start));
        if (!part.empty()) out.push_back(part);
        start = end + 1;
    }
    return out;
}

bool ParseLength(std::string_view s, uint64_t& out) {
    // Eighteen digits stay below 10^18, so the sum cannot overflow 64 bits. A sign, a space or an
    // empty string fails, and out is written only on success.
    if (s.empty() || s.size() > 18) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    out = v;
    return true;
}

// Checks a Range header's parts: 0 when it may go on (several parts are then answered whole),
// 416 when they overlap or are too many. A part that is not a byte range is left to the router,
// which refuses it.
int CheckRange(std::string_view value, Head& head) {
    const size_t eq = value.find('=');
    if (eq == std::string_view::npos || Lower(TrimOws(value.substr(0, eq))) != "bytes") return 0;
    const std::vector<std::string_view> parts = ListElements(value.substr(eq + 1));
    // A single range is left for the router to answer, so ignoreRange stays false.
    if (parts.size() <= 1) return 0;
    if (parts.size() > kMaxRangeParts) return 416;
    struct Span {
        uint64_t first, last;  // last: UINT64_MAX when open to the end
        bool suffix;
    };
    std::vector<Span> spans;
    for (std::string_view part : parts) {
        const size_t dash = part.find('-');
        if (dash == std::string_view::npos) return 0;
        const std::string_view a = TrimOws(part.substr(0, dash));
        const std::string_view b = TrimOws(part.substr(dash + 1));
        uint64_t first = 0, last = UINT64_MAX;
        if (a.empty()) {
            // For a suffix such as "-500" the number is only checked for form. Where it starts
            // depends on the length of the content, so the span records just that it is a suffix.
            if (!ParseLength(b, last)) return 0;
            spans.push_back({0, UINT64_MAX, true});
            continue;
        }
        // An empty end, as in "500-", leaves last at UINT64_MAX, which the overlap test below
        // treats as reaching the end.
        if (!ParseLength(a, first) || (!b.empty() && !ParseLength(b, last))) return 0;
        if (last < first) return 0;
        spans.push_back({first, last, false});
    }
    for (size_t i = 0; i < spans.size(); ++i) {
        for (size_t j = i + 1; j < spans.size(); ++j) {
            const Span& x = spans[i];
            const Span& y = spans[j];
            // Two suffixes both reach the end; a suffix also reaches into any open range. A
            // suffix against a closed range depends on the length, unknown here: served whole.
            if (x.suffix || y.suffix) {
                const Span& other = x.suffix ? y : x;
                if (other.suffix || other.last == UINT64_MAX) return 416;
                continue;
            }
            // Both ends are inclusive. 0-99 and 50-149 overlap, since 0 <= 149 and 50 <= 99; 0-99
            // and 100-199 only touch, since 100 <= 99 is false, and are allowed.
            if (x.first <= y.last && y.first <= x.last) return 416;
        }
    }
    head.ignoreRange = true;
    return 0;
}

// Lets a parser record the answer and stop in one return statement.
Parse Refuse(int& status, int code) {
    status = code;
    return Parse::Refused;
}

// Applies the headers that frame the body or the connection. Returns 0 or a refusal status.
int Interpret(Head& head) {
    bool haveLength = false;
    int hosts = 0, ranges = 0;
    std::vector<std::string> codings;
    // HTTP/1.1 connections persist unless told otherwise, HTTP/1.0 ones do not; a Connection
    // header may change this below.
    head.keepAlive = head.version == "HTTP/1.1";
    for (const auto& [name, value] : head.headers) {
        const std::string key = Lower(name);
        if (key == "content-length") {
            for (std::string_view part : ListElements(value)) {
                uint64_t n = 0;
                if (!ParseLength(part, n)) return 400;
                // Repeated lengths are accepted only when they agree, within one header or across
                // several: "5, 5" is 5, while "5, 6" is refused.
                if (haveLength && n != head.contentLength) return 400;
                head.contentLength = n;
                haveLength = true;
            }
            // Reached with no length when the value was empty or only commas, which gives no
            // usable framing.
            if (!haveLength) return 400;
        } else if (key == "transfer-encoding") {
            // Codings are gathered across repeated headers in the order sent, because the decision
            // below depends on which one comes last.
            for (std::string_view part : ListElements(value)) codings.push_back(Lower(part));
        } else if (key == "content-encoding") {
            for (std::string_view part : ListElements(value)) {
                // Only identity passes, since no body is decompressed here.
                if (Lower(part) != "identity") return 415;
            }
        } else if (key == "host") {
            ++hosts;
        } else if (key == "range") {
            // Which of two the router would read is its own choice: refuse the ambiguity.
            if (++ranges > 1) return 400;
            if (const int refusal = CheckRange(value, head)) return refusal;
        } else if (key == "expect") {
            if (Lower(TrimOws(value)) == "100-continue") head.expectContinue = true;
        } else if (key == "connection") {
            for (std::string_view part : ListElements(value)) {
                const std::string token = Lower(part);
                // For HTTP/1.1 a close is final: the keep-alive token counts only for HTTP/1.0.
                if (token == "close") head.keepAlive = false;
                if (token == "keep-alive" && head.version == "HTTP/1.0") head.keepAlive = true;
            }
        }
    }
    // Every HTTP/1.1 request names one host; none or two is how requests are routed apart.
    if (head.version == "HTTP/1.1" ? hosts != 1 : hosts > 1) return 400;
    if (!codings.empty()) {
        // Both framings at once is how requests are smuggled past a proxy.
        if (haveLength) return 400;
        // The end of the body can be found only if chunked is the last coding. "gzip" alone gives
        // 501, "chunked, gzip" gives 400, and "gzip, chunked" is well framed but gives 501 on the
        // next line because gzip is not supported.
        if (codings.back() != "chunked") return codings.size() == 1 ? 501 : 400;
        if (codings.size() > 1) return 501;
        head.chunked = true;
    }
    return 0;
}

}  // namespace

// Call again with the whole text from its start after NeedMore, as no progress is kept between
// calls. Head is complete only on Done; a refusal may leave it partly filled.
Parse ParseHead(std::string_view text, Head& head, int& status) {
    size_t start = 0;
    // A client may send a stray blank line after a body; skip it before the request line.
    while (text.substr(start, 2) == "\r\n" && start < 8) start += 2;

    const size_t end = text.find("\r\n\r\n", start);
    if (end == std::string_view::npos) {
        if (text.size() > kMaxHeadBytes) return Refuse(status, 431);
        size_t firstLine = text.find("\r\n", start);
        // An oversized first line is refused as soon as it is seen, without waiting for the rest
        // of the head to arrive.
        if (firstLine == std::string_view::npos && text.size() - start > kMaxLineBytes) {
            return Refuse(status, 414);
        }
        return Parse::NeedMore;
    }
    if (end + 4 > kMaxHeadBytes) return Refuse(status, 431);

    // Clears what an earlier request may have left in the same object. The size counts from the
    // start of text, skipped blank lines included, so it is also the offset of the body.
    head = Head{};
    head.size = end + 4;
    // Keeping the last line's CRLF means the search for a line end in the loop always succeeds.
    // For "GET / HTTP/1.1", "Host: a" and a blank line, end is 23, the block 25 bytes and the head
    // 27.
    const std::string_view block = text.substr(start, end + 2 - start);  // each line ends CRLF
    size_t pos = 0;
    bool first = true;
    while (pos < block.size()) {
        const size_t eol = block.find("\r\n", pos);
        const std::string_view line = block.substr(pos, eol - pos);
        pos = eol + 2;
        // A bare CR or LF inside a line is read differently by different parsers.
        if (line.find_first_of("\r\n") != std::string_view::npos) return Refuse(status, 400);
        if (line.find('\0') != std::string_view::npos) return Refuse(status, 400);
        if (first) {
            first = false;
            if (line.size() > kMaxLineBytes) return Refuse(status, 414);
            const size_t sp1 = line.find(' ');
            const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
            // Exactly two spaces are required, so a target containing a space is refused and not
            // cut short.
            if (sp2 == std::string_view::npos ||
                line.find(' ', sp2 + 1) != std::string_view::npos) {
                return Refuse(status, 400);
            }
            head.method = std::string(line.substr(0, sp1));
            head.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
            head.version = std::string(line.substr(sp2 + 1));
            if (!IsToken(head.method) || head.target.empty()) return Refuse(status, 400);
            for (unsigned char c : head.target) {
                if (c <= 0x20 || c == 0x7F) return Refuse(status, 400);
            }
            if (head.version != "HTTP/1.1" && head.version != "HTTP/1.0") {
                // A well-known prefix with another version, such as "HTTP/2.0", gives 505;
                // anything else is no HTTP request line and gives 400.
                return Refuse(status, head.version.rfind("HTTP/", 0) == 0 ? 505 : 400);
            }
            continue;
        }
        if (line.size() > kMaxLineBytes || head.headers.size() >= kMaxHeaders) {
            return Refuse(status, 431);
        }
        // Folded continuation lines are obsolete and ambiguous.
        if (line.empty() || line.front() == ' ' || line.front() == '\t') return Refuse(status, 400);
        const size_t colon = line.find(':');
        // The token check also refuses an empty name and a space before the colon, as in "Host :
        // a".
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) {
            return Refuse(status, 400);
        }
        const std::string_view value = TrimOws(line.substr(colon + 1));
        // A tab may stand inside a value; other control bytes and DEL may not. Bytes from 0x80 up
        // pass unchanged.
        for (unsigned char c : value) {
            if ((c < 0x20 && c != '\t') || c == 0x7F) return Refuse(status, 400);
        }
        head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    // Runs after the loop because duplicate and conflicting headers show only once all of them are
    // read.
    if (const int refusal = Interpret(head)) return Refuse(status, refusal);
    return Parse::Done;
}

namespace {

// Where the line starting at `offset` ends (its CRLF), searched no further than `maxLine` bytes:
// npos while it may still end within them, `text.size()` once it cannot.
size_t LineEnd(std::string_view text, size_t offset, size_t maxLine) {
    // The two extra bytes leave room for the CRLF of a line of full length. With maxLine 4, "abcd"
    // and CRLF returns offset + 4, "abcd" and CR returns npos, and "abcdef" returns text.size(). A
    // real line end is never text.size(), since its CRLF lies before that. The offset must not
    // exceed the text's size.
    const std::string_view window = text.substr(offset, maxLine + 2);
    const size_t eol = window.find("\r\n");
    if (eol != std::string_view::npos) return offset + eol;
    return window.size() == maxLine + 2 ? text.size() : std::string_view::npos;
}

bool HasLineBreakOrNul(std::string_view line) {
    // The length is given because a view built from the literal alone would stop at the NUL and
    // not search for it.
    return line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

// Loops through size line, data and closing CRLF until a zero-size chunk leads to the trailers.
// The caller keeps offset and body between calls: NeedMore leaves offset at the first unread byte,
// and the body's size counts towards the limit. Nothing resets the state after Done, so each body
// needs a new decoder.
Parse ChunkedDecoder::Feed(std::string_view text, size_t& offset, std::string& body, int& status) {
    while (true) {
        switch (state_) {
            case State::Size: {
                const size_t eol = LineEnd(text, offset, kMaxChunkLineBytes);
                if (eol == std::string_view::npos) return Parse::NeedMore;
                if (eol == text.size()) return Refuse(status, 400);
                const std::string_view line = text.substr(offset, eol - offset);
                // "1\n" inside an extension ends the line for some parsers and not for others.
                if (HasLineBreakOrNul(line)) return Refuse(status, 400);
                const size_t ext = std::min(line.find(';'), line.size());
                std::string_view digits = line.substr(0, ext);
                while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) {
                    digits.remove_suffix(1);
                }
                // Fifteen hex digits are at most 60 bits, so the size cannot overflow. The line
                // "1a;x=y" gives 1 * 16 + 10 = 26 and adds 6 + 2 bytes of overhead.
                if (digits.empty() || digits.size() > 15) return Refuse(status, 400);
                uint64_t size = 0;
                for (char c : digits) {
                    int digit = c >= '0' && c <= '9'   ? c - '0'
                                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                       : -1;
                    if (digit < 0) return Refuse(status, 400);
                    size = size * 16 + static_cast<uint64_t>(digit);
                }
                offset = eol + 2;
                overhead_ += line.size() + 2;
                const size_t held = body.size() + overhead_;
                // The announced size is checked before its data is taken in. Testing held first
                // keeps the subtraction from wrapping. With a limit of 100, 60 bytes of data and
                // 10 of overhead, a chunk of 30 passes and one of 31 is refused.
                if (held > maxBody_ || size > maxBody_ - held) return Refuse(status, 413);
                if (size == 0) {
                    state_ = State::Trailer;
                } else {
                    left_ = size;
                    state_ = State::Data;
                }
                break;
            }
            case State::Data: {
                // Takes whatever part of the chunk has arrived; left_ carries the remainder to the
                // next call.
                const size_t take = static_cast<size_t>(
                    std::min<uint64_t>(left_, text.size() - std::min(offset, text.size())));
                if (take == 0) return Parse::NeedMore;
                body.append(text.substr(offset, take));
                offset += take;
                left_ -= take;
                if (left_ == 0) state_ = State::DataEnd;
                break;
            }
            case State::DataEnd:
                if (text.size() - offset < 2) return Parse::NeedMore;
                // The CRLF after the data is not part of the announced size. Other bytes here mean
                // the size and the data disagree, so the next size line could not be found
                // reliably.
                if (text.substr(offset, 2) != "\r\n") return Refuse(status, 400);
                offset += 2;
                overhead_ += 2;
                state_ = State::Size;
                break;
            case State::Trailer: {
                // Each trailer line costs its bytes and CRLF; the blank line that ends them
                // is free. A line may take at most what is left of kMaxTrailerBytes.
                const size_t room = kMaxTrailerBytes - trailerBytes_;
                const size_t eol = LineEnd(text, offset, room >= 2 ? room - 2 : 0);
                if (eol == std::string_view::npos) return Parse::NeedMore;
                if (eol == text.size()) return Refuse(status, 400);
                const std::string_view line = text.substr(offset, eol - offset);
                if (HasLineBreakOrNul(line)) return Refuse(status, 400);
                offset = eol + 2;
                // The offset already stands past the blank line, where the bytes of a following
                // request begin.
                if (line.empty()) return Parse::Done;
                trailerBytes_ += line.size() + 2;
                overhead_ += line.size() + 2;
                if (body.size() + overhead_ > maxBody_) return Refuse(status, 413);
                break;
            }
        }
    }
}

std::string DecodedPath(std::string_view target) {
    // The query is cut off before decoding, so an encoded question mark ("%3F") stays in the path.
    const std::string_view path = target.substr(0, target.find('?'));
    std::string out;
    out.reserve(path.size());
    auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    for (size_t i = 0; i < path.size(); ++i) {
        // Needs two hex digits after the percent sign; an incomplete or invalid escape such as
        // "%4" at the end or "%zz" is copied as it stands.
        if (path[i] == '%' && i + 2 < path.size()) {
            const int hi = hex(path[i + 1]);
            const int lo = hex(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Skips the digits just used, so decoding happens once: "%2541" becomes "%41", not
                // "A". The result may hold any byte, including a slash from "%2F" or a NUL from
                // "%00".
                i += 2;
                continue;
            }
        }
        out.push_back(path[i]);
    }
    return out;
}

}  // namespace devserver::http
