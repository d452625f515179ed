/*
 * Learns the public address of a fresh UDP socket from a STUN server. The query opens the socket,
 * resolves the server and then repeats send, wait and read until a matching answer, an error, the
 * stop or the deadline ends it. One deadline covers both the lookup and the exchange, so a slow
 * lookup leaves less time for sending again. Lookup results pass from the detached resolver thread
 * to the waiting one through a shared Lookup.
 */
#include "p2p/stun_query.h"

#include <netdb.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/stun_codec.h"
#include "utils/hex_utils.h"
#include "utils/log.h"

namespace Mirn::P2p {
namespace {

// A name lookup on a thread of its own: the resolver may block far longer than the query may
// wait, and the set-up thread must stay stoppable. The thread outlives an abandoned wait.
struct Lookup {
    // Guards the results, which the resolver thread writes and the waiting thread reads.
    std::mutex mutex;
    int status = 0;  // getaddrinfo's result
    int systemError = 0;
    std::vector<SocketAddress> addresses;
    StopSignal done;
};

std::string hex_of(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes) {
        out += hex_digit(b >> 4);
        out += hex_digit(b & 15);
    }
    return out;
}

// A stop stays unwrapped so that callers can still recognise it by its kind.
SetupError wrap(const SetupError& error) {
    if (error.kind == SetupError::Kind::Stopped) return error;
    return SetupError::establish("Failed to query STUN candidate: " + error.text());
}

}  // namespace

SetupResult<SocketAddress> resolve_stun_server(std::string_view server, bool ipv6, Clock::time_point deadline,
                                               const StopSignal& stop) {
    std::vector<SocketAddress> candidates;
    // A literal address needs neither the resolver nor a thread.
    if (auto direct = SocketAddress::parse(server)) {
        candidates.push_back(*direct);
    } else {
        const size_t colon = server.rfind(':');
        if (colon == std::string_view::npos) return SetupError::io("invalid socket address");
        const std::string host(server.substr(0, colon));
        const std::string portText(server.substr(colon + 1));
        uint32_t port = 0;
        // At most five digits are accepted, so a valid text gives 99999 at the highest and cannot
        // overflow before the range check. A non-digit garbles `port`, but `portOk` then stays
        // false.
        bool portOk = !portText.empty() && portText.size() <= 5;
        for (char c : portText) {
            portOk = portOk && c >= '0' && c <= '9';
            port = port * 10 + static_cast<uint32_t>(c - '0');
        }
        if (!portOk || port > 65535) return SetupError::io("invalid port value");
        auto lookup = std::make_shared<Lookup>();
        // The thread owns its copy of the host and a share of the Lookup, because this function
        // may return on a stop or timeout while getaddrinfo is still blocked.
        std::thread([lookup, host] {
            addrinfo hints{};
            hints.ai_socktype = SOCK_DGRAM;
            addrinfo* found = nullptr;
            const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
            std::lock_guard lock(lookup->mutex);
            lookup->status = status;
            // Read by the waiter only when the status is EAI_SYSTEM.
            lookup->systemError = errno;
            for (addrinfo* a = found; status == 0 && a; a = a->ai_next) {
                lookup->addresses.push_back(SocketAddress::fromSockaddr(a->ai_addr, a->ai_addrlen));
            }
            if (found) freeaddrinfo(found);
            // Raised last, with the results complete. The lock is still held here, so the woken
            // waiter may briefly block on the mutex.
            lookup->done.raise();
        }).detach();
        std::vector<pollfd> fds{pollfd{lookup->done.fd(), POLLIN, 0}};
        for (;;) {
            const Wake wake = wait_readable(fds, deadline, stop);
            if (wake == Wake::Stopped) return SetupError::of(SetupError::Kind::Stopped);
            if (wake == Wake::Deadline) return SetupError::io("name lookup timed out");
            // Ready can also stand for an error condition on the descriptor, so the signal itself
            // is checked before the results are used.
            if (lookup->done.raised()) break;
        }
        std::lock_guard lock(lookup->mutex);
        if (lookup->status != 0) {
            if (lookup->status == EAI_SYSTEM) return SetupError::io_errno(lookup->systemError);
            return SetupError::io(std::string("failed to lookup address information: ") + gai_strerror(lookup->status));
        }
        // getaddrinfo was given no service name, so the port has to be put into each address here.
        for (SocketAddress a : lookup->addresses) {
            a.setPort(static_cast<uint16_t>(port));
            candidates.push_back(a);
        }
    }
    if (candidates.empty()) return SetupError::io("could not resolve to any address");
    // The resolver's order is kept: the first address of the wanted family is taken.
    for (const SocketAddress& a : candidates) {
        if (a.isIpv6() == ipv6) return a;
    }
    // What a connect of this socket to each of them would have answered.
    return SetupError::io_errno(EAFNOSUPPORT);
}

SetupResult<WanQuery> query_wan_address(const SocketAddress& bind, std::string_view server, Clock::time_point deadline,
                                        const StopSignal& stop) {
    MIRN_LOG_TRACE("Creating new socket for P2P");
    SetupError error;
    auto socket = UdpSocket::create(bind, &error);
    if (!socket) return wrap(error);
    auto resolved = resolve_stun_server(server, bind.isIpv6(), deadline, stop);
    if (!resolved) {
        // An I/O failure that surfaces once the deadline has passed, such as the lookup's own
        // timeout, is reported as the timeout of the whole query.
        if (Clock::now() >= deadline && resolved.error.kind == SetupError::Kind::Io) {
            return SetupError::establish("STUN server query timed out");
        }
        return wrap(resolved.error);
    }
    const SocketAddress serverAddress = *resolved.value;
    if (const auto local = socket->localAddress()) {
        MIRN_LOG_TRACE("Connected to STUN server from socket addr: %s", local->toString().c_str());
    }

    // Every send repeats the same id, so a late answer to an earlier send still matches.
    const Stun::TransactionId id = Stun::new_transaction_id();
    const auto request = Stun::encode_binding_request(id);
    MIRN_LOG_TRACE("Sending STUN message: Binding request id=%s len=0 to %s", hex_of(id).c_str(),
                   serverAddress.toString().c_str());

    int sends = 0;
    Clock::time_point nextSend = Clock::now();
    std::vector<uint8_t> buffer(1024);
    std::vector<pollfd> fds;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return SetupError::establish("STUN server query timed out");
        if (now >= nextSend) {
            // `sends` includes the first transmission, so eight sends are possible. Giving up here
            // comes about 10.8 s after the first send (300 ms times 1 + 2 + ... + 8); an earlier
            // deadline ends the query before that.
            if (sends > kStunMaxRetransmissions) return wrap(SetupError::stun("transaction is timed out"));
            if (socket->sendTo(request, serverAddress) != 0) return wrap(SetupError::of(SetupError::Kind::StunCandidate));
            ++sends;
            nextSend = now + sends * kStunRto;
        }
        fds.assign(1, pollfd{socket->fd(), POLLIN, 0});
        // The wait ends at whichever comes first, the next send or the deadline, so Wake::Deadline
        // may only mean that a send is due. The checks at the top of the loop tell the two apart.
        const Wake wake = wait_readable(fds, std::min(nextSend, deadline), stop);
        if (wake == Wake::Stopped) return SetupError::of(SetupError::Kind::Stopped);
        if (wake != Wake::Ready) continue;
        // Reads until nothing is waiting, so a stray datagram does not delay an answer queued
        // behind it.
        while (auto got = socket->receive(buffer)) {
            // Only the server's answers count; the socket is not connected.
            if (got->from != serverAddress) continue;
            const auto message = Stun::parse_message(std::span(buffer.data(), got->size));
            // A stray or malformed datagram is skipped without ending the query. One cut to the
            // buffer's 1024 bytes also lands here, since its length field no longer fits.
            if (!message || message->transactionId != id) continue;
            std::string why;
            const auto wan = Stun::xor_mapped_address(*message, &why);
            // A matching answer without a usable address ends the query at once; it is not asked
            // again.
            if (!wan) return wrap(SetupError::stun(why));
            MIRN_LOG_TRACE("Got %s from STUN server", wan->toString().c_str());
            return WanQuery{std::move(socket), *wan};
        }
    }
}

}  // namespace Mirn::P2p
