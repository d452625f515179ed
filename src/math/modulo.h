#pragma once
// Wrap-around comparison of the sequence numbers of the network and audio protocols
// (serial-number arithmetic). The half-way distance counts as newer in both directions, so a
// receiver that sees a jump of exactly half the range takes it rather than stalling.

#include <cstdint>

namespace Mirn {

// 16-bit sequence numbers carried in u32 fields. A value of 2^31 or more cannot be one and is
// fatal (checked cast).
bool sequence_newer(uint32_t a, uint32_t b);

bool sequence_newer_u32(uint32_t a, uint32_t b);

bool sequence_newer_u8(uint8_t a, uint8_t b);

}  // namespace Mirn
