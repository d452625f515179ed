// The drop detector's "No Signal" card drawn for real (text read back from the texture).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "generated_settings/panorama_video_settings.h"
#include "graphics/detector/gpu_drop_detector.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/texture/image_filter.h"
#include "transfer_fixture.h"

namespace Mirn {
namespace {

class DropDetectorCard : public TestUtil::TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        overlay_ = ImDrawContext::createWithFontSize(ImageFilter::create(engine_.meshFactory(), engine_.shaderFactory()), nullptr, 128.0f);
        ASSERT_TRUE(overlay_.valid());
    }
    void TearDown() override {
        overlay_.destroy();
        TransferTest::TearDown();
    }
    ImDrawContext overlay_;
};

// Red text pixels of one band of rows, and the band's rows that hold any.
struct Band {
    int pixels = 0;
    float lowest = 2, highest = -2;  // in -1..1, of the rows with red
    void add(float v) {
        ++pixels;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
};

TEST_F(DropDetectorCard, TheCardShowsRedTextOnBlack) {
    constexpr int32_t kW = 512, kH = 256;
    GpuDropDetector detector = makeDetector();
    detector.setOverlayContext(&overlay_);
    Texture frame = Texture::create({kW, kH}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                    TextureWrap::ClampToEdge);
    std::vector<uint8_t> bytes(static_cast<size_t>(kW) * kH * 4, 90);
    frame.upload(bytes);
    detector.update(frame, 0.0f, true);  // a time-out of 0: the card at once
    ASSERT_EQ(detector.cardsPainted(), 1u);
    frame.download(bytes);

    // "No Signal" 0.45 high round the centre; the detail lines 0.11 high at +-0.7 (in -1..1).
    Band top, middle, bottom;
    int black = 0, painted = 0;
    for (int32_t y = 0; y < kH; ++y) {
        const float v = 1.0f - 2.0f * (static_cast<float>(y) + 0.5f) / kH;  // either way up: symmetric bands
        for (int32_t x = 0; x < kW; ++x) {
            const uint8_t* p = &bytes[(static_cast<size_t>(y) * kW + x) * 4];
            EXPECT_EQ(p[3], 255) << x << "," << y;
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) ++black;
            if (p[0] == 90 && p[1] == 90) ++painted;  // the old picture showing through
            if (p[0] < 128 || p[1] > 80 || p[2] > 80) continue;
            (v > 0.55f ? top : v < -0.55f ? bottom : middle).add(v);
        }
    }
    EXPECT_EQ(painted, 0);
    EXPECT_GT(black, kW * kH / 2);  // text on black
    EXPECT_GT(middle.pixels, 1000);  // the big "No Signal"
    EXPECT_GT(top.pixels, 100);      // the detail line above ...
    EXPECT_GT(bottom.pixels, 100);   // ... and below: the same line
    EXPECT_NEAR(static_cast<double>(top.pixels) / bottom.pixels, 1.0, 0.2);
    EXPECT_LT(middle.highest, 0.5f);
    EXPECT_GT(middle.lowest, -0.5f);
    // The big text is about four times as tall as a detail line.
    EXPECT_GT(middle.highest - middle.lowest, 2.5f * (top.highest - top.lowest));
    EXPECT_GT(top.lowest, 0.55f);
    EXPECT_LT(top.highest, 0.85f);
    // The big text is wider than the detail lines are tall, and centred: as much red left of
    // the middle column as right of it, roughly.
    int left = 0, right = 0;
    for (int32_t y = kH / 2 - 20; y < kH / 2 + 20; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            const uint8_t* p = &bytes[(static_cast<size_t>(y) * kW + x) * 4];
            if (p[0] >= 128 && p[1] <= 80) (x < kW / 2 ? left : right) += 1;
        }
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    EXPECT_NEAR(static_cast<double>(left) / (left + right), 0.5, 0.2);
}

TEST_F(DropDetectorCard, DrawNoSignalPaintsTheSameCardIntoAnyTexture) {
    GpuDropDetector detector = makeDetector();
    detector.setOverlayContext(&overlay_);
    Texture frame = Texture::create({64, 32}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                    TextureWrap::ClampToEdge);
    detector.update(frame, 50.0f, true);  // builds the card; nothing painted yet
    EXPECT_EQ(detector.cardsPainted(), 0u);
    Texture other = Texture::create({256, 128}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                    TextureWrap::ClampToEdge);
    detector.drawNoSignal(other);
    std::vector<uint8_t> bytes(256 * 128 * 4);
    other.download(bytes);
    int redPixels = 0;
    for (size_t i = 0; i < bytes.size(); i += 4) redPixels += bytes[i] >= 128 && bytes[i + 1] <= 80 ? 1 : 0;
    EXPECT_GT(redPixels, 200);
}

}  // namespace
}  // namespace Mirn
