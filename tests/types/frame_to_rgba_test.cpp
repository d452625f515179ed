#include "types/frame/frame_to_rgba.h"

#include <gtest/gtest.h>
#include <libyuv/cpu_id.h>

#include "support/libyuv_matrices.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Mirn {
namespace {

using F = VideoCaptureFormat;
using Bytes = std::vector<uint8_t>;

// A tightly packed frame of the format over `bytes` (nv12/yuv planes follow each other).
Frame frame_over(F format, int32_t w, int32_t h, Bytes& bytes) {
    const PlaneLayout layout = frame_plane_layout(format, w, h);
    Frame f;
    f.format = format;
    f.width = w;
    f.height = h;
    uint8_t* at = bytes.data();
    for (int p = 0; p < 3; ++p) {
        if (layout.rows[p] == 0) continue;
        f.planes[p] = at;
        f.strides[p] = layout.rowBytes[p];
        f.planeSizes[p] = layout.rowBytes[p] * layout.rows[p];
        at += f.planeSizes[p];
    }
    return f;
}

TEST(FrameToRgba, HandWorkedPixels) {
    // BT.601 reduced: Y 81, Cb 90, Cr 240 is (254, 0, 0); Y 235 with the same chroma is
    // 1.164 x 219 + 1.596 x 112 -> 255, 254.916 + 14.896 - 91.056 -> 179, 254.916 - 76.646 -> 178.
    struct Case {
        const char* what;
        F format;
        int32_t w, h;
        Bytes bytes;
        FrameConversion conversion;
        Bytes rgba;
    };
    FrameConversion sdReduced;
    FrameConversion hdFull;
    hdFull.colorFormat = 3;
    FrameConversion heat;
    heat.mono8ColorMode = 1;
    FrameConversion window;
    window.lowCut = 0.25f;
    window.highCut = 0.75f;
    FrameConversion badColour;
    badColour.colorFormat = 7;
    const Case cases[] = {
        {"yuyv", F::yuyv, 2, 1, {81, 90, 235, 240}, sdReduced, {254, 0, 0, 255, 255, 179, 178, 255}},
        {"uyvy", F::uyvy, 2, 1, {90, 81, 240, 235}, sdReduced, {254, 0, 0, 255, 255, 179, 178, 255}},
        {"nv12", F::nv12, 2, 2, {81, 235, 81, 235, 90, 240}, sdReduced,
         {254, 0, 0, 255, 255, 179, 178, 255, 254, 0, 0, 255, 255, 179, 178, 255}},
        {"nv12 mid grey, HD full", F::nv12, 2, 2, {128, 128, 128, 128, 128, 128}, hdFull,
         Bytes{128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255}},
        {"yuv", F::yuv, 2, 2, {81, 235, 81, 235, 90, 240}, sdReduced,
         {254, 0, 0, 255, 255, 179, 178, 255, 254, 0, 0, 255, 255, 179, 178, 255}},
        {"colour format outside 0-3 is black", F::yuyv, 2, 1, {81, 90, 235, 240}, badColour,
         {0, 0, 0, 255, 0, 0, 0, 255}},
        {"uyyvyy", F::uyyvyy, 4, 1, {90, 81, 235, 240, 81, 235}, sdReduced,
         {254, 0, 0, 255, 255, 179, 178, 255, 254, 0, 0, 255, 255, 179, 178, 255}},
        {"bgr", F::bgr, 1, 1, {1, 2, 3}, sdReduced, {3, 2, 1, 255}},
        {"bgra", F::bgra, 1, 1, {10, 20, 30, 40}, sdReduced, {30, 20, 10, 40}},
        {"argb", F::argb, 1, 1, {10, 20, 30, 40}, sdReduced, {20, 30, 40, 10}},
        // Heat: 64/255 lies 1/255 past the purple stop towards orange.
        {"mono8 heat", F::mono8, 3, 1, {0, 64, 255}, heat, {0, 0, 0, 255, 141, 1, 158, 255, 255, 255, 255, 255}},
        {"mono16 window", F::mono16, 3, 1, {0x00, 0x40, 0x00, 0x80, 0xFF, 0xFF}, window,
         {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.bytes;
        const Frame f = frame_over(c.format, c.w, c.h, bytes);
        Bytes out(static_cast<size_t>(c.w) * c.h * 4, 7);
        ASSERT_TRUE(frame_to_rgba(f, c.conversion, out.data(), c.w * 4));
        EXPECT_EQ(out, c.rgba);
    }
}

TEST(FrameToRgba, BayerInteriorOfAUniformMosaicIsItsColour) {
    // Every red site 200, green 100, blue 20: away from the edges every kernel returns the three
    // values, whatever the pattern.
    struct Case {
        int32_t pattern;
        bool hq;
    };
    for (const Case& c : {Case{0, false}, Case{0, true}, Case{1, false}, Case{1, true}, Case{2, false}, Case{2, true}}) {
        SCOPED_TRACE(std::to_string(c.pattern) + (c.hq ? " hq" : ""));
        // Site colours by (x mod 2, y mod 2) for RGGB, BGGR, GBRG.
        const char kSites[3][4] = {{'R', 'G', 'G', 'B'}, {'B', 'G', 'G', 'R'}, {'G', 'B', 'R', 'G'}};
        const auto value = [&](int x, int y) {
            const char s = kSites[c.pattern][(y % 2) * 2 + (x % 2)];
            return s == 'R' ? 200 : s == 'G' ? 100 : 20;
        };
        for (F format : {F::raw, F::raw16, F::raw10}) {
            SCOPED_TRACE(video_capture_format_name(format));
            const int32_t w = 8, h = 8;
            Bytes bytes(static_cast<size_t>(frame_byte_size(format, w, h)), 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int v = value(x, y);
                    if (format == F::raw) bytes[y * w + x] = static_cast<uint8_t>(v);
                    if (format == F::raw16) {
                        bytes[(y * w + x) * 2] = static_cast<uint8_t>(v * 257);
                        bytes[(y * w + x) * 2 + 1] = static_cast<uint8_t>(v * 257 >> 8);
                    }
                    if (format == F::raw10) {
                        // Sample k of a group sits at bits 10k..10k+9 of its five bytes.
                        const int bit = 10 * (x % 4);
                        uint8_t* g = &bytes[y * 10 + 5 * (x / 4)];
                        const int s = v * 4;
                        g[bit / 8] |= static_cast<uint8_t>(s << (bit % 8));
                        g[bit / 8 + 1] |= static_cast<uint8_t>(s >> (8 - bit % 8));
                    }
                }
            if (format == F::raw10) {
                ASSERT_EQ(raw10_sample(&bytes[10], 5), value(5, 1) * 4);
            }
            const Frame f = frame_over(format, w, h, bytes);
            FrameConversion k;
            k.bayerPattern = c.pattern;
            k.hqDebayering = c.hq;
            // RAW10 through a look-up table that maps the 14-bit value back to 8 bits.
            std::vector<uint8_t> lut(16384);
            for (int i = 0; i < 16384; ++i) lut[i] = static_cast<uint8_t>(i / 64);
            k.raw10Lut = lut.data();
            Bytes out(static_cast<size_t>(w) * h * 4);
            ASSERT_TRUE(frame_to_rgba(f, k, out.data(), w * 4));
            for (int y = 2; y < 6; ++y)
                for (int x = 2; x < 6; ++x) {
                    const uint8_t* p = &out[(y * w + x) * 4];
                    EXPECT_EQ(p[0], 200) << x << "," << y;
                    EXPECT_EQ(p[1], 100) << x << "," << y;
                    EXPECT_EQ(p[2], 20) << x << "," << y;
                }
        }
    }
}

TEST(FrameToRgba, Raw10ToneMappings) {
    // A grey picture: every sample 512, so every channel demosaics to 16 x 512 = 8192.
    Bytes bytes(10 * 4);
    for (int i = 0; i < 40; i += 5) {
        bytes[i] = 0x00, bytes[i + 1] = 0x02, bytes[i + 2] = 0x08, bytes[i + 3] = 0x20, bytes[i + 4] = 0x80;
    }
    const Frame f = frame_over(F::raw10, 8, 4, bytes);
    ASSERT_EQ(raw10_sample(bytes.data(), 3), 512);
    struct Case {
        const char* what;
        int32_t mode, range;
        float maxWhite;
        uint8_t grey;
    };
    // Range 3000: 8192 = 2 x 3000 + 2192, an even period: 2192 / 3000 -> 186. Range 0 does
    // not divide (taken as 1: 8192 is an even multiple, 0). Reinhard with a max white of 2:
    // L = 0.5 gives (1 + 0.5 / 4) / 1.5 = 0.75, so 0.375 -> 96.
    const Case cases[] = {{"range", 2, 3000, 1, 186}, {"zero range", 2, 0, 1, 0}, {"reinhard", 1, 1, 2.0f, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameConversion k;
        k.raw10ToneMode = c.mode;
        k.raw10Range = c.range;
        k.raw10MaxWhiteLuminance = c.maxWhite;
        Bytes out(8 * 4 * 4);
        ASSERT_TRUE(frame_to_rgba(f, k, out.data(), 32));
        EXPECT_EQ(out[(1 * 8 + 2) * 4], c.grey);
    }
    // Black through Reinhard is black, not NaN.
    Bytes black(40, 0);
    const Frame dark = frame_over(F::raw10, 8, 4, black);
    FrameConversion k;
    k.raw10ToneMode = 1;
    Bytes out(8 * 4 * 4, 9);
    ASSERT_TRUE(frame_to_rgba(dark, k, out.data(), 32));
    EXPECT_EQ(out[0], 0);
    // Curve mode needs its table.
    k.raw10ToneMode = 0;
    EXPECT_FALSE(frame_to_rgba(dark, k, out.data(), 32));
}

TEST(FrameToRgba, RefusesFramesThatDoNotHoldTheirRows) {
    Bytes bytes(11);
    Frame f = frame_over(F::rgb, 2, 2, bytes);
    f.planeSizes[0] = 11;
    Bytes out(16);
    EXPECT_FALSE(frame_to_rgba(f, {}, out.data(), 8));
    Frame invalid;
    EXPECT_FALSE(frame_to_rgba(invalid, {}, out.data(), 8));
    // One row of 4:2:0 has no chroma row to read.
    for (F format : {F::nv12, F::yuv}) {
        Bytes row(8);
        Frame oneRow = frame_over(format, 4, 1, row);
        EXPECT_FALSE(frame_to_rgba(oneRow, {}, out.data(), 16)) << video_capture_format_name(format);
    }
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

TEST(FrameToRgba, PackedFormatsStayWithinOneStepOfTheExactConversion) {
    // Rows of 8-pixel groups take the vector path; every Y with a grid of Cb, Cr in every colour
    // format lands within one 8-bit step of the float conversion rounded.
    std::vector<uint8_t> bytes;
    for (int cb = 0; cb < 256; cb += 15)
        for (int cr = 0; cr < 256; cr += 15)
            for (int y = 0; y < 256; y += 2) {
                bytes.insert(bytes.end(), {static_cast<uint8_t>(y), static_cast<uint8_t>(cb), static_cast<uint8_t>(y + 1),
                                           static_cast<uint8_t>(cr)});
            }
    const int32_t width = static_cast<int32_t>(bytes.size() / 2);
    Frame f;
    f.format = VideoCaptureFormat::yuyv;
    f.width = width;
    f.height = 1;
    f.planes[0] = bytes.data();
    f.strides[0] = width * 2;
    f.planeSizes[0] = width * 2;
    std::vector<uint8_t> out(static_cast<size_t>(width) * 4);
    for (int32_t colour = 0; colour < 4; ++colour) {
        SCOPED_TRACE(colour);
        FrameConversion k;
        k.colorFormat = colour;
        ASSERT_TRUE(frame_to_rgba(f, k, out.data(), width * 4));
        int worst = 0;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* g = &bytes[4 * (x / 2)];
            const Rgb exact = ycbcr_to_rgb(g[x % 2 == 0 ? 0 : 2] / 255.0f, g[1] / 255.0f, g[3] / 255.0f, colour);
            const float e[3] = {exact.r * 255.0f, exact.g * 255.0f, exact.b * 255.0f};
            for (int c = 0; c < 3; ++c) worst = std::max(worst, static_cast<int>(std::abs(out[4 * x + c] - std::lround(e[c]))));
        }
        EXPECT_LE(worst, 1);
    }
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// Every format with a libyuv path, at odd and even sizes, with padded input and output rows and
// noise that reaches every code value: the colour formats land within one step of the float
// conversion of the nearest chroma sample (an odd last column or row shares the last chroma pair
// or row; an odd last YUYV/UYVY pixel repeats the one before), the byte orders exactly. Run with
// the machine's kernels, with SSSE3 ones only and with none (our own code for YCbCr, libyuv's
// scalar code for the byte orders).
class FrameToRgbaKernels : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { libyuv::MaskCpuFlags(GetParam()); }
    void TearDown() override { libyuv::MaskCpuFlags(-1); }
};
INSTANTIATE_TEST_SUITE_P(CpuFlags, FrameToRgbaKernels,
                         ::testing::Values(-1, ~libyuv::kCpuHasAVX2 & ~libyuv::kCpuHasAVX512BW, libyuv::kCpuInitialized));

TEST_P(FrameToRgbaKernels, PaddedOddFramesMatchTheReferenceInEveryFormat) {
    struct Size {
        int32_t w, h;
    };
    const Size sizes[] = {{2, 2}, {3, 2}, {17, 9}, {64, 33}, {101, 6}};
    const F formats[] = {F::nv12, F::yuv, F::yuyv, F::uyvy, F::rgb, F::bgr, F::rgba, F::bgra, F::argb, F::mono8};
    constexpr int32_t kPad = 13;
    uint32_t seed = 12345;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint8_t>(seed >> 24);
    };
    for (const F format : formats) {
        for (const Size size : sizes) {
            const PlaneLayout layout = frame_plane_layout(format, size.w, size.h);
            Bytes bytes;
            Frame f;
            f.format = format;
            f.width = size.w;
            f.height = size.h;
            size_t offsets[3] = {};
            for (int p = 0; p < 3; ++p) {
                if (layout.rows[p] == 0) continue;
                f.strides[p] = layout.rowBytes[p] + kPad;
                f.planeSizes[p] = f.strides[p] * layout.rows[p];
                offsets[p] = bytes.size();
                for (int32_t i = 0; i < f.planeSizes[p]; ++i) bytes.push_back(noise());
            }
            for (int p = 0; p < 3; ++p) {
                if (layout.rows[p] != 0) f.planes[p] = bytes.data() + offsets[p];
            }
            const int32_t outStride = 4 * size.w + 12;
            for (int32_t colour = 0; colour < 4; ++colour) {
                SCOPED_TRACE(std::string(video_capture_format_name(format)) + " " + std::to_string(size.w) + "x" +
                             std::to_string(size.h) + " colour " + std::to_string(colour));
                FrameConversion k;
                k.colorFormat = colour;
                Bytes out(static_cast<size_t>(outStride) * size.h, 7);
                ASSERT_TRUE(frame_to_rgba(f, k, out.data(), outStride));
                int worst = 0;
                for (int32_t y = 0; y < size.h; ++y) {
                    for (int32_t x = 0; x < size.w; ++x) {
                        const uint8_t* s = f.planes[0] + static_cast<ptrdiff_t>(y) * f.strides[0];
                        uint8_t want[4] = {0, 0, 0, 255};
                        int32_t luma = -1, cb = 0, cr = 0;
                        const int32_t cy = std::min(y / 2, std::max(size.h / 2 - 1, 0));
                        const int32_t cx = std::min(x / 2, std::max(size.w / 2 - 1, 0));
                        switch (format) {
                            case F::nv12: {
                                const uint8_t* c = f.planes[1] + static_cast<ptrdiff_t>(cy) * f.strides[1];
                                luma = s[x], cb = c[2 * cx], cr = c[std::min(2 * cx + 1, size.w - 1)];
                                break;
                            }
                            case F::yuv:
                                luma = s[x];
                                cb = f.planes[1][static_cast<ptrdiff_t>(cy) * f.strides[1] + cx];
                                cr = f.planes[2][static_cast<ptrdiff_t>(cy) * f.strides[2] + cx];
                                break;
                            case F::yuyv:
                            case F::uyvy: {
                                const int32_t px = x == size.w - 1 && size.w % 2 != 0 ? x - 1 : x;  // repeats the one before
                                const uint8_t* g = s + 4 * (px / 2);
                                const bool yuyv = format == F::yuyv;
                                luma = g[(yuyv ? 0 : 1) + 2 * (px % 2)], cb = g[yuyv ? 1 : 0], cr = g[yuyv ? 3 : 2];
                                break;
                            }
                            case F::rgb: want[0] = s[3 * x], want[1] = s[3 * x + 1], want[2] = s[3 * x + 2]; break;
                            case F::bgr: want[0] = s[3 * x + 2], want[1] = s[3 * x + 1], want[2] = s[3 * x]; break;
                            case F::rgba: std::copy_n(s + 4 * x, 4, want); break;
                            case F::bgra:
                                want[0] = s[4 * x + 2], want[1] = s[4 * x + 1], want[2] = s[4 * x], want[3] = s[4 * x + 3];
                                break;
                            case F::argb:
                                want[0] = s[4 * x + 1], want[1] = s[4 * x + 2], want[2] = s[4 * x + 3], want[3] = s[4 * x];
                                break;
                            default: want[0] = want[1] = want[2] = s[x]; break;  // mono8 grey
                        }
                        const uint8_t* got = out.data() + static_cast<ptrdiff_t>(y) * outStride + 4 * x;
                        if (luma >= 0) {
                            const Rgb e = ycbcr_to_rgb(luma / 255.0f, cb / 255.0f, cr / 255.0f, colour);
                            const long exact[3] = {std::lround(e.r * 255.0f), std::lround(e.g * 255.0f), std::lround(e.b * 255.0f)};
                            for (int c = 0; c < 3; ++c) worst = std::max(worst, static_cast<int>(std::abs(got[c] - exact[c])));
                            EXPECT_EQ(got[3], 255);
                        } else {
                            ASSERT_TRUE(std::equal(want, want + 4, got)) << "pixel " << x << "," << y;
                        }
                    }
                    // The row padding of the output stays untouched.
                    const uint8_t* pad = out.data() + static_cast<ptrdiff_t>(y) * outStride + 4 * size.w;
                    ASSERT_TRUE(std::all_of(pad, pad + 12, [](uint8_t b) { return b == 7; })) << "row " << y;
                }
                EXPECT_LE(worst, 1);
                if (format != F::nv12 && format != F::yuv && format != F::yuyv && format != F::uyvy) break;  // no colour choice
            }
        }
    }
}

// Every matrix and range of the station that libyuv also has (its I, J, H and F tables, blue
// gains uncapped: support/libyuv_matrices.h) in every 4:2:0 and 4:2:2 layout: our picture equals
// libyuv's own conversion of the same frame within two steps per channel, through our AVX2 rows,
// libyuv's kernels with our tables, the SSE2 kernel and the scalar code alike (the CPU flags of
// the suite). The frame is noise (every code value, strong colours included) 256 pixels wide,
// where both convert every pixel the same way; libyuv's alpha is 255 as ours.
TEST_P(FrameToRgbaKernels, EveryMatrixAndRangeEqualsLibyuvWithinTwoSteps) {
    constexpr int32_t kW = 256, kH = 64;
    uint32_t seed = 777;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint8_t>(seed >> 24);
    };
    const char* const names[4] = {"BT.601 reduced", "BT.601 full", "BT.709 reduced", "BT.709 full"};
    for (const F format : {F::nv12, F::yuv, F::yuyv, F::uyvy}) {
        Bytes bytes(static_cast<size_t>(frame_byte_size(format, kW, kH)));
        std::generate(bytes.begin(), bytes.end(), noise);
        const Frame f = frame_over(format, kW, kH, bytes);
        for (int32_t colour = 0; colour < 4; ++colour) {
            SCOPED_TRACE(std::string(video_capture_format_name(format)) + " " + names[colour]);
            FrameConversion k;
            k.colorFormat = colour;
            Bytes ours(static_cast<size_t>(kW) * kH * 4), theirs(ours.size());
            ASSERT_TRUE(frame_to_rgba(f, k, ours.data(), kW * 4));
            ASSERT_TRUE(TestUtil::libyuv_to_bgra(f, theirs.data(), kW * 4, TestUtil::libyuv_matrix(colour, true)));
            int worst = 0;
            for (size_t i = 0; i < ours.size(); i += 4) {
                worst = std::max({worst, std::abs(ours[i] - theirs[i + 2]), std::abs(ours[i + 1] - theirs[i + 1]),
                                  std::abs(ours[i + 2] - theirs[i])});
                ASSERT_EQ(ours[i + 3], 255);
                ASSERT_EQ(theirs[i + 3], 255);
            }
            EXPECT_LE(worst, 2);
        }
    }
}

}  // namespace
}  // namespace Mirn
