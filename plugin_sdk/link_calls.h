#pragma once
// The link functions of the update record, typed: one LinkCalls names the entity whose links it
// addresses (a remote streamer's reference text) or, without one, the program's own links on a
// streamer. Every call answers the host's MirnLinkError code (0 ok) or, for queries, the value
// with that code. The three lookups the record has no slot for go through the scene-parameter
// query: the index of a link id (request kind 9), the id at an index (kind 10) and the link's
// encryption switch (kind 30). A slot the host lacks stops the call with the SDK's "too old" panic.
//
// Threads: the update callback's, during the callback only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plugin_sdk/params.h"

namespace Mirn::Sdk {

// MirnLinkError codes the plug-ins look at by name.
enum LinkErrorCode : int32_t {
    kLinkErrorOk = 0,
    kLinkErrorUnknown = 1,
    kLinkErrorInvalidLinkIndex = 3,
    kLinkErrorArgumentIsNull = 8,
    kLinkErrorInvalidLinkUuid = 13,
    kLinkErrorNoTrafficOnLink = 14,
    kLinkErrorInvalidType = 12,
};

// "MirnLinkErrorOk" .. "MirnLinkErrorNoTrafficOnLink", "MirnLinkErrorMaxEnum" from 15 on.
const char* link_error_name(int32_t code);
// "Success", "Invalid link index", ...; "Unknown error occurred" from 15 on.
const char* link_error_message(int32_t code);

// The statistics record of link_stats_interface, type 1: {u32 type, next record at 8, ...,
// i64 nanoseconds since the last received packet at 3096}.
inline constexpr size_t kLinkStatsRecordSize = 3104;
inline constexpr size_t kLinkStatsSinceReceiveOffset = 3096;

// The host's peer-to-peer state of a link that has its direct path.
inline constexpr int32_t kP2pEstablished = 5;

// The index of the first link with this id through a record's scene-parameter query (request
// kind 9): `query` is the record's plugin_get_scene_param.
LinkAnswer<uint32_t> link_index_query(int32_t (*query)(void*), const char* entity, const EntityId& id);

// The same for the gui record with its own remove_link: used where links are removed from a panel.
LinkAnswer<uint32_t> gui_link_index(const GuiParams& gui, const std::optional<std::string>& entity, const EntityId& id);
int32_t gui_remove_link(const GuiParams& gui, const std::optional<std::string>& entity, uint32_t index);

class LinkCalls {
public:
    LinkCalls(const UpdateParams& update, std::optional<std::string> entity)
        : update_(update), entity_(std::move(entity)) {}

    const std::optional<std::string>& entity() const { return entity_; }
    const UpdateParams& update() const { return update_; }

    LinkAnswer<int32_t> count() const;
    int32_t add() const;
    int32_t remove(uint32_t index) const;
    LinkAnswer<uint32_t> indexOf(const EntityId& id) const;
    LinkAnswer<EntityId> idAt(uint32_t index) const;

    int32_t setMode(uint32_t index, int32_t mode) const;  // 0 receiver, 1 sender
    int32_t setDestinationIp(uint32_t index, std::string_view ip) const;
    int32_t setDestinationPort(uint32_t index, uint16_t port) const;
    int32_t setP2pEnabled(uint32_t index, bool on) const;
    LinkAnswer<bool> p2pEnabled(uint32_t index) const;
    LinkAnswer<int32_t> p2pStatus(uint32_t index) const;  // 0 inactive .. 5 established
    int32_t clearP2pExcludedSubnets(uint32_t index) const;
    int32_t addP2pExcludedSubnet(uint32_t index, std::string_view cidr) const;
    int32_t setEncryptionEnabled(uint32_t index, bool on) const;
    int32_t setEncryptionPrivateKeyPath(uint32_t index, std::string_view path) const;
    int32_t clearEncryptionAllowedPublicKeys(uint32_t index) const;
    int32_t addEncryptionAllowedPublicKey(uint32_t index, std::string_view base64Key) const;
    int32_t setEncryptionInternalSourceIp(uint32_t index, std::string_view ip) const;
    int32_t setEncryptionInternalDestinationIp(uint32_t index, std::string_view ip) const;
    int32_t setToRelayLink(uint32_t index, bool on) const;
    int32_t setSendToRelay(uint32_t index, bool on) const;
    int32_t setDropOutgoingPackets(uint32_t index, bool on) const;
    // Nanoseconds since the link last received; INT64_MAX when it never did.
    LinkAnswer<int64_t> timeSinceLastReceivedNs(uint32_t index) const;
    // The same from the link's statistics record (type 1): MirnLinkErrorNoTrafficOnLink while the
    // link has no receive statistics.
    LinkAnswer<int64_t> statsTimeSinceLastReceivedNs(uint32_t index) const;

private:
    const char* ref() const { return entity_ ? entity_->c_str() : nullptr; }
    int32_t sceneQuery(void* record) const;

    const UpdateParams& update_;
    std::optional<std::string> entity_;
};

}  // namespace Mirn::Sdk
