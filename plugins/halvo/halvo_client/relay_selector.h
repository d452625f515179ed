#pragma once
// The vehicle side's choice of relays, owned by an authenticated session of a vehicle-side client
// whose service speaks protocol version 6 or later, and dropped with that session. The receive
// task hands it the service's relay list and the answer to its preferred-relay request; the
// per-frame upkeep runs its step on the plug-in's thread while it holds the authentication
// state, with the session token and the request queue (it sends without waiting). What the step
// measures and asks for is the vehicle side's; the client touches only the fields below.

#include <vector>

#include "plugins/halvo/halvo_client/channel.h"
#include "plugins/halvo/halvo_shared/messages.h"

namespace Mirn::halvo_client {

class RelaySelector {
public:
    // ListRelayResponse::Success: the new list replaces the old one.
    void setRelays(std::vector<halvo_shared::RelayInformation> relays) { relays_ = std::move(relays); }
    // PreferredRelayResponse::Success.
    void markPreferredRelaysAnswered() { preferredAnswered_ = true; }

    const std::vector<halvo_shared::RelayInformation>& relays() const { return relays_; }
    bool preferredRelaysAnswered() const { return preferredAnswered_; }

    // Once per frame while the session stands; queues its requests with trySend only.
    void run(const halvo_shared::SessionToken& token, Sender<halvo_shared::ClientMessage>& requests);

private:
    std::vector<halvo_shared::RelayInformation> relays_;
    bool preferredAnswered_ = false;
};

}  // namespace Mirn::halvo_client
