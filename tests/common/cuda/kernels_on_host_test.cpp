// The CUDA kernels' own source run on the host: one call per thread position, with a texture
// fetch that follows CUDA's rules for unnormalised coordinates and clamped addressing (point:
// the texel under floor(x); linear: the four texels around x - 0.5 weighted by the fraction).

#define MIRN_KERNELS_ON_HOST 1

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/cuda/kernels/nv12_to_rgb.cu"
#include "common/cuda/kernels/rgb_to_gray.cu"
#include "common/cuda/kernels/rgb_to_nchw_float.cu"
#include "host_texture.h"

namespace {

// An RGBA8 texture read as floats in 0..1; row 0 is the first row in memory (OpenGL's bottom).
struct HostTexture {
    int width = 0;
    int height = 0;
    bool linear = false;
    std::vector<MirnFloat4> texels;

    MirnFloat4 at(int x, int y) const {
        x = x < 0 ? 0 : (x >= width ? width - 1 : x);
        y = y < 0 ? 0 : (y >= height ? height - 1 : y);
        return texels[static_cast<size_t>(y * width + x)];
    }
};

const HostTexture* bound = nullptr;

// Runs a kernel over a grid that covers width x height with 16 x 16 blocks, as the launcher
// does: positions beyond the destination run too and must do nothing.
template <typename Kernel>
void launch_on_host(int width, int height, Kernel&& kernel) {
    const int gridWidth = (width + 15) / 16 * 16;
    const int gridHeight = (height + 15) / 16 * 16;
    for (int y = 0; y < gridHeight; ++y) {
        for (int x = 0; x < gridWidth; ++x) {
            mirn_host_thread = {x, y};
            kernel();
        }
    }
}

HostTexture solid(int width, int height, MirnFloat4 colour) {
    HostTexture t;
    t.width = width;
    t.height = height;
    t.texels.assign(static_cast<size_t>(width * height), colour);
    return t;
}

}  // namespace

MirnFloat4 mirn_tex2d(unsigned long long, float x, float y) {
    const HostTexture& t = *bound;
    if (!t.linear) return t.at(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    const Mirn::Test::LinearTaps w = Mirn::Test::linear_taps(x, y);
    const int i = w.i, j = w.j;
    const MirnFloat4 t00 = t.at(i, j), t10 = t.at(i + 1, j), t01 = t.at(i, j + 1), t11 = t.at(i + 1, j + 1);
    return {w.mix(t00.x, t10.x, t01.x, t11.x), w.mix(t00.y, t10.y, t01.y, t11.y), w.mix(t00.z, t10.z, t01.z, t11.z),
            w.mix(t00.w, t10.w, t01.w, t11.w)};
}

namespace {

TEST(RgbToGrayKernel, WhiteTwoByTwoSumsToTenTwenty) {
    const HostTexture white = solid(2, 2, {1, 1, 1, 1});
    bound = &white;
    std::vector<float> out(4, -1.0f);
    launch_on_host(1, 1, [&] { rgb_to_gray(0, out.data(), 1, 1, 4); });
    EXPECT_NEAR(out[0], 1020.0f, 1e-3f);
    // Only the one pixel is written, the rest of the row (pitch 4) is untouched.
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[3], -1.0f);
}

TEST(RgbToGrayKernel, HalvesTheSourceAndTurnsTheRowsOver) {
    // 4 x 4 source: rows 0-1 (OpenGL's bottom) pure red, rows 2-3 black; columns 2-3 of rows 0-1
    // pure blue instead.
    HostTexture t = solid(4, 4, {0, 0, 0, 1});
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) t.texels[static_cast<size_t>(y * 4 + x)] = x < 2 ? MirnFloat4{1, 0, 0, 1} : MirnFloat4{0, 0, 1, 1};
    }
    bound = &t;
    const int pitch = 3;  // wider than the 2-pixel rows
    std::vector<float> out(static_cast<size_t>(2 * pitch), -1.0f);
    launch_on_host(2, 2, [&] { rgb_to_gray(0, out.data(), 2, 2, pitch); });
    // Source row 0 lands in the last destination row: 4 red texels = 4 x 0.299 x 255; 4 blue = 4 x 0.114 x 255.
    EXPECT_NEAR(out[pitch + 0], 304.98f, 1e-2f);
    EXPECT_NEAR(out[pitch + 1], 116.28f, 1e-2f);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out[1], 0.0f, 1e-6f);
    EXPECT_EQ(out[2], -1.0f);
    EXPECT_EQ(out[pitch + 2], -1.0f);
}

// A horizontal ramp: texel column i holds i / 255 in R, 2i / 255 in G and 0.5 in B.
HostTexture ramp(int width, int height) {
    HostTexture t = solid(width, height, {0, 0, 0.5f, 1});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            t.texels[static_cast<size_t>(y * width + x)] = {x / 255.0f, 2 * x / 255.0f, 0.5f, 1};
        }
    }
    t.linear = true;
    return t;
}

TEST(RgbToNchwFloatKernel, ThreePlanesResampledBilinearly) {
    const HostTexture t = ramp(8, 8);
    bound = &t;
    const int w = 4, h = 2;
    std::vector<float> out(static_cast<size_t>(3 * w * h), -1.0f);
    launch_on_host(w, h, [&] { rgb_to_nchw_float(0, out.data(), 8.0f / w, 8.0f / h, w, h, 3); });
    // Destination x samples source x' = 2x without a half-texel shift; bilinear weights around
    // x' - 0.5 give column value 2x - 0.5, clamped to 0 at the left edge.
    const float column[] = {0.0f, 1.5f, 3.5f, 5.5f};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            EXPECT_NEAR(out[static_cast<size_t>(y * w + x)], column[x] / 255.0f, 1e-5f);
            EXPECT_NEAR(out[static_cast<size_t>((y + h) * w + x)], 2 * column[x] / 255.0f, 1e-5f);
            EXPECT_NEAR(out[static_cast<size_t>((y + 2 * h) * w + x)], 0.5f, 1e-5f);
        }
    }
}

TEST(RgbToNchwFloatKernel, OneChannelIsGreyAndOtherCountsWriteNothing) {
    const HostTexture t = solid(4, 4, {1, 0.5f, 0, 1});
    bound = &t;
    std::vector<float> grey(4, -1.0f);
    launch_on_host(2, 2, [&] { rgb_to_nchw_float(0, grey.data(), 2.0f, 2.0f, 2, 2, 1); });
    for (float v : grey) EXPECT_NEAR(v, 0.299f + 0.587f * 0.5f, 1e-5f);
    for (int channels : {0, 2, 4}) {
        SCOPED_TRACE(channels);
        std::vector<float> out(16, -1.0f);
        launch_on_host(2, 2, [&] { rgb_to_nchw_float(0, out.data(), 2.0f, 2.0f, 2, 2, channels); });
        for (float v : out) EXPECT_EQ(v, -1.0f);
    }
}

TEST(Nv12ToRgbKernel, ChromaIsSharedByTwoByTwoBlocks) {
    // 4 x 2 picture, pitch 6: left chroma pair neutral, right pair full red (Cr = 255).
    const unsigned int pitch = 6;
    std::vector<unsigned char> luma(pitch * 2, 0), chroma(pitch, 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) luma[y * pitch + static_cast<unsigned>(x)] = 255;
    }
    chroma[0] = 128;  // Cb of columns 0-1
    chroma[1] = 128;  // Cr of columns 0-1
    chroma[2] = 128;  // Cb of columns 2-3
    chroma[3] = 255;  // Cr of columns 2-3
    std::vector<unsigned int> out(8, 0);
    launch_on_host(4, 2, [&] { nv12_to_rgb_3(luma.data(), chroma.data(), pitch, out.data(), 4, 2); });
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const bool right = (i % 4) >= 2;
        // Full-range BT.709: white stays white; Cr 255 gives R clamped to 1, G = 1 - 0.468 x 0.5.
        EXPECT_EQ(out[static_cast<size_t>(i)] & 0xFF, 255u);
        EXPECT_NEAR(static_cast<int>((out[static_cast<size_t>(i)] >> 8) & 0xFF), right ? 195 : 255, 1);
        EXPECT_EQ(out[static_cast<size_t>(i)] >> 24, 255u);
    }
}

}  // namespace
