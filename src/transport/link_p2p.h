#pragma once
// The peer-to-peer side of a link whose settings have peer-to-peer on: the set-up thread
// (p2p/setup_thread.h) that looks for a direct path to the peer, the direct connection once one
// is verified, the choice of path for every datagram the link sends, and the fallback.
//
// Trust: only a link whose base connection is encrypted gets one. Its set-up messages come
// through the base tunnel, so the key the peer offers for the direct path is bound to the
// link's authenticated peer; the direct connection is a tunnel with a key pair made for this
// link alone and that key as its only peer. A plain link stays on its base path.
//
// Life of the direct path: the set-up thread hands over a verified connection, which is
// installed at once (status "Established"); datagrams then leave on it, and on no other path,
// while it is alive: its last receive is at most 5 s behind the base connection's, and the
// fresher of the two is at most 5 s old. The first datagram sent after that no longer holds
// drops it (status "Inactive"), starts a new set-up thread and goes out on the base connection,
// as do the next ones until a new path is installed. A link that sends nothing acts on no loss.
//
// Set-up messages leave at once on the base connection, sent by the set-up thread itself (a UDP
// send never waits), so the set-up moves on whether the link sends data or not. An attempt
// starts only once the base tunnel has a session: before, its messages would be lost.
//
// Threads: sendDirect and the drop-mode keep-alive from every thread that sends on the link;
// the status and handshake age from any thread; the base sink on the base receive thread.
// Locks: the direct slot before the base connection (the liveness test reads the base's last
// receive while it holds the slot); the set-up slot only after the direct slot is released. The
// set-up slot is held while an old set-up thread is stopped and joined (promptly: every wait of
// the set-up polls its stop).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "p2p/setup_thread.h"
#include "transport/link_connection.h"
#include "transport/link_settings.h"
#include "transport/p2p_status.h"

namespace Mirn::Transport {

inline constexpr int64_t kDirectPathSilenceNs = 5'000'000'000;
inline constexpr int64_t kDropModeKeepAliveNs = 333'000'000;

// The liveness test of a direct connection: `baseNs` and `directNs` are the last receive times
// of the base and direct connections.
bool direct_path_alive(int64_t baseNs, int64_t directNs, int64_t nowNs);

class DirectConnection;

class LinkPeerToPeer {
public:
    // What the peer-to-peer side uses of its link's base connection; both may be called from the
    // set-up thread and any sending thread while this object lives.
    struct Base {
        std::function<void(const uint8_t* data, size_t size)> send;
        std::function<int64_t()> lastReceiveNs;
        std::function<std::optional<int64_t>()> handshakeAgeNs;  // of the base tunnel
    };
    struct New {
        // Empty for a link without peer-to-peer settings or without encryption (logged). No
        // set-up runs yet: the link starts it once its base connection delivers to baseSink().
        static std::unique_ptr<LinkPeerToPeer> create(const LinkSettings& settings,
                                                      std::shared_ptr<const LinkRouting> routing,
                                                      std::shared_ptr<LinkStats> stats, TunnelFactory tunnels,
                                                      Base base);
    };
    // Stops the set-up thread, then closes the direct connection.
    ~LinkPeerToPeer();

    // For the base connection's receive thread: set-up messages into the set-up's inbox.
    PeerToPeerSink baseSink() const;
    // Starts a set-up thread (stopping one that runs); also after every loss of the direct path.
    void startSetup();

    // Sends on the direct connection while it is alive; false: the caller sends on the base
    // connection (after a loss has been acted on, see the header opening).
    bool sendDirect(const uint8_t* data, size_t size);
    // Drop mode: a keep-alive (00 05) on the direct connection when more than 333 ms passed since
    // the last one; never on the base connection.
    void dropModeKeepAlive();

    P2pStatus status() const { return context_.status->tryRead(); }
    // The direct connection's tunnel handshake age; nothing without a direct connection.
    std::optional<int64_t> handshakeAgeNs() const;
    // time_now_ns of the direct connection's last received datagram; nothing without one.
    std::optional<int64_t> directLastReceiveNs() const;

private:
    LinkPeerToPeer() = default;
    P2p::SetupTask setupTask();
    void onLoss();
    bool install(std::unique_ptr<P2p::DirectPath> path, const SocketAddress& local, const SocketAddress& remote);
    P2p::SetupResult<std::unique_ptr<P2p::DirectPath>> connect(const P2p::HolePunchRecord& record,
                                                               const std::shared_ptr<P2p::StopSignal>& stop);

    P2pContext context_;
    P2p::SetupSettings settings_;
    EncryptionSettings baseEncryption_;
    std::shared_ptr<const LinkRouting> routing_;
    std::shared_ptr<LinkStats> stats_;
    TunnelFactory tunnels_;
    bool forwardToRelay_ = false;
    Base base_;
    std::shared_ptr<P2p::SetupInbox> inbox_ = std::make_shared<P2p::SetupInbox>();
    std::atomic<bool> closing_{false};
    std::atomic<int64_t> lastKeepAliveNs_{0};
    mutable std::shared_mutex directMutex_;  // LinkPeerToPeer::directMutex_ guards direct_
    std::unique_ptr<DirectConnection> direct_;
    std::mutex setupMutex_;  // LinkPeerToPeer::setupMutex_ guards setup_
    std::unique_ptr<P2p::P2pThreadHandle> setup_;
};

}  // namespace Mirn::Transport
