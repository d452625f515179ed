#pragma once
// A socket address from its text ("192.0.2.1:3478"), for addresses the tests write themselves.

#include "p2p/socket_address.h"

namespace Mirn::P2p::Test {

inline SocketAddress addr(const char* text) { return *SocketAddress::parse(text); }

}  // namespace Mirn::P2p::Test
