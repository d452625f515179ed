#pragma once
// A scripted RTSP server on 127.0.0.1 for the receiver's tests: it accepts connections one after
// another, reads each request and answers with what the test's handler returns for it (the
// handler may also return nothing: no answer, or close the connection). Requests are recorded
// so the test can read what the client sent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirn_test {

struct FakeReply {
    std::string bytes;    // written as is
    bool close = false;   // hang up after writing
};

class FakeRtspServer {
public:
    using Handler = std::function<FakeReply(const std::string& method, const std::string& request)>;

    explicit FakeRtspServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(listener_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeRtspServer() {
        done_ = true;
        thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/cam") const { return "rtsp://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int connections() const { return connections_.load(); }

private:
    bool readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 50) > 0;
    }
    void serve() {
        while (!done_) {
            if (!readable(listener_)) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            ++connections_;
            std::string buffer;
            bool open = true;
            while (open && !done_) {
                if (!readable(client)) continue;
                char chunk[4096];
                const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                buffer.append(chunk, static_cast<size_t>(n));
                for (size_t end; open && (end = buffer.find("\r\n\r\n")) != std::string::npos;) {
                    const std::string request = buffer.substr(0, end + 4);
                    buffer.erase(0, end + 4);
                    {
                        std::lock_guard lock(mutex_);
                        requests_.push_back(request);
                    }
                    const FakeReply reply = handler_(request.substr(0, request.find(' ')), request);
                    if (!reply.bytes.empty()) ::send(client, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
                    if (reply.close) open = false;
                }
            }
            ::close(client);
        }
    }

    Handler handler_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> done_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// The CSeq of a request, for the reply.
inline std::string cseq_of(const std::string& request) {
    const size_t at = request.find("CSeq: ");
    if (at == std::string::npos) return "0";
    return request.substr(at + 6, request.find("\r\n", at) - at - 6);
}

inline std::string reply(const std::string& request, const std::string& status, const std::string& headers = "",
                         const std::string& body = "") {
    std::string out = "RTSP/1.0 " + status + "\r\nCSeq: " + cseq_of(request) + "\r\n" + headers;
    if (!body.empty()) out += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

// The client's RTP port from a SETUP request's Transport header.
inline uint16_t client_rtp_port(const std::string& setup) {
    const size_t at = setup.find("client_port=");
    return at == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(setup.substr(at + 12)));
}

}  // namespace mirn_test
