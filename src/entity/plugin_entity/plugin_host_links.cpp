// Host link functions: a plug-in reads and edits the peer links of a remote streamer (or, in the
// streamer application, the program's own links). They edit link settings records only; the
// owner's network manager compares its links with the settings on its next update and creates,
// re-creates or removes the real links, so nothing is opened or sent from inside a call.
//
// Every function answers a MirnLinkError and logs nothing. Checks run in a fixed order (ports
// first, then the list, an empty list, the index, null pointers, the value), so that a plug-in
// can tell its faults apart. Key material a plug-in hands over is stored, never logged.

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "entity/plugin_entity/plugin_host_detail.h"
#include "generated_settings/network_manager_settings.h"
#include "utils/ipv4.h"

namespace Mirn::plugin_host {

namespace {

// The link text convention: too small a buffer fails and writes nothing; otherwise the text and
// a NUL, and the length becomes the text's length.
int32_t link_text(const std::string& text, char* buf, int32_t* length) {
    if (static_cast<int64_t>(*length) < static_cast<int64_t>(text.size()) + 1) return kLinkBufferTooSmall;
    // One byte more than the size takes the NUL along. The length reported afterwards leaves it
    // out, so a caller that reuses the buffer must set the length back to its capacity first.
    std::memcpy(buf, text.c_str(), text.size() + 1);
    *length = static_cast<int32_t>(text.size());
    return kLinkOk;
}

// The port arrives as int32_t so that values outside 16 bits can be told apart: 65535 passes,
// while 65536, 0 and negative numbers are refused.
bool valid_port(int32_t port) { return port >= 1 && port <= 65535; }

// A checked value into the live link `index` and into the same link in every state the undo
// history keeps: a plug-in's change is no edit of the operator's.
int32_t write_link(const char* function, const char* entity, int32_t index,
                   const std::function<void(Config::LinkSettings&)>& write) {
    // The write function may run more than once, for the live link and for kept states, so it must
    // give the same result each time and must not move its captured value away.
    change_link_from_plugin(function, entity, index, write);
    // Success is answered without a check here, so callers must have validated the link and the
    // value before.
    return kLinkOk;
}

// A text field of a link: read by the link text convention.
int32_t read_text(const char* function, const char* entity, int32_t index, char* buf, int32_t* length,
                  std::string Config::LinkSettings::*field) {
    // The member pointer picks the field, so one body serves several getters. A bad link is
    // reported before a null buffer, and target_link supplies the code to return.
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link(function, entity, index, &error);
    if (link == nullptr) return error;
    if (buf == nullptr || length == nullptr) return kLinkNullArgument;
    return link_text(link->*field, buf, length);
}

int32_t write_text(const char* function, const char* entity, int32_t index, const char* text,
                   std::string Config::LinkSettings::*field, bool ipv4) {
    int32_t error = kLinkOk;
    // This lookup only proves that the link exists; the change itself goes through write_link,
    // because writing through this pointer would miss the undo history.
    Config::LinkSettings* link = target_link(function, entity, index, &error);
    if (link == nullptr) return error;
    if (text == nullptr) return kLinkNullArgument;
    // The flag is false for fields that may hold something other than an IPv4 address, such as the
    // destination, which also takes a host name.
    if (ipv4 && !is_ipv4_address(text)) return kLinkInvalidIp;
    // The lambda holds references to this function's parameters, so it must not be kept after the
    // call. The assignment to std::string copies the text, so the settings do not depend on the
    // plug-in's buffer afterwards.
    return write_link(function, entity, index, [&](Config::LinkSettings& each) { each.*field = text; });
}

// The same for the encryption record's text fields.
int32_t read_encryption_text(const char* function, const char* entity, int32_t index, char* buf, int32_t* length,
                             std::string Config::LinkEncryptionSettings::*field) {
    // Separate from read_text because a member pointer into LinkSettings cannot name a field of
    // the nested encryption record.
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link(function, entity, index, &error);
    if (link == nullptr) return error;
    if (buf == nullptr || length == nullptr) return kLinkNullArgument;
    return link_text(link->encryption_settings.*field, buf, length);
}

int32_t write_encryption_text(const char* function, const char* entity, int32_t index, const char* text,
                              std::string Config::LinkEncryptionSettings::*field, bool ipv4) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link(function, entity, index, &error);
    if (link == nullptr) return error;
    if (text == nullptr) return kLinkNullArgument;
    if (ipv4 && !is_ipv4_address(text)) return kLinkInvalidIp;
    // The nested record is reached anew from the link passed in, so each state receives the text
    // in its own encryption settings.
    return write_link(function, entity, index, [&](Config::LinkSettings& each) { each.encryption_settings.*field = text; });
}

int32_t read_port(const char* function, const char* entity, int32_t index, int32_t* port,
                  int32_t Config::LinkSettings::*field) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link(function, entity, index, &error);
    if (link == nullptr) return error;
    // Tested after the link, so a null output together with a bad index answers the index error.
    if (port == nullptr) return kLinkNullArgument;
    *port = link->*field;
    return kLinkOk;
}

int32_t write_port(const char* function, const char* entity, int32_t index, int32_t port,
                   int32_t Config::LinkSettings::*field) {
    // The port comes before the link here: port 0 on an index that does not exist answers
    // kLinkPortOutOfRange, not kLinkInvalidIndex.
    if (!valid_port(port)) return kLinkPortOutOfRange;
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link(function, entity, index, &error);
    if (link == nullptr) return error;
    return write_link(function, entity, index, [&](Config::LinkSettings& each) { each.*field = port; });
}

}  // namespace

// Common entry check of the functions that work on one link. On failure it returns null and puts
// the reason in error, which callers pass on. The pointer on success leads into the live vector
// and must not be used after links are added or removed.
Config::LinkSettings* target_link(const char* function, const char* entity, int32_t index, int32_t* error) {
    std::vector<Config::LinkSettings>* links = target_links(function, entity);
    if (links == nullptr) {
        *error = kLinkInvalidEntity;
        return nullptr;
    }
    // An empty list has its own code, tested before the index, so index 0 on a streamer without
    // links answers kLinkNoLinks instead of kLinkInvalidIndex.
    if (links->empty()) {
        *error = kLinkNoLinks;
        return nullptr;
    }
    // With three links, 0 to 2 are accepted; 3 and -1 answer kLinkInvalidIndex.
    if (index < 0 || static_cast<size_t>(index) >= links->size()) {
        *error = kLinkInvalidIndex;
        return nullptr;
    }
    *error = kLinkOk;
    return &(*links)[static_cast<size_t>(index)];
}

// Goes to target_links directly, because an empty list is a valid answer here: the count is 0 and
// the result kLinkOk, where target_link would report kLinkNoLinks.
int32_t link_count(const char* entity, int32_t* count) {
    std::vector<Config::LinkSettings>* links = target_links("link_count", entity);
    if (links == nullptr) return kLinkInvalidEntity;
    if (count == nullptr) return kLinkNullArgument;
    *count = static_cast<int32_t>(std::min<size_t>(links->size(), INT32_MAX));
    return kLinkOk;
}

int32_t add_link(const char* entity) {
    // Used only to refuse an unknown owner; the link is added through change_links_from_plugin
    // below.
    std::vector<Config::LinkSettings>* links = target_links("add_link", entity);
    if (links == nullptr) return kLinkInvalidEntity;
    Config::LinkSettings link;  // a fresh uuid, an initiator towards 127.0.0.1:47000
    // A plug-in's link asks no public STUN server unless the plug-in names one.
    link.p2p_settings.stun_server.clear();
    // The link is built once outside the lambda, so each list that gets it receives a copy with
    // the same uuid. Built inside, every copy would have a uuid of its own and remove_link could
    // not match them.
    change_links_from_plugin("add_link", entity, [&](std::vector<Config::LinkSettings>& each) { each.push_back(link); });
    return kLinkOk;
}

int32_t remove_link(const char* entity, int32_t index) {
    int32_t error = kLinkOk;
    const Config::LinkSettings* link = target_link("remove_link", entity, index, &error);
    if (link == nullptr) return error;
    // The uuid is copied out because link points into the live vector, which the erase below
    // changes while the comparison is still running.
    const Uuid uuid = link->uuid;
    // Removal goes by uuid, not by index, since another list may hold the links at other
    // positions. If the live list is B, C and another one A, B, C, removing index 0 must take B
    // from both. A list without that uuid stays as it is.
    change_links_from_plugin("remove_link", entity, [&](std::vector<Config::LinkSettings>& each) {
        each.erase(std::remove_if(each.begin(), each.end(), [&](const Config::LinkSettings& l) { return l.uuid == uuid; }),
                   each.end());
    });
    return kLinkOk;
}

int32_t set_link_mode(const char* entity, int32_t index, int32_t mode) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link("set_link_mode", entity, index, &error);
    if (link == nullptr) return error;
    // The value is tested last, so a bad link is reported before a bad mode.
    if (mode != 0 && mode != 1) return kLinkInvalidMode;
    // On the plug-in side 0 is receiver and 1 is sender; link_mode uses the same mapping in
    // reverse, and the two must be changed together.
    const Config::LinkMode value = mode == 0 ? Config::LinkMode::receiver : Config::LinkMode::sender;
    return write_link("set_link_mode", entity, index, [value](Config::LinkSettings& each) { each.mode = value; });
}

// A mode other than receiver reads as 1.
int32_t link_mode(const char* entity, int32_t index, int32_t* mode) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link("link_mode", entity, index, &error);
    if (link == nullptr) return error;
    if (mode == nullptr) return kLinkNullArgument;
    *mode = link->mode == Config::LinkMode::receiver ? 0 : 1;
    return kLinkOk;
}

// Must pass the IPv4 check, unlike the destination below: a text that fails it answers
// kLinkInvalidIp and leaves the setting alone.
int32_t set_link_bind_ip(const char* entity, int32_t index, const char* ip) {
    return write_text("set_link_bind_ip", entity, index, ip, &Config::LinkSettings::bind_ip, true);
}
int32_t link_bind_ip(const char* entity, int32_t index, char* buf, int32_t* length) {
    return read_text("link_bind_ip", entity, index, buf, length, &Config::LinkSettings::bind_ip);
}
// Port errors come before link errors here, as write_port tests the range first.
int32_t set_link_receive_port(const char* entity, int32_t index, int32_t port) {
    return write_port("set_link_receive_port", entity, index, port, &Config::LinkSettings::receive_port);
}
int32_t link_receive_port(const char* entity, int32_t index, int32_t* port) {
    return read_port("link_receive_port", entity, index, port, &Config::LinkSettings::receive_port);
}
int32_t set_link_destination_ip(const char* entity, int32_t index, const char* ip) {
    // A host name is accepted: the link resolves it.
    return write_text("set_link_destination_ip", entity, index, ip, &Config::LinkSettings::destination_ip, false);
}
int32_t link_destination_ip(const char* entity, int32_t index, char* buf, int32_t* length) {
    return read_text("link_destination_ip", entity, index, buf, length, &Config::LinkSettings::destination_ip);
}
int32_t set_link_destination_port(const char* entity, int32_t index, int32_t port) {
    return write_port("set_link_destination_port", entity, index, port, &Config::LinkSettings::destination_port);
}
int32_t link_destination_port(const char* entity, int32_t index, int32_t* port) {
    return read_port("link_destination_port", entity, index, port, &Config::LinkSettings::destination_port);
}

// Only the path text is stored; no file is opened or looked for during the call.
int32_t set_link_encryption_private_key_path(const char* entity, int32_t index, const char* path) {
    return write_encryption_text("set_link_encryption_private_key_path", entity, index, path,
                                 &Config::LinkEncryptionSettings::private_key_path, false);
}
int32_t link_encryption_private_key_path(const char* entity, int32_t index, char* buf, int32_t* length) {
    return read_encryption_text("link_encryption_private_key_path", entity, index, buf, length,
                                &Config::LinkEncryptionSettings::private_key_path);
}
// Both internal addresses must pass the IPv4 check, so a host name is not accepted here as it is
// for the link's destination.
int32_t set_link_encryption_internal_source_ip(const char* entity, int32_t index, const char* ip) {
    return write_encryption_text("set_link_encryption_internal_source_ip", entity, index, ip,
                                 &Config::LinkEncryptionSettings::internal_source_ip, true);
}
int32_t link_encryption_internal_source_ip(const char* entity, int32_t index, char* buf, int32_t* length) {
    return read_encryption_text("link_encryption_internal_source_ip", entity, index, buf, length,
                                &Config::LinkEncryptionSettings::internal_source_ip);
}
int32_t set_link_encryption_internal_destination_ip(const char* entity, int32_t index, const char* ip) {
    return write_encryption_text("set_link_encryption_internal_destination_ip", entity, index, ip,
                                 &Config::LinkEncryptionSettings::internal_destination_ip, true);
}
int32_t link_encryption_internal_destination_ip(const char* entity, int32_t index, char* buf, int32_t* length) {
    return read_encryption_text("link_encryption_internal_destination_ip", entity, index, buf, length,
                                &Config::LinkEncryptionSettings::internal_destination_ip);
}

// The key text is appended as given, without a look at its form or at the keys already there.
// Adding the same key twice makes the count 2.
int32_t add_link_encryption_allowed_public_key(const char* entity, int32_t index, const char* key) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link("add_link_encryption_allowed_public_key", entity, index, &error);
    if (link == nullptr) return error;
    if (key == nullptr) return kLinkNullArgument;
    return write_link("add_link_encryption_allowed_public_key", entity, index,
                      [key](Config::LinkSettings& each) { each.encryption_settings.allowed_public_keys.emplace_back(key); });
}

int32_t remove_link_encryption_allowed_public_key(const char* entity, int32_t index, const char* key) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link("remove_link_encryption_allowed_public_key", entity, index, &error);
    if (link == nullptr) return error;
    if (key == nullptr) return kLinkNullArgument;
    const std::vector<std::string>& keys = link->encryption_settings.allowed_public_keys;
    const std::string removed(key);
    // Looked up in the live link first, so a key that is not there answers kLinkInvalidKey and no
    // state is touched.
    if (std::find(keys.begin(), keys.end(), removed) == keys.end()) return kLinkInvalidKey;
    return write_link("remove_link_encryption_allowed_public_key", entity, index, [&](Config::LinkSettings& each) {
        std::vector<std::string>& list = each.encryption_settings.allowed_public_keys;
        // Takes out all entries equal to the key, so a key added twice is gone after one call. A
        // state that lacks the key is left unchanged.
        list.erase(std::remove(list.begin(), list.end(), removed), list.end());
    });
}

// Clearing a list that is already empty also answers kLinkOk.
int32_t clear_link_encryption_allowed_public_keys(const char* entity, int32_t index) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link("clear_link_encryption_allowed_public_keys", entity, index, &error);
    if (link == nullptr) return error;
    return write_link("clear_link_encryption_allowed_public_keys", entity, index,
                      [](Config::LinkSettings& each) { each.encryption_settings.allowed_public_keys.clear(); });
}

// Gives the upper bound for the key index of link_encryption_allowed_public_key: with a count of
// 2, indices 0 and 1 are valid.
int32_t link_encryption_allowed_public_key_count(const char* entity, int32_t index, int32_t* count) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link("link_encryption_allowed_public_key_count", entity, index, &error);
    if (link == nullptr) return error;
    if (count == nullptr) return kLinkNullArgument;
    *count = static_cast<int32_t>(std::min<size_t>(link->encryption_settings.allowed_public_keys.size(), INT32_MAX));
    return kLinkOk;
}

int32_t link_encryption_allowed_public_key(const char* entity, int32_t index, int32_t keyIndex, char* buf,
                                           int32_t* length) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link("link_encryption_allowed_public_key", entity, index, &error);
    if (link == nullptr) return error;
    if (buf == nullptr || length == nullptr) return kLinkNullArgument;
    const std::vector<std::string>& keys = link->encryption_settings.allowed_public_keys;
    // Key positions shift when an earlier key is removed: after the first of three goes, the
    // former index 2 is read as index 1 and index 2 answers kLinkInvalidKeyIndex.
    if (keyIndex < 0 || static_cast<size_t>(keyIndex) >= keys.size()) return kLinkInvalidKeyIndex;
    return link_text(keys[static_cast<size_t>(keyIndex)], buf, length);
}

// ---- Peer-to-peer and relays ------------------------------------------------------------------

namespace {

// Both values of a bool are valid, so the link check is the only one needed before the write.
int32_t write_flag(const char* function, const char* entity, int32_t index, bool value, bool Config::LinkSettings::*field) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link(function, entity, index, &error);
    if (link == nullptr) return error;
    return write_link(function, entity, index, [&](Config::LinkSettings& each) { each.*field = value; });
}

// The output is tested before the list is chosen.
int32_t read_flag(const char* function, const char* entity, int32_t index, bool* out, bool Config::LinkSettings::*field) {
    // A null output therefore wins over a bad entity or index, the reverse of link_p2p_enabled,
    // which checks the link first.
    if (out == nullptr) return kLinkNullArgument;
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link(function, entity, index, &error);
    if (link == nullptr) return error;
    *out = link->*field;
    return kLinkOk;
}

}  // namespace

int32_t set_link_p2p_enabled(const char* entity, int32_t index, bool enable) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link("set_link_p2p_enabled", entity, index, &error);
    if (link == nullptr) return error;
    // Written directly instead of through write_flag, whose member pointer reaches only flags that
    // lie in LinkSettings itself, not in the nested p2p_settings.
    return write_link("set_link_p2p_enabled", entity, index, [enable](Config::LinkSettings& each) { each.p2p_settings.enable = enable; });
}

int32_t link_p2p_enabled(const char* entity, int32_t index, bool* enabled) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link("link_p2p_enabled", entity, index, &error);
    if (link == nullptr) return error;
    // Reached only with a valid link, so an entity or index error hides a null output.
    if (enabled == nullptr) return kLinkNullArgument;
    *enabled = link->p2p_settings.enable;
    return kLinkOk;
}

int32_t set_link_p2p_stun_server(const char* entity, int32_t index, const char* server) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link("set_link_p2p_stun_server", entity, index, &error);
    if (link == nullptr) return error;
    if (server == nullptr) return kLinkNullArgument;
    // The lambda captures the plug-in's pointer, and each assignment makes its own string from it.
    // The server name is stored without a check of its form.
    return write_link("set_link_p2p_stun_server", entity, index,
                      [server](Config::LinkSettings& each) { each.p2p_settings.stun_server = server; });
}

int32_t link_p2p_stun_server(const char* entity, int32_t index, char* buf, int32_t* length) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link("link_p2p_stun_server", entity, index, &error);
    if (link == nullptr) return error;
    if (buf == nullptr || length == nullptr) return kLinkNullArgument;
    return link_text(link->p2p_settings.stun_server, buf, length);
}

// Subnets are appended as plain text, neither parsed nor compared with those already stored. They
// can be cleared only as a whole by the function below.
int32_t add_link_p2p_excluded_subnet(const char* entity, int32_t index, const char* subnet) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link("add_link_p2p_excluded_subnet", entity, index, &error);
    if (link == nullptr) return error;
    if (subnet == nullptr) return kLinkNullArgument;
    return write_link("add_link_p2p_excluded_subnet", entity, index,
                      [subnet](Config::LinkSettings& each) { each.p2p_settings.excluded_subnets.emplace_back(subnet); });
}

int32_t clear_link_p2p_excluded_subnets(const char* entity, int32_t index) {
    int32_t error = kLinkOk;
    Config::LinkSettings* link = target_link("clear_link_p2p_excluded_subnets", entity, index, &error);
    if (link == nullptr) return error;
    return write_link("clear_link_p2p_excluded_subnets", entity, index,
                      [](Config::LinkSettings& each) { each.p2p_settings.excluded_subnets.clear(); });
}

// Independent of the send-to-relay flag: setting one leaves the other as it was.
int32_t set_link_to_relay_link(const char* entity, int32_t index, bool relay) {
    return write_flag("set_link_to_relay_link", entity, index, relay, &Config::LinkSettings::is_relay_link);
}
int32_t link_is_relay_link(const char* entity, int32_t index, bool* relay) {
    return read_flag("link_is_relay_link", entity, index, relay, &Config::LinkSettings::is_relay_link);
}
int32_t set_link_send_to_relay(const char* entity, int32_t index, bool send) {
    return write_flag("set_link_send_to_relay", entity, index, send, &Config::LinkSettings::send_to_relay);
}
int32_t link_send_to_relay(const char* entity, int32_t index, bool* send) {
    return read_flag("link_send_to_relay", entity, index, send, &Config::LinkSettings::send_to_relay);
}
int32_t set_link_drop_outgoing_packets(const char* entity, int32_t index, bool drop) {
    return write_flag("set_link_drop_outgoing_packets", entity, index, drop, &Config::LinkSettings::drop_outgoing_packets);
}

}  // namespace Mirn::plugin_host
