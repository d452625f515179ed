#pragma once
// The Halvo service's side of the codec, for fake peers in tests only: reading client messages
// and writing server messages by the same descriptions as the plug-in's own directions. Never
// linked into the plug-in.

#include <cstdint>
#include <span>
#include <vector>

#include "plugins/halvo/halvo_shared/codec.h"
#include "plugins/halvo/halvo_shared/messages.h"

namespace Mirn::halvo_test {

inline void encode_server_message(const halvo_shared::ServerMessage& message, std::vector<uint8_t>& body) {
    halvo_shared::encode_value(message, body);
}

inline bool decode_client_message(std::span<const uint8_t> body, halvo_shared::ClientMessage& message,
                                  halvo_shared::DecodeError* error = nullptr) {
    return halvo_shared::decode_value(body, message, error);
}

}  // namespace Mirn::halvo_test
