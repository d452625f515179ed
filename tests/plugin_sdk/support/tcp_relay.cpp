/*
 * Accepts connections on a port the kernel picks and copies bytes both ways between each one and a
 * new connection to the target. All forwarding happens on one thread, so a further caller waits in
 * the listen backlog until the current pair ends. The destructor raises a flag that the thread
 * checks between polls, and joins it before closing the listener.
 */
#include "plugin_sdk/support/tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Mirn::Test {
namespace {

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int connect_to(const std::string& host, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // The host must be a numeric IPv4 address; a name gives -1, as a refused connection does.
    if (::inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

}  // namespace

TcpRelay::TcpRelay(const std::string& host, uint16_t target) : host_(host), target_(target) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    socklen_t size = sizeof at;
    // The address and port are still zero here, which means every interface and a free port;
    // getsockname() then tells which port it became.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        ::close(listener_);
        listener_ = -1;
        return;
    }
    port_ = ntohs(at.sin_port);
    // Started last, so the thread finds the listener and target already set.
    thread_ = std::thread([this] { pump(); });
}

TcpRelay::~TcpRelay() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

void TcpRelay::pump() {
    char buffer[65536];
    while (!stop_.load()) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) continue;
        const int near = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (near < 0) continue;
        const int far = connect_to(host_, target_);
        int one = 1;
        ::setsockopt(near, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (far >= 0) ::setsockopt(far, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // With the target unreachable this loop never runs, and the caller sees its connection
        // accepted and then closed.
        for (bool open = far >= 0; open && !stop_.load();) {
            pollfd ends[2] = {{near, POLLIN, 0}, {far, POLLIN, 0}};
            if (::poll(ends, 2, 100) <= 0) continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
                // Bytes from end 0 go to end 1 and the reverse. End of stream or a failed write on
                // either side ends the pair.
                open = n > 0 && write_all(ends[1 - i].fd, buffer, static_cast<size_t>(n));
            }
        }
        ::close(near);
        if (far >= 0) ::close(far);
    }
}

}  // namespace Mirn::Test
