// The RAW10 pipeline's CPU side (histogram, thresholds, tables) and its tone modes on the GPU.

#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "sync/image_transfer_raw10.h"
#include "sync/raw10.h"
#include "transfer_fixture.h"

namespace Mirn {
namespace {

// Packs 10-bit samples four to five bytes, little-endian.
std::vector<uint8_t> pack_raw10(const std::vector<int32_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 5 / 4);
    for (size_t i = 0; i < samples.size(); ++i) {
        const size_t bit = 10 * (i % 4);
        uint8_t* g = &bytes[5 * (i / 4)];
        g[bit / 8] |= static_cast<uint8_t>(samples[i] << (bit % 8));
        g[bit / 8 + 1] |= static_cast<uint8_t>(samples[i] >> (8 - bit % 8));
    }
    return bytes;
}

TEST(Raw10Histogram, CountsSamplesPerChannelOrTogether) {
    // 4 x 2 picture: row 0 samples 1 2 3 4, row 1 samples 5 6 7 8.
    const std::vector<uint8_t> bytes = pack_raw10({1, 2, 3, 4, 5, 6, 7, 8});
    Raw10Histogram h;
    EXPECT_FALSE(raw10_accumulate_histogram(h, bytes.data(), 10, 4, 2));  // not enabled
    h.enabled = true;
    ASSERT_TRUE(raw10_accumulate_histogram(h, bytes.data(), 10, 4, 2));
    EXPECT_FALSE(h.perChannelFilled);
    EXPECT_EQ(std::accumulate(h.bins[0].begin(), h.bins[0].end(), 0), 8);
    EXPECT_EQ(h.bins[0][7], 1);
    h.perChannel = true;
    ASSERT_TRUE(raw10_accumulate_histogram(h, bytes.data(), 10, 4, 2));
    EXPECT_TRUE(h.perChannelFilled);
    // RGGB: row 0 columns 0, 2 red and 1, 3 green; row 1 columns 0, 2 green and 1, 3 blue.
    EXPECT_EQ(h.bins[0][1] + h.bins[0][3], 2);
    EXPECT_EQ(h.bins[1][2] + h.bins[1][4] + h.bins[1][5] + h.bins[1][7], 4);
    EXPECT_EQ(h.bins[2][6] + h.bins[2][8], 2);
}

TEST(Raw10Histogram, ReadsOnlyInsideThePlane) {
    // Width 6: rows of 7 bytes, one whole group and two bytes of the next. The partial group
    // is not read, and neither is a row the plane does not hold.
    std::vector<uint8_t> bytes(7 * 3, 0x00);
    Raw10Histogram h;
    h.enabled = true;
    ASSERT_TRUE(raw10_accumulate_histogram(h, bytes.data(), 7 * 2 + 3, 6, 3));
    EXPECT_EQ(h.bins[0][0], 2 * 4);  // two complete rows of one group each
}

TEST(Raw10Thresholds, NeverDecreaseAndGiveASmoothTable) {
    std::mt19937 random(7);
    struct Case {
        const char* what;
        std::vector<int32_t> bins;
    };
    std::vector<Case> cases;
    cases.push_back({"flat", std::vector<int32_t>(kRaw10Bins, 100)});
    std::vector<int32_t> skewed(kRaw10Bins);
    for (int i = 0; i < kRaw10Bins; ++i) skewed[i] = (kRaw10Bins - i) * (kRaw10Bins - i) / 64;
    cases.push_back({"dark", skewed});
    std::vector<int32_t> spikes(kRaw10Bins, 0);
    spikes[10] = 5000;
    spikes[900] = 7000;
    cases.push_back({"two spikes", spikes});
    std::vector<int32_t> noisy(kRaw10Bins);
    for (int32_t& b : noisy) b = static_cast<int32_t>(random() % 1000);
    cases.push_back({"noise", noisy});
    cases.push_back({"empty", std::vector<int32_t>(kRaw10Bins, 0)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int32_t> t = raw10_histogram_thresholds(c.bins);
        ASSERT_EQ(t.size(), 256u);
        EXPECT_EQ(t[255], kRaw10Bins - 1);
        for (size_t i = 1; i < t.size(); ++i) EXPECT_LE(t[i - 1], t[i]) << i;
        std::vector<uint8_t> lut(kRaw10LutLength);
        raw10_lut_from_thresholds(t, lut.data());
        EXPECT_EQ(lut[0], 0);
        for (int i = 1; i < kRaw10LutLength; ++i) {
            ASSERT_GE(lut[i], lut[i - 1]) << i;
            ASSERT_LE(lut[i] - lut[i - 1], 1) << i;
        }
    }
    // A flat histogram equalises to (nearly) a straight line: 4 bins per step.
    std::vector<uint8_t> lut(kRaw10LutLength);
    raw10_lut_from_thresholds(raw10_histogram_thresholds(cases[0].bins), lut.data());
    EXPECT_NEAR(lut[kRaw10LutLength / 2], 128, 2);
}

TEST(Raw10Curve, EvaluatesTheBezierAndBuildsTheTable) {
    const CurveData identity;
    EXPECT_NEAR(color_curve_evaluate(0.5f, identity, 8), 0.5f, 0.005f);
    EXPECT_EQ(color_curve_evaluate(-1.0f, identity, 8), 0.0f);
    EXPECT_EQ(color_curve_evaluate(2.0f, identity, 8), 1.0f);
    CurveData other = identity;
    EXPECT_FALSE(color_curve_differs(identity, other));
    other.p3.y += 1e-4f;
    EXPECT_FALSE(color_curve_differs(identity, other));
    other.p3.y += 1e-4f;
    EXPECT_TRUE(color_curve_differs(identity, other));
    std::vector<uint8_t> lut(kRaw10LutLength);
    raw10_curve_lut(1.0f, identity, lut.data());
    EXPECT_EQ(lut[0], 0);
    EXPECT_NEAR(lut[8192], 128, 1);
    raw10_curve_lut(2.0f, identity, lut.data());
    EXPECT_NEAR(lut[4096], 128, 1);  // sqrt(0.25) = 0.5
}

class Raw10Transfer : public TestUtil::TransferTest {};

TEST_F(Raw10Transfer, HistogramModeFollowsTheSettings) {
    std::unique_ptr<ImageTransfer> owned = make(VideoCaptureFormat::raw10, 8, 4);
    auto& transfer = dynamic_cast<ImageTransferRaw10&>(*owned);
    std::vector<int32_t> samples(32);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int32_t>(i * 31);
    std::vector<uint8_t> bytes = pack_raw10(samples);
    const int32_t strides[3] = {10, 0, 0};
    uint8_t* planes[3] = {bytes.data(), nullptr, nullptr};
    const Frame picture = frame_from_buffer(VideoCaptureFormat::raw10, 8, 4, strides, planes);
    ImageTransferSettings s;
    s.black_frame_timeout_ms = -1;
    const auto frame = [&] {
        transfer.analyzeFrame(picture);
        ASSERT_TRUE(push(transfer, picture));
        ASSERT_TRUE(transfer.update(s, 1e9));
    };
    // Curve mode: no counting.
    frame();
    EXPECT_FALSE(transfer.analyzeFrame(picture));
    // Histogram mode switches counting on at the conversion.
    s.raw10_color_mode = Raw10ColorMode::histogram;
    frame();
    EXPECT_EQ(transfer.shaderState().mode, Raw10ColorMode::histogram);
    EXPECT_TRUE(transfer.histogram().enabled);
    EXPECT_TRUE(transfer.analyzeFrame(picture));
    // RGB histograms: the next count fills three, the next conversion uses the channel table.
    s.raw10_rgb_histogram = true;
    frame();  // sets perChannel
    frame();  // counts three histograms
    frame();  // sees them filled
    EXPECT_TRUE(transfer.histogram().perChannelFilled);
    EXPECT_TRUE(transfer.shaderState().lutRgb);
    // Back to the curve: counting stops.
    s.raw10_color_mode = Raw10ColorMode::curve;
    frame();
    EXPECT_FALSE(transfer.histogram().enabled);
    EXPECT_FALSE(transfer.analyzeFrame(picture));
}

TEST_F(Raw10Transfer, RangeRepeatIsATriangleWave) {
    // A uniform grey mosaic: every channel demosaics to 16 x the sample. Samples 0, 16, 32 give
    // 0, 256, 512, which a range of 256 maps to 0, 1, 0.
    ImageTransferSettings s;
    s.black_frame_timeout_ms = -1;
    s.raw10_color_mode = Raw10ColorMode::range_repeat;
    s.raw10_range_repeat = 256;
    struct Case {
        int32_t sample;
        uint8_t grey;
    };
    std::unique_ptr<ImageTransfer> transfer = make(VideoCaptureFormat::raw10, 8, 4);
    for (const Case& c : {Case{0, 0}, Case{16, 255}, Case{32, 0}, Case{8, 128}}) {
        SCOPED_TRACE(c.sample);
        std::vector<uint8_t> bytes = pack_raw10(std::vector<int32_t>(32, c.sample));
        const int32_t strides[3] = {10, 0, 0};
        uint8_t* planes[3] = {bytes.data(), nullptr, nullptr};
        ASSERT_TRUE(push(*transfer, frame_from_buffer(VideoCaptureFormat::raw10, 8, 4, strides, planes)));
        ASSERT_TRUE(transfer->update(s, 1e9));
        EXPECT_EQ(read_rgba(transfer->texture(s, 0))[4 * 9], c.grey);
    }
}

}  // namespace
}  // namespace Mirn
