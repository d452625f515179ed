// The per-frame upkeep of the session, on the plug-in's thread: authentication attempts while
// the session does not stand and heartbeats, each at most once per more than 2000 ms; a
// streamer's link bind addresses followed; the client re-created when the service has not
// answered a heartbeat for more than 10 s, or has taken nothing of a request for more than 10 s
// (a service that answers heartbeats but stops reading); the relay selector's step.

#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_client/client_impl.h"
#include "plugins/halvo/halvo_client/link_binds.h"

namespace Mirn::halvo_client {

using namespace halvo_shared;
using namespace std::chrono_literals;

namespace {

constexpr auto kAnswerDeadline = 10s;
constexpr auto kNotReadingAfter = 2s;  // one heartbeat spacing: a reading service takes a frame at once
constexpr int32_t kStreamerApplication = 2;
constexpr int32_t kFirstAuthenticatedHeartbeatVersion = 5;

}  // namespace

void HalvoClient::checkConnection(const Sdk::UpdateParams& update, const std::shared_ptr<ClientShared>& shared, bool keepLinks) {
    tryAuthenticate(shared);
    sendHeartbeats();
    if (impl_->core->config.linkBindTracking && update.get_application_type() == kStreamerApplication)
        trackLinkBinds(update, shared, keepLinks);

    const Instant now = impl_->core->now();
    bool silent = false;
    {
        auto answered = impl_->core->heartbeatAnswer.lock();
        silent = now - *answered > kAnswerDeadline;
    }
    if (silent) reset(std::nullopt, shared, "No heartbeat response from server");
    watchWriter(shared);

    bool authedDeadline = false;
    {
        auto auth = impl_->core->auth.lock();
        const AuthState::Authenticated* session = auth->session();
        authedDeadline = session != nullptr && session->serverProtocolVersion >= kFirstAuthenticatedHeartbeatVersion;
    }
    if (authedDeadline) {
        bool authedSilent = false;
        {
            auto answered = impl_->core->authedHeartbeatAnswer.lock();
            authedSilent = impl_->core->now() - *answered > kAnswerDeadline;
        }
        if (authedSilent) reset(std::nullopt, shared, "No authed heartbeat response from server");
    }

    auto auth = impl_->core->auth.lock();
    if (AuthState::Authenticated* session = auth->session(); session != nullptr && session->relaySelector)
        session->relaySelector->run(session->sessionToken, impl_->requests);
}

bool HalvoClient::serviceNotReading() const { return impl_->notReading; }

void HalvoClient::watchWriter(const std::shared_ptr<ClientShared>& shared) {
    const Instant now = impl_->core->now();
    WriterProgress progress = *impl_->core->writer.lock();
    const Instant::duration stuck = progress.writing ? now - progress.lastProgress : Instant::duration::zero();
    const bool notReading = stuck > kNotReadingAfter;
    if (notReading != impl_->notReading) {
        impl_->notReading = notReading;
        if (notReading) {
            MIRN_SDK_ERROR(kTarget, "%s: nothing written for more than 2 s, %zu requests waiting", kNotReadingText,
                           impl_->requests.waiting());
        } else {
            MIRN_SDK_INFO(kTarget, "Halvo service reading again");
        }
    }
    // The same rule as for a silent service: more than 10 s.
    if (stuck > kAnswerDeadline) reset(std::nullopt, shared, kNotReadingText);
}

void HalvoClient::tryAuthenticate(const std::shared_ptr<ClientShared>& shared) {
    const Instant now = impl_->core->now();
    if (elapsed_ms(impl_->authTimer, now) < kRequestSpacingMs) return;
    impl_->authTimer = now;
    if (impl_->core->auth.lock()->authenticated()) return;
    const ClientConfig& config = impl_->core->config;
    const auto* token = config.authenticationMethod.get<Value<"IdToken", SecretText>>();
    AuthenticationRequest request = shared->reconnection.lock()->nextRequest(config.connectionType, token ? token->value.value : "");
    ClientMessage message = authentication_message(std::move(request));
    impl_->requests.trySend(message);
}

void HalvoClient::sendHeartbeats() {
    const Instant now = impl_->core->now();
    if (elapsed_ms(impl_->heartbeatTimer, now) < kRequestSpacingMs) return;
    impl_->heartbeatTimer = now;
    ClientMessage heartbeat = heartbeat_message();
    impl_->requests.trySend(heartbeat);
    std::optional<ClientMessage> authed;
    {
        auto auth = impl_->core->auth.lock();
        if (const AuthState::Authenticated* session = auth->session();
            session != nullptr && session->serverProtocolVersion >= kFirstAuthenticatedHeartbeatVersion)
            authed = authenticated_message(session->sessionToken, AuthenticatedClientMessage(Unit<"AuthenticatedHeartbeat">{}));
    }
    if (authed) impl_->requests.trySend(*authed);
}

void HalvoClient::trackLinkBinds(const Sdk::UpdateParams& update, const std::shared_ptr<ClientShared>& shared, bool keepLinks) {
    const Sdk::LinkAnswer<int32_t> count = update.link_count();
    if (!count.value) return;
    std::vector<BindEntry> binds;
    for (int32_t i = 0; i < *count.value; ++i) binds.push_back(BindEntry{usable_bind_address(update.link_bind_ip(std::nullopt, i).value), ""});
    {
        auto current = impl_->core->bindList.lock();
        if (same_bind_addresses(*current, binds)) return;
        if (keepLinks) {
            // Taken into the next connection cycle; the stored configuration keeps its list.
            *current = std::move(binds);
            return;
        }
    }
    ClientConfig config = impl_->core->config;
    config.bindList = std::move(binds);
    reset(std::move(config), shared, "Bind device changes");
}

void HalvoClient::reset(std::optional<ClientConfig> config, const std::shared_ptr<ClientShared>& shared, const char* reason) {
    if (Sdk::log_enabled(Sdk::LogLevel::Info)) MIRN_SDK_INFO(kTarget, "Resetting Halvo Client: %s", reason);
    const ClientConfig& next = config ? *config : impl_->core->config;
    std::unique_ptr<Impl> fresh = Impl::create(impl_->core->serverAddress, next, shared, impl_->core->vehicleSide);
    if (!fresh) return;  // logged; the client goes on as it is
    // The new thread runs before the old one is stopped and joined.
    std::swap(impl_, fresh);
    fresh.reset();
}

}  // namespace Mirn::halvo_client
