#include <gtest/gtest.h>

#include <string>

#include "server/core/http_parse.h"

namespace devserver::http {
namespace {

// Bodies arrive in pieces of any size: the decoder must give the same body however it is cut.
TEST(ChunkedDecoder, DecodesTheSameBodyFedByteByByte) {
    const std::string wire =
        "5;ext=1\r\nhello\r\n1A\r\n, chunked world, in parts.\r\n0\r\nX-Trailer: t\r\n\r\nNEXT";
    const std::string expected = "hello, chunked world, in parts.";
    for (size_t step : {size_t{1}, size_t{3}, wire.size()}) {
        SCOPED_TRACE(step);
        ChunkedDecoder decoder(1024);
        std::string body, received;
        size_t offset = 0;
        int status = 0;
        Parse r = Parse::NeedMore;
        for (size_t fed = 0; fed < wire.size() && r == Parse::NeedMore;) {
            fed = std::min(wire.size(), fed + step);
            received = wire.substr(0, fed);
            r = decoder.Feed(received, offset, body, status);
        }
        ASSERT_EQ(r, Parse::Done);
        EXPECT_EQ(body, expected);
        EXPECT_EQ(wire.substr(offset), "NEXT");  // the next request is left alone
    }
}

TEST(ChunkedDecoder, RefusesMoreThanTheLimit) {
    ChunkedDecoder decoder(10);
    std::string body;
    size_t offset = 0;
    int status = 0;
    EXPECT_EQ(decoder.Feed("6\r\nabcdef\r\n6\r\nghijkl\r\n0\r\n\r\n", offset, body, status),
              Parse::Refused);
    EXPECT_EQ(status, 413);
}

TEST(ParseHead, WaitsForTheWholeHeadAndReadsTheConnectionWish) {
    Head head;
    int status = 0;
    EXPECT_EQ(ParseHead("GET / HTTP/1.1\r\nHost: x\r\n", head, status), Parse::NeedMore);
    struct Case {
        const char* head;
        bool keepAlive;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nConnection: Upgrade, Close\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        {"\r\nGET / HTTP/1.1\r\n\r\n", true},  // a stray blank line before the request
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ParseHead(c.head, head, status), Parse::Done) << c.head;
        EXPECT_EQ(head.keepAlive, c.keepAlive) << c.head;
        EXPECT_EQ(head.target, "/") << c.head;
    }
}

}  // namespace
}  // namespace devserver::http
