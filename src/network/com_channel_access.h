#pragma once
// How the modules at the module boundary (the configurator above all) reach the com channels
// without knowing the engine's classes: plain functions on the engine side over an opaque
// handle to the engine's ComChannelManager, and the module side's two calls over them. The
// module side runs on the modules' own threads; the service locks its frame queues.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "utils/slice.h"
#include "utils/uuid.h"

namespace Mirn {

// Engine side. `handle` is the ComChannelManager handed to the module at its creation; `link`
// points at 16 bytes (all zero: every link). Null pointers end the process.
void com_channel_send_message(void* handle, const uint8_t* link, const char* id, Slice<const uint8_t> body);
int32_t com_channel_message_count(void* handle, const uint8_t* link, const char* id);
void com_channel_message(void* handle, const uint8_t* link, const char* id, int32_t index,
                         Slice<const uint8_t>* out);
// Copies of every message that com_channel_message_count counts, taken at once under the
// service's lock: what the module threads read with, since between a count and the reads the
// render thread's frame may end and a view may not outlive it.
void com_channel_copy_messages(void* handle, const uint8_t* link, const char* id,
                               std::vector<std::vector<uint8_t>>* out);

}  // namespace Mirn

namespace mirn_rs_shared_types {

void com_channel_send_message(void* handle, std::optional<Mirn::Uuid> link, std::string_view id,
                              const std::vector<uint8_t>& body);
// Copies of every received message of the id (from that link, or all links); nullopt when
// there is none. Receiving removes nothing.
std::optional<std::vector<std::vector<uint8_t>>> com_channel_receive_messages(void* handle,
                                                                               std::optional<Mirn::Uuid> link,
                                                                               std::string_view id);

}  // namespace mirn_rs_shared_types
