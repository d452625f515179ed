#pragma once
// A relay between two link initiators for the peer-to-peer link tests: side A talks to port
// `portA`, side B to `portB`; what arrives on one port goes out of the other to the last sender
// seen there. It is the links' base path (both ends may sit behind NATs: they reach the relay,
// it does not reach them). Its sockets live in the network namespace of the thread that makes
// it; forwarding can be switched off to show that traffic no longer needs it, and it can drop a
// share of the datagrams, each one on its own draw (the same share both ways).

#include <atomic>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "p2p/udp_socket.h"
#include "p2p/wait.h"

namespace Mirn::Transport::TestSupport {

class PairRelay {
public:
    PairRelay(const P2p::SocketAddress& a, const P2p::SocketAddress& b)
        : a_(P2p::UdpSocket::create(a)), b_(P2p::UdpSocket::create(b)) {
        if (!a_ || !b_) return;  // started() tells
        thread_ = std::thread([this] { run(); });
    }
    ~PairRelay() {
        stop_.raise();
        if (thread_.joinable()) thread_.join();
    }
    bool started() const { return thread_.joinable(); }
    P2p::SocketAddress addressA() const { return *a_->localAddress(); }
    P2p::SocketAddress addressB() const { return *b_->localAddress(); }
    void setForwarding(bool on) { forwarding_ = on; }
    void setLossPercent(int percent) { lossPercent_ = percent; }
    uint64_t forwarded() const { return forwarded_.load(); }

private:
    void run() {
        std::optional<P2p::SocketAddress> senderA, senderB;
        std::vector<uint8_t> buffer(4096);
        std::vector<pollfd> fds;
        while (!stop_.raised()) {
            fds = {pollfd{a_->fd(), POLLIN, 0}, pollfd{b_->fd(), POLLIN, 0}};
            if (P2p::wait_readable(fds, P2p::Clock::now() + P2p::milliseconds(100), stop_) != P2p::Wake::Ready) continue;
            pass(*a_, senderA, *b_, senderB, buffer);
            pass(*b_, senderB, *a_, senderA, buffer);
        }
    }
    void pass(const P2p::UdpSocket& from, std::optional<P2p::SocketAddress>& fromSender, const P2p::UdpSocket& to,
              const std::optional<P2p::SocketAddress>& toSender, std::vector<uint8_t>& buffer) {
        while (auto got = from.receive(buffer)) {
            fromSender = got->from;
            if (!forwarding_.load() || !toSender) continue;
            if (static_cast<int>(random_() % 100) < lossPercent_.load()) continue;
            to.sendTo(std::span(buffer.data(), got->size), *toSender);
            ++forwarded_;
        }
    }

    std::shared_ptr<P2p::UdpSocket> a_;
    std::shared_ptr<P2p::UdpSocket> b_;
    std::atomic<bool> forwarding_{true};
    std::atomic<int> lossPercent_{0};
    std::minstd_rand random_{std::random_device{}()};  // the relay thread's
    std::atomic<uint64_t> forwarded_{0};
    P2p::StopSignal stop_;
    std::thread thread_;
};

}  // namespace Mirn::Transport::TestSupport
