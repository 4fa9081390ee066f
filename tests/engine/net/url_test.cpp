/*
 * Drives URL parsing, origin comparison and percent coding with tables of texts and expected
 * results. A parsed URL comes back as a value that tests true, and refused text as one that tests
 * false, so the tests check for a value before they read its parts. SameOrigin takes raw texts and
 * does its own parsing. The tests share no state and need no order.
 */
#include "engine/net/url.h"

#include <gtest/gtest.h>

namespace engine::net {
namespace {

TEST(UrlTest, ParsesTheParts) {
    // Scheme and host come back in lower case; userinfo keeps its case, and %20 stays encoded in
    // the path.
    const auto url = ParseUrl("HTTPS://User:pw@Example.COM:8443/a/b%20c?x=1&y=2#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->userinfo, "User:pw");
    EXPECT_EQ(url->host, "example.com");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path, "/a/b%20c");
    EXPECT_EQ(url->query, "x=1&y=2");
    EXPECT_EQ(url->fragment, "top");

    const auto ipv6 = ParseUrl("http://[::1]:8787/api");
    ASSERT_TRUE(ipv6);
    // The brackets belong to the URL syntax, not to the host.
    EXPECT_EQ(ipv6->host, "::1");
    EXPECT_EQ(ipv6->EffectivePort(), 8787);

    // Both ends of the port range count as valid, as do an IPv6 address with a dotted IPv4 tail
    // and one in capitals.
    for (const char* ok : {"http://h:0/", "http://h:65535/", "http://my_host.local-1~x/",
                           "http://[2001:db8::192.0.2.33]/", "http://[FE80::1]:1/"})
        EXPECT_TRUE(ParseUrl(ok)) << ok;
    EXPECT_EQ(ParseUrl("http://h:65535/")->port, 65535);

    const auto bare = ParseUrl("http://127.0.0.1");
    ASSERT_TRUE(bare);
    // -1 marks an absent port, so that an explicit port 0 stays distinct; EffectivePort then falls
    // back to the scheme's 80.
    EXPECT_EQ(bare->port, -1);
    EXPECT_EQ(bare->EffectivePort(), 80);
    EXPECT_EQ(bare->path, "");
}

TEST(UrlTest, RefusesMalformedUrls) {
    // Many entries sit one step from a valid URL: 65536 is one past the last port, and 000080 is
    // refused although its value would be 80.
    for (const char* text : {"",
                             "/api/items",
                             "example.com/x",
                             "http:/x",
                             "http://",
                             "http://:80/",
                             "http://host:/",
                             "http://host:99999/",
                             "http://host:12a/",
                             "http://[::1/",
                             "http://ho st/",
                             "http://host/\r\nX: y",
                             "1http://h/",
                             "http://host:65536/",
                             "http://host:-1/",
                             "http://host:+80/",
                             "http://host:000080/",
                             "http://a:b:80/",
                             "http://a]b/",
                             "http://a[b/",
                             "http://[a:b]/",
                             "http://[::1]x/",
                             "http://[::1%25eth0]/",
                             "http://a%2Fb/",
                             "http://a;b/",
                             "http://a\\b/",
                             "http://a\"b/",
                             "http://a{b/"}) {
        EXPECT_FALSE(ParseUrl(text)) << text;
    }
}

TEST(UrlTest, SameOriginComparesSchemeHostAndPort) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8787/api", "http://127.0.0.1:8787/avatars/1.png", true},
        {"https://example.com/api", "https://EXAMPLE.com:443/other?q", true},
        {"http://example.com/api", "http://example.com:80/", true},
        {"http://example.com/api", "https://example.com/api", false},
        {"http://example.com/api", "http://example.com:8080/api", false},
        {"http://example.com/api", "http://evil.example.com/api", false},
        {"http://example.com@evil.com/", "http://example.com/", false},
        {"http://example.com/", "not a url", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameOrigin(c.a, c.b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(SameOrigin(c.b, c.a), c.same) << c.b << " vs " << c.a;
    }
}

TEST(UrlTest, PercentEncodingKeepsOnlyUnreservedCharacters) {
    struct Case {
        std::string plain;
        std::string encoded;
    };
    // The explicit length 2 keeps the zero byte, which would otherwise end the string at once.
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b&c=d/e?f#g+h", "a%20b%26c%3Dd%2Fe%3Ff%23g%2Bh"},
        {"Зимогорск", "%D0%97%D0%B8%D0%BC%D0%BE%D0%B3%D0%BE%D1%80%D1%81%D0%BA"},
        {std::string("\0\xff", 2), "%00%FF"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PercentEncode(c.plain), c.encoded);
        EXPECT_EQ(PercentDecode(c.encoded), c.plain);
    }
    // A plus sign stays a plus, not a space, and lower-case hex digits decode too.
    EXPECT_EQ(PercentDecode("a+b%2b"), "a+b+");
    for (const char* broken : {"%", "%4", "abc%zz", "%g0"}) EXPECT_FALSE(PercentDecode(broken));
}

}  // namespace
}  // namespace engine::net
