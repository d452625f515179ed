#pragma once
// The encrypted tunnel of a link: the LinkTunnel that the link transport sends through and hands
// its received datagrams to, made of the tunnel library's Tunnel (the WireGuard protocol, with
// its own timers thread) on a duplicate of the transport's socket. The transport keeps its own
// handle for the receive thread; the tunnel answers handshakes, cookies and keep-alives on the
// duplicate, so both leave from the same port.
//
// Threads: send and receive from any thread at once (the tunnel locks its own state). The
// factory runs on the network manager's link worker and reads the key-pair file there, so the
// private key lives only inside the tunnel, which wipes it when the link lets go.

#include "transport/link_transport.h"

namespace Mirn::Transport {

// The tunnels of encrypted links: reads the link's key-pair file and allowed keys and starts a
// Tunnel (initiator with a fixed destination, responder otherwise). Failures: LinkError::Tunnel
// with the key or key-pair file error, LinkError::CloneSocket when the socket cannot be shared.
TunnelFactory wireguard_tunnels();

}  // namespace Mirn::Transport
