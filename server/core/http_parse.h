#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devserver::http {

// Limits of what the connection layer reads before a request reaches a handler.
constexpr size_t kMaxHeadBytes = 64 * 1024;  // request line and headers together
constexpr size_t kMaxLineBytes = 8192;       // one line, the request target included
constexpr size_t kMaxHeaders = 100;
constexpr size_t kMaxChunkLineBytes = 1024;  // a chunk-size line, its extensions included
constexpr size_t kMaxTrailerBytes = 8192;    // all trailer lines of one body
constexpr size_t kMaxRangeParts = 16;        // a Range header with more parts is refused

// The framing of one request, read from its head (request line and headers).
struct Head {
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, values trimmed
    size_t size = 0;  // bytes of the head, the blank line included
    bool chunked = false;
    uint64_t contentLength = 0;
    bool expectContinue = false;
    bool keepAlive = true;  // what the client asked for
    // A Range of several parts: answered whole (200), never as a multipart of ranges.
    bool ignoreRange = false;
};

enum class Parse { Done, NeedMore, Refused };

// Parses the head at the start of `text`. Refused sets `status` to the answer to give: 400 for
// malformed framing (two different Content-Length values, Content-Length beside chunked, folded
// or broken lines, an HTTP/1.1 request without exactly one Host), 415 for a compressed body, 416
// for a Range of overlapping or more than kMaxRangeParts parts, 431 for an oversized head, 414
// for an oversized target, 501 for a transfer coding other than chunked, 505 for another
// protocol version.
Parse ParseHead(std::string_view text, Head& head, int& status);

// Decodes a chunked body incrementally. Feed it the bytes after the head; it keeps its place.
// Chunk extensions and trailers are read past, but every byte of the body as sent (sizes,
// extensions, line ends, trailers) counts against maxBody like the data, since the connection
// holds them in memory until the request is complete.
class ChunkedDecoder {
public:
    explicit ChunkedDecoder(size_t maxBody) : maxBody_(maxBody) {}
    // Consumes what it can of `text` from `offset`, appending data to `body`; Refused sets
    // `status`: 400 malformed (a space before the size, a CR, LF or NUL inside an extension or a
    // trailer, a size line longer than kMaxChunkLineBytes, trailers beyond kMaxTrailerBytes), 413
    // when the body as sent exceeds maxBody.
    Parse Feed(std::string_view text, size_t& offset, std::string& body, int& status);

private:
    enum class State { Size, Data, DataEnd, Trailer } state_ = State::Size;
    size_t maxBody_;
    uint64_t left_ = 0;
    size_t trailerBytes_ = 0;
    size_t overhead_ = 0;  // bytes sent besides the data so far
};

// The request target's path, percent-decoded ('+' stays as it is).
std::string DecodedPath(std::string_view target);

}  // namespace devserver::http
