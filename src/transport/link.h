#pragma once
// A peer link of a network manager: a base connection (transport, receive thread, keep-alive)
// towards one resolved destination (initiator) or the senders that reach it (responder), the
// link's statistics and its 8-bit index (byte 1 of every LLTP header it sends; the smallest
// free one of the manager's 17, returned when the link goes).
//
// Created, updated and dropped only on the network manager's link worker; the send entry
// (sendDatagram) and the getters run on any thread. Dropping the link clears its running flag,
// stops and joins its threads and returns its index.
//
// An encrypted link with peer-to-peer settings also looks for a direct path to its peer and
// sends on it while it lives (link_p2p.h); every other link sends on its base connection.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>

#include "transport/link_connection.h"
#include "transport/link_silence.h"
#include "transport/lltp_link.h"
#include "transport/p2p_status.h"

namespace Mirn::Transport {

class LinkIndexPool {
public:
    static constexpr uint8_t kIndexCount = 17;
    LinkIndexPool();
    std::optional<uint8_t> take();  // the smallest free index
    void give(uint8_t index);

private:
    std::mutex mutex_;  // LinkIndexPool::mutex_ guards free_
    std::set<uint8_t> free_;
};

class LinkPeerToPeer;

// Resolves "host:port" with the system resolver (the first answer wins); false with
// ResolveDestination or NoDestinationAddresses in *error. A host name blocks for as long as the
// name service takes (see destination_needs_lookup): never under a lock or on a thread that
// others wait for.
bool resolve_destination(const std::string& text, SocketAddress* out, LinkError* error);
// Whether resolve_destination would ask the name service: the host is no numeric IPv4 or IPv6
// address. A numeric one is answered at once.
bool destination_needs_lookup(const std::string& text);

class Link final : public LltpLink {
public:
    struct New {
        // `destination` is the settings' destination as resolved by the caller (empty for a
        // responder). Empty with the reason in *error; nothing stays running and no index is
        // taken then.
        static std::shared_ptr<Link> create(const LinkSettings& settings, std::optional<SocketAddress> destination,
                                            std::shared_ptr<const LinkRouting> routing,
                                            std::shared_ptr<LinkIndexPool> pool, const TunnelFactory& tunnels,
                                            LinkError* error);
    };
    ~Link() override;

    const Config::LinkSettings& settings() const override { return settings_.record; }
    uint8_t linkIndex() const override { return index_; }
    // The send entry: drop mode drops data (peer-to-peer and keep-alive datagrams pass),
    // otherwise counts and sends on the direct connection while it lives, else on the base.
    void sendDatagram(const SharedBytes& datagram) override;
    // Relayed datagrams go out unchanged on the base connection: not counted, no drop mode.
    void relayDatagram(const SharedBytes& datagram);

    // Gives the link a new base connection for changed destination or bind settings, keeping
    // its index and counters. `destination` is resolved by the caller beforehand (empty for a
    // responder). On failure the link keeps its old connection.
    bool updateDestination(const LinkSettings& settings, std::optional<SocketAddress> destination, LinkError* error);

    const LinkSettings& linkSettings() const { return settings_; }
    LinkStats& stats() const { return *stats_; }
    // Inactive for a link without a peer-to-peer set-up.
    P2pStatus p2pStatus() const;
    // Monotonic ns since the link last let a datagram through (on its base or direct connection).
    int64_t nanosecondsSinceLastReceive() const;
    // Says in the log when the link has carried nothing for a while, and when it carries again
    // (link_silence.h). The link worker only.
    void watchSilence();
    // The smaller of the base and direct connections' tunnel handshake ages; nothing on a plain
    // link.
    std::optional<int64_t> timeSinceLastHandshakeNs() const;
    SocketAddress localAddress() const;
    // Whether datagrams from `sender` are this link's peer's: its fixed destination, one of its
    // learned senders, or anybody its tunnel let through.
    bool talksTo(const SocketAddress& sender) const;

private:
    Link();
    void sendOnBase(const uint8_t* data, size_t size) const;
    int64_t baseLastReceiveNs() const;
    int64_t lastReceiveNs() const;  // time_now_ns of the last datagram on either connection

    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<LinkIndexPool> pool_;
    LinkSettings settings_;
    std::shared_ptr<const LinkRouting> routing_;
    TunnelFactory tunnels_;
    std::shared_ptr<LinkStats> stats_;
    mutable std::shared_mutex baseMutex_;  // Link::baseMutex_ guards base_
    Connection base_;
    std::unique_ptr<LinkPeerToPeer> p2p_;  // released first: its set-up thread uses the base
    uint8_t index_ = 0;
    LinkSilence silence_;  // the link worker's
};

}  // namespace Mirn::Transport
