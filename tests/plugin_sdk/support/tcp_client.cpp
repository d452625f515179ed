/*
 * Opens one blocking socket on construction, then sends and reads length-prefixed frames over it.
 * Outgoing bodies get their prefix and leave through a loop that copes with partial sends; an
 * incoming frame is two exact reads, prefix then body. Reads wait in poll() against a steady-clock
 * deadline, so a quiet peer makes them fail instead of hang.
 */
#include "plugin_sdk/support/tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace Mirn::Test {

TcpClient::TcpClient(const std::string& address, int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    // A failed connect leaves the descriptor open; the destructor closes it.
    connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    int one = 1;
    if (connected_) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TcpClient::~TcpClient() {
    if (fd_ >= 0) close(fd_);
}

std::string TcpClient::frame(const std::string& body) {
    const uint32_t n = static_cast<uint32_t>(body.size());
    // Lowest byte first on any machine: a 258-byte body gets the prefix 2, 1, 0, 0.
    std::string out = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 24)};
    return out + body;
}

bool TcpClient::sendRaw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into a false result; SIGPIPE would end the test
        // process.
        const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool TcpClient::readExact(char* out, size_t size, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        // The deadline is checked first because poll() takes a negative time-out as "wait for
        // ever".
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        const ssize_t n = recv(fd_, out, size, 0);
        if (n <= 0) return false;
        out += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::string> TcpClient::readFrame(int timeoutMs) {
    unsigned char prefix[4];
    if (!readExact(reinterpret_cast<char*>(prefix), 4, timeoutMs)) return std::nullopt;
    const uint32_t n = uint32_t{prefix[0]} | uint32_t{prefix[1]} << 8 | uint32_t{prefix[2]} << 16 | uint32_t{prefix[3]} << 24;
    std::string body(n, '\0');
    // The body gets a fresh time-out, so a call may last nearly twice `timeoutMs`. A zero length
    // reads nothing and gives an empty string, not nullopt.
    if (!readExact(body.data(), n, timeoutMs)) return std::nullopt;
    return body;
}

bool TcpClient::drainUntilClosed(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        // A reset counts as closed, like an orderly end.
        if (n <= 0) return true;
    }
}

void TcpClient::shutdownWrite() { shutdown(fd_, SHUT_WR); }

}  // namespace Mirn::Test
