/*
 * Speaks HTTP over a bare socket so that a test controls the exact bytes sent and sees when the
 * connection ends. A test connects, sends text, often built by RawRequest, and then reads answers
 * one at a time. Received bytes collect in one buffer shared by reading and by the wait for a
 * close, so answers that arrive together are split correctly. Failures come back as return values,
 * not as exceptions or test failures.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace devserver::testing {

// What came back on a raw connection: status 0 when the server closed or said nothing in time.
struct RawAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    // The name must be given in lower case, since Read lowers the stored names and this lookup
    // does not. A missing header gives an empty string.
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A plain TCP connection to the server, for requests no HTTP client library would send.
class RawConnection {
public:
    explicit RawConnection(int port, const char* sourceIp = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Binding before connect sets the address the server sees as the peer. The port stays 0,
        // so the kernel picks a free one.
        if (sourceIp) {
            sockaddr_in src{};
            src.sin_family = AF_INET;
            inet_pton(AF_INET, sourceIp, &src.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A refused connection does not throw; callers find out through connected().
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() { Close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    int LocalPort() const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }

    // send may accept just part of the data, so the loop drops what was taken and sends the rest.
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would kill the test process.
    bool Send(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Reads one answer framed by Content-Length (a 100 Continue counts as an answer).
    RawAnswer Read(int timeoutMs = 5000) {
        RawAnswer out;
        size_t end;
        // Bytes left over from an earlier call are searched first. The timeout applies to each
        // wait for more data, not to the whole answer.
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill(timeoutMs)) return out;
        }
        // The +2 keeps the last header's own line end, so the loop below finds one after every
        // header line.
        const std::string head = buffer_.substr(0, end + 2);
        // The number after the first space: "HTTP/1.1 200 OK" gives 200.
        out.status = std::atoi(head.c_str() + head.find(' ') + 1);
        size_t pos = head.find("\r\n") + 2;
        while (pos < head.size()) {
            const size_t eol = head.find("\r\n", pos);
            const std::string line = head.substr(pos, eol - pos);
            pos = eol + 2;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            out.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        // Without a Content-Length the text is empty, strtoul gives 0 and the body is taken as
        // empty.
        const size_t length = std::strtoul(out.Header("content-length").c_str(), nullptr, 10);
        // With the header end found at 40 and a length of 10, 40 + 4 + 10 = 54 bytes are needed. A
        // body cut short is reported as status 0, though headers are already filled in.
        while (buffer_.size() < end + 4 + length) {
            if (!Fill(timeoutMs)) {
                out.status = 0;
                return out;
            }
        }
        out.body = buffer_.substr(end + 4, length);
        // Removes this answer alone; the start of a following one stays for the next Read.
        buffer_.erase(0, end + 4 + length);
        return out;
    }

    // True when the server closes the connection (or resets it) within the time.
    bool ClosedByServer(int timeoutMs = 5000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            // Short waits of 50 ms let the loop check the deadline again while the line is silent.
            if (::poll(&p, 1, 50) <= 0) continue;
            char c[4096];
            const ssize_t n = ::recv(fd_, c, sizeof c, 0);
            // 0 is an orderly close and a negative value an error such as a reset. Data that
            // arrives before the close is kept for Read.
            if (n <= 0) return true;
            buffer_.append(c, static_cast<size_t>(n));
        }
        return false;
    }

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        // The -1 makes a second Close, such as the destructor's, do nothing.
        fd_ = -1;
    }

private:
    // False covers a timeout, a close and an error alike, so Read cannot tell them apart.
    bool Fill(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char c[65536];
        const ssize_t n = ::recv(fd_, c, sizeof c, 0);
        if (n <= 0) return false;
        buffer_.append(c, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

// "GET /api/spirits HTTP/1.1" and the usual headers, with a body when one is given.
inline std::string RawRequest(const std::string& method, const std::string& target,
                              const std::string& extraHeaders = "", const std::string& body = "") {
    // extraHeaders goes in verbatim, so each header in it must end with its own "\r\n", as in
    // "Connection: close\r\n".
    std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    if (!body.empty()) {
        r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n";
    }
    return r + "\r\n" + body;
}

}  // namespace devserver::testing
