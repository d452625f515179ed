/*
 * Builds, runs and replaces the base connection of a link and chooses the path of its datagrams.
 * The destination text is resolved first, then creation joins the statistics, the optional
 * peer-to-peer side, the base connection and an index. Senders, getters and the link worker share
 * base_, so once the link is built they take baseMutex_, shared to use the connection and
 * exclusive to replace it. The peer-to-peer side calls back through a raw link pointer, so its
 * set-up starts after the base connection exists and ends before that connection goes.
 */
#include "transport/link.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "transport/link_p2p.h"
#include "utils/chrono.h"
#include "utils/log.h"

namespace Mirn::Transport {
namespace {

// The host and port of "host:port" or "[v6]:port" (the port empty without a colon).
std::pair<std::string, std::string> split_destination(const std::string& text) {
    // The last colon separates the port, so an IPv6 host with a port needs its brackets:
    // "[::1]:5000" gives "::1" and "5000".
    const size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? text : text.substr(0, colon);
    std::string port = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return {std::move(host), std::move(port)};
}

LinkDestination destination_of(const std::optional<SocketAddress>& resolved) {
    if (resolved) return *resolved;
    // Each call makes a new object, so a responder's replacement connection does not inherit the
    // senders learned by the old one.
    return std::make_shared<LearnedDestinations>();
}

bool make_connection(const LinkSettings& settings, std::optional<SocketAddress> destination,
                     const std::shared_ptr<const LinkRouting>& routing, const std::shared_ptr<LinkStats>& stats,
                     const TunnelFactory& tunnels, PeerToPeerSink peerToPeer, Connection* out, LinkError* error) {
    auto transport = LinkTransport::New::create(settings.bind, destination_of(destination),
                                                settings.encryption ? &*settings.encryption : nullptr, tunnels, error);
    if (!transport) return false;
    // A link that is itself the relay link does not forward to the relay, whatever its
    // send_to_relay setting says.
    const bool forwardToRelay = settings.record.send_to_relay && !settings.record.is_relay_link;
    return start_connection(std::move(transport), routing, stats, forwardToRelay, std::move(peerToPeer), out, error);
}

}  // namespace

LinkIndexPool::LinkIndexPool() {
    for (uint8_t i = 0; i < kIndexCount; ++i) free_.insert(i);
}

std::optional<uint8_t> LinkIndexPool::take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return std::nullopt;
    // The set is ordered, so its first element is the smallest: with 0, 1 and 2 taken and 1 given
    // back, the next call returns 1, not 3.
    const uint8_t index = *free_.begin();
    free_.erase(free_.begin());
    return index;
}

void LinkIndexPool::give(uint8_t index) {
    std::lock_guard lock(mutex_);
    free_.insert(index);
}

bool destination_needs_lookup(const std::string& text) {
    const std::string host = split_destination(text).first;
    // An in6_addr has 16 bytes, enough for the 4 that the AF_INET attempt writes; only the return
    // values matter here.
    in6_addr address;
    return inet_pton(AF_INET, host.c_str(), &address) != 1 && inet_pton(AF_INET6, host.c_str(), &address) != 1;
}

bool resolve_destination(const std::string& text, SocketAddress* out, LinkError* error) {
    const auto [host, port] = split_destination(text);
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    // The port must be a number; a service name such as "http" fails instead of being looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* answer = nullptr;
    const int result = getaddrinfo(host.c_str(), port.c_str(), &hints, &answer);
    if (result != 0) {
        error->kind = LinkError::Kind::ResolveDestination;
        // For EAI_SYSTEM the cause is in errno, so it is read before another call can change it;
        // other codes have their own resolver text.
        error->inner = InnerError{result == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(result)};
        return false;
    }
    if (answer == nullptr) {
        error->kind = LinkError::Kind::NoDestinationAddresses;
        return false;
    }
    *out = SocketAddress::fromSockaddr(answer->ai_addr, answer->ai_addrlen);
    freeaddrinfo(answer);
    MIRN_LOG_TRACE("Destination address resolved to: %s", out->toString().c_str());
    return true;
}

std::shared_ptr<Link> Link::New::create(const LinkSettings& settings, std::optional<SocketAddress> destination,
                                        std::shared_ptr<const LinkRouting> routing, std::shared_ptr<LinkIndexPool> pool,
                                        const TunnelFactory& tunnels, LinkError* error) {
    std::shared_ptr<Link> link(new Link());
    link->settings_ = settings;
    link->routing_ = routing;
    link->tunnels_ = tunnels;
    link->stats_ = LinkStats::New::create(link->running_);
    if (!link->stats_) {
        error->kind = LinkError::Kind::SpawnThread;
        return nullptr;
    }
    // The peer-to-peer side reaches the base connection through the link, which outlives it.
    Link* raw = link.get();
    // The result may be null, which means a link without a direct path, so later uses test p2p_
    // first. It is made before the base connection because that connection's receive thread needs
    // its sink.
    link->p2p_ = LinkPeerToPeer::New::create(
        settings, routing, link->stats_, tunnels,
        {[raw](const uint8_t* data, size_t size) { raw->sendOnBase(data, size); }, [raw] { return raw->baseLastReceiveNs(); },
         [raw] {
             std::shared_lock lock(raw->baseMutex_);
             return raw->base_.transport->handshakeAgeNs();
         }});
    if (!make_connection(settings, destination, routing, link->stats_, tunnels,
                         link->p2p_ ? link->p2p_->baseSink() : PeerToPeerSink{}, &link->base_, error)) {
        return nullptr;
    }
    // The index is taken after the steps above have succeeded, so their failures have none to
    // return. When the pool is empty, dropping the link stops the connection just started.
    const auto index = pool->take();
    if (!index) {
        error->kind = LinkError::Kind::Io;
        error->inner = InnerError{"all 17 link indices are in use"};
        return nullptr;
    }
    link->index_ = *index;
    link->pool_ = std::move(pool);
    // Set-up waits until here because the callbacks given to the peer-to-peer side dereference
    // base_.transport and base_.receiver, which are null until make_connection has filled them.
    if (link->p2p_) link->p2p_->startSetup();
    return link;
}

Link::Link() = default;

Link::~Link() {
    running_->store(false);
    p2p_.reset();  // the set-up thread stops before the base connection it sends on goes
    {
        std::unique_lock lock(baseMutex_);
        base_ = {};  // receive thread and keep-alive stopped and joined here
    }
    stats_.reset();
    // pool_ is set only once an index was taken, so a link abandoned halfway through creation
    // returns nothing. The index goes back last, after the threads have been joined, so a new link
    // cannot get it while they still run.
    if (pool_) pool_->give(index_);
}

void Link::sendDatagram(const SharedBytes& datagram) {
    if (datagram->empty()) return;
    const uint8_t type = datagram->back();
    // Keep-alive and P2P datagrams pass the drop mode, so the path and the direct-path negotiation
    // survive while data is held back.
    const bool control = type == static_cast<uint8_t>(NetworkPacketType::KeepAlive) ||
                         type == static_cast<uint8_t>(NetworkPacketType::P2P);
    if (settings_.record.drop_outgoing_packets && !control) {
        if (p2p_) p2p_->dropModeKeepAlive();
        return;
    }
    // Counted once before the path is chosen, so a datagram that falls back from the direct
    // connection to the base is not counted twice.
    stats_->recordSent(type, datagram->size());
    if (p2p_ && p2p_->sendDirect(datagram->data(), datagram->size())) return;
    sendOnBase(datagram->data(), datagram->size());
}

void Link::sendOnBase(const uint8_t* data, size_t size) const {
    std::shared_lock lock(baseMutex_);
    base_.transport->send(data, size);
}

int64_t Link::baseLastReceiveNs() const {
    std::shared_lock lock(baseMutex_);
    return base_.receiver->lastReceiveNs();
}

void Link::relayDatagram(const SharedBytes& datagram) { sendOnBase(datagram->data(), datagram->size()); }

P2pStatus Link::p2pStatus() const { return p2p_ ? p2p_->status() : P2pStatus{}; }

bool Link::updateDestination(const LinkSettings& settings, std::optional<SocketAddress> destination, LinkError* error) {
    // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex is
    // released first and the old connection, swapped into next, joins its threads without blocking
    // senders. Building the new one also happens outside the lock.
    Connection next;
    if (!make_connection(settings, destination, routing_, stats_, tunnels_, p2p_ ? p2p_->baseSink() : PeerToPeerSink{},
                         &next, error)) {
        return false;
    }
    std::unique_lock lock(baseMutex_);
    // The new threads run before the old ones stop; for a moment both keep the path open.
    std::swap(base_, next);
    return true;
}

int64_t Link::lastReceiveNs() const {
    const int64_t base = baseLastReceiveNs();
    // The later time wins: base 100 and direct 250 give 250. Without a direct value the base
    // stands in for it, so the maximum is the base.
    return p2p_ ? std::max(base, p2p_->directLastReceiveNs().value_or(base)) : base;
}

int64_t Link::nanosecondsSinceLastReceive() const { return static_cast<int64_t>(Mirn::time_now_ns()) - lastReceiveNs(); }

void Link::watchSilence() {
    const Config::LinkSettings& record = settings_.record;
    const std::string id = record.uuid.toString();
    // The id stays in the log name even when the link has a name, since two links may share one:
    // "Studio" (id).
    const std::string name = record.name.empty() ? id : "\"" + record.name + "\" (" + id + ")";
    silence_.observe(name, stats_->arrivals(), static_cast<int64_t>(Mirn::time_now_ns()), link_gap_was_own_stall);
}

std::optional<int64_t> Link::timeSinceLastHandshakeNs() const {
    std::optional<int64_t> base;
    {
        std::shared_lock lock(baseMutex_);
        base = base_.transport->handshakeAgeNs();
    }
    const std::optional<int64_t> direct = p2p_ ? p2p_->handshakeAgeNs() : std::nullopt;
    // These are ages, not times, so the smaller is the more recent handshake: 90 s on the base and
    // 20 s on the direct path give 20 s. With just one present, that one is returned.
    if (base && direct) return std::min(*base, *direct);
    return base ? base : direct;
}

bool Link::talksTo(const SocketAddress& sender) const {
    std::shared_lock lock(baseMutex_);
    const LinkTransport& transport = *base_.transport;
    // A tunnel has already authenticated its peer, so the sender's address is not compared and may
    // change. A plain transport needs an exact match with its fixed destination or an entry among
    // the learned senders.
    if (transport.tunnelled()) return true;
    if (const auto* fixed = std::get_if<SocketAddress>(&transport.destination())) return *fixed == sender;
    return std::get<std::shared_ptr<LearnedDestinations>>(transport.destination())->contains(sender);
}

SocketAddress Link::localAddress() const {
    std::shared_lock lock(baseMutex_);
    return base_.transport->localAddress();
}

}  // namespace Mirn::Transport
