#pragma once
// The plug-in's handle of one host network link and the routines that give host links their
// Halvo configuration. The plug-in opens no socket: it adds, configures, retargets and removes
// the host's links through the update record's link functions and writes one key-pair file per
// link, which the host reads. Routines stop at the first failing host call and return its code;
// nothing done before is undone. The entity selector names a remote streamer's links (operator
// side) or, absent, the program's own links (vehicle side).
//
// Threads: the update callback's.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "plugin_sdk/link_calls.h"
#include "plugins/halvo/halvo_plugin/core/plugin_error.h"
#include "plugins/halvo/halvo_shared/messages.h"

namespace Mirn::halvo_plugin {

enum class LinkKind : uint8_t { Control = 0, Monitor = 1, Relay = 2, NotConnected = 3 };
const char* link_kind_text(LinkKind kind);  // "Control", "Monitor", "Relay", "NotConnected"

using LinkId = std::array<uint8_t, 16>;
std::string link_id_text(const LinkId& id);  // lower-case 8-4-4-4-12

// An X25519 key pair; the secret is overwritten with zeros when the pair is dropped.
struct KeyPair {
    std::array<uint8_t, 32> secret{};
    std::array<uint8_t, 32> publicKey{};
    KeyPair() = default;
    KeyPair(const KeyPair&) = default;
    KeyPair& operator=(const KeyPair&) = default;
    ~KeyPair();
    // A fresh pair from the system's random source; nothing when it fails.
    static std::optional<KeyPair> generate();
};

struct Link {
    std::filesystem::path keyFile;  // <key directory>/link_<id text>
    LinkId id{};
    KeyPair keys;
    LinkKind kind = LinkKind::NotConnected;

    // A record for a host link that exists already, with a fresh key pair. No host call.
    static Link make(const LinkId& id, LinkKind kind, const std::filesystem::path& keyDir);
};

// The side's key directory (keys_streamer or keys_player in the private base), made if missing;
// nothing (reason logged) when no private folder can be had.
std::optional<std::filesystem::path> key_pair_path(bool vehicleSide);

// Adds a host link, switches its encryption on and returns its record; no file is written.
std::optional<Link> get_or_add_link(const Sdk::LinkCalls& links, LinkKind kind, const KeyPair& keys,
                                    const std::filesystem::path& keyDir, PluginError* error);
// Writes the key-pair file and gives the host link its whole configuration for its kind.
PluginResult configure_link(const Link& link, const Sdk::LinkCalls& links, const halvo_shared::RelayServerInfo& relay);
// Points the link at another relay: the allowed key and the destination only.
PluginResult update_link_destination(const Link& link, const Sdk::LinkCalls& links,
                                     const halvo_shared::RelayServerInfo& relay);
// Makes the link a monitor link aimed at the relay (kind first, kept when a call fails).
PluginResult update_link_peer(Link& link, const Sdk::LinkCalls& links, const halvo_shared::RelayServerInfo& relay);
// Deletes the key file and removes the host link; the host's code (0 ok).
int32_t remove_link(const Link& link, const Sdk::LinkCalls& links);
// The same from the gui phase, through the gui record's link lookup and removal.
int32_t remove_link_in_gui(const Link& link, const Sdk::GuiParams& gui, const std::optional<std::string>& entity);
// Every link of the entity back to a neutral, unencrypted state; results ignored.
void reset_links(const Sdk::LinkCalls& links);

// The JSON of a key-pair file: {"private_key":"<base64>","public_key":"<base64>"}.
std::string key_pair_json(const KeyPair& keys);
std::string base64_key(const std::array<uint8_t, 32>& key);
// The tunnel's inner addresses of link `index`: "10.0.0.<2i>" and "10.0.0.<2i+1>"; nothing from
// index 128 on, where the octet would leave 0-255.
std::optional<std::pair<std::string, std::string>> internal_addresses(uint32_t index);
// The relay's IP in its standard text form and its port.
std::string relay_ip_text(const halvo_shared::RelayServerInfo& relay);

}  // namespace Mirn::halvo_plugin
