/*
 * Turns a settings record into the checked values a link works with. convert_link_settings() goes
 * through bind address, destination, encryption, peer-to-peer part and port in that order, and the
 * first failure decides the error. The result is built in a local value and moved to the caller
 * only at the end, so a failed conversion leaves *out as it was.
 */
#include "transport/link_settings.h"

#include <arpa/inet.h>

#include "tunnel/key_pair_file.h"
#include "utils/ipv4.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn::Transport {
namespace {

// The view need not end in a NUL, so it is copied into a string before c_str() is taken.
std::string trimmed(std::string_view text) { return Mirn::trim(std::string(text).c_str()); }

LinkError link_error(LinkError::Kind kind, std::string inner = {}) {
    LinkError error;
    error.kind = kind;
    // Without a text `inner` stays unset, as for EmptyDestination, whose kind says it all.
    if (!inner.empty()) error.inner = InnerError{std::move(inner)};
    return error;
}

// Allowed keys and excluded subnets a link takes (the links window adds no more).
constexpr size_t kMaxListEntries = 16;

}  // namespace

std::optional<uint32_t> convert_ip(std::string_view text) {
    const std::string t = trimmed(text);
    if (t.empty()) return 0u;
    return parse_ipv4(t.c_str());
}

bool convert_link_settings(const Config::LinkSettings& record, const std::string& projectFolder, LinkSettings* out,
                           LinkError* error) {
    LinkSettings settings;
    settings.record = record;
    const auto bindIp = convert_ip(record.bind_ip);
    if (!bindIp) {
        *error = link_error(LinkError::Kind::InvalidBindIp, "invalid IPv4 address syntax");
        return false;
    }
    if (std::string device = trimmed(record.bind_device); !device.empty()) settings.bindDevice = std::move(device);
    const bool initiator = record.mode == Config::LinkMode::sender;
    if (initiator) {
        if (record.destination_ip.empty()) {
            *error = link_error(LinkError::Kind::EmptyDestination);
            return false;
        }
        settings.destination = record.destination_ip + ":" + std::to_string(record.destination_port);
    }
    if (record.encryption_settings.enable) {
        // More keys than a link takes: none of them (the tunnel then reports the missing keys).
        Config::LinkEncryptionSettings keys = record.encryption_settings;
        if (keys.allowed_public_keys.size() > kMaxListEntries) {
            MIRN_LOG_ERROR("Maximum number of allowed public keys (16) exceeded.");
            keys.allowed_public_keys.clear();
        }
        WgError wg;
        std::optional<EncryptionSettings> encryption = Tunnel::convert_encryption_settings(keys, projectFolder, wg);
        if (!encryption) {
            error->kind = LinkError::Kind::Tunnel;
            error->tunnel = std::move(wg);
            return false;
        }
        settings.encryption = std::move(encryption);
    }
    if (record.p2p_settings.enable && !record.is_relay_link) {
        // Trimming the list on a copy leaves settings.record with the full one. Sixteen entries
        // pass; with 17 the conversion gets an empty list, not the first 16.
        Config::LinkP2PSettings p2pRecord = record.p2p_settings;
        if (p2pRecord.excluded_subnets.size() > kMaxListEntries) {
            MIRN_LOG_ERROR("Maximum number of allowed excluded subnets (16) exceeded.");
            p2pRecord.excluded_subnets.clear();
        }
        std::string subnetError;
        settings.p2p = P2p::convert_p2p_settings(p2pRecord, &subnetError);
        if (!settings.p2p) {
            *error = link_error(LinkError::Kind::ParseSubnet, subnetError);
            return false;
        }
    }
    // A responder listens on its receive port; an initiator lets the system choose.
    const int32_t port = initiator ? 0 : record.receive_port;
    // Checked while still 32 bits wide: the cast below would turn 65536 into 0, which asks for a
    // port chosen by the system.
    if (port < 0 || port > 65535) {
        *error = link_error(LinkError::Kind::InvalidBindIp, "port " + std::to_string(port) + " out of range");
        return false;
    }
    settings.bind = SocketAddress::ipv4(ntohl(*bindIp), static_cast<uint16_t>(port));
    *out = std::move(settings);
    return true;
}

}  // namespace Mirn::Transport
