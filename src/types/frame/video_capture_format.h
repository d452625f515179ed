#pragma once
// The pixel formats that video sources deliver and the memory layout of one frame of each.
// Pure functions of their arguments: any thread.

#include <cstdint>

namespace Mirn {

// Stored in settings by the enumerator names; the numbering is the one of recorded files and of
// the plug-in interface.
enum class VideoCaptureFormat : int32_t {
    invalid = -1,
    rgb = 0,
    bgr = 1,
    yuv = 2,     // planar 4:2:0: Y, then U, then V
    nv12 = 3,    // Y, then interleaved U V
    yuyv = 4,
    uyvy = 5,
    raw = 6,     // Bayer, 8 bits
    mono16 = 7,
    raw16 = 8,   // Bayer, 16 bits little-endian
    mono8 = 9,
    raw10 = 10,  // Bayer, four 10-bit samples in five bytes
    rgba = 11,
    v210 = 12,
    bgra = 13,
    argb = 14,
    uyyvyy = 15,  // YCbCr 4:1:1, Cb Y0 Y1 Cr Y2 Y3
};
inline constexpr int32_t kVideoCaptureFormatCount = 16;

// "RGB", "NV12", "RAW (Bayer 8)", ...; "INVALID" for -1 and every value outside the table.
const char* video_capture_format_name(VideoCaptureFormat format);
// True for the sixteen formats 0..15.
bool video_capture_format_valid(VideoCaptureFormat format);

// Bytes of pixel data in one row and rows, per plane; 0 in both for planes a format lacks.
struct PlaneLayout {
    int32_t rowBytes[3] = {};
    int32_t rows[3] = {};
};

// An invalid format, a size that is not positive or a plane larger than 2 GiB gives all zeros.
PlaneLayout frame_plane_layout(VideoCaptureFormat format, int32_t width, int32_t height);
// Sum over the planes of rowBytes x rows.
int64_t frame_byte_size(VideoCaptureFormat format, int32_t width, int32_t height);

// v210 packs six pixels into four 32-bit words and pads every row to 48 pixels (128 bytes).
int32_t v210_aligned_width(int32_t width);
int32_t v210_row_bytes(int32_t width);

}  // namespace Mirn
