#include "plugins/halvo/halvo_plugin/core/links.h"

#include <cstring>
#include <system_error>

#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_client/link_key_pair.h"
#include "plugins/halvo/halvo_plugin/core/private_files.h"
#include "plugins/halvo/halvo_shared/texts.h"
#include "utils/plain/base64.h"



namespace Mirn::halvo_plugin {
namespace {

constexpr const char* kLinksTag = "halvo_plugin::utils";

// Runs the steps in order; the first failing code ends the routine.
#define MIRN_LINK_STEP(call)                                     \
    do {                                                         \
        const int32_t code_ = (call);                            \
        if (code_ != 0) return PluginResult::failure(PluginError::linkError(code_)); \
    } while (0)

}  // namespace

const char* link_kind_text(LinkKind kind) {
    switch (kind) {
    case LinkKind::Control: return "Control";
    case LinkKind::Monitor: return "Monitor";
    case LinkKind::Relay: return "Relay";
    case LinkKind::NotConnected: return "NotConnected";
    }
    return "NotConnected";
}

std::string link_id_text(const LinkId& id) { return halvo_shared::id_text(id); }

KeyPair::~KeyPair() {
    volatile uint8_t* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
}

std::optional<KeyPair> KeyPair::generate() {
    KeyPair pair;
    if (!halvo_client::random_bytes(pair.secret.data(), pair.secret.size())) return std::nullopt;
    if (!halvo_client::x25519_public_key(pair.secret, pair.publicKey)) return std::nullopt;
    return pair;
}

Link Link::make(const LinkId& id, LinkKind kind, const std::filesystem::path& keyDir) {
    Link link;
    link.keyFile = keyDir / ("link_" + link_id_text(id));
    link.id = id;
    if (std::optional<KeyPair> keys = KeyPair::generate()) link.keys = *keys;
    link.kind = kind;
    return link;
}

std::string base64_key(const std::array<uint8_t, 32>& key) { return base64_encode_bytes(key.data(), key.size(), Base64Alphabet::StandardPadded); }

std::string key_pair_json(const KeyPair& keys) {
    return "{\"private_key\":\"" + base64_key(keys.secret) + "\",\"public_key\":\"" + base64_key(keys.publicKey) + "\"}";
}

std::optional<std::pair<std::string, std::string>> internal_addresses(uint32_t index) {
    if (index >= 128) return std::nullopt;
    return std::make_pair("10.0.0." + std::to_string(2 * index), "10.0.0." + std::to_string(2 * index + 1));
}

std::string relay_ip_text(const halvo_shared::RelayServerInfo& relay) {
    return halvo_shared::ip_text(relay.address.v6, relay.address.ip);
}

std::optional<std::filesystem::path> key_pair_path(bool vehicleSide) {
    std::string error;
    std::optional<std::filesystem::path> base = private_base_dir(&error);
    if (!base) {
        MIRN_SDK_ERROR(kLinksTag, "No private folder for the link keys: %s", error.c_str());
        return std::nullopt;
    }
    const std::filesystem::path dir = *base / (vehicleSide ? "keys_streamer" : "keys_player");
    if (!ensure_private_dir(dir, &error)) {
        MIRN_SDK_ERROR(kLinksTag, "No private folder for the link keys: %s", error.c_str());
        return std::nullopt;
    }
    return dir;
}

std::optional<Link> get_or_add_link(const Sdk::LinkCalls& links, LinkKind kind, const KeyPair& keys,
                                    const std::filesystem::path& keyDir, PluginError* error) {
    auto failed = [&](int32_t code) {
        if (error != nullptr) *error = PluginError::linkError(code);
        return std::nullopt;
    };
    const Sdk::LinkAnswer<int32_t> count = links.count();
    if (count.error != 0) return failed(count.error);
    if (const int32_t code = links.add(); code != 0) return failed(code);
    const Sdk::LinkAnswer<Sdk::EntityId> id = links.idAt(static_cast<uint32_t>(*count.value));
    if (id.error != 0) return failed(id.error);
    const Sdk::LinkAnswer<uint32_t> index = links.indexOf(*id.value);
    if (index.error != 0) return failed(index.error);
    if (const int32_t code = links.setEncryptionEnabled(*index.value, true); code != 0) return failed(code);
    Link link;
    link.keyFile = keyDir / ("link_" + link_id_text(*id.value));
    link.id = *id.value;
    link.keys = keys;
    link.kind = kind;
    return link;
}

PluginResult configure_link(const Link& link, const Sdk::LinkCalls& links, const halvo_shared::RelayServerInfo& relay) {
    const std::string json = key_pair_json(link.keys);
    if (!link.keyFile.has_parent_path()) {
        return PluginResult::failure(PluginError::io("Path to file has no parent." + link.keyFile.string()));
    }
    std::string error;
    if (!ensure_private_dir(link.keyFile.parent_path(), &error)) return PluginResult::failure(PluginError::io(error));
    if (!write_private_file(link.keyFile, json, &error)) return PluginResult::failure(PluginError::io(error));

    const std::string relayKey = base64_key(relay.pub_key.bytes);
    const std::string ip = relay_ip_text(relay);
    const Sdk::LinkAnswer<uint32_t> found = links.indexOf(link.id);
    if (found.error != 0) return PluginResult::failure(PluginError::linkError(found.error));
    const uint32_t i = *found.value;
    const bool control = link.kind == LinkKind::Control;
    const bool drop = !control && links.update().get_application_type() != 2;
    MIRN_LINK_STEP(links.setDropOutgoingPackets(i, drop));
    MIRN_LINK_STEP(links.setToRelayLink(i, link.kind == LinkKind::Relay));
    MIRN_LINK_STEP(links.setSendToRelay(i, control));
    MIRN_LINK_STEP(links.setP2pEnabled(i, control));
    MIRN_LINK_STEP(links.clearP2pExcludedSubnets(i));
    MIRN_LINK_STEP(links.addP2pExcludedSubnet(i, "100.64.0.0/10"));
    MIRN_LINK_STEP(links.addP2pExcludedSubnet(i, "fd7a:115c:a1e0::/48"));
    MIRN_LINK_STEP(links.setDestinationIp(i, ip));
    MIRN_LINK_STEP(links.setDestinationPort(i, relay.address.port));
    MIRN_LINK_STEP(links.setMode(i, 1));
    MIRN_LINK_STEP(links.setEncryptionEnabled(i, true));
    MIRN_LINK_STEP(links.clearEncryptionAllowedPublicKeys(i));
    MIRN_LINK_STEP(links.addEncryptionAllowedPublicKey(i, relayKey));
    // std::filesystem paths are bytes here; the host takes them as UTF-8 text.
    const std::string keyPath = link.keyFile.string();
    MIRN_LINK_STEP(links.setEncryptionPrivateKeyPath(i, keyPath));
    // The tunnel's inner addresses have one octet per link pair: from index 128 on there is none.
    const std::optional<std::pair<std::string, std::string>> inner = internal_addresses(i);
    if (!inner) return PluginResult::failure(PluginError::linkError(Sdk::kLinkErrorInvalidLinkIndex));
    const bool operatorSide = links.entity().has_value();
    MIRN_LINK_STEP(links.setEncryptionInternalSourceIp(i, operatorSide ? inner->first : inner->second));
    MIRN_LINK_STEP(links.setEncryptionInternalDestinationIp(i, operatorSide ? inner->second : inner->first));
    return PluginResult::success();
}

PluginResult update_link_destination(const Link& link, const Sdk::LinkCalls& links,
                                     const halvo_shared::RelayServerInfo& relay) {
    const std::string relayKey = base64_key(relay.pub_key.bytes);
    const std::string ip = relay_ip_text(relay);
    const Sdk::LinkAnswer<uint32_t> found = links.indexOf(link.id);
    if (found.error != 0) return PluginResult::failure(PluginError::linkError(found.error));
    const uint32_t i = *found.value;
    MIRN_LINK_STEP(links.clearEncryptionAllowedPublicKeys(i));
    MIRN_LINK_STEP(links.addEncryptionAllowedPublicKey(i, relayKey));
    MIRN_LINK_STEP(links.setDestinationIp(i, ip));
    MIRN_LINK_STEP(links.setDestinationPort(i, relay.address.port));
    return PluginResult::success();
}

PluginResult update_link_peer(Link& link, const Sdk::LinkCalls& links, const halvo_shared::RelayServerInfo& relay) {
    link.kind = LinkKind::Monitor;
    const std::string relayKey = base64_key(relay.pub_key.bytes);
    const std::string ip = relay_ip_text(relay);
    const Sdk::LinkAnswer<uint32_t> found = links.indexOf(link.id);
    if (found.error != 0) return PluginResult::failure(PluginError::linkError(found.error));
    const uint32_t i = *found.value;
    MIRN_LINK_STEP(links.setP2pEnabled(i, false));
    MIRN_LINK_STEP(links.setSendToRelay(i, false));
    MIRN_LINK_STEP(links.setDestinationIp(i, ip));
    MIRN_LINK_STEP(links.setDestinationPort(i, relay.address.port));
    MIRN_LINK_STEP(links.clearEncryptionAllowedPublicKeys(i));
    MIRN_LINK_STEP(links.addEncryptionAllowedPublicKey(i, relayKey));
    return PluginResult::success();
}

int32_t remove_link(const Link& link, const Sdk::LinkCalls& links) {
    std::error_code ignored;
    std::filesystem::remove(link.keyFile, ignored);
    const Sdk::LinkAnswer<uint32_t> found = links.indexOf(link.id);
    if (found.error != 0) return found.error;
    return links.remove(*found.value);
}

int32_t remove_link_in_gui(const Link& link, const Sdk::GuiParams& gui, const std::optional<std::string>& entity) {
    std::error_code ignored;
    std::filesystem::remove(link.keyFile, ignored);
    const Sdk::LinkAnswer<uint32_t> found = Sdk::gui_link_index(gui, entity, link.id);
    if (found.error != 0) return found.error;
    return Sdk::gui_remove_link(gui, entity, *found.value);
}

void reset_links(const Sdk::LinkCalls& links) {
    const Sdk::LinkAnswer<int32_t> count = links.count();
    if (count.error != 0 || *count.value < 0) return;
    for (int32_t i = *count.value - 1; i >= 0; --i) {
        const auto index = static_cast<uint32_t>(i);
        links.clearEncryptionAllowedPublicKeys(index);
        links.setP2pEnabled(index, false);
        links.setEncryptionEnabled(index, false);
        links.setDestinationIp(index, "127.0.0.1");
    }
}

}  // namespace Mirn::halvo_plugin
