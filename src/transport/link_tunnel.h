#pragma once
// The encrypted tunnel of a link: the LinkTunnel that the link transport sends through and hands
// its received datagrams to, made of the tunnel library's Tunnel (the WireGuard protocol, with
// its own timers thread) on a duplicate of the transport's socket. The transport keeps its own
// handle for the receive thread; the tunnel answers handshakes, cookies and keep-alives on the
// duplicate, so both leave from the same port.
//
// Threads: send and receive from any thread at once (the tunnel locks its own state); the
// factory runs on the network manager's link worker. The tunnel keeps its own copy of the key
// pair and wipes it when the link lets go.

#include "transport/link_transport.h"

namespace Mirn::Transport {

// The tunnels of encrypted links: starts a Tunnel with the link's converted encryption settings
// (initiator with a fixed destination, responder otherwise). Fails with LinkError::CloneSocket
// when the socket cannot be shared.
TunnelFactory wireguard_tunnels();

}  // namespace Mirn::Transport
