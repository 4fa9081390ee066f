/*
 * Feeds hand-written HTTP bytes to ChunkedDecoder and ParseHead and compares the verdict, the
 * status and what was read. Where a wire is cut into pieces, one decoder sees a growing prefix of
 * it, with the same offset and body passed to each call, until the answer is no longer NeedMore.
 * The tables name the expected status of each row, with 0 for input that must be accepted.
 * Refusals are checked for their status as well, since 400 and 413 tell a malformed or overlong
 * line from a body over its limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "server/core/http_parse.h"

namespace devserver::http {
namespace {

using namespace std::string_literals;

// Bodies arrive in pieces of any size: the decoder must give the same body however it is cut.
TEST(ChunkedDecoder, DecodesTheSameBodyFedByteByByte) {
    // Chunk sizes are hexadecimal: 1A announces the 26 bytes of the second piece. The first size
    // line carries an extension and the end a trailer, neither of which may show up in the body.
    const std::string wire =
        "5;ext=1\r\nhello\r\n1A\r\n, chunked world, in parts.\r\n0\r\nX-Trailer: t\r\n\r\nNEXT";
    const std::string expected = "hello, chunked world, in parts.";
    // A step of 1 cuts at every position, even between CR and LF; the last step hands over
    // everything at once, with NEXT already in the buffer when the body ends.
    for (size_t step : {size_t{1}, size_t{3}, wire.size()}) {
        SCOPED_TRACE(step);
        ChunkedDecoder decoder(1024);
        std::string body, received;
        size_t offset = 0;
        int status = 0;
        Parse r = Parse::NeedMore;
        for (size_t fed = 0; fed < wire.size() && r == Parse::NeedMore;) {
            fed = std::min(wire.size(), fed + step);
            // The prefix starts at byte 0 each time, so offset stays an index into the whole wire
            // and can be used on it after the loop.
            received = wire.substr(0, fed);
            r = decoder.Feed(received, offset, body, status);
        }
        ASSERT_EQ(r, Parse::Done);
        EXPECT_EQ(body, expected);
        EXPECT_EQ(wire.substr(offset), "NEXT");  // the next request is left alone
    }
}

// Decodes `wire` fed whole, then in pieces of `step` bytes: both must end the same way.
struct Outcome {
    // NeedMore lets the loop in Decode start, and it is also what remains if the wire runs out
    // before a verdict.
    Parse result = Parse::NeedMore;
    int status = 0;
    std::string body;
};
// Makes one pass with one decoder; a step equal to the wire's length gives a single Feed. The step
// must be above 0, or fed would stay at 0 and the wire would never run out.
Outcome Decode(const std::string& wire, size_t maxBody, size_t step) {
    ChunkedDecoder decoder(maxBody);
    Outcome out;
    std::string received;
    size_t offset = 0;
    for (size_t fed = 0; fed < wire.size() && out.result == Parse::NeedMore;) {
        fed = std::min(wire.size(), fed + step);
        received = wire.substr(0, fed);
        out.result = decoder.Feed(received, offset, out.body, out.status);
    }
    return out;
}

// Extensions and trailers are held in memory like the data until the request is whole: they
// count against the body limit, a long one is refused however it arrives, and a line break or
// NUL inside one, read differently by different parsers, is refused.
TEST(ChunkedDecoder, RefusesHostileExtensionsAndTrailers) {
    // The extension alone fills the line limit, so "5;" takes the line two bytes past it. The 1
    // MiB body limit in its row leaves the line's length as the reason for the 400.
    const std::string longExtension =
        "5;" + std::string(kMaxChunkLineBytes, 'e') + "\r\nhello\r\n0\r\n\r\n";
    std::string manyExtensions;
    // Only 40 bytes of data, but each size line has 62 bytes before its line end: 40 * 62 = 2480,
    // which is beyond a limit of 2048 and within 4096.
    for (int i = 0; i < 40; ++i) manyExtensions += "1;" + std::string(60, 'e') + "\r\nx\r\n";
    manyExtensions += "0\r\n\r\n";
    std::string longTrailers = "5\r\nhello\r\n0\r\n";
    // Ten lines of 1005 bytes, over 10000 together, far below the 1 MiB body limit of their row.
    for (int i = 0; i < 10; ++i) longTrailers += "X-T: " + std::string(1000, 't') + "\r\n";
    longTrailers += "\r\n";
    // Rows with a NUL need the s suffix: a plain literal would be cut at the NUL when turned into
    // a std::string. In the 413 trailer row the data is 5 bytes and the trailer 45, against a
    // limit of 32.
    struct Case {
        const char* what;
        std::string wire;
        size_t maxBody;
        int status;  // 0: decoded
    } cases[] = {
        {"short extensions and a trailer", "5;a=1;b\r\nhello\r\n0;c\r\nX-T: 1\r\n\r\n", 64, 0},
        {"space after the size", "5 ;a=1\r\nhello\r\n0\r\n\r\n", 64, 0},
        {"a size line longer than its limit", longExtension, 1 << 20, 400},
        {"extensions beyond the body limit", manyExtensions, 2048, 413},
        {"the same extensions within it", manyExtensions, 4096, 0},
        {"trailers beyond their limit", longTrailers, 1 << 20, 400},
        {"trailers beyond the body limit",
         "5\r\nhello\r\n0\r\nX-T: " + std::string(40, 't') + "\r\n\r\n", 32, 413},
        {"bare LF in an extension", "5;a\nb\r\nhello\r\n0\r\n\r\n", 64, 400},
        {"bare CR in an extension", "5;a\rb\r\nhello\r\n0\r\n\r\n", 64, 400},
        {"NUL in an extension", "5;a\0b\r\nhello\r\n0\r\n\r\n"s, 64, 400},
        {"bare LF in a trailer", "5\r\nhello\r\n0\r\nX-T: 1\nX-U: 2\r\n\r\n", 64, 400},
        {"NUL in a trailer", "5\r\nhello\r\n0\r\nX-T: \0\r\n\r\n"s, 64, 400},
        {"space before the size", " 5\r\nhello\r\n0\r\n\r\n", 64, 400},
        {"tab before the size", "\t5\r\nhello\r\n0\r\n\r\n", 64, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The verdict and status must not depend on the cut, so each row runs whole, byte by byte
        // and in sevens.
        for (size_t step : {c.wire.size(), size_t{1}, size_t{7}}) {
            SCOPED_TRACE(step);
            const Outcome o = Decode(c.wire, c.maxBody, step);
            if (c.status == 0) {
                EXPECT_EQ(o.result, Parse::Done);
                // The one accepted row without "hello" is the one with many extensions, whose
                // forty chunks hold one x each.
                const bool hello = c.wire.find("hello") != std::string::npos;
                EXPECT_EQ(o.body, hello ? std::string("hello") : std::string(40, 'x'));
            } else {
                EXPECT_EQ(o.result, Parse::Refused);
                EXPECT_EQ(o.status, c.status);
            }
        }
    }
}

// Each chunk of 6 bytes fits the limit of 10 by itself; only the running total of 12 breaks it.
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
    // The blank line that ends a head has not come yet.
    EXPECT_EQ(ParseHead("GET / HTTP/1.1\r\nHost: x\r\n", head, status), Parse::NeedMore);
    const std::string host = "Host: x\r\n";
    // HTTP/1.1 keeps the connection unless told to close, HTTP/1.0 closes it unless told to keep
    // it. "Upgrade, Close" shows that the option is found inside a list and in any letter case.
    struct Case {
        std::string head;
        bool keepAlive;
    } cases[] = {
        {"GET / HTTP/1.1\r\n" + host + "\r\n", true},
        {"GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nConnection: Upgrade, Close\r\n" + host + "\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        {"\r\nGET / HTTP/1.1\r\n" + host + "\r\n", true},  // a stray blank line first
    };
    // One Head serves all rows, so a keepAlive left over from the row before would show up as a
    // failure.
    for (const Case& c : cases) {
        ASSERT_EQ(ParseHead(c.head, head, status), Parse::Done) << c.head;
        EXPECT_EQ(head.keepAlive, c.keepAlive) << c.head;
        EXPECT_EQ(head.target, "/") << c.head;
    }
}

// Requests routed by another host than the one checked, and ranges that multiply an answer.
TEST(ParseHead, NamesOneHostAndAtMostAFewSeparateRanges) {
    std::string manyRanges = "Range: bytes=";
    // The <= makes one range more than allowed. They run 0-5, 10-15, 20-25 and so on without
    // touching, so their number is the only ground for refusal.
    for (size_t i = 0; i <= kMaxRangeParts; ++i) {
        manyRanges += (i ? "," : "") + std::to_string(i * 10) + "-" + std::to_string(i * 10 + 5);
    }
    manyRanges += "\r\n";
    // Several separate ranges are accepted but marked to be ignored; overlapping or too many
    // ranges get 416, and a repeated Range header 400. In refused rows ignoreRange is not
    // compared.
    struct Case {
        const char* what;
        std::string head;
        int status;  // 0: accepted
        bool ignoreRange;
    } cases[] = {
        {"one host", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 0, false},
        {"no host", "GET / HTTP/1.1\r\n\r\n", 400, false},
        {"two hosts", "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400, false},
        {"two hosts, HTTP/1.0", "GET / HTTP/1.0\r\nHost: x\r\nhost: x\r\n\r\n", 400, false},
        {"no host, HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 0, false},
        {"one range", "GET / HTTP/1.1\r\nHost: x\r\nRange: bytes=0-99\r\n\r\n", 0, false},
        {"a suffix range", "GET / HTTP/1.1\r\nHost: x\r\nRange: bytes=-100\r\n\r\n", 0, false},
        {"separate ranges", "GET / HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9, 20-29, 40-\r\n\r\n", 0,
         true},
        {"overlapping ranges", "GET / HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9,5-20\r\n\r\n", 416,
         false},
        {"the same range twice", "GET / HTTP/1.1\r\nHost: x\r\nRange: bytes=0-0,0-0\r\n\r\n", 416,
         false},
        {"an open range over a later one",
         "GET / HTTP/1.1\r\nHost: x\r\nRange: bytes=100-,200-300\r\n\r\n", 416, false},
        {"two suffixes", "GET / HTTP/1.1\r\nHost: x\r\nRange: bytes=-5,-10\r\n\r\n", 416, false},
        {"too many ranges", "GET / HTTP/1.1\r\nHost: x\r\n" + manyRanges + "\r\n", 416, false},
        {"two range headers",
         "GET / HTTP/1.1\r\nHost: x\r\nRange: bytes=0-1\r\nRange: bytes=2-3\r\n\r\n", 400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Head head;
        int status = 0;
        const Parse r = ParseHead(c.head, head, status);
        if (c.status == 0) {
            ASSERT_EQ(r, Parse::Done);
            EXPECT_EQ(head.ignoreRange, c.ignoreRange);
        } else {
            EXPECT_EQ(r, Parse::Refused);
            EXPECT_EQ(status, c.status);
        }
    }
}

}  // namespace
}  // namespace devserver::http
