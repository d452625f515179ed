#pragma once
// The local candidates of a peer-to-peer attempt: UDP sockets on this machine's own addresses,
// whose bound addresses are offered to the peer. A link bound to one IP gets one candidate on
// that IP; a link bound to the unspecified address gets one per adapter address (of the bind
// device only, when the link names one), less the excluded networks and, unless the settings
// offer them, loopback and link-local addresses. Addresses whose socket cannot be made are
// left out silently. Runs on the set-up thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "p2p/p2p_settings.h"
#include "p2p/setup_error.h"
#include "p2p/socket_address.h"
#include "p2p/udp_socket.h"

namespace Mirn::P2p {

struct LocalCandidate {
    SocketAddress address;  // as bound: the IP asked for and the port the system chose
    std::shared_ptr<UdpSocket> socket;
};

struct Adapter {
    std::string name;
    std::vector<SocketAddress> addresses;  // unicast, port 0, in the system's order
};

// The system's adapters with their addresses, in the system's order.
SetupResult<std::vector<Adapter>> list_adapters();

bool is_loopback_or_link_local(const SocketAddress& ip);

// The adapters' addresses in order, kept by bind device (exact name), excluded networks and the
// loopback/link-local rule.
std::vector<SocketAddress> local_candidate_addresses(const std::vector<Adapter>& adapters,
                                                     const std::optional<std::string>& bindDevice,
                                                     const SetupSettings& settings);

// One socket per address (port 0); those that fail are left out.
std::vector<LocalCandidate> bind_local_candidates(const std::vector<SocketAddress>& addresses);

// The attempt's candidates for the link's bind IP. Errors: the socket error of a specific bind
// IP; "Failed to establish P2P connection: <reason>" when the adapters cannot be listed.
SetupResult<std::vector<LocalCandidate>> gather_local_candidates(const SocketAddress& bindIp,
                                                                 const std::optional<std::string>& bindDevice,
                                                                 const SetupSettings& settings);

}  // namespace Mirn::P2p
