#pragma once
// The frames the LLTP tools exchange: a 12-byte head ("LLTF", index, length; little-endian)
// and bytes drawn from (seed, index), so the receiver rebuilds every frame it should have got
// and checks it byte for byte, padding included.

#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

namespace Mirn::LltpTools {

inline std::vector<uint8_t> make_test_frame(uint32_t seed, uint32_t index, uint32_t length) {
    std::vector<uint8_t> frame(std::max<uint32_t>(length, 12));
    std::mt19937 rng(seed * 1000003u + index);
    for (size_t i = 12; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(rng() >> 11);
    std::memcpy(frame.data(), "LLTF", 4);
    std::memcpy(frame.data() + 4, &index, 4);
    const uint32_t size = static_cast<uint32_t>(frame.size());
    std::memcpy(frame.data() + 8, &size, 4);
    return frame;
}

// True when `received` is test frame (seed, its index) followed only by zero bytes.
inline bool check_test_frame(uint32_t seed, std::span<const uint8_t> received, uint32_t* indexOut) {
    if (received.size() < 12 || std::memcmp(received.data(), "LLTF", 4) != 0) return false;
    uint32_t index = 0, length = 0;
    std::memcpy(&index, received.data() + 4, 4);
    std::memcpy(&length, received.data() + 8, 4);
    if (length > received.size() || length < 12) return false;
    const std::vector<uint8_t> expected = make_test_frame(seed, index, length);
    if (std::memcmp(expected.data(), received.data(), length) != 0) return false;
    for (size_t i = length; i < received.size(); ++i) {
        if (received[i] != 0) return false;
    }
    *indexOut = index;
    return true;
}

}  // namespace Mirn::LltpTools
