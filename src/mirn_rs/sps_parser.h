#pragma once
// The H.264 sequence parameter set read far enough to know the picture before a decoder has
// seen it: size in pixels (cropping applied) and the VUI video-signal values. Any thread.

#include <cstdint>

namespace mirn_rs::sps_parser {

struct SpsInfo {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t fullRange = 0;
    uint8_t colourPrimaries = 0;
    uint8_t transferCharacteristics = 0;
    uint8_t matrixCoefficients = 0;
};

// `data`: the set's bytes after its one-byte NAL header, emulation-prevention bytes included.
// False, with `out` unchanged and "Error parsing H.264 SPS: <why>" logged, when the set is
// malformed or lacks the VUI signal type or colour description. `data` must not be null.
bool parse_sps(const uint8_t* data, int32_t size, SpsInfo* out);

}  // namespace mirn_rs::sps_parser
