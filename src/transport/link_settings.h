#pragma once
// A link's settings as the link layer uses them, converted once from the settings record
// (Config::LinkSettings) when a link is added or updated: the bind address, the destination
// text of an initiator link ("host:port", resolved only when the link is created), the
// encryption and peer-to-peer parts, and the record itself for what is only carried (bonding,
// reverse, relay and drop flags). The conversion copies everything; the result is a value that
// the network manager keeps for retries and every link keeps a copy of. Any thread.
//
// The encryption part is read here, key-pair file included, so that a bad key or file is the
// error of the add or update itself. The private key is then held in each copy; every copy wipes
// it when released. A relative key path is taken against the project's folder, never the
// working folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generated_settings/network_manager_settings.h"
#include "p2p/p2p_settings.h"
#include "transport/link_errors.h"
#include "transport/p2p_status.h"
#include "transport/socket_address.h"
#include "tunnel/tunnel_keys.h"

namespace Mirn::Transport {

// The link's tunnel settings: allowed peer keys (at least one), its own key pair, and the inner
// IPv4 addresses.
using EncryptionSettings = Tunnel::TunnelSettings;

struct LinkSettings {
    Config::LinkSettings record;            // the settings as given (uuid, bonding, flags)
    SocketAddress bind;                     // IPv4 bind address and receive port (0 for initiators)
    std::optional<std::string> bindDevice;  // trimmed; handed to the peer-to-peer set-up only
    std::optional<std::string> destination; // initiator links: "host:port"
    std::optional<EncryptionSettings> encryption;
    std::optional<P2p::SetupSettings> p2p;  // never on a relay link

    const Uuid& uuid() const { return record.uuid; }
};

// Dotted-decimal IPv4 after trimming white space; an empty text is 0.0.0.0. Network order.
std::optional<uint32_t> convert_ip(std::string_view text);

// False with the reason in *error. `projectFolder` is the folder of the project file (relative
// key paths are taken against it); empty when the project has not been saved yet.
bool convert_link_settings(const Config::LinkSettings& record, const std::string& projectFolder, LinkSettings* out,
                           LinkError* error);

}  // namespace Mirn::Transport
