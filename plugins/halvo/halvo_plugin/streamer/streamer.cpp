#include "plugins/halvo/halvo_plugin/streamer/streamer.h"

#include <climits>
#include <cstdlib>
#include <system_error>

#include "plugin_sdk/log.h"
#include "plugin_sdk/panic.h"
#include "plugins/halvo/halvo_plugin/core/auth.h"
#include "plugins/halvo/halvo_plugin/core/host_calls.h"

namespace Mirn::halvo_plugin {
namespace {

constexpr const char* kStreamerTag = "halvo_plugin::streamer";

halvo_shared::PublicKey public_key(const Link& link) {
    halvo_shared::PublicKey key;
    key.bytes = link.keys.publicKey;
    return key;
}

}  // namespace

std::string with_service_port(std::string address) {
    if (address.find(':') == std::string::npos) address += ":32000";
    return address;
}

std::string vehicle_server_address() {
    const char* override = std::getenv("HALVO_SERVER_ADDRESS_OVERRIDE");
    return with_service_port(override != nullptr ? override : kDefaultServerAddress);
}

Streamer::Streamer(Options options) : options_(std::move(options)), address_(vehicle_server_address()) {
    makeClient();
    std::optional<std::filesystem::path> dir = options_.keyDir ? options_.keyDir : key_pair_path(true);
    if (!dir) Sdk::panic("No private folder for the link keys of the vehicle");
    keyDir_ = *dir;
}

Streamer::Streamer(Streamer&&) noexcept = default;
Streamer& Streamer::operator=(Streamer&&) noexcept = default;
Streamer::~Streamer() = default;

size_t Streamer::pendingSwitches(LinkKind kind) const {
    const auto& s = kind == LinkKind::Control ? controlSwitches_ : monitorSwitches_;
    return s ? s->size() : 0;
}

void Streamer::makeClient() {
    std::optional<halvo_client::ClientConfig> config;
    if (options_.config) {
        config = options_.config();
    } else {
        std::string reason;
        config = make_client_config(ClientRole::Vehicle, &reason);
        if (config) configReasons_.clear();
        else configReasons_.report(reason);
    }
    if (!config) return;
    client_ = halvo_client::HalvoClient::New::create(address_, *config, shared_, true);
    if (client_) MIRN_SDK_INFO(kStreamerTag, "Halvo Client was created with halvo address %s", address_.c_str());
}

bool Streamer::clientUpkeep() {
    if (client_) return true;
    const MonoTime now = options_.now();
    if (lastClientAttempt_ && now - *lastClientAttempt_ < kClientRetry) return false;
    makeClient();
    lastClientAttempt_ = now;
    return true;
}

void Streamer::watchdog(const Sdk::UpdateParams& update, const Sdk::LinkCalls& links) {
    const Sdk::LinkAnswer<int32_t> count = links.count();
    bool stop = count.error != 0;
    if (!stop) {
        if (!is_streamer_running(update) || *count.value == 0) return;
        for (const auto& [id, link] : links_)
            if (link.kind == LinkKind::Monitor) return;
        bool allSilent = true;
        bool seen = false;
        for (int32_t i = 0; i < *count.value; ++i) {
            const Sdk::LinkAnswer<int64_t> t = links.timeSinceLastReceivedNs(static_cast<uint32_t>(i));
            if (t.error != 0) {
                allSilent = false;
                continue;
            }
            if (*t.value == INT64_MAX) continue;  // never received a packet
            seen = true;
            if (*t.value <= kWatchdogSilentNs) allSilent = false;
        }
        stop = seen && allSilent;
    }
    if (!stop) return;
    MIRN_SDK_INFO(kStreamerTag, "Streamer stop because no return data was received on links");
    stop_streamer(update);
    set_audio_sending_enable(update, false);
    reset_links(links);
}

bool Streamer::advanceSwitches(const Sdk::LinkCalls& links) {
    bool completed = false;
    const MonoTime now = options_.now();
    for (LinkKind kind : {LinkKind::Control, LinkKind::Monitor}) {
        std::optional<std::vector<SeamlessSwitch>> entries = std::move(slot(kind));
        slot(kind).reset();
        if (!entries) continue;
        auto find = [&](const LinkId& id) -> const Link* {
            auto it = links_.find(id);
            return it == links_.end() ? nullptr : &it->second;
        };
        std::vector<SeamlessSwitch> left =
            advance_seamless_switch(std::move(*entries), links, now, find, [&](Link&& link, const LinkId& oldId) {
                links_.erase(oldId);
                const LinkId id = link.id;
                links_.insert_or_assign(id, std::move(link));
                completed = true;
            });
        if (!left.empty()) slot(kind) = std::move(left);
    }
    return completed;
}

void Streamer::reconcileLinks(const Sdk::LinkCalls& links) {
    const Sdk::LinkAnswer<int32_t> count = links.count();
    if (count.error != 0) return;
    std::vector<LinkId> ids;
    for (int32_t i = 0; i < *count.value; ++i) {
        const Sdk::LinkAnswer<Sdk::EntityId> id = links.idAt(static_cast<uint32_t>(i));
        if (id.error == 0) ids.push_back(*id.value);
    }
    auto known = [&](const LinkId& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    bool differs = ids.size() != links_.size();
    for (const auto& [id, link] : links_) differs = differs || !known(id);
    if (!differs) return;
    for (auto it = links_.begin(); it != links_.end();) it = known(it->first) ? std::next(it) : links_.erase(it);
    for (const LinkId& id : ids)
        if (links_.count(id) == 0) links_.emplace(id, Link::make(id, LinkKind::NotConnected, keyDir_));
}

void Streamer::update(const Sdk::UpdateParams& update) {
    const Sdk::LinkCalls links(update, std::nullopt);
    if (!clientUpkeep()) return;
    if (!controlSwitches_ && !monitorSwitches_) watchdog(update, links);
    if (client_ && client_.hasInvalidCredentials()) {
        MIRN_SDK_ERROR(kStreamerTag, "Halvo Client has invalid credentials. Re-recreating...");
        client_ = halvo_client::HalvoClient();
    }
    const bool completed = advanceSwitches(links);
    if (!client_) return;
    reconcileLinks(links);
    client_.checkConnection(update, shared_, controlSwitches_ || monitorSwitches_ || completed);
    if (!client_.isAuthenticated()) return;

    if (pendingControl_ && !links_.empty()) {
        const std::optional<std::string> path = project_path(update);
        if (path && !path->empty()) {
            PendingControl request = std::move(*pendingControl_);
            pendingControl_.reset();
            if (auto error = accept_control_session(update, client_, request.relay, links_, request.requestId,
                                                    request.setupRelay)) {
                MIRN_SDK_ERROR(kStreamerTag, "%s", error->c_str());
            }
        }
    }

    std::vector<std::pair<halvo_shared::RelayServerInfo, LinkKind>> relayUpdates;
    for (;;) {
        halvo_client::EventPoll poll = client_.tryRecvEvent();
        if (poll.status != halvo_client::EventPoll::Status::Event || !poll.event) break;
        handleEvent(update, links, *poll.event, relayUpdates);
    }
    for (const auto& [relay, kind] : relayUpdates) startSwitch(links, relay, kind);
}

void Streamer::startSwitch(const Sdk::LinkCalls& links, const halvo_shared::RelayServerInfo& relay, LinkKind kind) {
    if (std::optional<std::vector<SeamlessSwitch>> previous = std::move(slot(kind))) {
        slot(kind).reset();
        cancel_seamless_switch(*previous, links, kind);
    }
    std::vector<Link> moving;
    for (const auto& [id, link] : links_)
        if (link.kind == kind) moving.push_back(link);
    PluginError error;
    std::optional<std::vector<SeamlessSwitch>> entries = SeamlessSwitch::start(
        links, relay, kind, moving, keyDir_, {true, kVehicleHandshakeGrace}, options_.now(), &error);
    if (!entries) {
        MIRN_SDK_ERROR(kStreamerTag, "Failed to start seamless %s relay switch: %s", link_kind_text(kind), error.text().c_str());
        return;
    }
    if (entries->empty()) return;
    slot(kind) = std::move(*entries);
    MIRN_SDK_INFO(kStreamerTag, "Started seamless %s relay switch", link_kind_text(kind));
}

void Streamer::handleEvent(const Sdk::UpdateParams& update, const Sdk::LinkCalls& links,
                           halvo_client::ClientEvent& event,
                           std::vector<std::pair<halvo_shared::RelayServerInfo, LinkKind>>& relayUpdates) {
    using E = halvo_client::ClientEvent;
    if (auto* control = event.get<E::SetupControlLinks>()) {
        const std::optional<std::string> path = project_path(update);
        if (!path || path->empty()) {
            if (auto error = load_streamer_project(update)) {
                MIRN_SDK_ERROR(kStreamerTag, "Failed to load Default Project: %s", error->c_str());
            }
            pendingControl_ = PendingControl{control->requestId, control->relayServerInfo, control->setupRelay};
        } else if (auto error = accept_control_session(update, client_, control->relayServerInfo, links_,
                                                       control->requestId, control->setupRelay)) {
            MIRN_SDK_ERROR(kStreamerTag, "Failed to setup Control Links: %s", error->c_str());
        }
    } else if (auto* monitor = event.get<E::SetupMonitorLinks>()) {
        setupMonitor(update, links, monitor->relayServerInfo);
    } else if (auto* control = event.get<E::UpdateRelayControlLinksVehicle>()) {
        relayUpdates.emplace_back(control->relayServerInfo, LinkKind::Control);
    } else if (auto* source = event.get<E::UpdateRelayMonitorLinksSource>()) {
        relayUpdates.emplace_back(source->relayServerInfo, LinkKind::Monitor);
    } else if (auto* toMonitor = event.get<E::SwitchControlToMonitorLink>()) {
        for (auto& [id, link] : links_) {
            if (PluginResult r = update_link_peer(link, links, toMonitor->relayServerInfo); !r) {
                MIRN_SDK_ERROR(kStreamerTag, "Failed to switch to monitor link: %s", r.error.text().c_str());
            }
        }
    } else if (auto* gone = event.get<E::DisconnectVehicle>()) {
        disconnect(update, links, gone->reason);
    } else if (event.is<E::RequestFailed>()) {
        MIRN_SDK_ERROR(kStreamerTag, "Something went wrong....");
    }
}

void Streamer::setupMonitor(const Sdk::UpdateParams& update, const Sdk::LinkCalls& links,
                            const halvo_shared::RelayServerInfo& relay) {
    Link* monitor = nullptr;
    for (auto& [id, link] : links_) {
        if (link.kind == LinkKind::Monitor) {
            monitor = &link;
            break;
        }
    }
    if (monitor == nullptr) {
        reset_links(links);
        if (links_.empty()) return;
        monitor = &links_.begin()->second;
        monitor->kind = LinkKind::Monitor;
        if (PluginResult r = configure_link(*monitor, links, relay); !r) {
            MIRN_SDK_ERROR(kStreamerTag, "Failed to setup monitor link: %s", r.error.text().c_str());
        }
    }
    if (halvo_client::RequestResult error = client_.sendMonitorLinksResponse({public_key(*monitor)})) {
        MIRN_SDK_ERROR(kStreamerTag, "Failed to send monitor link response: %s", error->text().c_str());
        return;
    }
    start_streamer(update);
}

void Streamer::disconnect(const Sdk::UpdateParams& update, const Sdk::LinkCalls& links,
                          const halvo_shared::DisconnectReason& reason) {
    if (reason.variantName() == "NoRelayAvailable") {
        const Sdk::LinkAnswer<int32_t> count = links.count();
        if (count.error == 0) {
            for (int32_t i = 0; i < *count.value; ++i) {
                const Sdk::LinkAnswer<int32_t> p2p = links.p2pStatus(static_cast<uint32_t>(i));
                if (p2p.error == 0 && *p2p.value == Sdk::kP2pEstablished) return;
            }
        }
    }
    reset_links(links);
    stop_streamer(update);
    set_audio_sending_enable(update, false);
    for (auto& [id, link] : links_) {
        link.kind = LinkKind::NotConnected;
        if (std::optional<KeyPair> keys = KeyPair::generate()) link.keys = *keys;
    }
}

void Streamer::shutdown() {
    controlSwitches_.reset();
    monitorSwitches_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(keyDir_, ignored);
    client_ = halvo_client::HalvoClient();
    links_.clear();
}

std::optional<std::string> accept_control_session(const Sdk::UpdateParams& update, halvo_client::HalvoClient& client,
                                                  const halvo_shared::RelayServerInfo& relay,
                                                  std::map<LinkId, Link>& links,
                                                  const halvo_shared::RequestId& requestId,
                                                  const std::optional<halvo_shared::RelayServerInfo>& setupRelay) {
    const Sdk::LinkCalls calls(update, std::nullopt);
    reset_links(calls);
    std::vector<halvo_shared::PublicKey> keys;
    for (auto& [id, link] : links) {
        link.kind = LinkKind::Control;
        if (PluginResult r = configure_link(link, calls, relay); !r) return r.error.text();
        keys.push_back(public_key(link));
    }
    if (halvo_client::RequestResult error = client.sendControlLinksResponse(requestId, std::move(keys), setupRelay)) {
        return error->text();
    }
    start_streamer(update);
    return std::nullopt;
}

}  // namespace Mirn::halvo_plugin
