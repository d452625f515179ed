// Host functions for the com channels of the frame: send a message, count and read the messages
// received for an address. An address is "<link uuid>:<message id>"; one that does not split
// that way is a bare message id on every link (the nil link).

#include <cstring>

#include "engine/engine.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "network/com_channel_manager.h"
#include "utils/log.h"

namespace Mirn::plugin_host {

namespace {

// Null when there is no engine or the manager tests as false. The functions below then answer 0 or
// false, and a message to send is dropped.
ComChannelManager* channels() {
    Engine* engine = caller_engine();
    if (engine == nullptr) return nullptr;
    ComChannelManager& manager = engine->comChannelManager();
    return manager ? &manager : nullptr;
}

// The link keeps its default value unless the address names one.
struct Address {
    Uuid link;
    std::string id;
};

// The address must not be null, as it initialises a std::string; callers test it first. The whole
// text is stored as the id beforehand and the parse fills locals, so a failed parse cannot leave
// half a result: "status" stays the id "status".
Address split(const char* address) {
    Address out;
    out.id = address;
    Uuid link;
    std::string id;
    if (ComChannelManager::parseChannelAddress(address, &link, &id)) {
        out.link = link;
        out.id = std::move(id);
    }
    return out;
}

Slice<const uint8_t> message_at(ComChannelManager& manager, const Address& a, int32_t index) {
    return manager.getMessage(index, a.link, a.id.c_str());
}

// Copies a message only when it is exactly `size` bytes long.
bool copy_exact_size(Slice<const uint8_t> message, uint8_t* buffer, int32_t size) {
    // A 12-byte message read with size 16 answers false and leaves the buffer alone, so a plug-in
    // never takes a partly filled struct for a message. An empty message is refused as well.
    if (message.len != size || message.len <= 0) return false;
    std::memcpy(buffer, message.data, static_cast<size_t>(size));
    return true;
}

// Null buffer: the length; else a copy when the capacity suffices.
bool copy_var_size(Slice<const uint8_t> message, uint8_t* buffer, int32_t* length) {
    if (buffer == nullptr) {
        *length = message.len;
        return true;
    }
    // A buffer that is too small gets nothing, and *length stays at the caller's capacity; the
    // needed length comes from a call with a null buffer.
    if (*length < message.len) return false;
    // An empty message counts as read, but memcpy is skipped because its data pointer may be null.
    if (message.len > 0) std::memcpy(buffer, message.data, static_cast<size_t>(message.len));
    *length = message.len;
    return true;
}

}  // namespace

int32_t com_channel_max_message_size() { return ComChannelManager::maxMessageSize(); }

void com_channel_send_message_raw(const char* address, const uint8_t* data, int32_t size) {
    if (address == nullptr || data == nullptr || size <= 0) return;
    // A message of exactly the maximum size still passes. Larger ones are dropped whole, not
    // shortened.
    if (size > ComChannelManager::maxMessageSize()) {
        MIRN_LOG_ERROR("Com Channel message (%s) larger than max message size, message is dropped!, (Message size: %d, "
                       "Max: %d)",
                       address, size, ComChannelManager::maxMessageSize());
        return;
    }
    ComChannelManager* manager = channels();
    if (manager == nullptr) return;
    const Address a = split(address);
    manager->sendMessage(a.link, a.id.c_str(), Slice<const uint8_t>(data, size));
}

int32_t com_channel_message_count(const char* address) {
    ComChannelManager* manager = channels();
    if (address == nullptr || manager == nullptr) return 0;
    const Address a = split(address);
    return manager->getMessageCount(a.link, a.id.c_str());
}

bool com_channel_message(const char* address, int32_t index, uint8_t* buffer, int32_t size) {
    ComChannelManager* manager = channels();
    if (address == nullptr || buffer == nullptr || index < 0 || size < 1 || manager == nullptr) return false;
    // The slice is copied out at once, so no pointer into the manager reaches the plug-in.
    return copy_exact_size(message_at(*manager, split(address), index), buffer, size);
}

bool com_channel_last_message(const char* address, uint8_t* buffer, int32_t size) {
    ComChannelManager* manager = channels();
    if (address == nullptr || buffer == nullptr || size < 1 || manager == nullptr) return false;
    const Address a = split(address);
    const int32_t count = manager->getMessageCount(a.link, a.id.c_str());
    // Without this test an empty list would ask for index -1. With three messages the last one has
    // index 2.
    if (count <= 0) return false;
    return copy_exact_size(message_at(*manager, a, count - 1), buffer, size);
}

bool com_channel_var_size_msg(const char* address, int32_t index, uint8_t* buffer, int32_t* length) {
    ComChannelManager* manager = channels();
    if (address == nullptr || length == nullptr || index < 0 || manager == nullptr) return false;
    return copy_var_size(message_at(*manager, split(address), index), buffer, length);
}

bool com_channel_last_var_size_msg(const char* address, uint8_t* buffer, int32_t* length) {
    ComChannelManager* manager = channels();
    if (address == nullptr || length == nullptr || manager == nullptr) return false;
    const Address a = split(address);
    const int32_t count = manager->getMessageCount(a.link, a.id.c_str());
    // No message at all answers false, whereas a received message of length 0 answers true with
    // *length 0.
    if (count <= 0) return false;
    return copy_var_size(message_at(*manager, a, count - 1), buffer, length);
}

}  // namespace Mirn::plugin_host
