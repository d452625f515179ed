#pragma once
// The transport of one link connection: its UDP socket together with where it sends, either a
// plain destination or an encrypted tunnel. Shared (reference-counted) by the connection, its
// receive thread, its keep-alive thread and the send paths; never changed after creation except
// for the learned destinations, which have their own lock.
//
// Who may talk to a plain transport:
// - a fixed destination (initiator link) takes datagrams only from that address;
// - a learned destination set (responder link) takes datagrams from at most kMaxLearnedSenders
//   senders at a time (a sender silent for more than 20 s makes room), and sends back only to
//   the sender heard from last. Without authentication anybody may send, so no address is ever
//   handed the whole outgoing traffic just for having sent a datagram.
//   Frames (LLTP) come from one of them only: the first that sent LLTP, until it has sent
//   nothing at all (keep-alives count: a live peer sends one every 333 ms) for more than
//   kLltpSenderRestartAfter when the new sender has the same IP address (a streamer that
//   restarted, or re-made its link, comes back from a new port), or for more than
//   kLltpSenderSilentAfter when it has another one. A forger beside the streamer can then
//   neither mix its frames into the stream nor hold the depayloader with frames numbered far
//   ahead. Worst case: a restarted streamer loses what it sends within kLltpSenderRestartAfter
//   of its last datagram; a forger behind the streamer's own address (the same NAT) takes the
//   frames after a gap of that length in the streamer's datagrams (a stream of a few frames a
//   second has such gaps), one elsewhere after a gap of kLltpSenderSilentAfter, and then holds
//   them until it falls silent itself. A fixed destination or an encrypted link is the answer
//   there. The first other sender of LLTP refused is logged once per holder.
// A tunnelled transport authenticates its peers itself and sends to every peer it knows.
//
// The tunnel is a seam: the encryption layer supplies a LinkTunnel through a TunnelFactory
// (link_tunnel.h makes the WireGuard tunnels that the network managers use).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "transport/link_errors.h"
#include "transport/link_settings.h"
#include "transport/socket_address.h"
#include "transport/stale_senders.h"

namespace Mirn::Transport {

inline constexpr size_t kMaxLearnedSenders = 16;
// Three keep-alive periods and a little: a sender of frames that missed them has gone.
inline constexpr auto kLltpSenderSilentAfter = std::chrono::milliseconds(1000);
// Seven frame intervals at 50 frames a second: a streamer that stopped sending from this port.
inline constexpr auto kLltpSenderRestartAfter = std::chrono::milliseconds(150);

class LearnedDestinations {
public:
    // Notes a datagram from `sender`: true when the sender is (now) known; false when the set is
    // full of others. The sender heard from last becomes the reply address.
    bool heard(const SocketAddress& sender, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    // Whether an LLTP datagram of `sender` (already heard) is taken: see the header opening.
    bool takesLltpFrom(const SocketAddress& sender, std::chrono::steady_clock::time_point now);
    void remove(const SocketAddress& sender);
    bool contains(const SocketAddress& sender) const;
    std::vector<SocketAddress> addresses() const;
    std::optional<SocketAddress> replyAddress() const;

private:
    mutable std::mutex mutex_;  // LearnedDestinations::mutex_ guards every member below
    std::vector<SocketAddress> addresses_;
    std::optional<SocketAddress> latest_;
    std::optional<SocketAddress> lltpSender_;                 // who the frames are taken from
    std::chrono::steady_clock::time_point lltpSenderHeard_;  // its last datagram of any type
    bool otherLltpSenderLogged_ = false;                      // since lltpSender_ took the frames
};

// Fixed: one resolved address. Learned: the shared set of a responder.
using LinkDestination = std::variant<SocketAddress, std::shared_ptr<LearnedDestinations>>;

// An encrypted tunnel around the link's datagrams (provided by the encryption layer).
class LinkTunnel {
public:
    struct Received {
        std::vector<uint8_t> payload;       // the decrypted datagram (payload + type byte)
        std::optional<uint32_t> innerSource;  // IPv4 source of the inner packet (network order), if not 0.0.0.0
    };
    virtual ~LinkTunnel() = default;
    // Encrypts and sends one datagram to every peer of the tunnel. Any thread.
    virtual void send(const uint8_t* data, size_t size) = 0;
    // Nothing for a datagram the tunnel consumes (handshakes) or rejects. Receive thread.
    virtual std::optional<Received> receive(const uint8_t* data, size_t size, const SocketAddress& sender) = 0;
    // Nanoseconds (wall clock) since the freshest peer was last heard through the tunnel; the
    // largest value while no peer has been, nothing without peers. Any thread.
    virtual std::optional<int64_t> handshakeAgeNs() const = 0;
};

// Makes the tunnel of an encrypted link on the transport's socket (which stays owned by the
// transport); `remote` is the fixed destination of an initiator, empty for a responder.
using TunnelFactory = std::function<std::unique_ptr<LinkTunnel>(const EncryptionSettings& settings, int fd,
                                                                std::optional<SocketAddress> remote, LinkError* error)>;

struct ReceivedDatagram {
    std::vector<uint8_t> bytes;  // payload + type byte
    SocketAddress sender;
};

class LinkTransport {
public:
    struct New {
        // Empty with the reason in *error (LinkError::Io for the socket, Tunnel for the tunnel).
        static std::shared_ptr<LinkTransport> create(const SocketAddress& bind, LinkDestination destination,
                                                     const EncryptionSettings* encryption, const TunnelFactory& tunnels,
                                                     LinkError* error);
        // The same on a socket that is already open (a direct path's duplicate of a set-up
        // socket); the transport owns `fd` from here on, also when it fails.
        static std::shared_ptr<LinkTransport> adopt(int fd, LinkDestination destination,
                                                    const EncryptionSettings* encryption, const TunnelFactory& tunnels,
                                                    LinkError* error);
    };
    ~LinkTransport();
    LinkTransport(const LinkTransport&) = delete;
    LinkTransport& operator=(const LinkTransport&) = delete;

    // Sends one finished datagram to the destinations (see the header opening). Any thread.
    void send(const uint8_t* data, size_t size) const;
    // What the receive thread delivers for one datagram, or nothing to drop it. `lastSeen`
    // belongs to the calling receive thread.
    std::optional<ReceivedDatagram> process(const uint8_t* data, size_t size, const SocketAddress& sender,
                                            LastSeenTable& lastSeen);

    int fd() const { return fd_; }
    SocketAddress localAddress() const;
    const LinkDestination& destination() const { return destination_; }
    bool tunnelled() const { return tunnel_ != nullptr; }
    // The tunnel's handshake age (see LinkTunnel); nothing for a plain transport.
    std::optional<int64_t> handshakeAgeNs() const { return tunnel_ ? tunnel_->handshakeAgeNs() : std::nullopt; }

private:
    LinkTransport() = default;

    int fd_ = -1;
    LinkDestination destination_;
    std::unique_ptr<LinkTunnel> tunnel_;
};

}  // namespace Mirn::Transport
