// The client handle: creation, queries and the requests of the plug-in. Requests that open a
// session (control, monitor) record their pending entry under the authentication state and
// release it before they wait for room in the request queue: the connection task needs that
// state to start a connection, and only a standing connection empties the queue. An entry whose
// request cannot be queued is taken out again and its key pairs wiped.

#include "plugins/halvo/halvo_client/client_impl.h"
#include "plugins/halvo/halvo_shared/message_codec.h"

namespace Mirn::halvo_client {

using namespace halvo_shared;

HalvoClient::HalvoClient() = default;
HalvoClient::HalvoClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HalvoClient::HalvoClient(HalvoClient&&) noexcept = default;
HalvoClient& HalvoClient::operator=(HalvoClient&&) noexcept = default;
HalvoClient::~HalvoClient() = default;

HalvoClient HalvoClient::New::create(std::string serverAddress, const ClientConfig& config, std::shared_ptr<ClientShared> shared,
                                     bool vehicleSide) {
    return HalvoClient(Impl::create(std::move(serverAddress), config, std::move(shared), vehicleSide));
}

const ClientConfig& HalvoClient::config() const { return impl_->core->config; }
const std::string& HalvoClient::serverAddress() const { return impl_->core->serverAddress; }

bool HalvoClient::hasInvalidCredentials() { return impl_->core->auth.lock()->refused(); }
bool HalvoClient::isAuthenticated() { return impl_->core->auth.lock()->authenticated(); }
std::string HalvoClient::authStateText() { return impl_->core->auth.lock()->text(); }
std::optional<ConnectionInfo> HalvoClient::connectionInfo() { return *impl_->core->shared->connectionInfo.lock(); }

EventPoll HalvoClient::tryRecvEvent() {
    ReceiveStatus status = ReceiveStatus::Empty;
    EventPoll poll;
    poll.event = impl_->events.tryReceive(&status);
    poll.status = status == ReceiveStatus::Received ? EventPoll::Status::Event
                  : status == ReceiveStatus::Empty  ? EventPoll::Status::Empty
                                                    : EventPoll::Status::Disconnected;
    return poll;
}

bool HalvoClient::vehicleListRequestedRecently() { return elapsed_ms(impl_->vehicleListTimer, impl_->core->now()) < 2000; }

void HalvoClient::withRelaySelector(const std::function<void(RelaySelector*)>& body) {
    auto auth = impl_->core->auth.lock();
    AuthState::Authenticated* session = auth->session();
    body(session != nullptr ? session->relaySelector.get() : nullptr);
}

void HalvoClient::requestVehicleList() {
    const Instant now = impl_->core->now();
    if (elapsed_ms(impl_->vehicleListTimer, now) < 2001) return;
    impl_->vehicleListTimer = now;
    std::optional<ClientMessage> message;
    {
        auto auth = impl_->core->auth.lock();
        if (const AuthState::Authenticated* session = auth->session())
            message = authenticated_message(session->sessionToken, AuthenticatedClientMessage(Unit<"ListVehiclesRequest">{}));
    }
    if (message) impl_->requests.trySend(*message);
}

// The common frame of the waiting requests: the token taken under the state, the wait after it.
RequestResult HalvoClient::sendAuthenticated(AuthenticatedClientMessage body) {
    std::optional<ClientMessage> message;
    {
        auto auth = impl_->core->auth.lock();
        const AuthState::Authenticated* session = auth->session();
        if (session == nullptr) return HalvoClientError::notAuthenticated();
        message = authenticated_message(session->sessionToken, std::move(body));
    }
    if (!impl_->requests.sendBlocking(*message)) return HalvoClientError::sendFailed(std::move(*message));
    return std::nullopt;
}

namespace {

constexpr size_t kControlLinkKeys = 8;

// A control or monitor request: a new request id and `pairs` new key pairs, the message that
// `build` makes of them queued with its pending entry. The entry is recorded under the
// authentication state before the state is released and the request waits for room; when the
// queue turns out closed the entry is taken out again (its key pairs wiped with it).
template <typename Build>
RequestResult session_request(HalvoClient::Impl& impl, size_t pairs, Build build) {
    RequestId id;
    std::optional<ClientMessage> message;
    {
        auto auth = impl.core->auth.lock();
        AuthState::Authenticated* session = auth->session();
        if (session == nullptr) return HalvoClientError::notAuthenticated();
        if (!make_request_id(id)) return HalvoClientError::io("the random source failed");
        std::vector<LinkKeyPair> keys;
        for (size_t i = 0; i < pairs; ++i) {
            std::optional<LinkKeyPair> pair = LinkKeyPair::generate();
            if (!pair) return HalvoClientError::io("the random source failed");
            keys.push_back(std::move(*pair));
        }
        auto [body, pending] = build(id, std::move(keys));
        message = authenticated_message(session->sessionToken, std::move(body));
        session->pending.insert_or_assign(id, std::move(pending));
    }
    if (impl.requests.sendBlocking(*message)) return std::nullopt;
    std::optional<PendingRequest> dropped;
    {
        auto auth = impl.core->auth.lock();
        if (AuthState::Authenticated* session = auth->session()) {
            auto entry = session->pending.extract(id);
            if (!entry.empty()) dropped = std::move(entry.mapped());
        }
    }
    return HalvoClientError::sendFailed(std::move(*message));
}

}  // namespace

RequestResult HalvoClient::controlVehicle(std::string_view vehicleName) {
    return session_request(*impl_, kControlLinkKeys, [&](const RequestId& id, std::vector<LinkKeyPair> keys) {
        ControlVehicleByNameRequest request;
        request.request_id = id;
        request.vehicle_name = std::string(vehicleName);
        for (const LinkKeyPair& k : keys) request.pub_keys.push_back(k.publicKey());
        return std::pair{AuthenticatedClientMessage(std::move(request)),
                         PendingRequest{PendingRequest::Control{std::move(keys), std::string(vehicleName)}}};
    });
}

RequestResult HalvoClient::monitorVehicle(std::string_view vehicleName) {
    return session_request(*impl_, 1, [&](const RequestId& id, std::vector<LinkKeyPair> keys) {
        MonitorVehicleByNameRequest request;
        request.request_id = id;
        request.vehicle_name = std::string(vehicleName);
        request.pub_key = keys.front().publicKey();
        return std::pair{AuthenticatedClientMessage(std::move(request)),
                         PendingRequest{PendingRequest::Monitor{std::string(vehicleName), std::move(keys.front())}}};
    });
}

RequestResult HalvoClient::sendSetupRelayLinkResponse(const VehicleId& vehicle, const PublicKey& key) {
    SetupRelayLinkSuccess success;
    success.vehicle_id = vehicle;
    success.source_pub_keys = {key};
    return sendAuthenticated(AuthenticatedClientMessage(
        Value<"SetupRelayLinkResponse", SetupRelayLinkResponse>{SetupRelayLinkResponse(std::move(success))}));
}

void HalvoClient::disconnectSession(const SessionId& session) {
    DisconnectRequest request;
    request.session_id = session;
    (void)sendAuthenticated(AuthenticatedClientMessage(std::move(request)));
}

RequestResult HalvoClient::sendControlLinksResponse(const RequestId& request, std::vector<PublicKey> keys,
                                                    std::optional<RelayServerInfo> setupRelay) {
    ControlSuccess success;
    success.request_id = request;
    success.pub_keys = std::move(keys);
    success.setup_relay = std::move(setupRelay);
    return sendAuthenticated(
        AuthenticatedClientMessage(Value<"SetupLinksResponse", SetupLinksResponse>{SetupLinksResponse(std::move(success))}));
}

RequestResult HalvoClient::sendMonitorLinksResponse(std::vector<PublicKey> keys) {
    MonitorSuccess success;
    success.pub_keys = std::move(keys);
    return sendAuthenticated(
        AuthenticatedClientMessage(Value<"SetupLinksResponse", SetupLinksResponse>{SetupLinksResponse(std::move(success))}));
}

RequestResult HalvoClient::sendProjectRequest(ProjectRequest request) {
    return sendAuthenticated(AuthenticatedClientMessage(Value<"ProjectRequest", ProjectRequest>{std::move(request)}));
}

}  // namespace Mirn::halvo_client
