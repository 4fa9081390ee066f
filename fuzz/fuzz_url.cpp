// URL parsing, origin comparison (which decides where the bearer token may go) and
// percent-encoding.
#include "engine/net/url.h"
#include "fuzz/fuzz_common.h"

using namespace engine::net;

// Text that parses must share an origin with itself, and text that does not parse must match
// nothing, not even an identical string. The percent-encoding round trip runs on both kinds.
VYR_FUZZ_ENTRY {
    const std::string_view s = AsText(data, size);
    if (const auto url = ParseUrl(s)) {
        VYR_FUZZ_CHECK(!url->host.empty());
        VYR_FUZZ_CHECK(url->port >= -1 && url->port <= 65535);
        // A colon may appear only in a host made wholly of hex digits, colons and dots, such as
        // ::1.
        VYR_FUZZ_CHECK(url->host.find_first_of(":[]@/?#") == std::string::npos ||
                       url->host.find_first_not_of("0123456789abcdef:.") == std::string::npos);
        VYR_FUZZ_CHECK(!HasControlOrSpace(s));
        VYR_FUZZ_CHECK(SameOrigin(s, s));
    } else {
        VYR_FUZZ_CHECK(!SameOrigin(s, s));
    }
    const std::string encoded = PercentEncode(s);
    VYR_FUZZ_CHECK(PercentDecode(encoded) == std::string(s));
    (void)PercentDecode(s);
    return 0;
}
