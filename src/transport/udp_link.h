#pragma once
// A plain UDP peer link: the socket (IPv4, type of service 1, 10 MiB buffers, non-blocking,
// not inherited by child processes), the send entry towards one fixed destination, and the
// receive thread "Connection Packet Receiver" that splits the type byte off every datagram and
// puts it into the per-type receive queues without waiting (a full queue drops). It is the link
// of the LLTP tools and tests; the network manager's links (with keep-alive, tunnels and
// peer-to-peer set-up) put datagrams into the same queues.

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "transport/receive_queues.h"
#include "transport/lltp_link.h"
#include "transport/socket_address.h"

namespace Mirn::Transport {

// Creates the link socket bound to `bind` (port 0: the system chooses); -1 with the reason logged.
int create_link_socket(const SocketAddress& bind);

class UdpLink final : public LltpLink {
public:
    struct New {
        // Binds `bind` and sends to `destination` (may be empty for a receive-only link).
        static std::shared_ptr<UdpLink> create(Config::LinkSettings settings, uint8_t linkIndex, const SocketAddress& bind,
                                               std::optional<SocketAddress> destination);
    };
    ~UdpLink() override;

    const Config::LinkSettings& settings() const override { return settings_; }
    uint8_t linkIndex() const override { return linkIndex_; }
    void sendDatagram(const SharedBytes& datagram) override;
    void sendTo(const SharedBytes& datagram, const SocketAddress& to);

    // Starts the receive thread feeding `queues`; once per link.
    void startReceiving(std::shared_ptr<ReceiveQueues> queues);
    SocketAddress localAddress() const;
    uint64_t sendErrors() const { return sendErrors_.load(); }

private:
    UdpLink() = default;
    void receiveLoop();

    Config::LinkSettings settings_;
    uint8_t linkIndex_ = 0;
    int fd_ = -1;
    std::optional<SocketAddress> destination_;
    std::shared_ptr<ReceiveQueues> queues_;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> sendErrors_{0};
    std::thread receiver_;
};

}  // namespace Mirn::Transport
