#pragma once
// What the plug-in keeps for its client across re-creations and hands to every creation and
// every per-frame upkeep: the identity of the last accepted authentication with its counter,
// the local bind of the latest connection (for its panel), and the debug switch that makes the
// next sent request drop its connection. Shared by the plug-in's thread and the client thread;
// each record behind its own lock, the switch atomic.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plugins/halvo/halvo_shared/client_requests.h"
#include "utils/mutex.h"

namespace Mirn::halvo_client {

// The local side of the latest TCP connection.
struct ConnectionInfo {
    halvo_shared::IpAddress bindIp;
    std::optional<std::string> bindDevice;  // never set: connections bind to an address only
    bool operator==(const ConnectionInfo&) const = default;
};

struct ClientShared {
    // The previous connection id and the counter of the attempts that name it; empty at first.
    Mutex<halvo_shared::StoredConnectionIdentity> reconnection{"ClientShared::reconnection"};
    Mutex<std::optional<ConnectionInfo>> connectionInfo{"ClientShared::connectionInfo"};
    std::atomic<bool> sendFail{false};  // set by "Induce Send Error", cleared by the writer that acts on it
};

}  // namespace Mirn::halvo_client
