/*
 * Runs the direct path of an encrypted link beside its base connection: set-up messages feed a
 * set-up thread, a punched socket becomes a tunnelled connection, and outgoing datagrams move
 * between the two paths. startSetup() spawns the thread with callbacks into the link object; the
 * connect callback builds a DirectConnection, and the hand-over callback swaps it into direct_,
 * where sendDirect() finds it. A sender that sees the path gone silent takes it out of direct_ and
 * starts the set-up again. Because those callbacks capture the object itself, the set-up thread
 * has to end before the members do.
 */
#include "transport/link_p2p.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "tunnel/wg_crypto.h"
#include "utils/chrono.h"
#include "utils/log.h"

namespace Mirn::Transport {
namespace {

// Set-up messages of one connection into an inbox; `then` runs after each one was queued.
PeerToPeerSink inbox_sink(std::shared_ptr<P2p::SetupInbox> inbox, std::function<void()> then = {}) {
    // The lambda owns a share of the inbox, so a sink still held by a receive thread stays usable
    // after the object that made it is gone.
    return [inbox = std::move(inbox), then = std::move(then)](const QueuedDatagram& datagram) {
        std::string error;
        auto message = P2p::decode_p2p_message(std::span(datagram.payload.data, datagram.payload.size), &error);
        if (!message) {
            MIRN_LOG_DEBUG("Failed to decode a P2P message from %s: %s", datagram.sender.toString().c_str(), error.c_str());
            return;
        }
        // Full only while no set-up takes from it (the peer still tries while we do not).
        if (!inbox->push(std::move(*message))) MIRN_LOG_DEBUG("Dropped a P2P message: the set-up's inbox is full");
        // Reached even when a full inbox refused the message; only an undecodable datagram returns
        // earlier.
        if (then) then();
    };
}

P2pStatus status_of(const P2p::SetupProgress& progress) {
    using Phase = P2p::SetupProgress::Phase;
    switch (progress.phase) {
        case Phase::Querying: return P2pStatus{P2pStatus::Kind::Querying, progress.stunServer, std::nullopt};
        case Phase::Negotiating: return P2pStatus{P2pStatus::Kind::Negotiating, {}, std::nullopt};
        case Phase::HolePunching:
            return P2pStatus{P2pStatus::Kind::HolePunching, {}, std::make_pair(progress.local, progress.remote)};
        case Phase::Verifying:
            return P2pStatus{P2pStatus::Kind::Verifying, {}, std::make_pair(progress.local, progress.remote)};
    }
    // The switch has no default case, so a compiler can warn about a phase left out. A value
    // outside the enum ends here, as the same default status that onLoss() writes.
    return {};
}

// Key material is one 64-byte block: private key in bytes 0 to 31, public key in bytes 32 to 63.
// new_key_material() writes this layout and setupTask() reads the public half by the same offset,
// so the three must change together.
Tunnel::KeyPair key_pair_of(const KeyMaterial& keys) {
    Tunnel::KeyPair pair;
    std::copy_n(keys.bytes().begin(), 32, pair.privateKey.bytes().begin());
    std::copy_n(keys.bytes().begin() + 32, 32, pair.publicKey.begin());
    return pair;
}

KeyMaterial new_key_material() {
    const Tunnel::KeyPair pair = Tunnel::KeyPair::generate();
    std::array<uint8_t, 64> bytes{};
    std::copy_n(pair.privateKey.bytes().begin(), 32, bytes.begin());
    std::copy_n(pair.publicKey.begin(), 32, bytes.begin() + 32);
    KeyMaterial keys(bytes);
    // `keys` has been built from the block by now, so the stack copy of the private key is
    // overwritten before the frame is left.
    Tunnel::Crypto::wipe(bytes.data(), bytes.size());
    return keys;
}

}  // namespace

bool direct_path_alive(int64_t baseNs, int64_t directNs, int64_t nowNs) {
    // A direct path fresher than the base gives a negative gap and passes the first test. With
    // base at 12 s, direct at 8 s and now 13 s, the gap is 4 s and the fresher age 1 s: alive.
    // With direct at 6 s the gap is 6 s: dead, although the base still receives. With both at 12 s
    // and now 18 s, the age of 6 s ends it.
    return baseNs - directNs <= kDirectPathSilenceNs && nowNs - std::max(baseNs, directNs) <= kDirectPathSilenceNs;
}

// The link's connection on a punched socket, with the set-up channel over it: set-up messages
// leave through the connection's transport (its tunnel), and those it receives go to its own
// inbox, where verification reads them and, once verified, where they are answered.
class DirectConnection final : public P2p::DirectPath {
public:
    struct Setup {
        P2p::SetupChannel channel;
        // While this is false, the receive thread only queues messages and leaves them for
        // verification to read.
        std::atomic<bool> answering{false};
        void answer() {
            if (answering.load()) P2p::answer_after_verification(channel);
        }
    };

    DirectConnection(Connection connection, std::shared_ptr<Setup> setup)
        : connection_(std::move(connection)), setup_(std::move(setup)) {}

    const P2p::SetupChannel& channel() const override { return setup_->channel; }
    void keepAnswering() override {
        // The flag is set before answering. A message queued while it was still false had its
        // answer() skipped, and the call below covers it; in the reverse order, one arriving
        // between the two steps would wait for the next message.
        setup_->answering.store(true);
        setup_->answer();
    }

    void send(const uint8_t* data, size_t size) const { connection_.transport->send(data, size); }
    int64_t lastReceiveNs() const { return connection_.receiver->lastReceiveNs(); }
    std::optional<int64_t> handshakeAgeNs() const { return connection_.transport->handshakeAgeNs(); }

private:
    Connection connection_;
    // Declared last, hence released first: while connection_ is being torn down, the sink's weak
    // pointer can already find the set-up state gone.
    std::shared_ptr<Setup> setup_;
};

std::unique_ptr<LinkPeerToPeer> LinkPeerToPeer::New::create(const LinkSettings& settings,
                                                            std::shared_ptr<const LinkRouting> routing,
                                                            std::shared_ptr<LinkStats> stats, TunnelFactory tunnels,
                                                            Base base) {
    if (!settings.p2p) return nullptr;
    if (!settings.encryption) {
        MIRN_LOG_INFO("Link %s stays on its base path: peer-to-peer set-up needs an encrypted link",
                      settings.uuid().toString().c_str());
        return nullptr;
    }
    std::unique_ptr<LinkPeerToPeer> p2p(new LinkPeerToPeer());
    p2p->context_.bindDevice = settings.bindDevice;
    p2p->context_.bindIp = settings.bind;
    // The link's own port is not carried over: port 0 lets the system pick a free one at bind
    // time.
    p2p->context_.bindIp.setPort(0);
    p2p->context_.keys = new_key_material();
    p2p->settings_ = *settings.p2p;
    p2p->baseEncryption_ = *settings.encryption;
    p2p->routing_ = std::move(routing);
    p2p->stats_ = std::move(stats);
    p2p->tunnels_ = std::move(tunnels);
    p2p->forwardToRelay_ = settings.record.send_to_relay && !settings.record.is_relay_link;
    p2p->base_ = std::move(base);
    return p2p;
}

LinkPeerToPeer::~LinkPeerToPeer() {
    // Set before setupMutex_ is taken. A startSetup() that got the lock earlier has its thread
    // ended by the reset below, and one that gets it later sees the flag and spawns nothing.
    closing_.store(true);
    {
        std::lock_guard lock(setupMutex_);
        setup_.reset();  // the set-up thread's callbacks use this object: it ends first
    }
    std::unique_ptr<DirectConnection> direct;
    {
        std::unique_lock lock(directMutex_);
        direct = std::move(direct_);
    }
}

PeerToPeerSink LinkPeerToPeer::baseSink() const { return inbox_sink(inbox_); }

P2p::SetupTask LinkPeerToPeer::setupTask() {
    P2p::SetupTask task;
    task.input.bindIp = context_.bindIp;
    task.input.bindDevice = context_.bindDevice;
    task.input.settings = settings_;
    // Only the public half goes into the task; the private half stays in context_ until connect()
    // needs it.
    std::copy_n(context_.keys.bytes().begin() + 32, 32, task.input.ownPublicKey.inner.begin());
    task.input.encryptedLink = true;
    task.send = [this](const P2p::P2pMessage& message) {
        const std::vector<uint8_t> datagram = P2p::encode_p2p_message(message);
        base_.send(datagram.data(), datagram.size());
        // base_.send returns nothing, so this outcome means handed to the base connection, not
        // received by the peer.
        return P2p::SendOutcome::Sent;
    };
    task.inbox = inbox_;
    // Until the base tunnel has completed a handshake, set-up messages would be lost in it.
    task.baseReady = [this] {
        const std::optional<int64_t> age = base_.handshakeAgeNs();
        // An age of INT64_MAX counts as no handshake yet, just like an empty one.
        return age && *age != std::numeric_limits<int64_t>::max();
    };
    task.report = [status = context_.status](const P2p::SetupProgress& progress) { status->write(status_of(progress)); };
    task.connect = [this](const P2p::HolePunchRecord& record, const std::shared_ptr<P2p::StopSignal>& stop) {
        return connect(record, stop);
    };
    task.handOver = [this](std::unique_ptr<P2p::DirectPath> path, const SocketAddress& local, const SocketAddress& remote) {
        return install(std::move(path), local, remote);
    };
    return task;
}

void LinkPeerToPeer::startSetup() {
    std::lock_guard lock(setupMutex_);
    // Ending the old thread comes first, so that it can neither take from the inbox during the
    // drain below nor run beside its successor.
    setup_.reset();
    if (closing_.load()) return;
    // What arrived while no set-up ran belongs to the peer's older attempts.
    while (inbox_->tryTake().state == P2p::SetupInbox::State::Message) {
    }
    setup_ = P2p::spawn_p2p_thread(setupTask());
}

P2p::SetupResult<std::unique_ptr<P2p::DirectPath>> LinkPeerToPeer::connect(const P2p::HolePunchRecord& record,
                                                                           const std::shared_ptr<P2p::StopSignal>& stop) {
    if (!record.peerKey) return P2p::SetupError::establish("the peer offered no key for the direct path");
    // The transport gets its own descriptor for the same punched socket. The local port stays the
    // one the peer reached, and closing either descriptor leaves the other open.
    const int fd = fcntl(record.socket->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return P2p::SetupError::io_errno(errno);
    // The direct path's tunnel: this link's own key pair and the key the authenticated peer sent.
    EncryptionSettings encryption = baseEncryption_;
    encryption.allowedPublicKeys = {record.peerKey->inner};
    encryption.keyPair = key_pair_of(context_.keys);
    // One end starts the tunnel's handshake (fixed destination), the other answers it (learned
    // destination, which starts with the remote address): two ends that both initiate replace
    // each other's half-done handshakes. Both send keep-alives, so each end hears the other.
    LinkDestination destination = record.remote;
    if (record.destinationSet) {
        auto learned = std::make_shared<LearnedDestinations>();
        learned->heard(record.remote);
        destination = std::move(learned);
    }
    LinkError error;
    auto transport = LinkTransport::New::adopt(fd, std::move(destination), &encryption, tunnels_, &error);
    if (!transport) return P2p::SetupError::establish(error.report());
    auto setup = std::make_shared<DirectConnection::Setup>();
    setup->channel.inbox = std::make_shared<P2p::SetupInbox>();
    setup->channel.stop = stop;
    // Capturing the shared transport lets the channel send as soon as it exists, independent of
    // the Connection filled in further down.
    setup->channel.send = [transport](const P2p::P2pMessage& message) {
        const std::vector<uint8_t> datagram = P2p::encode_p2p_message(message);
        transport->send(datagram.data(), datagram.size());
        return P2p::SendOutcome::Sent;
    };
    Connection connection;
    // The sink holds the set-up state, not the connection: no cycle through the receive thread.
    PeerToPeerSink sink = inbox_sink(setup->channel.inbox, [weak = std::weak_ptr(setup)] {
        if (auto s = weak.lock()) s->answer();
    });
    if (!start_connection(transport, routing_, stats_, forwardToRelay_, std::move(sink), &connection, &error, true)) {
        return P2p::SetupError::establish(error.report());
    }
    return std::unique_ptr<P2p::DirectPath>(new DirectConnection(std::move(connection), std::move(setup)));
}

bool LinkPeerToPeer::install(std::unique_ptr<P2p::DirectPath> path, const SocketAddress& local,
                             const SocketAddress& remote) {
    // On this return `path` still owns the connection, so it is closed here and no status is
    // written.
    if (closing_.load()) return false;
    // The cast relies on connect() being the source of the paths handed over: it creates a
    // DirectConnection each time.
    std::unique_ptr<DirectConnection> replaced(static_cast<DirectConnection*>(path.release()));
    {
        std::unique_lock lock(directMutex_);
        std::swap(direct_, replaced);
    }
    // The old connection is destroyed after the lock is released, because that joins its receive
    // thread and senders would wait on directMutex_ meanwhile.
    replaced.reset();
    MIRN_LOG_DEBUG("P2P connection established");
    context_.status->write(P2pStatus{P2pStatus::Kind::Established, {}, std::make_pair(local, remote)});
    return true;
}

bool LinkPeerToPeer::sendDirect(const uint8_t* data, size_t size) {
    {
        // A shared lock lets several threads send at once and keeps direct_ from being taken away
        // during the send.
        std::shared_lock lock(directMutex_);
        if (!direct_) return false;
        if (direct_path_alive(base_.lastReceiveNs(), direct_->lastReceiveNs(), static_cast<int64_t>(time_now_ns()))) {
            direct_->send(data, size);
            return true;
        }
    }
    // Called only after the shared lock is gone: onLoss() locks the same mutex exclusively, and a
    // shared_mutex cannot be upgraded. This datagram has not been sent, hence the false.
    onLoss();
    return false;
}

void LinkPeerToPeer::onLoss() {
    std::unique_ptr<DirectConnection> lost;
    {
        std::unique_lock lock(directMutex_);
        // Another sender may have acted on this loss already.
        if (!direct_ ||
            direct_path_alive(base_.lastReceiveNs(), direct_->lastReceiveNs(), static_cast<int64_t>(time_now_ns()))) {
            return;
        }
        lost = std::move(direct_);
    }
    lost.reset();  // its threads stop, its socket and tunnel close
    MIRN_LOG_DEBUG("Lost P2P connection. Trying to establish connection again...");
    // Written before the new thread starts, so that it cannot overwrite that thread's first
    // progress report.
    context_.status->write(P2pStatus{});
    // directMutex_ must be free here: startSetup() joins the old set-up thread, which may be
    // waiting for that mutex in install().
    startSetup();
}

void LinkPeerToPeer::dropModeKeepAlive() {
    const int64_t now = static_cast<int64_t>(time_now_ns());
    int64_t last = lastKeepAliveNs_.load();
    // The exchange lets one of several concurrent callers through per interval. With the last one
    // at 1000 ms, a call at 1300 ms returns (300 is not above 333) and one at 1334 ms goes on. The
    // interval is used up even when no direct connection exists.
    if (now - last <= kDropModeKeepAliveNs || !lastKeepAliveNs_.compare_exchange_strong(last, now)) return;
    static const uint8_t keepAlive[2] = {0, static_cast<uint8_t>(NetworkPacketType::KeepAlive)};
    std::shared_lock lock(directMutex_);
    if (direct_) direct_->send(keepAlive, sizeof keepAlive);
}

std::optional<int64_t> LinkPeerToPeer::handshakeAgeNs() const {
    std::shared_lock lock(directMutex_);
    return direct_ ? direct_->handshakeAgeNs() : std::nullopt;
}

std::optional<int64_t> LinkPeerToPeer::directLastReceiveNs() const {
    std::shared_lock lock(directMutex_);
    return direct_ ? std::optional<int64_t>(direct_->lastReceiveNs()) : std::nullopt;
}

}  // namespace Mirn::Transport
