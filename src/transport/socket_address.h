#pragma once
// The link layer's socket address is the one of the peer-to-peer set-up (p2p/socket_address.h):
// links, their set-up and the direct paths they hand over share one type, compared and printed
// one way. A plain value; any thread.

#include "p2p/socket_address.h"

namespace Mirn::Transport {

using SocketAddress = P2p::SocketAddress;

}  // namespace Mirn::Transport
