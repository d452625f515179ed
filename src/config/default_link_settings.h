#pragma once
// The default peer link: every link the program creates or reads starts as this record (a link
// list element read from a file, a link added in the network-manager panel or by a plug-in, the
// link of default stream settings). Its values are the defaults of the network-manager schema:
// an initiator (`sender`) from 0.0.0.0 towards 127.0.0.1:47000, peer-to-peer set-up through a
// public STUN server on, encryption off, and a UUID drawn anew for every record made. Peers and
// stored projects rely on these values. Any thread.

#include "generated_settings/network_manager_settings.h"

namespace Mirn {

inline Config::LinkSettings default_link_settings() { return Config::LinkSettings{}; }

}  // namespace Mirn
