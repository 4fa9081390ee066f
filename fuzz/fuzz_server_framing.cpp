// The dev server's request framing: the head parser and the chunked-body decoder, which see a
// client's bytes before any handler does.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "fuzz/fuzz_common.h"
#include "server/core/http_parse.h"

using namespace devserver::http;

namespace {

// Decodes the chunked bytes fed in pieces of `step` bytes (all at once when step is 0).
Parse DecodeInSteps(std::string_view bytes, size_t step, std::string& body, int& status) {
    ChunkedDecoder decoder(4096);
    std::string seen;
    size_t offset = 0;
    Parse p = Parse::NeedMore;
    for (size_t fed = step ? 0 : bytes.size();; fed = std::min(bytes.size(), fed + step)) {
        seen.assign(bytes.substr(0, fed));
        p = decoder.Feed(seen, offset, body, status);
        VYR_FUZZ_CHECK(offset <= seen.size());
        if (p != Parse::NeedMore || fed == bytes.size()) return p;
    }
}

}  // namespace

VYR_FUZZ_ENTRY {
    const std::string_view text = AsText(data, size);
    Head head;
    int status = 0;
    const Parse p = ParseHead(text, head, status);
    if (p == Parse::Refused) {
        VYR_FUZZ_CHECK(status >= 400 && status < 600);
        return 0;
    }
    if (p == Parse::NeedMore) return 0;
    VYR_FUZZ_CHECK(head.size <= text.size() && head.size <= kMaxHeadBytes);
    VYR_FUZZ_CHECK(!(head.chunked && head.contentLength > 0));
    // An accepted HTTP/1.1 head names exactly one host; a range answered whole came as one header.
    size_t hosts = 0, ranges = 0;
    for (const auto& [name, value] : head.headers) {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        hosts += lower == "host";
        ranges += lower == "range";
    }
    VYR_FUZZ_CHECK(head.version != "HTTP/1.1" || hosts == 1);
    VYR_FUZZ_CHECK(!head.ignoreRange || ranges == 1);
    if (!head.chunked) return 0;

    // Whole or in pieces, the decoder must reach the same outcome and the same body.
    const std::string_view rest = text.substr(head.size);
    std::string whole, pieces;
    int s1 = 0, s2 = 0;
    const Parse a = DecodeInSteps(rest, 0, whole, s1);
    const Parse b = DecodeInSteps(rest, 1 + (size % 7), pieces, s2);
    VYR_FUZZ_CHECK(a == b);
    if (a == Parse::Done) VYR_FUZZ_CHECK(whole == pieces);
    if (a == Parse::Refused) VYR_FUZZ_CHECK(s1 == s2 && (s1 == 400 || s1 == 413));
    VYR_FUZZ_CHECK(whole.size() <= 4096);
    return 0;
}
