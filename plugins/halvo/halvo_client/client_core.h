#pragma once
// What one client's handle and its tasks share: the configuration and server address (fixed for
// the client's life), the bind list, the authentication state, the two heartbeat answer times,
// the caller's records (ClientShared) and the vehicle-side flag. Each mutable record sits behind
// its own lock; no holder waits (for a queue, a socket or a timer) while it holds one, and none
// holds two at once, apart from whatever the relay selector's step takes under the
// authentication state.

#include <memory>
#include <string>
#include <vector>

#include "plugins/halvo/halvo_client/client_config.h"
#include "plugins/halvo/halvo_client/client_shared.h"
#include "plugins/halvo/halvo_client/client_state.h"
#include "utils/mutex.h"

namespace Mirn::halvo_client {

inline constexpr size_t kQueueCapacity = 16;

// The writer of the current connection as the per-frame upkeep sees it: whether it holds a
// request it has not written out yet, and when it last got bytes of it onto the connection (or
// took it from the queue). A service that stops reading leaves it holding one for good.
struct WriterProgress {
    bool writing = false;
    Instant lastProgress{};
};

struct ClientCore {
    ClientCore(ClientConfig configuration, std::string address, std::shared_ptr<ClientShared> callerShared, bool vehicle)
        : config(std::move(configuration)),
          serverAddress(std::move(address)),
          bindList("ClientCore::bindList", config.bindList),
          heartbeatAnswer("ClientCore::heartbeatAnswer", config.services().now()),
          authedHeartbeatAnswer("ClientCore::authedHeartbeatAnswer", config.services().now()),
          shared(std::move(callerShared)),
          vehicleSide(vehicle) {}

    const ClientConfig config;
    const std::string serverAddress;
    Mutex<std::vector<BindEntry>> bindList;
    Mutex<AuthState> auth{"ClientCore::auth"};
    Mutex<Instant> heartbeatAnswer;        // the service's last Heartbeat while authenticated
    Mutex<Instant> authedHeartbeatAnswer;  // its last AuthenticatedHeartbeat or accepted authentication
    Mutex<WriterProgress> writer{"ClientCore::writer"};
    const std::shared_ptr<ClientShared> shared;
    const bool vehicleSide;

    Instant now() const { return config.services().now(); }
};

// Replaces the authentication state; the old one (its pending key pairs, its relay selector) is
// released after the lock.
void replace_auth_state(ClientCore& core, AuthState next);

}  // namespace Mirn::halvo_client
