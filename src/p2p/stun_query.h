#pragma once
// The WAN-address query of a peer-to-peer attempt: a fresh UDP socket on the link's bind
// address sends one STUN Binding request to the configured server and learns, from the
// answer's XOR-MAPPED-ADDRESS, under which public address and port that socket is seen. The
// socket is returned with the address because the address belongs to exactly this socket's NAT
// mapping; the attempt offers it to the peer as the WAN candidate and punches through it.
// The request is sent again at 0.3, 0.9, 1.8, 3.0, 4.5 ... s (deadline n x 300 ms after the
// n-th send, at most 7 times), and the whole query is bounded by the caller's limit. The socket
// is not connected to the server: answers from other senders are dropped here, so that the same
// socket can later take the peer's packets. Runs on the set-up thread.

#include <chrono>
#include <memory>
#include <string_view>

#include "p2p/setup_error.h"
#include "p2p/socket_address.h"
#include "p2p/udp_socket.h"
#include "p2p/wait.h"

namespace Mirn::P2p {

struct WanQuery {
    std::shared_ptr<UdpSocket> socket;
    SocketAddress wanAddress;
};

inline constexpr milliseconds kStunRto{300};
inline constexpr int kStunMaxRetransmissions = 7;
inline constexpr milliseconds kStunQueryLimit{5000};

// "host:port" or "ip:port" (IPv6 in brackets) to the server addresses of the bind address's
// family, looked up off the set-up thread within `deadline`. Errors: the resolver's, "could not
// resolve to any address", or the family mismatch.
SetupResult<SocketAddress> resolve_stun_server(std::string_view server, bool ipv6, Clock::time_point deadline,
                                               const StopSignal& stop);

// One query. Errors: the I/O error of the socket or the lookup, "Stun error: ..." for a bad
// answer or the codec's "transaction is timed out", and, when `deadline` passes first,
// "Failed to establish P2P connection: STUN server query timed out". Any other failure is
// wrapped as "Failed to establish P2P connection: Failed to query STUN candidate: <error>".
SetupResult<WanQuery> query_wan_address(const SocketAddress& bind, std::string_view server, Clock::time_point deadline,
                                        const StopSignal& stop);

}  // namespace Mirn::P2p
