/*
 * Carries link datagrams through one encrypted session per peer. An outgoing payload gets an IPv4
 * header and is encapsulated for each peer in the table; an incoming datagram passes the handshake
 * gate, then either takes the initiation path, which may create a peer, or finds its peer by index
 * and is decapsulated. No socket is touched: results go into the caller's list. The peer table,
 * the pacing state and the initiation records have a lock each, and a session is guarded by its
 * peer's mutex. The timer pass must run regularly, as it resets the gate's count and removes
 * expired peers.
 */
#include "tunnel/tunnel_core.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "tunnel/wg_cookie.h"
#include "tunnel/wg_session.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn::Tunnel {
namespace {

constexpr uint32_t kPersistentKeepaliveS = 5;
constexpr uint64_t kPacingWindowNs = 5 * kNsPerSecond;
// Initiations from one key closer together than this are floods, not retransmissions.
constexpr uint64_t kMinInitiationGapNs = 20000000ull;

bool is_allowed(const std::vector<Key>& keys, const Key& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// The state of one remote key. The key, index and endpoint stay as constructed, so they are read
// without the mutex, which guards the session; a new index means a new Peer. Peers are shared, so
// a thread still working on one can finish after it has left the table.
struct TunnelCore::Peer {
    Key publicKey{};
    uint32_t index = 0;
    TunnelEndpoint endpoint;
    std::mutex mutex;
    std::unique_ptr<WgSession> session;
    // Zero means nothing received yet. Atomic, so that linkTimeNs can read it without waiting for
    // a busy session.
    std::atomic<uint64_t> lastReceivedUnixNs{0};

    Peer(const KeyPair& own, const Key& key, uint32_t index_, const TunnelEndpoint& endpoint_, uint64_t nowNs)
        : publicKey(key), index(index_), endpoint(endpoint_),
          session(std::make_unique<WgSession>(own, key, index_, kPersistentKeepaliveS, nowNs)) {
        MIRN_LOG_DEBUG("Creating Peer with pub key %s, index %u, and dest. addr. %s", key_text(publicKey).c_str(), index,
                       endpoint.text().c_str());
    }
    ~Peer() {
        MIRN_LOG_DEBUG("Dropping Peer with pub key %s, index %u, and dest. addr. %s", key_text(publicKey).c_str(), index,
                       endpoint.text().c_str());
    }
};

TunnelEndpoint TunnelEndpoint::of(const sockaddr* address, socklen_t length) {
    TunnelEndpoint e;
    // An overlong length is cut to the storage size, which keeps the copy inside the address
    // field.
    e.length = std::min<socklen_t>(length, sizeof e.address);
    std::memcpy(&e.address, address, e.length);
    return e;
}

TunnelEndpoint TunnelEndpoint::ipv4(uint32_t networkOrderAddress, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = networkOrderAddress;
    in.sin_port = htons(port);
    return of(reinterpret_cast<const sockaddr*>(&in), sizeof in);
}

uint16_t TunnelEndpoint::port() const {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

std::string TunnelEndpoint::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, buffer, sizeof buffer);
        return std::string(buffer) + ":" + std::to_string(port());
    }
    if (address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, buffer, sizeof buffer);
        return "[" + std::string(buffer) + "]:" + std::to_string(port());
    }
    return "?";
}

// The address bytes followed by the port, high byte first, so port 4660 ends in 12 34 (hex). That
// makes 6 bytes for IPv4 and 18 for IPv6; another family gives just two zero bytes.
std::vector<uint8_t> TunnelEndpoint::identity() const {
    std::vector<uint8_t> bytes;
    const uint16_t p = port();
    if (address.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr);
        bytes.assign(a, a + 4);
    } else if (address.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
        bytes.assign(a, a + 16);
    }
    bytes.push_back(static_cast<uint8_t>(p >> 8));
    bytes.push_back(static_cast<uint8_t>(p));
    return bytes;
}

// Adds the header's 20 bytes as ten big-endian words, folds the carries back in and inverts: a sum
// of 0x2A3F1 folds to 0xA3F3 and gives 0x5C0C.
uint16_t ipv4_checksum(const uint8_t* header) {
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += static_cast<uint32_t>(header[i]) << 8 | header[i + 1];
    while (sum > 0xFFFF) sum = (sum >> 16) + (sum & 0xFFFF);
    return static_cast<uint16_t>(~sum);
}

std::vector<uint8_t> wrap_ipv4(std::span<const uint8_t> payload, uint32_t source, uint32_t destination) {
    std::vector<uint8_t> packet(payload.size() + 20, 0);
    // The length field counts the header too: a payload of 100 bytes gives 120, stored as 00 78
    // (hex).
    const uint16_t total = static_cast<uint16_t>(payload.size() + 20);
    // Version 4 with a header of five 32-bit words, hence the fixed 20 bytes before the payload.
    packet[0] = 0x45;
    packet[2] = static_cast<uint8_t>(total >> 8);
    packet[3] = static_cast<uint8_t>(total);
    packet[8] = 64;
    // Marks the content as UDP, though no UDP header is written; the payload follows the IPv4
    // header directly.
    packet[9] = 17;
    // Both addresses are copied as they lie in memory, so they must already be in network order.
    std::memcpy(packet.data() + 12, &source, 4);
    std::memcpy(packet.data() + 16, &destination, 4);
    // Has to be computed while bytes 10 and 11 are still zero, because the sum covers the checksum
    // field itself.
    const uint16_t checksum = ipv4_checksum(packet.data());
    packet[10] = static_cast<uint8_t>(checksum >> 8);
    packet[11] = static_cast<uint8_t>(checksum);
    if (!payload.empty()) std::memcpy(packet.data() + 20, payload.data(), payload.size());
    return packet;
}

uint32_t draw_peer_index() {
    for (;;) {
        // Scales a 32-bit draw to 0..16777214 by taking the product's upper half; a draw of
        // 0x80000000 gives 8388607. The result fits 24 bits, which matters because receive() drops
        // the low 8 bits of an index on the wire.
        const uint64_t product = static_cast<uint64_t>(Crypto::random_u32()) * 16777215ull;
        // Redrawing when the lower half is in the top 256 values leaves exactly 256 draws for each
        // index, so all are equally likely.
        if (static_cast<uint32_t>(product) < 0xFFFFFF00u) return static_cast<uint32_t>(product >> 32);
    }
}

TunnelCore::TunnelCore(const TunnelSettings& settings, std::optional<TunnelEndpoint> remote, TunnelClock clock,
                       uint32_t handshakesPerSecond)
    : settings_(settings), remote_(std::move(remote)), clock_(std::move(clock)) {
    const uint64_t now = clock_.monotonicNs();
    gate_ = std::make_unique<HandshakeGate>(settings_.keyPair.publicKey, handshakesPerSecond, now);
    pacing_.startNs = now;
    if (remote_) {
        // An initiating tunnel addresses the first allowed key, so front() below needs a list that
        // is not empty.
        if (settings_.allowedPublicKeys.empty()) dump_core_and_abort("Should always contain at least one entry");
        const Key& key = settings_.allowedPublicKeys.front();
        peers_[key] = makePeer(key, draw_peer_index(), *remote_);
    }
}

TunnelCore::~TunnelCore() = default;

std::shared_ptr<TunnelCore::Peer> TunnelCore::makePeer(const Key& publicKey, uint32_t index, const TunnelEndpoint& endpoint) {
    return std::make_shared<Peer>(settings_.keyPair, publicKey, index, endpoint, clock_.monotonicNs());
}

// Addresses the datagrams to the peer's stored endpoint and empties the list. Callers reuse that
// list for the next peer, which would otherwise be sent this peer's datagrams as well.
void TunnelCore::emit(const Peer& peer, std::vector<std::vector<uint8_t>>& datagrams, std::vector<TunnelDatagram>& out) {
    for (auto& d : datagrams) out.push_back(TunnelDatagram{peer.endpoint, std::move(d)});
    datagrams.clear();
}

// Paces handshakes until the first delivery. The waits count from construction, not from the
// previous attempt: the first is due after 1 ms, the next after 2 ms, then 4 ms, up to 4096 ms for
// the thirteenth. A further doubling would pass the 5 s window. The counter is shared by all
// peers.
bool TunnelCore::handshakeDue() {
    std::shared_lock lock(pacingMutex_);
    if (pacing_.established) return false;
    const uint64_t elapsed = clock_.monotonicNs() - pacing_.startNs;
    if (elapsed > kPacingWindowNs || pacing_.counter >= 13) return false;
    const uint64_t backoffMs = uint64_t{1} << pacing_.counter;
    if (elapsed <= backoffMs * 1000000ull) return false;
    MIRN_LOG_DEBUG("Resending handshake with %llu ms backoff...", static_cast<unsigned long long>(backoffMs));
    return true;
}

void TunnelCore::send(std::span<const uint8_t> payload, std::vector<TunnelDatagram>& out) {
    const std::vector<uint8_t> packet = wrap_ipv4(payload, settings_.internalSourceIp, settings_.internalDestinationIp);
    std::vector<std::vector<uint8_t>> datagrams;
    // Held across the whole loop so that no peer is added or erased during the walk; other senders
    // can still share it.
    std::shared_lock table(tableMutex_);
    for (auto& [key, peer] : peers_) {
        if (handshakeDue()) {
            {
                std::lock_guard lock(peer->mutex);
                peer->session->initiate(clock_.monotonicNs(), clock_.unixNs(), true, datagrams);
            }
            emit(*peer, datagrams, out);
            // handshakeDue() has released its shared lock by now. Taking the exclusive lock while
            // still holding the shared one would deadlock.
            std::unique_lock pacing(pacingMutex_);
            if (pacing_.counter != std::numeric_limits<uint32_t>::max()) ++pacing_.counter;
        }
        std::lock_guard lock(peer->mutex);
        const SessionError error = peer->session->encapsulate(packet, clock_.monotonicNs(), clock_.unixNs(), datagrams);
        // A failure is only logged, so one peer's error does not keep the payload from the others.
        if (error != SessionError::None) MIRN_LOG_DEBUG("Error encapsulating: %s", session_error_name(error));
        emit(*peer, datagrams, out);
    }
}

// Handles a handshake initiation in a fixed order: open it, check the key, check its freshness,
// then find or create the peer and respond. The result is empty on success too, since an
// initiation carries no link datagram.
std::optional<TunnelDelivery> TunnelCore::takeInitiation(std::span<const uint8_t> datagram, const TunnelEndpoint& from,
                                                         std::vector<TunnelDatagram>& out) {
    Wg::ConsumedInitiation initiation;
    if (!Wg::consume_initiation(settings_.keyPair, datagram, initiation)) return std::nullopt;
    MIRN_LOG_TRACE("Parsed half-handshake");
    const Key& key = initiation.peerPublic;
    // The upper 24 bits name the peer and the low 8 are dropped: 0x00ABCD07 gives 0xABCD.
    const uint32_t index = initiation.senderIndex >> 8;
    std::shared_ptr<Peer> peer;
    {
        std::shared_lock table(tableMutex_);
        auto it = peers_.find(key);
        if (it != peers_.end()) peer = it->second;
    }
    // A key already in the table came through this check or was the first allowed key. Refusing
    // others here also keeps them from adding initiation records below.
    if (!peer && !is_allowed(settings_.allowedPublicKeys, key)) return std::nullopt;
    const uint64_t now = clock_.monotonicNs();
    {
        std::lock_guard lock(initiationsMutex_);
        // Records are kept apart from the peers, and updateTimers leaves them alone, so an old
        // initiation stays refused after its peer has expired.
        InitiationRecord& record = initiations_[key];
        // The timestamp is big-endian, so byte order is time order. Equality is refused as well,
        // which stops a replay of the last accepted initiation.
        if (std::memcmp(initiation.timestamp.data(), record.newest.data(), record.newest.size()) <= 0) {
            MIRN_LOG_TRACE("Refusing a handshake initiation that is not newer than the last one of its key");
            return std::nullopt;
        }
        // After one accepted at 100 ms, a newer one at 115 ms is refused and one at 125 ms passes.
        if (record.acceptedNs != 0 && now - record.acceptedNs < kMinInitiationGapNs) {
            MIRN_LOG_TRACE("Refusing a handshake initiation that follows the last one too closely");
            return std::nullopt;
        }
        record.newest = initiation.timestamp;
        // Zero stands for "none accepted yet", so the low bit is set to keep a clock reading of 0
        // from looking like that.
        record.acceptedNs = now | 1;
    }
    // A known key with another index gets a fresh Peer and session, which replaces the old entry
    // in the table.
    if (!peer || peer->index != index) {
        MIRN_LOG_TRACE("Adding new peer with pub key %s, index: %u, addr: %s", key_text(key).c_str(), index,
                       from.text().c_str());
        // Built before the exclusive lock is taken, so the table is blocked only for the
        // assignment.
        peer = makePeer(key, index, from);
        std::unique_lock table(tableMutex_);
        peers_[key] = peer;
    }
    std::vector<std::vector<uint8_t>> datagrams;
    {
        std::lock_guard lock(peer->mutex);
        peer->session->respond(initiation, now, datagrams);
        peer->lastReceivedUnixNs.store(clock_.unixNs());
    }
    emit(*peer, datagrams, out);
    Crypto::wipe(initiation.chainingKey.data(), initiation.chainingKey.size());
    return std::nullopt;
}

std::optional<TunnelDelivery> TunnelCore::receive(std::span<const uint8_t> datagram, const TunnelEndpoint& from,
                                                  std::vector<TunnelDatagram>& out) {
    std::vector<uint8_t> reply;
    // Only handshake messages need the sender's address (cookies are bound to it).
    const bool handshake = !datagram.empty() && (datagram[0] == Wg::kInitiation || datagram[0] == Wg::kResponse);
    // The gate sees every datagram before any session does, and fills the reply when it asks for a
    // cookie to be sent.
    const HandshakeGate::Result check =
        gate_->check(datagram, handshake ? from.identity() : std::vector<uint8_t>(), clock_.monotonicNs(), reply);
    if (check.verdict == HandshakeGate::Verdict::SendCookie) {
        MIRN_LOG_TRACE("Sending cookie packet");
        out.push_back(TunnelDatagram{from, std::move(reply)});
        return std::nullopt;
    }
    if (check.verdict == HandshakeGate::Verdict::Refuse) {
        MIRN_LOG_DEBUG("Error verifying packet: %s", check.reason);
        return std::nullopt;
    }
    if (check.type == Wg::kInitiation) return takeInitiation(datagram, from, out);

    // A response carries its sender's index at offset 4 and the receiver's at 8; the other types
    // have the receiver's at 4. Shifting out the low 8 bits leaves the index the peer was created
    // with.
    const uint32_t index = Wg::read_u32(datagram.data() + (check.type == Wg::kResponse ? 8 : 4)) >> 8;
    if (check.type == Wg::kResponse) MIRN_LOG_TRACE("Got handshake response with idx: %u", index);
    if (check.type == Wg::kCookieReply) MIRN_LOG_TRACE("Got packet cookie reply with idx: %u", index);
    std::shared_ptr<Peer> peer;
    {
        std::shared_lock table(tableMutex_);
        for (auto& [key, candidate] : peers_) {
            if (candidate->index == index) {
                // Copying the shared pointer keeps the peer alive once the table lock is released,
                // even if the timers erase it meanwhile.
                peer = candidate;
                break;
            }
        }
    }
    if (!peer) return std::nullopt;
    std::vector<std::vector<uint8_t>> datagrams;
    std::vector<uint8_t> packet;
    {
        std::lock_guard lock(peer->mutex);
        bool accepted = false;
        const SessionError error = peer->session->decapsulate(datagram, clock_.monotonicNs(), clock_.unixNs(), datagrams,
                                                              packet, accepted);
        if (error != SessionError::None) MIRN_LOG_TRACE("Error decapsulating: %s", session_error_name(error));
        // Only a datagram that produced an answer or a packet renews the time that linkTimeNs
        // reports.
        if (!datagrams.empty() || !packet.empty()) peer->lastReceivedUnixNs.store(clock_.unixNs());
    }
    emit(*peer, datagrams, out);
    if (packet.empty()) return std::nullopt;
    if (packet[0] >> 4 != 4) {
        MIRN_LOG_TRACE("Dropping an inner packet that is not IPv4");
        return std::nullopt;
    }
    // The low four bits count 32-bit words: 0x46 means 24 bytes. Values below 5 are raised to the
    // minimum of 20.
    const size_t headerSize = std::max<size_t>(20, static_cast<size_t>(packet[0] & 0x0F) * 4);
    // Also covers the read of the source at bytes 12 to 15, since the header size is at least 20.
    if (headerSize > packet.size()) return std::nullopt;
    uint32_t source = 0;
    std::memcpy(&source, packet.data() + 12, 4);
    TunnelDelivery delivery;
    // The source is compared only when both addresses are set; otherwise the payload is delivered
    // without an inner source.
    if (source != 0 && settings_.internalDestinationIp != 0) {
        if (source != settings_.internalDestinationIp) {
            MIRN_LOG_TRACE("Dropping an inner packet whose source is not the peer's internal address");
            return std::nullopt;
        }
        delivery.innerSource = source;
    }
    delivery.payload.assign(packet.begin() + static_cast<ptrdiff_t>(headerSize), packet.end());
    {
        // After the first delivery this shared lock is all that is needed, so receivers do not
        // block each other here.
        std::shared_lock pacing(pacingMutex_);
        if (pacing_.established) return delivery;
    }
    std::unique_lock pacing(pacingMutex_);
    // Ends the paced handshakes in send(); two threads arriving here together both store the same
    // value.
    pacing_.established = true;
    return delivery;
}

// Works in two passes: sessions are run under the shared table lock while expired keys are
// collected, then those are removed under the exclusive one. Erasing during the walk would
// invalidate the iterator and disturb other readers.
void TunnelCore::updateTimers(std::vector<TunnelDatagram>& out) {
    gate_->resetCount(clock_.monotonicNs());
    std::vector<Key> expired;
    std::vector<std::vector<uint8_t>> datagrams;
    {
        std::shared_lock table(tableMutex_);
        for (auto& [key, peer] : peers_) {
            bool alive = true;
            {
                std::lock_guard lock(peer->mutex);
                alive = peer->session->updateTimers(clock_.monotonicNs(), clock_.unixNs(), datagrams);
            }
            emit(*peer, datagrams, out);
            if (!alive) {
                MIRN_LOG_TRACE("Connection expired!");
                expired.push_back(key);
            }
        }
    }
    if (expired.empty()) return;
    std::unique_lock table(tableMutex_);
    for (const Key& key : expired) {
        auto it = peers_.find(key);
        // The table is unlocked between the passes, so a key may be gone by now.
        if (it == peers_.end()) continue;
        // Copied because the erase can destroy the peer, and the replacement below needs its
        // endpoint.
        const TunnelEndpoint endpoint = it->second->endpoint;
        MIRN_LOG_DEBUG("Removing expired peer with public key %s and index %u", key_text(key).c_str(), it->second->index);
        peers_.erase(it);
        // The initiating side starts over at once with a new index; the answering side waits for
        // the next initiation.
        if (remote_) peers_[key] = makePeer(key, draw_peer_index(), endpoint);
    }
}

// Gives the shortest time since any peer was last heard: ages of 3 s and 1 s give 1 s. No peers
// gives an empty result, while peers that have received nothing give the largest int64_t, so
// callers must tell these two apart.
std::optional<int64_t> TunnelCore::linkTimeNs() const {
    std::shared_lock table(tableMutex_);
    if (peers_.empty()) return std::nullopt;
    // Capped before the conversion so that a huge reading cannot turn negative.
    const int64_t now = static_cast<int64_t>(std::min<uint64_t>(clock_.unixNs(), std::numeric_limits<int64_t>::max()));
    int64_t best = std::numeric_limits<int64_t>::max();
    for (const auto& [key, peer] : peers_) {
        const uint64_t last = peer->lastReceivedUnixNs.load();
        if (last == 0) continue;
        const int64_t since = now - static_cast<int64_t>(std::min<uint64_t>(last, std::numeric_limits<int64_t>::max()));
        best = std::min(best, since);
    }
    return best;
}

size_t TunnelCore::peerCount() const {
    std::shared_lock table(tableMutex_);
    return peers_.size();
}

std::optional<uint32_t> TunnelCore::peerIndex(const Key& publicKey) const {
    std::shared_lock table(tableMutex_);
    auto it = peers_.find(publicKey);
    if (it == peers_.end()) return std::nullopt;
    return it->second->index;
}

std::optional<TunnelEndpoint> TunnelCore::peerEndpoint(const Key& publicKey) const {
    std::shared_lock table(tableMutex_);
    auto it = peers_.find(publicKey);
    if (it == peers_.end()) return std::nullopt;
    return it->second->endpoint;
}

bool TunnelCore::peerHasKeys(const Key& publicKey) const {
    std::shared_lock table(tableMutex_);
    auto it = peers_.find(publicKey);
    if (it == peers_.end()) return false;
    // Table lock first, then the peer's mutex, as in send() and updateTimers(); the reverse order
    // could deadlock with them.
    std::lock_guard lock(it->second->mutex);
    return it->second->session->hasCurrentKeys(clock_.monotonicNs());
}

bool TunnelCore::peerHandshakeInFlight(const Key& publicKey) const {
    std::shared_lock table(tableMutex_);
    auto it = peers_.find(publicKey);
    if (it == peers_.end()) return false;
    std::lock_guard lock(it->second->mutex);
    return it->second->session->handshakeInFlight();
}

// Counts the initiations that pacing triggered in send(), over all peers together, not those the
// session timers produce.
uint32_t TunnelCore::handshakeCounter() const {
    std::shared_lock pacing(pacingMutex_);
    return pacing_.counter;
}

}  // namespace Mirn::Tunnel
