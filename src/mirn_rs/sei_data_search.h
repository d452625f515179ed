#pragma once
// Finds the program's own frame-metadata SEI message in a coded H.264 frame: the 16-byte UUID
// that opens the user-data-unregistered payload. It runs on every frame of the network and
// recording sources (any thread, no state), so it scans in place with a vector search. None
// of the UUID's bytes is zero, so emulation-prevention bytes never split it and the escaped
// frame can be searched as it arrived.

#include <cstddef>
#include <cstdint>

namespace mirn_rs::sei_data_search {

// Part of the wire format: peers write these 16 bytes into their metadata SEI messages.
inline constexpr uint8_t SEI_METADATA_UUID[16] = {0x55, 0x82, 0x7E, 0x0E, 0x44, 0x64, 0x4E, 0x7A,
                                                  0x92, 0x6A, 0xC9, 0x32, 0xBE, 0xC2, 0xA3, 0x37};

// The first byte of the first occurrence of the UUID in `data`, or null when there is none.
// `data` must not be null (the process ends), even for a count of 0.
const uint8_t* find_sei_data(const uint8_t* data, size_t count);

}  // namespace mirn_rs::sei_data_search
