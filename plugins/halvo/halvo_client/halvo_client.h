#pragma once
// The Halvo client: one mutual-TLS session with the vehicle management service per plug-in side
// (operator or vehicle). It connects and reconnects by itself on a thread of its own, and the
// plug-in drives it once per frame: checkConnection authenticates, sends heartbeats, follows a
// streamer's link addresses and re-creates the client when the service stops answering;
// tryRecvEvent hands over the service's requests and answers; the requests queue one message
// each (they fail with AuthenticationError before the session stands).
//
// Threads: the plug-in's thread (the host's render thread), one call at a time. No call waits
// for the network or for room in a queue: a request is queued at once, one per kind and target
// (a retry replaces the one still waiting), and the per-frame messages are dropped while 16 of
// them wait. A service that takes nothing for more than 2 s while a request is being written is
// "not reading" (logged once, shown by the panels); after more than 10 s the client is
// re-created, as for a silent service. Dropping the client stops its thread and waits for it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_sdk/params.h"
#include "plugins/halvo/halvo_client/client_config.h"
#include "plugins/halvo/halvo_client/client_error.h"
#include "plugins/halvo/halvo_client/client_shared.h"
#include "plugins/halvo/halvo_client/client_state.h"

namespace Mirn::halvo_client {

// What the log and the panels say of a service that takes nothing from its connection.
inline constexpr const char* kNotReadingText = "Halvo service not reading";

// What tryRecvEvent found: an event, nothing yet, or no producer left (the client's thread or
// its connection task has ended).
struct EventPoll {
    enum class Status { Event, Empty, Disconnected };
    Status status = Status::Empty;
    std::optional<ClientEvent> event;
};

class HalvoClient {
public:
    struct New {
        // `serverAddress`: host or IP address, a colon and the port. `shared`: the caller's records,
        // kept across re-creations (a fresh set when null). `vehicleSide`: this client selects relays.
        // Empty (reason logged) when the TLS identity is unusable or the thread cannot start.
        static HalvoClient create(std::string serverAddress, const ClientConfig& config, std::shared_ptr<ClientShared> shared,
                                  bool vehicleSide);
    };
    HalvoClient();
    HalvoClient(HalvoClient&&) noexcept;
    HalvoClient& operator=(HalvoClient&&) noexcept;
    ~HalvoClient();
    explicit operator bool() const { return impl_ != nullptr; }

    // Once per frame. `keepLinks`: a change of the links' bind addresses is taken into the next
    // connection instead of re-creating the client.
    void checkConnection(const Sdk::UpdateParams& update, const std::shared_ptr<ClientShared>& shared, bool keepLinks);

    bool hasInvalidCredentials();  // the service refused the authentication: re-create the client
    // The service has taken nothing for more than 2 s of a request being written (as of the
    // last checkConnection).
    bool serviceNotReading() const;
    bool isAuthenticated();
    std::string authStateText();
    std::optional<ConnectionInfo> connectionInfo();
    EventPoll tryRecvEvent();
    bool vehicleListRequestedRecently();

    void requestVehicleList();  // at most once per 2 s; dropped when not authenticated or the queue is full
    RequestResult controlVehicle(std::string_view vehicleName);
    RequestResult monitorVehicle(std::string_view vehicleName);
    RequestResult sendSetupRelayLinkResponse(const halvo_shared::VehicleId& vehicle, const halvo_shared::PublicKey& key);
    void disconnectSession(const halvo_shared::SessionId& session);  // failures are dropped
    RequestResult sendControlLinksResponse(const halvo_shared::RequestId& request, std::vector<halvo_shared::PublicKey> keys,
                                           std::optional<halvo_shared::RelayServerInfo> setupRelay);
    RequestResult sendMonitorLinksResponse(std::vector<halvo_shared::PublicKey> keys);
    RequestResult sendProjectRequest(halvo_shared::ProjectRequest request);

    // The configuration and address the client was made with.
    const ClientConfig& config() const;
    const std::string& serverAddress() const;
    // Under the authentication state: `body` sees the relay selector of the session, if any.
    void withRelaySelector(const std::function<void(RelaySelector*)>& body);

    struct Impl;

private:
    explicit HalvoClient(std::unique_ptr<Impl> impl);
    void reset(std::optional<ClientConfig> config, const std::shared_ptr<ClientShared>& shared, const char* reason);
    void tryAuthenticate(const std::shared_ptr<ClientShared>& shared);
    void sendHeartbeats();
    void trackLinkBinds(const Sdk::UpdateParams& update, const std::shared_ptr<ClientShared>& shared, bool keepLinks);
    RequestResult sendAuthenticated(halvo_shared::AuthenticatedClientMessage message, std::string key);
    void watchWriter(const std::shared_ptr<ClientShared>& shared);

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn::halvo_client
