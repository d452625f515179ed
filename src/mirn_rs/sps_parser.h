#pragma once
// The H.264 sequence parameter set read far enough to know the picture before a decoder has
// seen it: size in pixels (cropping applied) and the VUI video-signal values. No state: any
// thread. It runs on every key frame, so its failures are logged at trace level only.

#include <cstddef>
#include <cstdint>

namespace mirn_rs::sps_parser {

struct SpsInfo {
    uint32_t width = 0;   // luma pixels after frame cropping
    uint32_t height = 0;  // whole frame (both fields when field coded), after cropping
    uint8_t video_full_range_flag = 0;
    uint8_t colour_primaries = 0;
    uint8_t transfer_characteristics = 0;
    uint8_t matrix_coefficients = 0;
};

// `buf`: the set's bytes right after its one-byte NAL header (at profile_idc), as they stand in
// the frame, emulation-prevention bytes included; bytes after the set (the rest of the access
// unit) are ignored. False, with `out` unchanged and "Error parsing H.264 SPS: <why>" logged at
// trace level, when the set is malformed, its size overflows or its cropping exceeds it, or it
// lacks the VUI signal type or colour description. A null `buf` ends the process.
bool parse_sps(const uint8_t* buf, size_t length, SpsInfo* out);

}  // namespace mirn_rs::sps_parser
