/*
 * Bridges an opaque manager handle to ComChannelManager in two layers. The engine-side functions
 * check their pointers, rebuild the link uuid from raw bytes and forward to the manager; the
 * module-side ones turn optional, string_view and vector arguments into that raw form and call the
 * engine side. Nothing is kept between calls: all state lives in the manager.
 */
#include "network/com_channel_access.h"

#include <cstring>
#include <string>

#include "mirn_rs_utils/check.h"
#include "network/com_channel_manager.h"

namespace Mirn {
namespace {

// Copies by memcpy, so the pointer needs no alignment, but 16 bytes must be readable.
Uuid link_from_bytes(const uint8_t* link) {
    Uuid uuid;
    std::memcpy(uuid.bytes.data(), link, 16);
    return uuid;
}

// The cast is unchecked: the handle must have been made from a ComChannelManager pointer.
ComChannelManager& manager_of(void* handle) { return *static_cast<ComChannelManager*>(handle); }

}  // namespace

// The manager's bool result is dropped, so a refused message (empty id, oversized body, id hash
// collision) looks to the caller like a queued one.
void com_channel_send_message(void* handle, const uint8_t* link, const char* id, Slice<const uint8_t> body) {
    MIRN_RS_NOT_NULL(handle);
    MIRN_RS_NOT_NULL(link);
    MIRN_RS_NOT_NULL(id);
    manager_of(handle).sendMessage(link_from_bytes(link), id, body);
}

int32_t com_channel_message_count(void* handle, const uint8_t* link, const char* id) {
    MIRN_RS_NOT_NULL(handle);
    MIRN_RS_NOT_NULL(link);
    MIRN_RS_NOT_NULL(id);
    return manager_of(handle).getMessageCount(link_from_bytes(link), id);
}

// An index past the last match gives an empty slice.
void com_channel_message(void* handle, const uint8_t* link, const char* id, int32_t index,
                         Slice<const uint8_t>* out) {
    MIRN_RS_NOT_NULL(handle);
    MIRN_RS_NOT_NULL(link);
    MIRN_RS_NOT_NULL(id);
    MIRN_RS_NOT_NULL(out);
    *out = manager_of(handle).getMessage(index, link_from_bytes(link), id);
}

void com_channel_copy_messages(void* handle, const uint8_t* link, const char* id,
                               std::vector<std::vector<uint8_t>>* out) {
    MIRN_RS_NOT_NULL(handle);
    MIRN_RS_NOT_NULL(link);
    MIRN_RS_NOT_NULL(id);
    MIRN_RS_NOT_NULL(out);
    *out = manager_of(handle).copyMessages(link_from_bytes(link), id);
}

}  // namespace Mirn

namespace mirn_rs_shared_types {
namespace {

// Ids are program constants; one with a zero inside is a programming error.
std::string id_text(std::string_view id) {
    // A zero inside would cut the text at c_str(), and the message would travel under the shorter
    // id.
    MIRN_RS_CHECK(id.find('\0') == std::string_view::npos);
    return std::string(id);
}

}  // namespace

void com_channel_send_message(void* handle, std::optional<Mirn::Uuid> link, std::string_view id,
                              const std::vector<uint8_t>& body) {
    const Mirn::Uuid target = link.value_or(Mirn::Uuid{});
    Mirn::com_channel_send_message(handle, target.bytes.data(), id_text(id).c_str(),
                                   Mirn::Slice<const uint8_t>(body));
}

std::optional<std::vector<std::vector<uint8_t>>> com_channel_receive_messages(void* handle,
                                                                               std::optional<Mirn::Uuid> link,
                                                                               std::string_view id) {
    const Mirn::Uuid source = link.value_or(Mirn::Uuid{});
    const std::string text = id_text(id);
    std::vector<std::vector<uint8_t>> messages;
    Mirn::com_channel_copy_messages(handle, source.bytes.data(), text.c_str(), &messages);
    // A message with an empty body still counts: it gives a list holding one empty vector, not
    // nullopt.
    if (messages.empty()) return std::nullopt;
    return messages;
}

}  // namespace mirn_rs_shared_types
