#pragma once
// An HTTP proxy for the web-view tests, as a client's https_proxy names one: it listens on a
// loopback address of the test's choice (127.0.0.2: another address than the servers' 127.0.0.1)
// and answers every CONNECT with "200 Connection established", whatever it names, then carries
// the bytes both ways between the client and one fixed port on 127.0.0.1, as a proxy that takes
// the client somewhere else would. Each CONNECT's target is recorded. One thread, connections
// served side by side (poll); ends with the object.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Mirn::TestUtil {

class ConnectProxy {
public:
    ConnectProxy(const char* address, uint16_t forwardPort) : forwardPort_(forwardPort) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        if (inet_pton(AF_INET, address, &a.sin_addr) != 1) return;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 64) != 0) return;
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        address_ = address;
        thread_ = std::thread([this] { serve(); });
    }
    ~ConnectProxy() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (const Tunnel& t : tunnels_) {
            close(t.client);
            if (t.server >= 0) close(t.server);
        }
        if (listener_ >= 0) close(listener_);
    }
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    bool running() const { return port_ > 0; }
    // "http://<address>:<port>", as https_proxy takes it.
    std::string url() const { return "http://" + address_ + ":" + std::to_string(port_); }
    // The targets of the CONNECT requests so far ("127.0.0.1:8443").
    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    struct Tunnel {
        int client = -1;
        int server = -1;     // -1 until the CONNECT's head has come
        std::string head{};  // the request head read so far
    };

    int connectForward() const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(forwardPort_);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // False when the tunnel is done with.
    bool readHead(Tunnel& t) {
        char buffer[4096];
        const ssize_t n = recv(t.client, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        t.head.append(buffer, static_cast<size_t>(n));
        const size_t end = t.head.find("\r\n\r\n");
        if (end == std::string::npos) return t.head.size() < 65536;
        const size_t space = t.head.find(' ');
        if (t.head.rfind("CONNECT ", 0) != 0) return false;
        {
            std::lock_guard lock(mutex_);
            targets_.push_back(t.head.substr(space + 1, t.head.find(' ', space + 1) - space - 1));
        }
        t.server = connectForward();
        if (t.server < 0) return false;
        const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
        if (send(t.client, ok.data(), ok.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ok.size())) return false;
        const std::string rest = t.head.substr(end + 4);  // the client's first bytes of the tunnel
        return rest.empty() || send(t.server, rest.data(), rest.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(rest.size());
    }
    static bool carry(int from, int to) {
        char buffer[16384];
        const ssize_t n = recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t m = send(to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
            if (m <= 0) return false;
            sent += m;
        }
        return true;
    }
    void serve() {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const Tunnel& t : tunnels_) {
                fds.push_back({t.client, POLLIN, 0});
                fds.push_back({t.server, POLLIN, 0});  // a negative descriptor is passed over
            }
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            std::vector<Tunnel> kept;
            for (size_t i = 0; i + 1 < fds.size(); i += 2) {
                Tunnel& t = tunnels_[i / 2];
                bool alive = true;
                if (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) alive = t.server < 0 ? readHead(t) : carry(t.client, t.server);
                if (alive && t.server >= 0 && (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) alive = carry(t.server, t.client);
                if (alive) {
                    kept.push_back(t);
                } else {
                    close(t.client);
                    if (t.server >= 0) close(t.server);
                }
            }
            if (fds[0].revents & POLLIN) {
                const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) kept.push_back(Tunnel{c});
            }
            tunnels_ = std::move(kept);
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::string address_;
    const uint16_t forwardPort_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<Tunnel> tunnels_;  // the thread's
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
};

}  // namespace Mirn::TestUtil
