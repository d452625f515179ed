#pragma once
// Two ends of a link for the set-up tests: each end's SetupChannel sends through the real
// set-up message codec into the other end's inbox (as a link's base path would), optionally
// losing a share of the messages; and a minimal direct connection over a punched socket that
// sends set-up messages to the remote address and feeds the ones it receives into its inbox;
// and a scripted STUN server.

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include <mutex>

#include "p2p/hole_punch.h"
#include "p2p/setup_channel.h"
#include "p2p/stun_codec.h"

namespace Mirn::P2p::Test {

struct LinkPair {
    SetupChannel a;
    SetupChannel b;
    std::atomic<int> lossPercent{0};
    std::atomic<int> sentByA{0};
    std::atomic<int> sentByB{0};

    LinkPair() {
        a.inbox = std::make_shared<SetupInbox>();
        b.inbox = std::make_shared<SetupInbox>();
        a.stop = std::make_shared<StopSignal>();
        b.stop = std::make_shared<StopSignal>();
        a.send = carrier(b.inbox, sentByA);
        b.send = carrier(a.inbox, sentByB);
    }

    std::function<SendOutcome(const P2pMessage&)> carrier(std::shared_ptr<SetupInbox> to, std::atomic<int>& count) {
        auto random = std::make_shared<std::minstd_rand>(std::random_device{}());
        return [this, to, &count, random](const P2pMessage& m) {
            ++count;
            const auto bytes = encode_p2p_message(m);
            if (static_cast<int>((*random)() % 100) < lossPercent.load()) return SendOutcome::Sent;
            // The receiver splits off the type byte and decodes the rest.
            if (bytes.back() != kP2pPacketType) return SendOutcome::Closed;
            if (auto decoded = decode_p2p_message(std::span(bytes.data(), bytes.size() - 1))) to->push(*decoded);
            return SendOutcome::Sent;
        };
    }
};

// A direct connection over the punched socket: what the link builds from a HolePunchRecord,
// reduced to the set-up messages.
class DirectConnection {
public:
    explicit DirectConnection(const HolePunchRecord& record) : socket_(record.socket), remote_(record.remote) {
        channel.inbox = std::make_shared<SetupInbox>();
        channel.stop = std::make_shared<StopSignal>();
        channel.send = [this](const P2pMessage& m) {
            socket_->sendTo(encode_p2p_message(m), remote_);
            return SendOutcome::Sent;
        };
        receiver_ = std::thread([this] {
            std::vector<uint8_t> buffer(2048);
            std::vector<pollfd> fds;
            while (!done_.raised()) {
                fds.assign(1, pollfd{socket_->fd(), POLLIN, 0});
                if (wait_readable(fds, Clock::now() + milliseconds(50), done_) != Wake::Ready) continue;
                while (auto got = socket_->receive(buffer)) {
                    if (got->from != remote_ || got->size < 2 || buffer[got->size - 1] != kP2pPacketType) continue;
                    if (auto m = decode_p2p_message(std::span(buffer.data(), got->size - 1))) channel.inbox->push(*m);
                }
            }
        });
    }
    ~DirectConnection() {
        done_.raise();
        receiver_.join();
    }
    SetupChannel channel;

private:
    std::shared_ptr<UdpSocket> socket_;
    SocketAddress remote_;
    StopSignal done_;
    std::thread receiver_;
};

// A STUN server on 127.0.0.1 run by a script: records when requests came, as the kernel stamped
// them on arrival (the system clock; the server's thread may get to them much later on a busy
// machine), and sends back what `answer(request, sender)` gives (possibly nothing).
class StunTestServer {
public:
    using Answer = std::function<std::vector<std::vector<uint8_t>>(const Stun::Message&, const SocketAddress&)>;
    explicit StunTestServer(Answer answer, const char* bind = "127.0.0.1:0")
        : socket_(UdpSocket::create(*SocketAddress::parse(bind))), answer_(std::move(answer)) {
        if (!socket_) return;  // started() tells
        const int on = 1;
        setsockopt(socket_->fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        thread_ = std::thread([this] {
            std::vector<pollfd> fds;
            while (!stop_.raised()) {
                fds.assign(1, pollfd{socket_->fd(), POLLIN, 0});
                if (wait_readable(fds, Clock::now() + milliseconds(100), stop_) != Wake::Ready) continue;
                std::lock_guard lock(mutex_);  // drained() waits out a datagram taken and not yet noted
                while (receiveOne()) {
                }
            }
        });
    }
    ~StunTestServer() {
        stop_.raise();
        if (thread_.joinable()) thread_.join();
    }
    bool started() const { return socket_ != nullptr; }
    std::string address() const { return socket_->localAddress()->toString(); }
    std::vector<std::chrono::system_clock::time_point> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Whether every request that reached the server's socket so far is in requests().
    bool drained() {
        std::lock_guard lock(mutex_);
        int waiting = 0;
        return ioctl(socket_->fd(), FIONREAD, &waiting) == 0 && waiting == 0;
    }

    // A success answer carrying `mapped` in XOR-MAPPED-ADDRESS (or in MAPPED-ADDRESS).
    static std::vector<uint8_t> success(const Stun::TransactionId& id, const SocketAddress& mapped, bool xored = true) {
        return Stun::encode_message(Stun::kBindingSuccess, id,
                                    {{xored ? Stun::kAttrXorMappedAddress : Stun::kAttrMappedAddress,
                                      Stun::encode_address_attribute(mapped, xored, id)}});
    }

private:
    // One datagram with its arrival stamp; false when none waits.
    bool receiveOne() {
        uint8_t buffer[2048];
        sockaddr_storage from{};
        iovec part{buffer, sizeof buffer};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr header{};
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t size = recvmsg(socket_->fd(), &header, MSG_DONTWAIT);
        if (size < 0) return false;
        auto arrived = std::chrono::system_clock::now();
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            arrived = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
        }
        const auto m = Stun::parse_message(std::span(buffer, static_cast<size_t>(size)));
        if (!m) return true;
        requests_.push_back(arrived);
        const SocketAddress sender = SocketAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&from), header.msg_namelen);
        for (const auto& reply : answer_(*m, sender)) socket_->sendTo(reply, sender);
        return true;
    }

    std::shared_ptr<UdpSocket> socket_;
    Answer answer_;
    StopSignal stop_;
    std::mutex mutex_;
    std::vector<std::chrono::system_clock::time_point> requests_;
    std::thread thread_;
};

}  // namespace Mirn::P2p::Test
