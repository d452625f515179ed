#include "plugin_sdk/link_calls.h"

#include <climits>
#include <cstring>
#include <vector>

namespace Mirn::Sdk {
namespace {

constexpr const char* kNames[] = {
    "MirnLinkErrorOk", "MirnLinkErrorUnknown", "MirnLinkErrorInvalidEntityId", "MirnLinkErrorInvalidLinkIndex",
    "MirnLinkErrorNoLinksConfigured", "MirnLinkErrorPortOutOfRange", "MirnLinkErrorInvalidIpAddress",
    "MirnLinkErrorInsufficientBufferSize", "MirnLinkErrorArgumentIsNull", "MirnLinkErrorInvalidLinkMode",
    "MirnLinkErrorInvalidPublicKeyIndex", "MirnLinkErrorInvalidPublicKey", "MirnLinkErrorInvalidType",
    "MirnLinkErrorInvalidLinkUuid", "MirnLinkErrorNoTrafficOnLink"};
constexpr const char* kMessages[] = {"Success", "Unknown error occurred",
                                     "The provided Remote Streamer entity ID is invalid", "Invalid link index",
                                     "No links have been configured. Please add a link",
                                     "The provided port number is out of range", "The provided IP is invalid",
                                     "Insufficient buffer size", "One of the arguments is null", "Invalid link mode",
                                     "Invalid public key index", "Invalid public key", "Invalid type",
                                     "Invalid link UUID", "No traffic on link"};
constexpr int32_t kKnownCodes = 15;

// Scene-parameter request records: {i32 kind, next record at 8, the kind's fields from 16}.
struct IndexOfRecord {  // kind 9
    int32_t kind = 9;
    int32_t pad0 = 0;
    void* next = nullptr;
    const char* entity = nullptr;
    const uint8_t* id = nullptr;
    int32_t index = 0;
    int32_t error = 0;
};
static_assert(offsetof(IndexOfRecord, entity) == 16 && offsetof(IndexOfRecord, id) == 24 &&
              offsetof(IndexOfRecord, index) == 32 && offsetof(IndexOfRecord, error) == 36);
struct IdAtRecord {  // kind 10
    int32_t kind = 10;
    int32_t pad0 = 0;
    void* next = nullptr;
    const char* entity = nullptr;
    int32_t index = 0;
    uint8_t id[16] = {};
    int32_t error = 0;
};
static_assert(offsetof(IdAtRecord, index) == 24 && offsetof(IdAtRecord, id) == 28 && offsetof(IdAtRecord, error) == 44);
struct EncryptionRecord {  // kind 30
    int32_t kind = 30;
    int32_t pad0 = 0;
    void* next = nullptr;
    const char* entity = nullptr;
    int32_t index = 0;
    uint8_t enable = 0;
    uint8_t pad1[3] = {};
    int32_t error = 0;
};
static_assert(offsetof(EncryptionRecord, enable) == 28 && offsetof(EncryptionRecord, error) == 32);

// A refused request without a link error of its own (no such kind, no engine) is an unknown error.
int32_t scene_error(int32_t status, int32_t error) { return status == 0 ? 0 : error != 0 ? error : kLinkErrorUnknown; }

int32_t as_index(uint32_t index) { return index > static_cast<uint32_t>(INT32_MAX) ? -1 : static_cast<int32_t>(index); }

}  // namespace

const char* link_error_name(int32_t code) {
    return code >= 0 && code < kKnownCodes ? kNames[code] : "MirnLinkErrorMaxEnum";
}
const char* link_error_message(int32_t code) {
    return code >= 0 && code < kKnownCodes ? kMessages[code] : "Unknown error occurred";
}

int32_t LinkCalls::sceneQuery(void* record) const { return update_.host().plugin_get_scene_param()(record); }

LinkAnswer<int32_t> LinkCalls::count() const { return update_.link_count(entity_ ? std::optional<std::string_view>(*entity_) : std::nullopt); }
int32_t LinkCalls::add() const { return update_.host().add_link()(ref()); }
int32_t LinkCalls::remove(uint32_t index) const { return update_.host().remove_link()(ref(), as_index(index)); }

LinkAnswer<uint32_t> link_index_query(int32_t (*query)(void*), const char* entity, const EntityId& id) {
    if (query == nullptr) too_old("plugin_get_scene_param");
    IndexOfRecord r;
    r.entity = entity;
    r.id = id.data();
    const int32_t status = query(&r);
    LinkAnswer<uint32_t> answer;
    answer.error = scene_error(status, r.error);
    if (answer.error == 0) answer.value = static_cast<uint32_t>(r.index);
    return answer;
}

LinkAnswer<uint32_t> gui_link_index(const GuiParams& gui, const std::optional<std::string>& entity, const EntityId& id) {
    return link_index_query(reinterpret_cast<int32_t (*)(void*)>(gui.record()->plugin_get_scene_param),
                            entity ? entity->c_str() : nullptr, id);
}

int32_t gui_remove_link(const GuiParams& gui, const std::optional<std::string>& entity, uint32_t index) {
    return gui.host().remove_link()(entity ? entity->c_str() : nullptr, as_index(index));
}

LinkAnswer<uint32_t> LinkCalls::indexOf(const EntityId& id) const {
    return link_index_query(reinterpret_cast<int32_t (*)(void*)>(update_.record()->plugin_get_scene_param), ref(), id);
}

LinkAnswer<EntityId> LinkCalls::idAt(uint32_t index) const {
    IdAtRecord r;
    r.entity = ref();
    r.index = as_index(index);
    const int32_t status = sceneQuery(&r);
    LinkAnswer<EntityId> answer;
    answer.error = scene_error(status, r.error);
    if (answer.error == 0) {
        EntityId id{};
        std::memcpy(id.data(), r.id, 16);
        answer.value = id;
    }
    return answer;
}

int32_t LinkCalls::setEncryptionEnabled(uint32_t index, bool on) const {
    EncryptionRecord r;
    r.entity = ref();
    r.index = as_index(index);
    r.enable = on ? 1 : 0;
    return scene_error(sceneQuery(&r), r.error);
}

int32_t LinkCalls::setMode(uint32_t index, int32_t mode) const { return update_.host().set_link_mode()(ref(), as_index(index), mode); }
int32_t LinkCalls::setDestinationIp(uint32_t index, std::string_view ip) const {
    return update_.host().set_link_destination_ip()(ref(), as_index(index), std::string(ip).c_str());
}
int32_t LinkCalls::setDestinationPort(uint32_t index, uint16_t port) const {
    return update_.host().set_link_destination_port()(ref(), as_index(index), port);
}
int32_t LinkCalls::setP2pEnabled(uint32_t index, bool on) const {
    return update_.host().set_link_p2p_enabled()(ref(), as_index(index), on);
}
LinkAnswer<bool> LinkCalls::p2pEnabled(uint32_t index) const {
    bool on = false;
    LinkAnswer<bool> answer;
    answer.error = update_.host().link_p2p_enabled()(ref(), as_index(index), &on);
    if (answer.error == 0) answer.value = on;
    return answer;
}
LinkAnswer<int32_t> LinkCalls::p2pStatus(uint32_t index) const {
    uint8_t record[132] = {};
    LinkAnswer<int32_t> answer;
    answer.error = update_.host().link_p2p_status()(ref(), as_index(index), record);
    if (answer.error == 0) {
        int32_t state = 0;
        std::memcpy(&state, record, sizeof state);
        answer.value = state;
    }
    return answer;
}
int32_t LinkCalls::clearP2pExcludedSubnets(uint32_t index) const {
    return update_.host().clear_link_p2p_excluded_subnets()(ref(), as_index(index));
}
int32_t LinkCalls::addP2pExcludedSubnet(uint32_t index, std::string_view cidr) const {
    return update_.host().add_link_p2p_excluded_subnet()(ref(), as_index(index), std::string(cidr).c_str());
}
int32_t LinkCalls::setEncryptionPrivateKeyPath(uint32_t index, std::string_view path) const {
    return update_.host().set_link_encryption_private_key_path()(ref(), as_index(index), std::string(path).c_str());
}
int32_t LinkCalls::clearEncryptionAllowedPublicKeys(uint32_t index) const {
    return update_.host().clear_link_encryption_allowed_public_keys()(ref(), as_index(index));
}
int32_t LinkCalls::addEncryptionAllowedPublicKey(uint32_t index, std::string_view base64Key) const {
    return update_.host().add_link_encryption_allowed_public_key()(ref(), as_index(index), std::string(base64Key).c_str());
}
int32_t LinkCalls::setEncryptionInternalSourceIp(uint32_t index, std::string_view ip) const {
    return update_.host().set_link_encryption_internal_source_ip()(ref(), as_index(index), std::string(ip).c_str());
}
int32_t LinkCalls::setEncryptionInternalDestinationIp(uint32_t index, std::string_view ip) const {
    return update_.host().set_link_encryption_internal_destination_ip()(ref(), as_index(index), std::string(ip).c_str());
}
int32_t LinkCalls::setToRelayLink(uint32_t index, bool on) const {
    return update_.host().set_link_to_relay_link()(ref(), as_index(index), on);
}
int32_t LinkCalls::setSendToRelay(uint32_t index, bool on) const {
    return update_.host().set_link_send_to_relay()(ref(), as_index(index), on);
}
int32_t LinkCalls::setDropOutgoingPackets(uint32_t index, bool on) const {
    return update_.host().set_link_drop_outgoing_packets()(ref(), as_index(index), on);
}
LinkAnswer<int64_t> LinkCalls::timeSinceLastReceivedNs(uint32_t index) const {
    uint64_t ns = 0;
    LinkAnswer<int64_t> answer;
    answer.error = update_.host().link_time_since_last_received_packet_ns()(ref(), as_index(index), &ns);
    if (answer.error == 0) answer.value = ns > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(ns);
    return answer;
}

LinkAnswer<int64_t> LinkCalls::statsTimeSinceLastReceivedNs(uint32_t index) const {
    std::vector<uint8_t> record(kLinkStatsRecordSize, 0);
    const uint32_t type = 1;
    std::memcpy(record.data(), &type, sizeof type);
    LinkAnswer<int64_t> answer;
    answer.error = update_.host().link_stats_interface()(ref(), as_index(index), record.data());
    if (answer.error == 0) {
        int64_t ns = 0;
        std::memcpy(&ns, record.data() + kLinkStatsSinceReceiveOffset, sizeof ns);
        answer.value = ns;
    }
    return answer;
}

}  // namespace Mirn::Sdk
