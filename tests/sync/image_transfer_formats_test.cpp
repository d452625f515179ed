// Every pixel format goes capture-side buffer -> image transfer -> texture -> read-back and is
// compared with the CPU conversion of the same picture, while a producer thread submits.

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "sync/image_transfer_formats.h"
#include "sync/image_transfer_raw10.h"
#include "sync/raw10.h"
#include "transfer_fixture.h"

namespace Mirn {
namespace {

using F = VideoCaptureFormat;

// Only the pointer is stored, so the table must stay alive until frame_to_rgba has returned.
// Callers whose formats need no raw10 table pass null.
FrameConversion conversion_of(const ImageTransferSettings& s, const uint8_t* lut) {
    FrameConversion k = frame_conversion_of(s);
    k.raw10Lut = lut;
    return k;
}

const char* place_name(ConversionPlace place) { return place == ConversionPlace::cpu ? "CPU" : "GPU"; }

// A deterministic noise picture: the strongest test of every texel position and kernel.
uint8_t noise(size_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }

// One row of the comparison table: a pixel format, the settings it is converted with, and how far
// the transfer's output may stray from the CPU reference in any one channel.
struct FormatCase {
    const char* what;
    F format;
    int32_t tolerance;  // per channel, in 8-bit steps
    ImageTransferSettings settings;
};

std::vector<FormatCase> format_cases() {
    std::vector<FormatCase> cases;
    // Starts from fresh default settings for each case, so an edit made for one row cannot leak
    // into the next. The edit runs after the timeout is set and could therefore override it.
    const auto add = [&](const char* what, F format, int32_t tolerance, auto edit) {
        ImageTransferSettings s;
        s.black_frame_timeout_ms = -1.0f;
        edit(s);
        cases.push_back({what, format, tolerance, s});
    };
    const auto none = [](ImageTransferSettings&) {};
    // Exact formats: the GPU moves bytes. Others compute in float on both sides: one step of
    // rounding each way, two where the Bayer kernels add up many samples.
    add("rgb", F::rgb, 0, none);
    add("bgr", F::bgr, 0, none);
    add("rgba", F::rgba, 0, none);
    add("bgra", F::bgra, 0, none);
    add("argb", F::argb, 0, none);
    add("mono8 grey", F::mono8, 0, none);
    // The same input as the grey case, but the heat colours are computed instead of copied, hence
    // a tolerance of 1 where grey demands 0.
    add("mono8 heat", F::mono8, 1, [](ImageTransferSettings& s) { s.mono8_color_mode = Mono8ColorMode::heat; });
    add("mono16 window", F::mono16, 1, [](ImageTransferSettings& s) { s.low_cut = 0.2f, s.high_cut = 0.7f; });
    add("yuv SD reduced", F::yuv, 1, none);
    add("nv12 HD reduced", F::nv12, 1, [](ImageTransferSettings& s) { s.color_format = ColorFormat::y_cb_cr_hd_reduced; });
    add("nv12 HD full", F::nv12, 1, [](ImageTransferSettings& s) { s.color_format = ColorFormat::y_cb_cr_hd_full; });
    add("yuyv SD full", F::yuyv, 1, [](ImageTransferSettings& s) { s.color_format = ColorFormat::y_cb_cr_sd_full; });
    add("uyvy", F::uyvy, 1, none);
    add("uyvy deinterlaced", F::uyvy, 1, [](ImageTransferSettings& s) { s.deinterlace = true; });
    add("uyyvyy", F::uyyvyy, 1, none);
    add("v210", F::v210, 1, [](ImageTransferSettings& s) { s.color_format = ColorFormat::y_cb_cr_hd_full; });
    add("raw RGGB bilinear", F::raw, 1, [](ImageTransferSettings& s) { s.high_quality_debayering = false; });
    add("raw GBRG HQ gamma", F::raw, 2, [](ImageTransferSettings& s) {
        s.bayer_pattern = BayerPattern::type3;
        s.gamma = 2.2f;
    });
    add("raw16 BGGR HQ scaled", F::raw16, 2, [](ImageTransferSettings& s) {
        s.bayer_pattern = BayerPattern::type2;
        s.scale = 1.5f;
    });
    // Gamma 1.8 also goes into the lookup table that the test builds with raw10_curve_lut, so the
    // reference and the transfer work from the same curve settings.
    add("raw10 curve", F::raw10, 0, [](ImageTransferSettings& s) { s.gamma = 1.8f; });
    add("raw10 bilinear range", F::raw10, 1, [](ImageTransferSettings& s) {
        s.raw10_color_mode = Raw10ColorMode::range_repeat;
        s.raw10_range_repeat = 3000;
        s.high_quality_debayering = false;
    });
    add("raw10 Reinhard", F::raw10, 1, [](ImageTransferSettings& s) {
        s.raw10_color_mode = Raw10ColorMode::reinhart;
        s.raw10_einhart_max_l = 0.8f;
    });
    return cases;
}

class FormatTransfer : public TestUtil::TransferTest {};

// Both places a transfer converts in: the conversion passes on the GPU, and on the CPU (libyuv's
// kernels where they exist, the passes for the rest).
TEST_F(FormatTransfer, EveryFormatMatchesTheCpuConversion) {
    constexpr int32_t kWidth = 96;  // a multiple of 4 (raw10, uyyvyy) and 48 (v210)
    constexpr int32_t kHeight = 10;
    for (const ConversionPlace place : {ConversionPlace::gpu, ConversionPlace::cpu}) {
        for (const FormatCase& c : format_cases()) {
            SCOPED_TRACE(std::string(c.what) + " on the " + place_name(place));
            std::unique_ptr<ImageTransfer> transfer = make(c.format, kWidth, kHeight, place);
            ASSERT_NE(transfer, nullptr);
            EXPECT_STREQ(transfer->displayName(), video_capture_format_name(c.format));
            const TestUtil::TestPicture picture(c.format, kWidth, kHeight, noise);

            // The capture thread hands the picture over with its metadata while this thread renders.
            FrameMetadata metadata;
            metadata.payload = {1, 2, 3};
            metadata.frameNumber = 7;
            bool copied = false;
            std::thread capture([&] { copied = push(*transfer, picture.frame, FrameMetadataOption::some(metadata)); });
            // The thread writes copied through a reference, so the join has to come before the
            // check: it orders that write before the read and keeps the locals alive for as long
            // as the thread uses them.
            capture.join();
            ASSERT_TRUE(copied);
            ASSERT_TRUE(transfer->update(c.settings, 1e9));
            EXPECT_EQ(transfer->lastUploadedMetadata(), FrameMetadataOption::some(metadata));

            // Built for each case, whatever its format, because the reference conversion takes the
            // pointer unconditionally. The vector is declared in the loop body, so it outlives the
            // frame_to_rgba call that reads it.
            std::vector<uint8_t> lut(kRaw10LutLength);
            raw10_curve_lut(c.settings.gamma, c.settings.raw10_curve, lut.data());
            // Four bytes per pixel with no row padding: 96 x 10 pixels make 3840 bytes with a
            // stride of 384, the same tight layout in which the read-back is compared index by
            // index.
            std::vector<uint8_t> expected(static_cast<size_t>(kWidth) * kHeight * 4);
            ASSERT_TRUE(frame_to_rgba(picture.frame, conversion_of(c.settings, lut.data()), expected.data(), kWidth * 4));
            const Texture output = transfer->texture(c.settings, 0);
            ASSERT_EQ(output.size(), (Vec2i{kWidth, kHeight}));
            // These formats give one texture, at index 0; a request for index 1 must come back
            // invalid, not as a repeat of the first.
            EXPECT_FALSE(transfer->texture(c.settings, 1).valid());
            const std::vector<uint8_t> actual = read_rgba(output);
            int32_t worst = 0;
            int32_t worstAt = 0;
            for (size_t i = 0; i < actual.size(); ++i) {
                const int32_t d = std::abs(int32_t{actual[i]} - int32_t{expected[i]});
                // The comma keeps both assignments under the one if. The strict comparison means
                // that the first of several equally bad bytes is the one reported.
                if (d > worst) worst = d, worstAt = static_cast<int32_t>(i);
            }
            // The byte index is turned back into a position for the message: byte 1546 is in texel
            // 386, which is column 386 % 96 = 2 and row 386 / 96 = 4, and 1546 % 4 = 2 makes it
            // the blue channel.
            EXPECT_LE(worst, c.tolerance) << "pixel " << worstAt / 4 % kWidth << "," << worstAt / 4 / kWidth << " channel "
                                          << worstAt % 4 << ": GPU " << int{actual[worstAt]} << ", CPU "
                                          << int{expected[worstAt]};
        }
    }
}

// What the renderers sample: every mip level of a mipmapped output, in both places, against the
// rounded means of 2 x 2 texels worked out here, level by level, from the CPU conversion of the
// picture. The sizes halve exactly down to 1 x 1; the GPU rounds its own way at each level.
TEST_F(FormatTransfer, EveryMipLevelHoldsTheMeansOfTheLevelAbove) {
    // The chain runs 64x16, 32x8, 16x4, 8x2, 4x1, 2x1, 1x1. Height reaches 1 before width, so the
    // last two steps cover the case where only one side still shrinks.
    constexpr int32_t kWidth = 64;
    constexpr int32_t kHeight = 16;
    ImageTransferSettings s;
    s.black_frame_timeout_ms = -1.0f;
    for (const ConversionPlace place : {ConversionPlace::gpu, ConversionPlace::cpu}) {
        for (const F format : {F::nv12, F::yuv, F::uyvy, F::rgba, F::bgr, F::mono8}) {
            SCOPED_TRACE(std::string(video_capture_format_name(format)) + " on the " + place_name(place));
            std::unique_ptr<ImageTransfer> transfer = make(format, kWidth, kHeight, place, TextureFilter::Mipmap);
            const TestUtil::TestPicture picture(format, kWidth, kHeight, noise);
            ASSERT_TRUE(push(*transfer, picture.frame));
            ASSERT_TRUE(transfer->update(s, 1e9));
            std::vector<uint8_t> converted(static_cast<size_t>(kWidth) * kHeight * 4);
            ASSERT_TRUE(frame_to_rgba(picture.frame, conversion_of(s, nullptr), converted.data(), kWidth * 4));
            // Holds the reference for the level being checked and is replaced at the end of each
            // round. The wider type lets the means below be summed from it without conversions.
            std::vector<int32_t> expected(converted.begin(), converted.end());
            const Texture output = transfer->texture(s, 0);
            int32_t w = kWidth, h = kHeight;
            // The loop has no bound of its own and ends at the 1 x 1 break, after that level has
            // been compared too.
            for (int32_t level = 0;; ++level) {
                SCOPED_TRACE("level " + std::to_string(level));
                std::vector<uint8_t> actual(static_cast<size_t>(w) * h * 4);
                // Rows of four-byte texels are a multiple of 4 at any width, so this alignment
                // adds no padding and the tightly sized buffer fits, even for the 1 x 1 level.
                glPixelStorei(GL_PACK_ALIGNMENT, 4);
                glGetTextureImage(output.id(), level, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(actual.size()),
                                  actual.data());
                int32_t worst = 0;
                for (size_t i = 0; i < actual.size(); ++i) {
                    if (i % 4 == 3 && bytes_per_pixel(output.format()) == 3) continue;  // no alpha stored
                    worst = std::max(worst, std::abs(int32_t{actual[i]} - expected[i]));
                }
                // The GPU: one step from its conversion, one more from its own rounding of the means.
                EXPECT_LE(worst, place == ConversionPlace::cpu ? 0 : 2);
                if (w == 1 && h == 1) break;
                const int32_t nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
                std::vector<int32_t> next(static_cast<size_t>(nw) * nh * 4, 0);
                // A side that has already reached 1 contributes a single texel. Going from 4x1 to
                // 2x1, sx is 2 and sy is 1, so two texels are averaged; always reading two rows
                // would run past the end of the level.
                const int32_t sx = w > 1 ? 2 : 1, sy = h > 1 ? 2 : 1;
                for (int32_t y = 0; y < nh; ++y)
                    for (int32_t x = 0; x < nw; ++x)
                        for (int32_t c = 0; c < 4; ++c) {
                            int32_t sum = 0;
                            for (int32_t j = 0; j < sy; ++j)
                                for (int32_t i = 0; i < sx; ++i) sum += expected[((y * sy + j) * w + x * sx + i) * 4 + c];
                            // Adding half the divisor rounds to nearest, with halves going up: a
                            // sum of 10 over four texels gives (10 + 2) / 4 = 3, and a sum of 5
                            // over two gives (5 + 1) / 2 = 3.
                            next[(static_cast<size_t>(y) * nw + x) * 4 + c] = (sum + sx * sy / 2) / (sx * sy);
                        }
                // The next level is averaged from these already rounded values, not from the
                // full-size picture, so rounding carries down the chain just as it does when a
                // texture's levels are built one from another.
                expected = std::move(next);
                w = nw;
                h = nh;
            }
        }
    }
}

// Sizes that do not halve exactly (odd sides down the chain): the levels made on the CPU agree
// with the GPU's own glGenerateMipmap of the same picture, level by level, within the rounding
// each side does at every level (which adds up down the chain).
TEST_F(FormatTransfer, OddSizedLevelsAgreeWithTheGpusMipmaps) {
    ImageTransferSettings s;
    s.black_frame_timeout_ms = -1.0f;
    // The sizes turn odd at different depths: 70x46 goes to 35x23, 240x135 is odd in height from
    // the start, and 33x7 is odd in both, then runs 16x3, 8x1, 4x1, 2x1, 1x1.
    for (const Vec2i size : {Vec2i{70, 46}, Vec2i{1920 / 8, 1080 / 8}, Vec2i{33, 7}}) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        const TestUtil::TestPicture picture(F::rgba, size.x, size.y, noise);
        // Index 0 collects the GPU's levels and index 1 the CPU's, as chosen by the push_back
        // further down. Both are kept until the two transfers are done, because here the two
        // places are compared with each other and not with a reference.
        std::vector<std::vector<uint8_t>> levels[2];
        for (const ConversionPlace place : {ConversionPlace::gpu, ConversionPlace::cpu}) {
            std::unique_ptr<ImageTransfer> transfer = make(F::rgba, size.x, size.y, place, TextureFilter::Mipmap);
            ASSERT_TRUE(push(*transfer, picture.frame));
            ASSERT_TRUE(transfer->update(s, 1e9));
            const Texture output = transfer->texture(s, 0);
            // Halving rounds down and stops at 1, which is the size rule OpenGL uses for mip
            // levels, so w and h match the stored level and the buffer is exactly large enough.
            for (int32_t level = 0, w = size.x, h = size.y;; ++level, w = std::max(w / 2, 1), h = std::max(h / 2, 1)) {
                std::vector<uint8_t> texels(static_cast<size_t>(w) * h * 4);
                glPixelStorei(GL_PACK_ALIGNMENT, 4);
                glGetTextureImage(output.id(), level, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size()),
                                  texels.data());
                levels[place == ConversionPlace::cpu ? 1 : 0].push_back(std::move(texels));
                if (w == 1 && h == 1) break;
            }
        }
        // The comparison below indexes both lists with the same n, so a difference in length has
        // to stop the test here.
        ASSERT_EQ(levels[0].size(), levels[1].size());
        for (size_t n = 0; n < levels[0].size(); ++n) {
            int32_t worst = 0;
            for (size_t i = 0; i < levels[0][n].size(); ++i) {
                worst = std::max(worst, std::abs(int32_t{levels[0][n][i]} - int32_t{levels[1][n][i]}));
            }
            EXPECT_LE(worst, 3) << "level " << n;
        }
    }
}

TEST_F(FormatTransfer, SizesTexturesAndDisplayNames) {
    // Here w and h are the size asked for, output is the size of the converted picture, and input
    // is the size in texels of the texture that receives the packed source bytes.
    struct Case {
        F format;
        int32_t w, h;
        Vec2i output;
        Vec2i input;
        TextureFormat inputFormat;
    };
    // The input sizes follow from the packing. For v210, 1280 rounds up to 27 groups of 48 = 1296
    // pixels, and 128 bytes per group make 27 * 32 = 864 four-byte texels. For nv12, 8 luma rows
    // plus 4 chroma rows give 12. For yuyv, one four-byte texel covers two pixels, so 64 becomes
    // 32. For raw10, 64 * 10 / 8 = 80 bytes per row, and for uyyvyy, 64 * 12 / 8 = 96.
    const Case cases[] = {
        {F::rgb, 1, 1, {1, 1}, {1, 1}, TextureFormat::RGB},
        {F::v210, 1280, 4, {1296, 4}, {864, 4}, TextureFormat::RGBA8UI},
        {F::nv12, 64, 8, {64, 8}, {64, 12}, TextureFormat::Red},
        {F::yuyv, 64, 8, {64, 8}, {32, 8}, TextureFormat::RGBA},
        {F::raw10, 64, 8, {64, 8}, {80, 8}, TextureFormat::Red},
        {F::uyyvyy, 64, 8, {64, 8}, {96, 8}, TextureFormat::Red},
        {F::mono16, 64, 8, {64, 8}, {64, 8}, TextureFormat::Red16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(video_capture_format_name(c.format));
        std::unique_ptr<ImageTransfer> transfer = make(c.format, c.w, c.h);
        // The factory returns the base type; the input texture is reached through this derived
        // interface, so the cast must succeed before the checks below.
        auto* member = dynamic_cast<ImageTransferFormatMember*>(transfer.get());
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->outputTexture().size(), c.output);
        EXPECT_EQ(member->inputTexture().size(), c.input);
        EXPECT_EQ(member->inputTexture().format(), c.inputFormat);
        EXPECT_EQ(transfer->width(), c.output.x);
        // The packed size reports the width after rounding, so the v210 case expects 1296 here and
        // not the 1280 it asked for.
        EXPECT_EQ(transfer->packedSize(), pack_frame_size(c.output.x, c.output.y));
    }
    // An unsupported format number makes the factory return null, so callers have to test the
    // result before using it.
    EXPECT_EQ(instance_image_transfer(engine_.transferServices(), static_cast<F>(16), pack_frame_size(4, 4)), nullptr);
}

TEST_F(FormatTransfer, FilteredStreamsShowTheImageFiltersOutput) {
    // One bright pixel in the middle of a dark picture; a box blur spreads it to its neighbours.
    std::unique_ptr<ImageTransfer> transfer = make(F::rgba, 8, 8);
    // The index counts bytes, so i / 4 is the pixel. Pixel 4 * 8 + 4 = 36 lies at column 4, row 4,
    // and has all four bytes at 255; the others are black with full alpha.
    const TestUtil::TestPicture picture(F::rgba, 8, 8, [](size_t i) {
        return static_cast<uint8_t>(i / 4 == 4 * 8 + 4 ? 255 : (i % 4 == 3 ? 255 : 0));
    });
    ImageTransferSettings s;
    s.black_frame_timeout_ms = -1;
    s.apply_filter = true;
    s.filter.filter_type = FilterType::blur;
    ASSERT_TRUE(push(*transfer, picture.frame));
    ASSERT_TRUE(transfer->update(s, 1e9));
    const Texture filtered = transfer->texture(s, 0);
    ASSERT_TRUE(filtered.valid());
    // The filter writes to a texture of its own and leaves the converted picture intact. That is
    // why switching the filter off below gets the plain output back with no further push or
    // update.
    EXPECT_NE(filtered.id(), transfer->outputTexture().id());
    const std::vector<uint8_t> blurred = read_rgba(filtered);
    // Byte (4 * 8 + 5) * 4 is the red channel of column 5, row 4, which was 0 before the blur.
    EXPECT_GT(blurred[(4 * 8 + 5) * 4], 0);     // the neighbour got some light
    EXPECT_LT(blurred[(4 * 8 + 4) * 4], 255);   // the pixel gave some away
    s.apply_filter = false;
    EXPECT_EQ(transfer->texture(s, 0).id(), transfer->outputTexture().id());
}

TEST_F(FormatTransfer, V210SizeChangeKeepsTheWidthOn48PixelGroups) {
    std::unique_ptr<ImageTransfer> transfer = make(F::v210, 1920, 2);
    // The new size is only requested here; the update below applies it. No frame has been pushed,
    // so the result of that update is not checked.
    transfer->requestFrameSize(pack_frame_size(1280, 4));
    ImageTransferSettings s;
    transfer->update(s, 0.0);
    auto* member = dynamic_cast<ImageTransferFormatMember*>(transfer.get());
    // 1280 is not a multiple of 48, so it grows to 27 * 48 = 1296, and the input texture becomes
    // 27 * 32 = 864 texels wide. The starting width of 1920 is exactly 40 groups.
    EXPECT_EQ(transfer->width(), 1296);
    EXPECT_EQ(member->inputTexture().size(), (Vec2i{864, 4}));
}

TEST_F(FormatTransfer, BayerShaderIsRebuiltOnlyWhenPatternOrQualityChange) {
    std::unique_ptr<ImageTransfer> transfer = make(F::raw, 8, 8);
    auto* member = dynamic_cast<ImageTransferFormatMember*>(transfer.get());
    const TestUtil::TestPicture picture(F::raw, 8, 8, noise);
    ImageTransferSettings s;
    s.black_frame_timeout_ms = -1;
    // Creating the transfer may already have built shaders, so the steps count from this baseline.
    const int32_t built = member->shaderBuilds();
    struct Step {
        BayerPattern pattern;
        bool hq;
        int32_t builds;
    };
    // The expected builds are running totals. The first two steps match what the transfer was
    // created with and add none, the new pattern makes 1, the lower quality makes 2, and repeating
    // that step stays at 2.
    for (const Step& step : {Step{BayerPattern::type1, true, 0}, Step{BayerPattern::type1, true, 0},
                             Step{BayerPattern::type2, true, 1}, Step{BayerPattern::type2, false, 2},
                             Step{BayerPattern::type2, false, 2}}) {
        s.bayer_pattern = step.pattern;
        s.high_quality_debayering = step.hq;
        // Pushed again in each step because update reports true only when there is a new frame to
        // convert.
        ASSERT_TRUE(push(*transfer, picture.frame));
        ASSERT_TRUE(transfer->update(s, 1e9));
        EXPECT_EQ(member->shaderBuilds() - built, step.builds);
    }
}

}  // namespace
}  // namespace Mirn
