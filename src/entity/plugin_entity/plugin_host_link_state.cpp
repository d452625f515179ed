// Host functions for the live state of a link (peer-to-peer state, time since the last received
// packet, per-link and per-interface statistics) and the remote-streamer controls that ride on
// the links (statistics summary, audio switches, bandwidth mode).
//
// The live values come from the link layer the remote streamer entity registered in the engine's
// network managers under its uuid (the link layer sits below the host, so no hook is needed);
// the link is found by its settings uuid, so a link the network manager has not opened yet
// simply reads as inactive. The feedback summary lives in the remote streamer entity, above the
// host: it comes through the assembly's hook. Results and check order follow the other link
// functions (MirnLinkError, nothing logged).

#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "common/application_type.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/network_manager_settings.h"
#include "generated_settings/project_settings.h"
#include "scene/entity_reference.h"
#include "services/plugin_manager/plugin_manager.h"
#include "services/video_packing_state.h"
#include "transport/network_manager.h"
#include "transport/network_managers.h"
#include "transport/p2p_status.h"

namespace Mirn::plugin_host {

namespace {

// The remote streamer entity a reference names (null for a null reference or another class).
Entity* remote_streamer(const char* reference) {
    if (reference == nullptr) return nullptr;
    Entity* found = find_entity_by_reference(reference, caller());
    const Config::EntitySettings* settings = found != nullptr ? found->getSettings() : nullptr;
    return settings != nullptr && settings->type == Config::EntityType::remote_streamer ? found : nullptr;
}

// The link layer of the target: a remote streamer's own. The streamer application's own links
// (a null reference) have none in this program.
std::shared_ptr<Transport::NetworkManager> target_network(const char* reference) {
    Engine* engine = caller_engine();
    Entity* streamer = remote_streamer(reference);
    if (engine == nullptr || streamer == nullptr || !engine->networkManagers()) return nullptr;
    return engine->networkManagers().find(streamer->getUuid());
}

// The 132-byte link status record.
struct LinkStatusRecord {
    int32_t state;
    char texts[128];
};
static_assert(sizeof(LinkStatusRecord) == 132);

// Texts one after the other, each NUL-terminated, cut to the record.
void put_texts(const std::vector<std::string>& texts, char* out, size_t capacity) {
    std::memset(out, 0, capacity);
    size_t at = 0;
    for (const std::string& text : texts) {
        if (at + 1 >= capacity) break;
        const size_t n = std::min(text.size(), capacity - at - 1);
        std::memcpy(out + at, text.data(), n);
        at += n + 1;
    }
}

uint64_t column_total(const Transport::NetworkManager& network, const Uuid& link, uint32_t column, bool* ok) {
    const auto counters = network.counterColumn(link, column);
    if (!counters) {
        *ok = false;
        return 0;
    }
    return std::accumulate(counters->begin(), counters->end(), uint64_t{0});
}

}  // namespace

int32_t link_p2p_status(const char* entity, int32_t index, void* status) {
    int32_t error = kLinkOk;
    const Config::LinkSettings* link = target_link("link_p2p_status", entity, index, &error);
    if (link == nullptr) return error;
    if (status == nullptr) return kLinkNullArgument;
    const std::shared_ptr<Transport::NetworkManager> network = target_network(entity);
    if (!network) return kLinkUnknown;
    const Transport::P2pStatus p2p = network->p2pStatus(link->uuid);
    LinkStatusRecord record{};
    record.state = static_cast<int32_t>(p2p.kind);
    std::vector<std::string> texts;
    if (p2p.kind == Transport::P2pStatus::Kind::Querying) texts.push_back(p2p.stunServer);
    if (p2p.addresses) texts = {p2p.addresses->first.toString(), p2p.addresses->second.toString()};
    put_texts(texts, record.texts, sizeof record.texts);
    auto* out = static_cast<uint8_t*>(status);
    // A state outside 0-5 (the link layer's "unavailable") leaves the caller's state as it was.
    if (record.state >= 0 && record.state <= 5) std::memcpy(out, &record.state, sizeof record.state);
    std::memcpy(out + 4, record.texts, sizeof record.texts);
    return kLinkOk;
}

int32_t link_time_since_last_received_packet_ns(const char* entity, int32_t index, uint64_t* out) {
    if (out == nullptr) return kLinkNullArgument;
    int32_t error = kLinkOk;
    const Config::LinkSettings* link = target_link("link_time_since_last_received_packet_ns", entity, index, &error);
    if (link == nullptr) return error;
    const std::shared_ptr<Transport::NetworkManager> network = target_network(entity);
    if (!network) return kLinkInvalidEntity;
    const std::optional<int64_t> ns = network->nanosecondsSinceLastReceive(link->uuid);
    if (!ns || *ns < 0) return kLinkUnknown;
    *out = static_cast<uint64_t>(*ns);
    return kLinkOk;
}

int32_t link_stats_interface(const char* entity, int32_t index, void* first) {
    int32_t error = kLinkOk;
    const Config::LinkSettings* link = target_link("link_stats_interface", entity, index, &error);
    if (link == nullptr) return error;
    if (first == nullptr) return kLinkNullArgument;
    const std::shared_ptr<Transport::NetworkManager> network = target_network(entity);
    if (!network) return kLinkInvalidEntity;
    // The chain is the caller's: a loop in it is cut off as the scene requests cut theirs.
    constexpr int32_t kMaxRecords = 65536;
    int32_t walked = 0;
    for (auto* record = static_cast<uint8_t*>(first); record != nullptr;) {
        if (++walked > kMaxRecords) return refuse("link_stats_interface", "request chain longer than 65536 records"), kLinkUnknown;
        int32_t type = 0;
        std::memcpy(&type, record, sizeof type);
        if (type == 0) {
            bool ok = true;
            const uint64_t totals[2] = {column_total(*network, link->uuid, 0, &ok),
                                        column_total(*network, link->uuid, 1, &ok)};
            if (!ok) return kLinkUnknown;
            std::memcpy(record + 16, totals, sizeof totals);
        } else if (type == 1) {
            if (!lltp_link_statistics(entity, index, record)) return kLinkNoTraffic;
        } else {
            return kLinkInvalidType;
        }
        uint8_t* next = nullptr;
        std::memcpy(&next, record + 8, sizeof next);
        record = next;
    }
    return kLinkOk;
}

// ---- Remote-streamer controls ----------------------------------------------------------------

namespace {

// An operator station names a remote streamer. On the streamer program a null reference means
// the program's own audio, which this program has no link for: nothing would apply the request,
// so the switch answers false rather than report one that does not happen.
bool set_remote_streamer_audio(const char* function, const char* entity, bool sending, bool enable) {
    Engine* engine = phase_engine(function);
    if (engine == nullptr || entity == nullptr || !engine->pluginManager()) return false;
    const ApplicationType kind = engine->appKind();
    if (kind != ApplicationType::Player && kind != ApplicationType::Streamer) return false;
    Entity* streamer = remote_streamer(entity);
    if (streamer == nullptr) return false;
    const auto& hook = engine->pluginManager().hostHooks().setRemoteStreamerAudio;
    return hook && hook(*streamer, sending, enable);
}

}  // namespace

bool set_audio_sending_enable(const char* entity, bool enable) {
    return set_remote_streamer_audio("set_audio_sending_enable", entity, true, enable);
}
bool set_audio_receiving_enable(const char* entity, bool enable) {
    return set_remote_streamer_audio("set_audio_receiving_enable", entity, false, enable);
}

bool remote_streamer_statistics(const char* entity, void* out) {
    Engine* engine = phase_engine("remote_streamer_statistics");
    if (engine == nullptr || entity == nullptr || out == nullptr) return false;
    Entity* streamer = remote_streamer(entity);
    if (streamer == nullptr || !engine->pluginManager()) return false;
    const auto& hook = engine->pluginManager().hostHooks().remoteStreamerStatistics;
    return hook && hook(*streamer, out);
}

void set_bandwidth_mode(int32_t mode) {
    Engine* engine = phase_engine("set_bandwidth_mode");
    if (engine == nullptr) return;
    bool& automatic = engine->projectSettings().stream_settings.bandwidth_control.enable_auto_mode_switch;
    automatic = mode == 0;
    if (mode != 0 && engine->bandwidthMode()) bandwidth_mode_set_from_plugin(engine->bandwidthMode(), mode);
}

int32_t bandwidth_mode() {
    Engine* engine = phase_engine("bandwidth_mode");
    if (engine == nullptr) return 3;
    const bool automatic = engine->projectSettings().stream_settings.bandwidth_control.enable_auto_mode_switch;
    if (automatic) return 0;
    if (!engine->bandwidthMode()) return 3;
    return bandwidth_mode_for_plugin(engine->bandwidthMode(), false);
}

}  // namespace Mirn::plugin_host
