// The client handle: creation, queries and the requests of the plug-in. No request waits: each
// is queued under a key of its kind and target (the vehicle, the session, the service's
// request), and one that is still waiting when the same kind for the same target comes again is
// replaced by the new one, so that a service that stops reading never holds the plug-in's
// thread and its queue keeps one request per target. Control and monitor requests record their
// pending entry under the authentication state, in the same step as they are queued; the entry
// of a request that was replaced before it went out is taken out and its key pairs wiped.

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
    if (elapsed_ms(impl_->vehicleListTimer, now) < kRequestSpacingMs) return;
    impl_->vehicleListTimer = now;
    std::optional<ClientMessage> message;
    {
        auto auth = impl_->core->auth.lock();
        if (const AuthState::Authenticated* session = auth->session())
            message = authenticated_message(session->sessionToken, AuthenticatedClientMessage(Unit<"ListVehiclesRequest">{}));
    }
    if (message) impl_->requests.trySend(*message);
}

// The common frame of the requests: the token taken under the state, queued under `key`.
RequestResult HalvoClient::sendAuthenticated(AuthenticatedClientMessage body, std::string key) {
    std::optional<ClientMessage> message;
    {
        auto auth = impl_->core->auth.lock();
        const AuthState::Authenticated* session = auth->session();
        if (session == nullptr) return HalvoClientError::notAuthenticated();
        message = authenticated_message(session->sessionToken, std::move(body));
    }
    if (impl_->requests.sendKeyed(*message, std::move(key), nullptr) == SendStatus::Closed)
        return HalvoClientError::sendFailed(std::move(*message));
    return std::nullopt;
}

namespace {

constexpr size_t kControlLinkKeys = 8;

// The queue keys: a kind and its target's bytes.
std::string request_key(std::string_view kind, std::string_view target) {
    std::string key(kind);
    key.push_back('\0');
    key.append(target);
    return key;
}
template <typename Id>
std::string request_key(std::string_view kind, const Id& id) {
    return request_key(kind, std::string_view(reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size()));
}

// The request id of a control or monitor request that the queue handed back.
std::optional<RequestId> session_request_id(const ClientMessage& message) {
    const Authenticated* authenticated = message.get<Authenticated>();
    if (authenticated == nullptr) return std::nullopt;
    if (const auto* control = authenticated->message.get<ControlVehicleByNameRequest>()) return control->request_id;
    if (const auto* monitor = authenticated->message.get<MonitorVehicleByNameRequest>()) return monitor->request_id;
    return std::nullopt;
}

// A control or monitor request: a new request id and `pairs` new key pairs, the message that
// `build` makes of them queued with its pending entry, both under the authentication state (the
// queue never waits, so the state is held only for that step). A request for the same vehicle
// that has not gone out yet is replaced: its entry goes, its key pairs wiped. When the queue
// turns out closed the new entry is taken out again.
template <typename Build>
RequestResult session_request(HalvoClient::Impl& impl, size_t pairs, std::string key, Build build) {
    std::optional<ClientMessage> message;
    std::optional<ClientMessage> replaced;
    std::optional<PendingRequest> dropped[2];
    auto auth = impl.core->auth.lock();
    AuthState::Authenticated* session = auth->session();
    if (session == nullptr) return HalvoClientError::notAuthenticated();
    RequestId id;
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
    auto take_out = [&](const RequestId& gone, std::optional<PendingRequest>& into) {
        auto entry = session->pending.extract(gone);
        if (!entry.empty()) into = std::move(entry.mapped());
    };
    if (impl.requests.sendKeyed(*message, std::move(key), &replaced) == SendStatus::Closed) {
        take_out(id, dropped[0]);
        return HalvoClientError::sendFailed(std::move(*message));
    }
    if (replaced) {
        if (const std::optional<RequestId> old = session_request_id(*replaced)) take_out(*old, dropped[1]);
    }
    return std::nullopt;
}

}  // namespace

RequestResult HalvoClient::controlVehicle(std::string_view vehicleName) {
    return session_request(*impl_, kControlLinkKeys, request_key("control", vehicleName), [&](const RequestId& id, std::vector<LinkKeyPair> keys) {
        ControlVehicleByNameRequest request;
        request.request_id = id;
        request.vehicle_name = std::string(vehicleName);
        for (const LinkKeyPair& k : keys) request.pub_keys.push_back(k.publicKey());
        return std::pair{AuthenticatedClientMessage(std::move(request)),
                         PendingRequest{PendingRequest::Control{std::move(keys), std::string(vehicleName)}}};
    });
}

RequestResult HalvoClient::monitorVehicle(std::string_view vehicleName) {
    return session_request(*impl_, 1, request_key("monitor", vehicleName), [&](const RequestId& id, std::vector<LinkKeyPair> keys) {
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
    return sendAuthenticated(
        AuthenticatedClientMessage(Value<"SetupRelayLinkResponse", SetupRelayLinkResponse>{SetupRelayLinkResponse(std::move(success))}),
        request_key("relay-link", vehicle));
}

void HalvoClient::disconnectSession(const SessionId& session) {
    DisconnectRequest request;
    request.session_id = session;
    const auto* control = session.get<Value<"Control", ControlSessionId>>();
    const std::string key = control != nullptr ? request_key("disconnect-control", control->value)
                                               : request_key("disconnect-monitor", session.get<Value<"Monitor", MonitorSessionId>>()->value);
    (void)sendAuthenticated(AuthenticatedClientMessage(std::move(request)), key);
}

RequestResult HalvoClient::sendControlLinksResponse(const RequestId& request, std::vector<PublicKey> keys,
                                                    std::optional<RelayServerInfo> setupRelay) {
    ControlSuccess success;
    success.request_id = request;
    success.pub_keys = std::move(keys);
    success.setup_relay = std::move(setupRelay);
    return sendAuthenticated(
        AuthenticatedClientMessage(Value<"SetupLinksResponse", SetupLinksResponse>{SetupLinksResponse(std::move(success))}),
        request_key("control-links", request));
}

RequestResult HalvoClient::sendMonitorLinksResponse(std::vector<PublicKey> keys) {
    MonitorSuccess success;
    success.pub_keys = std::move(keys);
    return sendAuthenticated(
        AuthenticatedClientMessage(Value<"SetupLinksResponse", SetupLinksResponse>{SetupLinksResponse(std::move(success))}),
        std::string("monitor-links"));
}

RequestResult HalvoClient::sendProjectRequest(ProjectRequest request) {
    const auto* upload = request.get<UploadProject>();
    const std::string key = upload != nullptr ? request_key("project-upload", upload->vehicle_id)
                                              : request_key("project-retrieve", request.get<RetrieveProject>()->vehicle_id);
    return sendAuthenticated(AuthenticatedClientMessage(Value<"ProjectRequest", ProjectRequest>{std::move(request)}), key);
}

}  // namespace Mirn::halvo_client
