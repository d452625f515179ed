#pragma once
// The Halvo service's side of the codec, for fake peers in tests only: reading client messages
// and writing server messages by the same descriptions as the plug-in's own directions. Never
// linked into the plug-in.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/halvo/halvo_shared/codec.h"
#include "plugins/halvo/halvo_shared/messages.h"

namespace Mirn::halvo_test {

inline void encode_server_message(const halvo_shared::ServerMessage& message, std::vector<uint8_t>& body) {
    halvo_shared::encode_value(message, body);
}

// Bytes as the fake service writes them in its log and reads them in its script: lower-case hex
// digits, two per byte, nothing between.
inline std::string hex_text(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}
// Back again; a last odd digit is ignored.
inline std::vector<uint8_t> hex_bytes(std::string_view text) {
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(digit(text[i]) << 4 | digit(text[i + 1])));
    return out;
}

inline bool decode_client_message(std::span<const uint8_t> body, halvo_shared::ClientMessage& message,
                                  halvo_shared::DecodeError* error = nullptr) {
    return halvo_shared::decode_value(body, message, error);
}

}  // namespace Mirn::halvo_test
