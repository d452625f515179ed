/*
 * Maps a pixel format and a frame size to the row bytes and row count of up to three planes, and a
 * format to its display name. Both start from the range check on the enum value. The layout is
 * worked out in 64 bits, checked plane by plane and only then narrowed to 32 bits. The frame's
 * byte size is summed from that layout, so refused input has size 0.
 */
#include "types/frame/video_capture_format.h"

#include <limits>

namespace Mirn {

namespace {

// Indexed by the enum's number, so the order must follow VideoCaptureFormat. A missing entry would
// still compile and leave a null pointer at the end.
constexpr const char* kNames[kVideoCaptureFormatCount] = {
    "RGB",  "BGR",           "YUV",    "NV12", "YUYV", "UYVY", "RAW (Bayer 8)", "Mono16", "RAW16 (Bayer 16)",
    "Mono8", "Raw10", "RGBA", "v210", "BGRA", "ARGB", "UYYVYY (YCbCr411)",
};

}  // namespace

bool video_capture_format_valid(VideoCaptureFormat format) {
    const int32_t value = static_cast<int32_t>(format);
    return value >= 0 && value < kVideoCaptureFormatCount;
}

const char* video_capture_format_name(VideoCaptureFormat format) {
    if (!video_capture_format_valid(format)) return "INVALID";
    return kNames[static_cast<int32_t>(format)];
}

// Rounds up to a multiple of 48: for 1280, 1327 / 48 is 27, which gives 1296.
int32_t v210_aligned_width(int32_t width) { return (width + 47) / 48 * 48; }

// The division is exact, as a multiple of 48 is one of 3: 1296 pixels give 3456 bytes.
int32_t v210_row_bytes(int32_t width) { return v210_aligned_width(width) * 8 / 3; }

PlaneLayout frame_plane_layout(VideoCaptureFormat format, int32_t width, int32_t height) {
    PlaneLayout layout;
    if (!video_capture_format_valid(format) || width <= 0 || height <= 0) return layout;
    // 64-bit products: a size from a file or a plug-in must not wrap into a small layout.
    const int64_t w = width;
    const int64_t h = height;
    int64_t rowBytes[3] = {};
    int64_t rows[3] = {h, 0, 0};
    switch (format) {
        case VideoCaptureFormat::rgb:
        case VideoCaptureFormat::bgr: rowBytes[0] = 3 * w; break;
        case VideoCaptureFormat::yuv:
            rowBytes[0] = w;
            rowBytes[1] = rowBytes[2] = w / 2;
            rows[1] = rows[2] = h / 2;
            break;
        case VideoCaptureFormat::nv12:
            rowBytes[0] = rowBytes[1] = w;
            rows[1] = h / 2;
            break;
        case VideoCaptureFormat::yuyv:
        case VideoCaptureFormat::uyvy:
        case VideoCaptureFormat::mono16:
        case VideoCaptureFormat::raw16: rowBytes[0] = 2 * w; break;
        case VideoCaptureFormat::raw:
        case VideoCaptureFormat::mono8: rowBytes[0] = w; break;
        case VideoCaptureFormat::raw10: rowBytes[0] = 5 * w / 4; break;
        case VideoCaptureFormat::rgba:
        case VideoCaptureFormat::bgra:
        case VideoCaptureFormat::argb: rowBytes[0] = 4 * w; break;
        // The same sum as v210_row_bytes, repeated in 64 bits because the 32-bit one can overflow
        // for large widths.
        case VideoCaptureFormat::v210: rowBytes[0] = (w + 47) / 48 * 48 * 8 / 3; break;
        case VideoCaptureFormat::uyyvyy: rowBytes[0] = 3 * w / 2; break;
        default: return layout;
    }
    for (int p = 0; p < 3; ++p) {
        // A yuv frame one pixel wide has chroma rows of 1 / 2 = 0 bytes, so those planes lose
        // their rows too.
        if (rowBytes[p] == 0) rows[p] = 0;
        // Compared by division: the product of two sizes near the 32-bit limit overflows 64 bits.
        if (rows[p] != 0 && rowBytes[p] > std::numeric_limits<int32_t>::max() / rows[p]) return PlaneLayout{};
    }
    for (int p = 0; p < 3; ++p) {
        layout.rowBytes[p] = static_cast<int32_t>(rowBytes[p]);
        layout.rows[p] = static_cast<int32_t>(rows[p]);
    }
    return layout;
}

int64_t frame_byte_size(VideoCaptureFormat format, int32_t width, int32_t height) {
    const PlaneLayout layout = frame_plane_layout(format, width, height);
    int64_t total = 0;
    // Each plane stays below 2 GiB, but the planes together can pass the 32-bit range.
    for (int p = 0; p < 3; ++p) total += int64_t{layout.rowBytes[p]} * layout.rows[p];
    return total;
}

}  // namespace Mirn
