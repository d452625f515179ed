/*
 * Lets code under test call host functions that act on plain data in the current FakeHost, so a
 * test can read back what was changed and which calls were made. The plugin-facing functions log
 * first, even when the call then fails, and the link functions answer 0 or a small error number.
 * They reach a link through list_of and check, and the setters share that path through set.
 * link_scene_param serves three further operations through a raw byte record instead of a function
 * pointer. The two fill functions at the end store the addresses in the host's parameter records.
 */
#include "plugin_sdk/support/fake_host_links.h"

#include <climits>
#include <cstring>
#include <random>
#include <string>

#include "plugin_sdk/support/fake_host.h"
#include "utils/plain/uuid_text.h"

namespace Mirn::Test {
namespace {

FakeHost& host() { return current_fake_host(); }
// Null gets a visible text because building a std::string from a null pointer is undefined, and
// because the log then tells a null argument from an empty one.
std::string str(const char* text) { return text != nullptr ? text : "(null)"; }
std::string b(bool v) { return v ? "1" : "0"; }

std::string id_text(const std::array<uint8_t, 16>& id) {
    char text[kUuidTextLength + 1];
    uuid_text_write(id.data(), text);
    return text;
}

// Logging goes to the host current on this thread, so these functions need one to be current when
// they are called.
void rec(const std::string& call) { host().record(call); }

// The link list an entity selector names: the program's own, a remote streamer's, or none.
std::vector<FakeLink>* list_of(const char* entity) {
    // A null selector means the program's own links. The returned pointer refers to the host's
    // live vector, so changes through it are seen by the next call.
    if (entity == nullptr) return &host().links;
    auto it = host().remoteLinks.find(entity);
    return it != host().remoteLinks.end() ? &it->second : nullptr;
}

// The common checks: 2 no such entity, 4 no links, 3 index outside.
int32_t check(const char* entity, int32_t index, FakeLink** link) {
    // A test can force a failure with linkError, which wins over the real state of the lists.
    // *link is written only on success, so a caller that starts it at null can test the pointer
    // instead of the error. The pointer goes into a vector and must not be kept across an add or
    // remove.
    if (host().linkError != 0) return host().linkError;
    std::vector<FakeLink>* list = list_of(entity);
    if (list == nullptr) return 2;
    if (list->empty()) return 4;
    if (index < 0 || static_cast<size_t>(index) >= list->size()) return 3;
    *link = &(*list)[static_cast<size_t>(index)];
    return 0;
}

// A setter of one link field: logged, checked, applied, announced.
template <typename Apply>
int32_t set(const std::string& call, const char* entity, int32_t index, Apply&& apply) {
    // The value, already part of call, precedes the selector and index: mode 1 on the program's
    // first link logs "set_link_mode 1 (null) 0". Selector and index errors are returned before
    // apply runs, so a bad index hides a bad value: mode 5 at an index outside the list gives 3,
    // not 9.
    rec(call + " " + str(entity) + " " + std::to_string(index));
    FakeLink* link = nullptr;
    if (int32_t error = check(entity, index, &link)) return error;
    if (int32_t error = apply(*link)) return error;
    return 0;
}

int32_t link_count(const char* entity, int32_t* count) {
    rec("link_count " + str(entity));
    if (host().linkError != 0) return host().linkError;
    std::vector<FakeLink>* list = list_of(entity);
    // No use of check here: an existing entity without links is a success with count 0, whereas
    // the functions that take an index answer 4 for it.
    if (list == nullptr) return 2;
    if (count == nullptr) return 8;
    *count = static_cast<int32_t>(list->size());
    return 0;
}
int32_t link_bind_ip(const char* entity, int32_t index, char* buf, int32_t* length) {
    rec("link_bind_ip " + str(entity) + " " + std::to_string(index));
    FakeLink* link = nullptr;
    if (int32_t error = check(entity, index, &link)) return error;
    if (buf == nullptr || length == nullptr) return 8;
    if (static_cast<int64_t>(*length) < static_cast<int64_t>(link->bindIp.size()) + 1) return 7;
    std::memcpy(buf, link->bindIp.c_str(), link->bindIp.size() + 1);
    *length = static_cast<int32_t>(link->bindIp.size());
    return 0;
}
int32_t add_link(const char* entity) {
    rec("add_link " + str(entity));
    if (host().linkError != 0) return host().linkError;
    std::vector<FakeLink>* list = list_of(entity);
    if (list == nullptr) return 2;
    // One generator per process, seeded at the first call, so ids differ between runs and a test
    // has to read an id back instead of expecting a fixed one.
    static std::mt19937_64 random{std::random_device{}()};
    FakeLink link;
    for (uint8_t& byte : link.id) byte = static_cast<uint8_t>(random());
    // These two steps set the version 4 and variant bits of a random UUID: a byte 6 of 0xAB
    // becomes 0x4B, and a byte 8 of 0xFF becomes 0xBF.
    link.id[6] = static_cast<uint8_t>((link.id[6] & 0x0F) | 0x40);
    link.id[8] = static_cast<uint8_t>((link.id[8] & 0x3F) | 0x80);
    list->push_back(link);
    return 0;
}
int32_t remove_link(const char* entity, int32_t index) {
    rec("remove_link " + str(entity) + " " + std::to_string(index));
    FakeLink* link = nullptr;
    if (int32_t error = check(entity, index, &link)) return error;
    std::vector<FakeLink>* list = list_of(entity);
    // The check above proved that the list exists and the index is inside it. Later links move
    // down by one: after removing index 0 of three, the former index 1 is index 0, so callers
    // holding indexes must look them up again.
    list->erase(list->begin() + index);
    return 0;
}
int32_t set_link_mode(const char* entity, int32_t index, int32_t mode) {
    return set("set_link_mode " + std::to_string(mode), entity, index, [&](FakeLink& l) {
        if (mode != 0 && mode != 1) return 9;
        l.mode = mode;
        return 0;
    });
}
int32_t set_link_destination_ip(const char* entity, int32_t index, const char* ip) {
    return set("set_link_destination_ip " + str(ip), entity, index, [&](FakeLink& l) {
        if (ip == nullptr) return 8;
        l.destinationIp = ip;
        return 0;
    });
}
int32_t set_link_destination_port(const char* entity, int32_t index, int32_t port) {
    return set("set_link_destination_port " + std::to_string(port), entity, index, [&](FakeLink& l) {
        // Both ends are accepted: 0 and 65535 pass, -1 and 65536 give 5 and leave the stored port
        // as it was.
        if (port < 0 || port > 65535) return 5;
        l.destinationPort = port;
        return 0;
    });
}
int32_t set_link_p2p_enabled(const char* entity, int32_t index, bool on) {
    // The comma expression assigns first and then yields 0, the success code that set expects from
    // apply. The other one-line setters use the same form.
    return set("set_link_p2p_enabled " + b(on), entity, index, [&](FakeLink& l) { return l.p2pEnabled = on, 0; });
}
int32_t link_p2p_enabled(const char* entity, int32_t index, bool* on) {
    rec("link_p2p_enabled " + str(entity) + " " + std::to_string(index));
    FakeLink* link = nullptr;
    if (int32_t error = check(entity, index, &link)) return error;
    if (on == nullptr) return 8;
    *on = link->p2pEnabled;
    return 0;
}
int32_t link_p2p_status(const char* entity, int32_t index, void* status) {
    rec("link_p2p_status " + str(entity) + " " + std::to_string(index));
    FakeLink* link = nullptr;
    if (int32_t error = check(entity, index, &link)) return error;
    if (status == nullptr) return 8;
    // The caller's record must have room for 132 bytes. All of it is cleared, then the first four
    // bytes take the link's status, so nothing from an earlier call remains in the rest.
    std::memset(status, 0, 132);
    std::memcpy(status, &link->p2pStatus, 4);
    return 0;
}
int32_t clear_link_p2p_excluded_subnets(const char* entity, int32_t index) {
    return set("clear_link_p2p_excluded_subnets", entity, index, [&](FakeLink& l) { return l.excludedSubnets.clear(), 0; });
}
int32_t add_link_p2p_excluded_subnet(const char* entity, int32_t index, const char* subnet) {
    return set("add_link_p2p_excluded_subnet " + str(subnet), entity, index, [&](FakeLink& l) {
        if (subnet == nullptr) return 8;
        // Subnets are appended without a check for duplicates, so replacing the list takes a clear
        // call followed by one add per subnet.
        l.excludedSubnets.push_back(subnet);
        return 0;
    });
}
int32_t set_link_encryption_private_key_path(const char* entity, int32_t index, const char* path) {
    return set("set_link_encryption_private_key_path " + str(path), entity, index, [&](FakeLink& l) {
        if (path == nullptr) return 8;
        l.keyPath = path;
        return 0;
    });
}
int32_t clear_link_encryption_allowed_public_keys(const char* entity, int32_t index) {
    return set("clear_link_encryption_allowed_public_keys", entity, index, [&](FakeLink& l) { return l.allowedKeys.clear(), 0; });
}
int32_t add_link_encryption_allowed_public_key(const char* entity, int32_t index, const char* key) {
    return set("add_link_encryption_allowed_public_key " + str(key), entity, index, [&](FakeLink& l) {
        if (key == nullptr) return 8;
        // A key of any length other than 44 characters gives 11 and is not stored; the content of
        // the key is not examined.
        if (std::strlen(key) != 44) return 11;
        l.allowedKeys.push_back(key);
        return 0;
    });
}
int32_t set_link_encryption_internal_source_ip(const char* entity, int32_t index, const char* ip) {
    return set("set_link_encryption_internal_source_ip " + str(ip), entity, index, [&](FakeLink& l) {
        if (ip == nullptr) return 8;
        l.internalSourceIp = ip;
        return 0;
    });
}
int32_t set_link_encryption_internal_destination_ip(const char* entity, int32_t index, const char* ip) {
    return set("set_link_encryption_internal_destination_ip " + str(ip), entity, index, [&](FakeLink& l) {
        if (ip == nullptr) return 8;
        l.internalDestinationIp = ip;
        return 0;
    });
}
int32_t set_link_to_relay_link(const char* entity, int32_t index, bool on) {
    return set("set_link_to_relay_link " + b(on), entity, index, [&](FakeLink& l) { return l.toRelay = on, 0; });
}
int32_t set_link_send_to_relay(const char* entity, int32_t index, bool on) {
    return set("set_link_send_to_relay " + b(on), entity, index, [&](FakeLink& l) { return l.sendToRelay = on, 0; });
}
int32_t set_link_drop_outgoing_packets(const char* entity, int32_t index, bool on) {
    return set("set_link_drop_outgoing_packets " + b(on), entity, index, [&](FakeLink& l) { return l.dropOutgoing = on, 0; });
}
int32_t link_time_since_last_received_packet_ns(const char* entity, int32_t index, uint64_t* out) {
    rec("link_time_since_last_received_packet_ns " + str(entity) + " " + std::to_string(index));
    FakeLink* link = nullptr;
    if (int32_t error = check(entity, index, &link)) return error;
    if (out == nullptr) return 8;
    int64_t age = link->sinceLastReceiveNs;
    // With the receiveAge hook set, as FakeHostNetwork does, the age comes from the hook and the
    // link's stored value is ignored. An empty answer from the hook becomes error 1 and leaves
    // *out untouched.
    if (host().receiveAge) {
        const std::optional<int64_t> measured = host().receiveAge(*link);
        if (!measured) return 1;
        age = *measured;
    }
    *out = static_cast<uint64_t>(age);
    return 0;
}

int32_t link_stats_interface(const char* entity, int32_t index, void* first) {
    rec("link_stats_interface " + str(entity) + " " + std::to_string(index));
    FakeLink* link = nullptr;
    if (int32_t error = check(entity, index, &link)) return error;
    if (first == nullptr) return 8;
    // The caller states the record type in its first four bytes, and only type 1 is served. It is
    // copied out with memcpy because the pointer is untyped.
    uint32_t type = 0;
    std::memcpy(&type, first, sizeof type);
    if (type != 1) return 12;
    if (link->sinceLastReceiveNs == INT64_MAX) return 14;  // no receive statistics yet
    // The value occupies bytes 3096 to 3103, so the caller's record must be at least 3104 bytes
    // long. It is the link's stored field; the receiveAge hook is not consulted here.
    std::memcpy(static_cast<uint8_t*>(first) + 3096, &link->sinceLastReceiveNs, 8);
    return 0;
}

void start_streamer() {
    rec("start_streamer");
    host().streamerRunning = true;
}
void stop_streamer() {
    rec("stop_streamer");
    host().streamerRunning = false;
}
bool is_streamer_running() {
    rec("is_streamer_running");
    return host().streamerRunning;
}
bool set_audio_sending_enable(const char* entity, bool on) {
    rec("set_audio_sending_enable " + str(entity) + " " + b(on));
    return true;
}
bool project_path(char* buf, int32_t* len) {
    rec(std::string("project_path ") + (buf == nullptr ? "null" : "buffer"));
    // False without a project path; otherwise the answer is that of size_query_text, which handles
    // both the size query and the copy.
    return host().projectPath && size_query_text(*host().projectPath, buf, len);
}
void load_project(const char* path) {
    rec("load_project " + str(path));
    if (path != nullptr) host().loadedProjects.push_back(path);
}
// Plays a user's typing: a test puts a text under a label in inputEdits, and the next call with
// that label delivers it and returns true. The log holds the buffer's text from before the edit.
bool input_text(const char* label, char* buffer, int32_t size) {
    rec("input_text " + str(label) + " " + str(buffer));
    if (label == nullptr || buffer == nullptr || size < 1) return false;
    auto it = host().inputEdits.find(label);
    if (it == host().inputEdits.end()) return false;
    // One byte is kept for the ending zero: with size 4, the edit "hello" arrives as "hel". A size
    // of 1 gives an empty text.
    const size_t n = std::min(it->second.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, it->second.data(), n);
    buffer[n] = '\0';
    // Erased after the copy, since the iterator owns the text, so each edit is delivered once and
    // a later call with the label returns false.
    host().inputEdits.erase(it);
    return true;
}

// Erases the signature so that differing functions fit one pointer type. The caller must cast back
// to the exact signature before calling, and the compiler cannot check that the two agree.
template <typename T>
MirnPluginHostFn fn(T* f) {
    return reinterpret_cast<MirnPluginHostFn>(f);
}

// Reads and writes of record fields go through memcpy, which needs no alignment and breaks no
// aliasing rule. T must be trivially copyable.
template <typename T>
T field(const uint8_t* base, size_t offset) {
    T value{};
    std::memcpy(&value, base + offset, sizeof value);
    return value;
}
template <typename T>
void put(uint8_t* base, size_t offset, T value) {
    std::memcpy(base + offset, &value, sizeof value);
}

}  // namespace

// The return value only says whether the kind was recognised. A failed operation still returns
// true, with 1 in *status and the precise error number in the record. Other kinds return false
// before anything is logged or written.
bool link_scene_param(void* first, int32_t* status) {
    auto* r = static_cast<uint8_t*>(first);
    const int32_t kind = field<int32_t>(r, 0);
    if (kind != 9 && kind != 10 && kind != 30) return false;
    // All three kinds hold the selector pointer at offset 16. Beyond it the layouts differ, and
    // the error number lands at 36 for kind 9, 44 for kind 10 and 32 for kind 30.
    const char* entity = field<const char*>(r, 16);
    if (kind == 9) {
        const uint8_t* id = field<const uint8_t*>(r, 24);
        std::array<uint8_t, 16> wanted{};
        if (id != nullptr) std::memcpy(wanted.data(), id, 16);
        rec("link_index " + str(entity) + " " + (id != nullptr ? id_text(wanted) : "(null)"));
        std::vector<FakeLink>* list = list_of(entity);
        // The first failure wins, in this order: forced error, no entity (2), no links (4), null
        // id (8), id not found (13). Testing error before list->empty() also keeps a null list
        // from being dereferenced.
        int32_t error = host().linkError;
        if (error == 0 && list == nullptr) error = 2;
        if (error == 0 && list->empty()) error = 4;
        if (error == 0 && id == nullptr) error = 8;
        if (error == 0) {
            error = 13;
            for (size_t i = 0; i < list->size(); ++i) {
                if ((*list)[i].id != wanted) continue;
                // The index is written only on a match, so on failure offset 32 keeps what the
                // caller had there.
                put<int32_t>(r, 32, static_cast<int32_t>(i));
                error = 0;
                break;
            }
        }
        put<int32_t>(r, 36, error);
        *status = error == 0 ? 0 : 1;
        return true;
    }
    const int32_t index = field<int32_t>(r, 24);
    if (kind == 10) {
        rec("link_id_at " + str(entity) + " " + std::to_string(index));
        FakeLink* link = nullptr;
        const int32_t error = check(entity, index, &link);
        // check sets link only on success, so on an error bytes 28 to 43 stay as they were.
        if (link != nullptr) std::memcpy(r + 28, link->id.data(), 16);
        put<int32_t>(r, 44, error);
        *status = error == 0 ? 0 : 1;
        return true;
    }
    const bool on = field<uint8_t>(r, 28) != 0;
    const int32_t error = set("set_link_encryption_enabled " + b(on), entity, index, [&](FakeLink& l) {
        return l.encryption = on, 0;
    });
    put<int32_t>(r, 32, error);
    *status = error == 0 ? 0 : 1;
    return true;
}

// The casts in fn hide signature mismatches, so a changed function here must be matched by hand
// against the signature its callers use.
void fill_link_functions(MirnPluginUpdateParams& r) {
    r.link_count = fn(&link_count);
    r.link_bind_ip = fn(&link_bind_ip);
    r.add_link = fn(&add_link);
    r.remove_link = fn(&remove_link);
    r.set_link_mode = fn(&set_link_mode);
    r.set_link_destination_ip = fn(&set_link_destination_ip);
    r.set_link_destination_port = fn(&set_link_destination_port);
    r.set_link_p2p_enabled = fn(&set_link_p2p_enabled);
    r.link_p2p_enabled = fn(&link_p2p_enabled);
    r.link_p2p_status = fn(&link_p2p_status);
    r.clear_link_p2p_excluded_subnets = fn(&clear_link_p2p_excluded_subnets);
    r.add_link_p2p_excluded_subnet = fn(&add_link_p2p_excluded_subnet);
    r.set_link_encryption_private_key_path = fn(&set_link_encryption_private_key_path);
    r.clear_link_encryption_allowed_public_keys = fn(&clear_link_encryption_allowed_public_keys);
    r.add_link_encryption_allowed_public_key = fn(&add_link_encryption_allowed_public_key);
    r.set_link_encryption_internal_source_ip = fn(&set_link_encryption_internal_source_ip);
    r.set_link_encryption_internal_destination_ip = fn(&set_link_encryption_internal_destination_ip);
    r.set_link_to_relay_link = fn(&set_link_to_relay_link);
    r.set_link_send_to_relay = fn(&set_link_send_to_relay);
    r.set_link_drop_outgoing_packets = fn(&set_link_drop_outgoing_packets);
    r.link_time_since_last_received_packet_ns = fn(&link_time_since_last_received_packet_ns);
    r.link_stats_interface = fn(&link_stats_interface);
    r.start_streamer = fn(&start_streamer);
    r.stop_streamer = fn(&stop_streamer);
    r.is_streamer_running = fn(&is_streamer_running);
    r.set_audio_sending_enable = fn(&set_audio_sending_enable);
    r.project_path = fn(&project_path);
    r.load_project = fn(&load_project);
}

void fill_gui_link_functions(MirnPluginGuiParams& r) {
    // Assigned without fn, so here the compiler does check the signature.
    r.gui.input_text = &input_text;
    r.remove_link = fn(&remove_link);
}

}  // namespace Mirn::Test
