#pragma once
// The web server of the web-view tests: plain HTTP/1.1 on 127.0.0.1 (a port of the system's
// choice), one thread, one request per connection (Connection: close). Each path has its
// canned reply (status, content type, extra header lines, body), or replies in turn (the last
// one for every later request); every request's path and headers are recorded. Unknown paths
// get 404. Ends with the object.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Mirn::TestUtil {

class PageServer {
public:
    struct Reply {
        std::string contentType = "text/html; charset=utf-8";
        std::string body{};
        std::string headers{};  // extra lines, each ending in "\r\n"
        int status = 200;
    };
    struct Request {
        std::string path;
        std::string head;
    };

    PageServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 64) != 0) return;
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~PageServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return origin() + path; }

    void serve(const std::string& path, Reply reply) { serveInTurn(path, {std::move(reply)}); }
    // The first request gets the first reply, the next the second, ... every later one the last.
    void serveInTurn(const std::string& path, std::vector<Reply> replies) {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_[path] = std::move(replies);
    }
    void serveHtml(const std::string& path, const std::string& html) { serve(path, Reply{"text/html; charset=utf-8", html, "", 200}); }
    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    bool requested(const std::string& path) const {
        for (const Request& r : requests()) {
            if (r.path == path) return true;
        }
        return false;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            answer(c);
            close(c);
        }
    }
    void answer(int c) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 5000) != 1) return;
            const ssize_t n = recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            head.append(buffer, static_cast<size_t>(n));
        }
        const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
        std::string path = sp1 == std::string::npos || sp2 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
        const size_t query = path.find('?');
        if (query != std::string::npos) path.resize(query);
        Reply reply{"text/html", "<html>not found</html>", "", 404};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(Request{path, head.substr(0, head.find("\r\n\r\n"))});
            const auto it = replies_.find(path);
            if (it != replies_.end() && !it->second.empty()) {
                reply = it->second.front();
                if (it->second.size() > 1) it->second.erase(it->second.begin());
            }
        }
        const std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: " + reply.contentType +
                                "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                "\r\nCache-Control: no-store\r\nConnection: close\r\n" + reply.headers + "\r\n" + reply.body;
        size_t at = 0;
        while (at < out.size()) {
            const ssize_t n = ::send(c, out.data() + at, out.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
        shutdown(c, SHUT_WR);
        // Drain until the client closes so that the reply is not cut by a reset.
        for (int i = 0; i < 50; ++i) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 20) != 1) continue;
            if (recv(c, buffer, sizeof buffer, 0) <= 0) break;
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Reply>> replies_;
    std::vector<Request> requests_;
};

}  // namespace Mirn::TestUtil
