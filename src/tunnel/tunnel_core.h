#pragma once
// The encrypted tunnel of one link socket without the socket: what the link transport calls to
// turn an outgoing link datagram into encrypted datagrams for every peer, and an incoming
// datagram into a link datagram to deliver plus datagrams to send back (handshake responses,
// cookie replies, queued data, keep-alives). The peer table is keyed by the peers' static
// public keys: an initiator (made with a remote endpoint) has its one peer from the start and
// re-creates it when it expires; a responder admits a peer when an allowed key completes a
// handshake initiation. Outgoing link datagrams travel inside a 20-byte IPv4 header between the
// settings' internal addresses (no UDP header); received ones come back without it.
//
// Threads: send() from every thread that sends on the link, receive() from the link's receive
// thread, updateTimers() every 250 ms from one timers thread, the queries from anywhere. The
// peer table has a reader-writer lock, each peer its own mutex (table, then pacing, then peer;
// never a peer together with the pacing lock).
//
// Traps: a handshake initiation is verified in full (MACs, AEAD, a timestamp newer than the last
// one accepted for that key) before it may create or replace a peer, and the newest timestamp per
// key outlives peer replacement, so a replayed initiation changes nothing. A datagram that does
// not authenticate changes nothing. A received inner source address is reported only when it is
// the peer's configured internal address.

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "tunnel/tunnel_keys.h"
#include "tunnel/wg_handshake.h"

namespace Mirn::Tunnel {

class HandshakeGate;
class WgSession;

inline constexpr uint32_t kHandshakesPerSecond = 100;

// A UDP peer address (IPv4 or IPv6 with port), as the socket functions take it.
struct TunnelEndpoint {
    sockaddr_storage address{};
    socklen_t length = 0;

    static TunnelEndpoint of(const sockaddr* address, socklen_t length);
    static TunnelEndpoint ipv4(uint32_t networkOrderAddress, uint16_t port);
    const sockaddr* sockaddrPtr() const { return reinterpret_cast<const sockaddr*>(&address); }
    uint16_t port() const;
    // "a.b.c.d:port" or "[v6]:port".
    std::string text() const;
    // Address and port bytes: what a cookie is bound to.
    std::vector<uint8_t> identity() const;
};

// The clocks of a tunnel: monotonic nanoseconds for the protocol's timers, Unix nanoseconds for
// handshake timestamps and receive times. Tests pass their own.
struct TunnelClock {
    std::function<uint64_t()> monotonicNs;
    std::function<uint64_t()> unixNs;
    static TunnelClock system();
};

struct TunnelDatagram {
    TunnelEndpoint to;
    std::vector<uint8_t> bytes;
};

struct TunnelDelivery {
    std::vector<uint8_t> payload;          // the link datagram (inner IPv4 header removed)
    std::optional<uint32_t> innerSource;   // network order; only the peer's configured address
};

// The inner IPv4 header around a payload (total length kept to 16 bits, TTL 64, protocol 17,
// header checksum); addresses in network order.
std::vector<uint8_t> wrap_ipv4(std::span<const uint8_t> payload, uint32_t source, uint32_t destination);
// The standard IPv4 header checksum of a 20-byte header whose checksum field is zero.
uint16_t ipv4_checksum(const uint8_t* header);

class TunnelCore {
public:
    // With a remote endpoint the tunnel initiates to the first allowed key (which must exist).
    // Beyond `handshakesPerSecond` handshake messages a second, every handshake must carry a
    // cookie (tests set 0 to demand one always).
    TunnelCore(const TunnelSettings& settings, std::optional<TunnelEndpoint> remote,
               TunnelClock clock = TunnelClock::system(), uint32_t handshakesPerSecond = kHandshakesPerSecond);
    ~TunnelCore();
    TunnelCore(const TunnelCore&) = delete;
    TunnelCore& operator=(const TunnelCore&) = delete;

    void send(std::span<const uint8_t> payload, std::vector<TunnelDatagram>& out);
    std::optional<TunnelDelivery> receive(std::span<const uint8_t> datagram, const TunnelEndpoint& from,
                                          std::vector<TunnelDatagram>& out);
    void updateTimers(std::vector<TunnelDatagram>& out);

    // Nanoseconds since the most recent datagram any peer accepted (the largest i64 for a peer
    // that never received one); none without peers.
    std::optional<int64_t> linkTimeNs() const;
    TunnelSettings settings() const { return settings_; }
    bool initiator() const { return remote_.has_value(); }

    // Inspection for tests.
    size_t peerCount() const;
    std::optional<uint32_t> peerIndex(const Key& publicKey) const;
    std::optional<TunnelEndpoint> peerEndpoint(const Key& publicKey) const;
    bool peerHasKeys(const Key& publicKey) const;
    // An initiation of ours to the peer waits for its response.
    bool peerHandshakeInFlight(const Key& publicKey) const;
    uint32_t handshakeCounter() const;

private:
    struct Peer;
    struct Pacing {
        uint64_t startNs = 0;
        uint32_t counter = 8;
        bool established = false;
    };
    struct InitiationRecord {
        Wg::Timestamp newest{};
        uint64_t acceptedNs = 0;
    };

    std::shared_ptr<Peer> makePeer(const Key& publicKey, uint32_t index, const TunnelEndpoint& endpoint);
    bool handshakeDue();
    std::optional<TunnelDelivery> takeInitiation(std::span<const uint8_t> datagram, const TunnelEndpoint& from,
                                                 std::vector<TunnelDatagram>& out);
    static void emit(const Peer& peer, std::vector<std::vector<uint8_t>>& datagrams, std::vector<TunnelDatagram>& out);

    TunnelSettings settings_;
    std::optional<TunnelEndpoint> remote_;
    TunnelClock clock_;
    std::unique_ptr<HandshakeGate> gate_;

    mutable std::shared_mutex tableMutex_;
    std::map<Key, std::shared_ptr<Peer>> peers_;
    std::mutex initiationsMutex_;
    std::map<Key, InitiationRecord> initiations_;

    mutable std::shared_mutex pacingMutex_;
    Pacing pacing_;
};

// A 24-bit peer index drawn uniformly from 0 to 16,777,214.
uint32_t draw_peer_index();

}  // namespace Mirn::Tunnel
