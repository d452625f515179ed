/*
 * Checks the names, plane layouts and byte sizes of capture formats against values written out by
 * hand. One table feeds the same format and dimensions to the name, layout and size functions, so
 * their three answers must fit a single row. The other tests cover the padded rows of v210 and
 * sizes too large to describe, where zeros stand for a refusal.
 */
#include "types/frame/video_capture_format.h"

#include <gtest/gtest.h>

#include <string>

namespace Mirn {
namespace {

using F = VideoCaptureFormat;

TEST(VideoCaptureFormat, NamesAndLayouts) {
    // w = 640, h = 480 unless a case says otherwise; sizes worked out by hand from the formats'
    // definitions.
    struct Case {
        F format;
        const char* name;
        int32_t w, h;
        // Row bytes of planes 0 to 2, then their row counts. Planes a format lacks stay 0, and {}
        // zeroes the whole layout.
        PlaneLayout layout;
        int64_t bytes;
    };
    // Odd sizes pin the rounding: YUV at 5x3 halves its chroma sides downwards, giving 5*3 + 2*1 +
    // 2*1 = 19 bytes, and Raw10 at 6x2 turns 7.5 bytes a row into 7. A negative width keeps the
    // format's name but yields no layout.
    const Case cases[] = {
        {F::rgb, "RGB", 640, 480, {{1920, 0, 0}, {480, 0, 0}}, 921600},
        {F::bgr, "BGR", 640, 480, {{1920, 0, 0}, {480, 0, 0}}, 921600},
        {F::yuv, "YUV", 640, 480, {{640, 320, 320}, {480, 240, 240}}, 460800},
        {F::yuv, "YUV", 5, 3, {{5, 2, 2}, {3, 1, 1}}, 19},
        {F::nv12, "NV12", 640, 480, {{640, 640, 0}, {480, 240, 0}}, 460800},
        {F::yuyv, "YUYV", 640, 480, {{1280, 0, 0}, {480, 0, 0}}, 614400},
        {F::uyvy, "UYVY", 640, 480, {{1280, 0, 0}, {480, 0, 0}}, 614400},
        {F::raw, "RAW (Bayer 8)", 640, 480, {{640, 0, 0}, {480, 0, 0}}, 307200},
        {F::mono16, "Mono16", 640, 480, {{1280, 0, 0}, {480, 0, 0}}, 614400},
        {F::raw16, "RAW16 (Bayer 16)", 640, 480, {{1280, 0, 0}, {480, 0, 0}}, 614400},
        {F::mono8, "Mono8", 640, 480, {{640, 0, 0}, {480, 0, 0}}, 307200},
        {F::raw10, "Raw10", 640, 480, {{800, 0, 0}, {480, 0, 0}}, 384000},
        {F::raw10, "Raw10", 6, 2, {{7, 0, 0}, {2, 0, 0}}, 14},
        {F::rgba, "RGBA", 640, 480, {{2560, 0, 0}, {480, 0, 0}}, 1228800},
        {F::v210, "v210", 1920, 2, {{5120, 0, 0}, {2, 0, 0}}, 10240},
        {F::v210, "v210", 1280, 720, {{3456, 0, 0}, {720, 0, 0}}, 3456 * 720},
        {F::bgra, "BGRA", 640, 480, {{2560, 0, 0}, {480, 0, 0}}, 1228800},
        {F::argb, "ARGB", 640, 480, {{2560, 0, 0}, {480, 0, 0}}, 1228800},
        {F::uyyvyy, "UYYVYY (YCbCr411)", 640, 480, {{960, 0, 0}, {480, 0, 0}}, 460800},
        {F::invalid, "INVALID", 640, 480, {}, 0},
        {static_cast<F>(16), "INVALID", 640, 480, {}, 0},
        {static_cast<F>(-7), "INVALID", 640, 480, {}, 0},
        {F::rgb, "RGB", -4, 480, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_STREQ(video_capture_format_name(c.format), c.name);
        const PlaneLayout layout = frame_plane_layout(c.format, c.w, c.h);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(layout.rowBytes[p], c.layout.rowBytes[p]) << "plane " << p;
            EXPECT_EQ(layout.rows[p], c.layout.rows[p]) << "plane " << p;
        }
        EXPECT_EQ(frame_byte_size(c.format, c.w, c.h), c.bytes);
    }
}

TEST(VideoCaptureFormat, V210RowsPadTo48Pixels) {
    struct Case {
        int32_t width, aligned, rowBytes;
    };
    // The width rounds up to a multiple of 48, then takes 8 bytes per 3 pixels: 1921 becomes 41 *
    // 48 = 1968, and 1968 * 8 / 3 = 5248.
    for (const Case& c : {Case{1920, 1920, 5120}, Case{1280, 1296, 3456}, Case{1921, 1968, 5248}, Case{1, 48, 128},
                          Case{48, 48, 128}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(v210_aligned_width(c.width), c.aligned);
        EXPECT_EQ(v210_row_bytes(c.width), c.rowBytes);
    }
}

TEST(VideoCaptureFormat, HugeSizesGiveNoLayoutInsteadOfWrapping) {
    // A row of 160000 bytes fits in 32 bits, but 40000 rows make 6400000000 bytes, so the total
    // has to trigger the refusal.
    const PlaneLayout layout = frame_plane_layout(F::rgba, 40000, 40000);
    EXPECT_EQ(layout.rowBytes[0], 0);
    EXPECT_EQ(frame_byte_size(F::rgba, 40000, 40000), 0);
    // Sizes near the 32-bit limit, as a corrupt file can give them: no 64-bit overflow either.
    for (const F format : {F::rgba, F::yuv, F::v210, F::raw10}) {
        SCOPED_TRACE(video_capture_format_name(format));
        EXPECT_EQ(frame_plane_layout(format, 2000000000, 2000000000).rowBytes[0], 0);
        // For rgba the product is about 1.7e19, past the signed 64-bit limit of about 9.2e18, so a
        // check made after multiplying in that type would come too late.
        EXPECT_EQ(frame_byte_size(format, 2147483647, 1986617953), 0);
    }
}

}  // namespace
}  // namespace Mirn
