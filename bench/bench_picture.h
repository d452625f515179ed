#pragma once
// A tightly packed picture of any capture format in its own memory, for benchmarks: the bytes
// follow a pattern that `seed` shifts, so that two seeds give pictures that differ everywhere
// (a transfer's frozen-picture check then sees every picture as new).

#include <cstdint>
#include <vector>

#include "types/frame/frame.h"

namespace Mirn::BenchUtil {

struct Picture {
    std::vector<uint8_t> bytes;
    Frame frame;

    Picture(VideoCaptureFormat format, int32_t width, int32_t height, uint8_t seed = 0) {
        const PlaneLayout layout = frame_plane_layout(format, width, height);
        bytes.resize(static_cast<size_t>(frame_byte_size(format, width, height)));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(((i * 131) >> 3) ^ seed);
        int32_t strides[3] = {};
        uint8_t* planes[3] = {};
        uint8_t* at = bytes.data();
        for (int p = 0; p < 3; ++p) {
            if (layout.rows[p] == 0) continue;
            strides[p] = layout.rowBytes[p];
            planes[p] = at;
            at += static_cast<size_t>(layout.rowBytes[p]) * layout.rows[p];
        }
        frame = frame_from_buffer(format, width, height, strides, planes);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
};

}  // namespace Mirn::BenchUtil
