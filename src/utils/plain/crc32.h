#pragma once
// The standard CRC-32 (IEEE 802.3, reflected, init and final xor 0xFFFFFFFF): com-channel
// message ids are hashed with it, so its values are part of the wire format.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Mirn {

uint32_t crc32(const void* data, size_t size, uint32_t previous = 0);
inline uint32_t crc32(std::string_view text) { return crc32(text.data(), text.size()); }

}  // namespace Mirn
