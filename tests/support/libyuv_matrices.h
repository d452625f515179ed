#pragma once
// libyuv's own conversion of a YCbCr frame (NV12, I420, YUYV, UYVY) into B, G, R, A bytes with the
// tables of one of its matrices, to compare and time ours against: colour format c of
// FrameConversion is libyuv's I (BT.601 reduced), J (BT.601 full), H (BT.709 reduced) or F (BT.709
// full) tables. Packed 4:2:2 has no public call with a matrix, so its rows go through the row
// kernel that libyuv's own YUY2ToARGB picks for the machine (AVX2, SSSE3 or its C code).
//
// Debian builds libyuv without LIBYUV_UNLIMITED_DATA, which caps the blue-from-Cb gain at 2.0
// (128 sixty-fourths): BT.601 reduced's 2.018 becomes 2.0 and BT.709 reduced's 2.112 too, which
// puts libyuv's own BT.709 blues up to 14 steps from the matrix. `uncapped` gives its tables with
// the gain its unlimited builds use (round(gain x 64): 129 and 135), everything else as shipped.

#include <libyuv.h>
#include <libyuv/row.h>

#include <cmath>
#include <cstdint>

#include "types/frame/frame.h"

namespace Mirn::TestUtil {

inline const libyuv::YuvConstants& libyuv_matrix(int32_t colorFormat, bool uncapped) {
    static const libyuv::YuvConstants* const kStock[4] = {&libyuv::kYuvI601Constants, &libyuv::kYuvJPEGConstants,
                                                          &libyuv::kYuvH709Constants, &libyuv::kYuvF709Constants};
    static const libyuv::YuvConstants* const kUncapped = [] {
        static libyuv::YuvConstants tables[4];
        const double blue[4] = {2.018, 0.0, 2.112, 0.0};  // the capped reduced-range gains
        for (int i = 0; i < 4; ++i) {
            tables[i] = *kStock[i];
            if (blue[i] == 0.0) continue;
            // x86 layout: the Cb gain of blue in the even bytes of kUVToB (its C code reads byte 0).
            for (int b = 0; b < 32; b += 2) tables[i].kUVToB[b] = static_cast<uint8_t>(std::lround(blue[i] * 64.0));
        }
        return tables;
    }();
    const int32_t c = colorFormat < 0 || colorFormat > 3 ? 0 : colorFormat;
    return uncapped ? kUncapped[c] : *kStock[c];
}

// False for a format that is not one of the four.
inline bool libyuv_to_bgra(const Frame& f, uint8_t* out, int32_t outStride, const libyuv::YuvConstants& k) {
    using Row = void (*)(const uint8_t*, uint8_t*, const libyuv::YuvConstants*, int);
    const bool lumaFirst = f.format == VideoCaptureFormat::yuyv;
    switch (f.format) {
        case VideoCaptureFormat::nv12:
            return libyuv::NV12ToARGBMatrix(f.planes[0], f.strides[0], f.planes[1], f.strides[1], out, outStride, &k,
                                            f.width, f.height) == 0;
        case VideoCaptureFormat::yuv:
            return libyuv::I420ToARGBMatrix(f.planes[0], f.strides[0], f.planes[1], f.strides[1], f.planes[2],
                                            f.strides[2], out, outStride, &k, f.width, f.height) == 0;
        case VideoCaptureFormat::yuyv:
        case VideoCaptureFormat::uyvy: {
            Row row = lumaFirst ? libyuv::YUY2ToARGBRow_C : libyuv::UYVYToARGBRow_C;
            if (libyuv::TestCpuFlag(libyuv::kCpuHasAVX2)) {
                row = lumaFirst ? libyuv::YUY2ToARGBRow_Any_AVX2 : libyuv::UYVYToARGBRow_Any_AVX2;
            } else if (libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3)) {
                row = lumaFirst ? libyuv::YUY2ToARGBRow_Any_SSSE3 : libyuv::UYVYToARGBRow_Any_SSSE3;
            }
            for (int32_t y = 0; y < f.height; ++y) {
                row(f.planes[0] + static_cast<ptrdiff_t>(y) * f.strides[0], out + static_cast<ptrdiff_t>(y) * outStride,
                    &k, f.width);
            }
            return true;
        }
        default: return false;
    }
}

}  // namespace Mirn::TestUtil
