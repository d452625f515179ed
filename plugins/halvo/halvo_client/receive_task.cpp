// The receive task of one connection: frames read and decoded one after the other, the client's
// state kept current and the service's requests and answers queued as events. A frame that does
// not decode is skipped (a flood of them is summed up in the log at most once a second); an
// oversized frame or a failed stream ends the task.
//
// Locks: a message's state change (authentication state, answer times, pending requests) is made
// under the authentication state's lock, which is released before the event waits for room in
// the event queue: the plug-in's thread takes that lock every frame and is the only one that
// makes room. One task handles its frames in order, so its events keep their order.

#include <chrono>
#include <optional>
#include <string>

#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_client/tasks.h"
#include "plugins/halvo/halvo_shared/debug_text.h"
#include "plugins/halvo/halvo_shared/texts.h"

namespace Mirn::halvo_client {
namespace {

using namespace halvo_shared;

// The decoder's failure as the warning shows it.
std::string decode_error_text(const DecodeError& error) {
    static constexpr const char* kNames[] = {"None",          "Syntax",         "EndOfInput",   "InvalidType",
                                             "InvalidValue",  "InvalidLength",  "UnknownVariant", "MissingField",
                                             "DuplicateField", "RecursionLimit"};
    const auto index = static_cast<size_t>(error.kind);
    const char* name = index < std::size(kNames) ? kNames[index] : "Other";
    return std::string(name) + "(" + error.text + ")";
}

// Log lines of one message, written after the lock is released, in order.
struct Lines {
    struct Line {
        Sdk::LogLevel level;
        std::string text;
    };
    std::vector<Line> lines;
    void error(std::string text) { lines.push_back({Sdk::LogLevel::Error, std::move(text)}); }
    void info(std::string text) { lines.push_back({Sdk::LogLevel::Info, std::move(text)}); }
    void write() const {
        for (const Line& l : lines) MIRN_SDK_LOG(l.level, kTarget, "%s", l.text.c_str());
    }
};

template <typename A, typename E>
const A* as(const E& e) {
    return e.template get<A>();
}

// The state change of an authentication answer (before the message is acted on as any other).
void authentication_answer(ClientCore& core, const Endpoint& server, const AuthenticationResponse& answer) {
    AuthState next;
    if (const auto* success = as<AuthenticationSuccess>(answer)) {
        core.shared->reconnection.lock()->onSuccess(success->connection_id);
        *core.authedHeartbeatAnswer.lock() = core.now();
        {
            auto auth = core.auth.lock();
            if (AuthState::Authenticated* session = auth->session()) {
                // A renewed session keeps its requests and selector; only the token changes.
                session->sessionToken = success->session_token;
                return;
            }
        }
        AuthState::Authenticated session;
        session.sessionToken = success->session_token;
        session.serverAddress = server;
        session.serverProtocolVersion = success->protocol_version.value_or(0);
        if (core.vehicleSide && session.serverProtocolVersion >= 6) {
            // The selector keeps the client's clock and the relays' ping port.
            RelaySelector::Options options;
            options.now = [system = core.config.system ? core.config.system : system_services()] { return system->now(); };
            options.pingPort = core.config.relayPingPort;
            session.relaySelector = std::make_unique<RelaySelector>(std::move(options));
        }
        next = AuthState(std::move(session));
    } else if (const auto* refusal = as<Value<"ValidationError", std::string>>(answer)) {
        next = AuthState(AuthState::ValidationError{refusal->value});
    } else {
        next = AuthState(AuthState::NotAttempted{});
    }
    const bool authenticated = next.authenticated();
    const std::string text = "Auth state changed: \"" + next.text() + "\"";
    replace_auth_state(core, std::move(next));
    MIRN_SDK_LOG(authenticated ? Sdk::LogLevel::Info : Sdk::LogLevel::Error, kTarget, "%s", text.c_str());
}

ClientEvent control_accepted(AuthState::Authenticated& session, const ControlAccepted& answer) {
    auto entry = session.pending.extract(answer.request_id);
    if (entry.empty()) return {ClientEvent::RequestFailed{}};
    auto* control = std::get_if<PendingRequest::Control>(&entry.mapped().value);
    // A link count beyond the offered keys cannot be served from this request.
    if (control == nullptr || answer.link_count > control->keyPairs.size()) return {ClientEvent::RequestFailed{}};
    ClientEvent::ControlAccepted event;
    for (size_t i = 0; i < answer.link_count; ++i) event.keyPairs.push_back(std::move(control->keyPairs[i]));
    event.vehicleName = std::move(control->vehicleName);
    event.relayServerInfo = answer.relay_server_info;
    event.setupRelay = answer.setup_relay;
    event.vehicleId = answer.vehicle_id;
    event.sessionId = answer.session_id;
    event.hasProject = answer.has_project.value_or(false);
    return {std::move(event)};
}

ClientEvent monitor_accepted(AuthState::Authenticated& session, const MonitorAccepted& answer) {
    auto entry = session.pending.extract(answer.request_id);
    if (entry.empty()) return {ClientEvent::RequestFailed{}};
    auto* monitor = std::get_if<PendingRequest::Monitor>(&entry.mapped().value);
    if (monitor == nullptr) return {ClientEvent::RequestFailed{}};
    return {ClientEvent::MonitorAccepted{std::move(monitor->vehicleName), std::move(monitor->keyPair), answer.relay_server_info,
                                         answer.vehicle_id, answer.session_id}};
}

// Acts on one message of an authenticated session (the lock held): its event, if any.
std::optional<ClientEvent> act(ClientCore& core, AuthState::Authenticated& session, const ServerMessage& message, Lines& log) {
    if (const auto* v = as<Value<"ControlVehicleResponse", ControlVehicleResponse>>(message)) {
        const ControlVehicleResponse& r = v->value;
        if (const auto* a = as<ControlAccepted>(r)) return control_accepted(session, *a);
        if (as<Unit<"UnknownError">>(r)) {
            log.error("ControlVehicleResponse::UnknownError");
            return ClientEvent{ClientEvent::RequestFailed{}};
        }
        if (const auto* u = as<ControlStreamerUnavailableV2>(r)) log.error("ControlVehicleResponse::StreamerUnavailable: " + u->reason);
        else log.error("ControlVehicleResponse::" + std::string(r.variantName()));
        return std::nullopt;
    }
    if (const auto* v = as<Value<"MonitorVehicleResponse", MonitorVehicleResponse>>(message)) {
        const MonitorVehicleResponse& r = v->value;
        if (const auto* a = as<MonitorAccepted>(r)) return monitor_accepted(session, *a);
        if (const auto* u = as<MonitorStreamerUnavailable>(r)) log.error("MonitorVehicleResponse::StreamerUnavailable: " + u->reason);
        else log.error("MonitorVehicleResponse::" + std::string(r.variantName()));
        return std::nullopt;
    }
    if (const auto* v = as<Value<"SetupLinksRequest", SetupLinksRequest>>(message)) {
        if (const auto* c = as<SetupLinksControl>(v->value))
            return ClientEvent{ClientEvent::SetupControlLinks{c->request_id, c->relay_server_info, c->setup_relay}};
        return ClientEvent{ClientEvent::SetupMonitorLinks{as<SetupLinksMonitor>(v->value)->relay_server_info}};
    }
    if (const auto* v = as<Value<"SetupRelayLinkRequest", SetupRelayLinkRequest>>(message))
        return ClientEvent{ClientEvent::SetupRelayLink{v->value.vehicle_id, v->value.relay_server_info}};
    if (const auto* v = as<Value<"SwitchControlToMonitorLink", SwitchControlToMonitorLink>>(message))
        return ClientEvent{ClientEvent::SwitchControlToMonitorLink{v->value.relay_server_info}};
    if (const auto* v = as<Value<"UpdateRelayControlLinks", UpdateRelayControlLinkRequest>>(message)) {
        if (const auto* o = as<RelayUpdateOperator>(v->value))
            return ClientEvent{ClientEvent::UpdateRelayControlLinksOperator{o->relay_server_info, o->vehicle_id}};
        return ClientEvent{ClientEvent::UpdateRelayControlLinksVehicle{as<RelayUpdateVehicle>(v->value)->relay_server_info}};
    }
    if (const auto* v = as<Value<"UpdateRelayMonitorLinks", UpdateRelayMonitorLinkRequest>>(message)) {
        if (const auto* m = as<RelayUpdateMonitor>(v->value))
            return ClientEvent{ClientEvent::UpdateRelayMonitorLinksMonitor{m->relay_server_info, m->vehicle_id}};
        const auto* s = as<RelayUpdateSource>(v->value);
        return ClientEvent{ClientEvent::UpdateRelayMonitorLinksSource{s->relay_server_info, s->vehicle_id}};
    }
    if (const auto* v = as<Value<"ProjectResponse", ProjectResponse>>(message)) {
        const ProjectResponse& r = v->value;
        if (const auto* p = as<ProjectData>(r)) return ClientEvent{ClientEvent::Project{p->data.data}};
        if (as<Unit<"NoProjectFound">>(r)) return ClientEvent{ClientEvent::NoProjectFound{}};
        if (as<Unit<"UploadSuccessful">>(r)) log.info("ProjectUpload was Successful!");
        else log.error("Project Response not supported? " + debug_text(r));
        return std::nullopt;
    }
    if (as<Value<"DisconnectResponse", DisconnectResponse>>(message)) {
        log.error("Message not supported? " + debug_text(message));
        return std::nullopt;
    }
    if (const auto* v = as<Value<"DisconnectVehicleRequest", DisconnectReason>>(message))
        return ClientEvent{ClientEvent::DisconnectVehicle{v->value}};
    if (as<Unit<"DisconnectRelayRequest">>(message)) return ClientEvent{ClientEvent::DisconnectRelay{}};
    if (const auto* v = as<Value<"ListVehiclesResponse", ListVehiclesResponse>>(message)) {
        if (const auto* s = as<ListVehiclesSuccess>(v->value)) return ClientEvent{ClientEvent::VehicleList{s->vehicles}};
        log.error("ListVehiclesResponse::UnknownError");
        return std::nullopt;
    }
    if (const auto* v = as<Value<"ListRelayResponse", ListRelayResponse>>(message)) {
        if (const auto* s = as<ListRelaySuccess>(v->value)) {
            if (session.relaySelector) session.relaySelector->setRelays(s->relays);
        } else {
            log.error("ListRelayResponse::UnknownError");
        }
        return std::nullopt;
    }
    if (const auto* v = as<Value<"PreferredRelayResponse", PreferredRelayResponse>>(message)) {
        if (as<Unit<"Success">>(v->value)) {
            if (session.relaySelector) session.relaySelector->markPreferredRelaysAnswered();
        } else {
            log.error("PreferredRelayResponse::UnknownError");
        }
        return std::nullopt;
    }
    if (as<Unit<"Heartbeat">>(message)) *core.heartbeatAnswer.lock() = core.now();
    else if (as<Unit<"AuthenticatedHeartbeat">>(message)) *core.authedHeartbeatAnswer.lock() = core.now();
    return std::nullopt;  // AuthenticationResponse: its change is made
}

// Frequent messages are not logged.
bool logged(const ServerMessage& message) {
    return !as<Value<"ListVehiclesResponse", ListVehiclesResponse>>(message) &&
           !as<Value<"PreferredRelayResponse", PreferredRelayResponse>>(message) && !as<Unit<"Heartbeat">>(message) &&
           !as<Unit<"AuthenticatedHeartbeat">>(message);
}

std::optional<ClientEvent> handle(ClientCore& core, const Endpoint& server, const ServerMessage& message) {
    if (const auto* v = as<Value<"AuthenticationResponse", AuthenticationResponse>>(message))
        authentication_answer(core, server, v->value);
    Lines log;
    std::optional<ClientEvent> event;
    {
        auto auth = core.auth.lock();
        AuthState::Authenticated* session = auth->session();
        if (session == nullptr) return std::nullopt;  // before authentication nothing else counts
        if (logged(message)) log.info(to_text(message));
        event = act(core, *session, message, log);
    }
    log.write();
    return event;
}


}  // namespace

// Frames that did not decode, for the log: the first after a quiet second is logged with its
// error, the ones that follow within the second are counted and summed up in one line once the
// second has passed (at the next frame, or when the task ends), so that a service sending
// nothing but bad frames writes a line a second, not one per frame. Outside the anonymous
// namespace: it is a local of the receive coroutine, so its frame holds one.
class BadFrames {
public:
    using Clock = std::chrono::steady_clock;
    void failed(const DecodeError& error) {
        const Clock::time_point now = Clock::now();
        if (counted_ > 0 || (lastLine_ && now - *lastLine_ < kSpacing)) {
            ++counted_;
            last_ = decode_error_text(error);
            if (now - *lastLine_ >= kSpacing) flush();
            return;
        }
        MIRN_SDK_WARN(kTarget, "Failed to read message, version missmatch? Error: %s", decode_error_text(error).c_str());
        lastLine_ = now;
    }
    // A frame that decoded: a count older than a second is due.
    void decoded() {
        if (counted_ > 0 && Clock::now() - *lastLine_ >= kSpacing) flush();
    }
    void flush() {
        if (counted_ == 0) return;
        MIRN_SDK_WARN(kTarget, "Failed to read message, version missmatch? %zu more frames did not decode, the last with Error: %s",
                      counted_, last_.c_str());
        counted_ = 0;
        lastLine_ = Clock::now();
    }
    ~BadFrames() { flush(); }

private:
    static constexpr auto kSpacing = std::chrono::seconds(1);
    std::optional<Clock::time_point> lastLine_;
    size_t counted_ = 0;
    std::string last_;
};

asio::awaitable<void> receive_task(std::shared_ptr<TlsStream> stream, Endpoint server, std::shared_ptr<ClientCore> core,
                                   EventSender events) {
    std::vector<uint8_t> body;
    BadFrames badFrames;
    for (;;) {
        ServerMessage message;
        FrameReadError error;
        if (!co_await read_message(*stream, body, message, error)) {
            if (error.kind == FrameReadError::Kind::Decode) {
                badFrames.failed(error.decode);
                continue;
            }
            badFrames.flush();
            MIRN_SDK_ERROR(kTarget, "%s", error.text().c_str());
            co_return;
        }
        badFrames.decoded();
        std::optional<ClientEvent> event = handle(*core, server, message);
        // Waits while the queue is full; a plug-in that has gone drops the event.
        if (event) co_await events.send(std::move(*event));
    }
}

}  // namespace Mirn::halvo_client
