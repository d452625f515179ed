// Software auto exposure on small raw frames: region geometry, outlines, the statistics of known
// histograms, the modes, the exposure-then-gain split and the row-step adaptation.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "config/log_capture.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/drawn_text.h"
#include "modules/video_capture/exposure_algo.h"
#include "types/frame/frame.h"

namespace Mirn {
namespace {

using TestUtil::LogCapture;

Config::ExposureAlgoRegion region(float top, float bottom, Vec2 left, Vec2 right) {
    Config::ExposureAlgoRegion r;
    r.y = {top, bottom};
    r.left = left;
    r.right = right;
    return r;
}

// A frame over the test's bytes, one byte per pixel.
struct SmallFrame {
    SmallFrame(int32_t width, int32_t height, uint8_t fill, VideoCaptureFormat format = VideoCaptureFormat::raw)
        : bytes(static_cast<size_t>(width) * height, fill) {
        const int32_t sizes[3] = {static_cast<int32_t>(bytes.size()), 0, 0};
        const int32_t strides[3] = {width, 0, 0};
        uint8_t* const planes[3] = {bytes.data(), nullptr, nullptr};
        frame = frame_new_from_external_data(VideoCaptureFormat::raw, width, height, sizes, strides, planes);
        frame.format = format;  // the estimator reads only the first plane
    }
    std::vector<uint8_t> bytes;
    Frame frame;
};

TEST(ExposureRegions, RowsAndSpansFollowTheTrapezoid) {
    struct Case {
        Config::ExposureAlgoRegion region;
        int32_t width, height, row;
        ExposureRegionRows rows;
        ExposureRegionSpan span;
    };
    const Case cases[] = {
        {Config::ExposureAlgoRegion{}, 8, 4, 0, {0, 4}, {0, 8}},                       // whole frame
        {Config::ExposureAlgoRegion{}, 8, 4, 3, {0, 4}, {0, 8}},
        {region(0.25f, 0.5f, {0, 0}, {0, 1}), 8, 8, 2, {2, 5}, {0, 8}},                  // a band
        {region(0.5f, 0.25f, {0, 0}, {0, 1}), 8, 8, 4, {4, 4}, {0, 8}},                  // bottom above top
        {region(0, 1, {0.5f, 0}, {0, 1}), 10, 10, 0, {0, 10}, {5, 10}},                  // left border slopes in
        {region(0, 1, {0.5f, 0}, {0, 1}), 10, 10, 5, {0, 10}, {3, 10}},                  // 2.5 rounds away from 0
        {region(0, 1, {0, 0}, {0.5f, 1}), 10, 10, 0, {0, 10}, {0, 6}},                   // right border slopes in
        {region(0, 1, {0, 0.8f}, {0, 0.2f}), 10, 10, 3, {0, 10}, {8, 8}},                // left right of right
        {region(0, 1, {0, -0.5f}, {0, 2}), 10, 10, 3, {0, 10}, {0, 10}},                 // clamped to the image
        {region(0.2f, 0.4f, {0, 0.3f}, {0, 0.6f}), 10, 10, 3, {2, 5}, {3, 7}},
    };
    for (const Case& c : cases) {
        const ExposureRegionRows rows = exposure_region_rows(c.region, c.height);
        EXPECT_EQ(rows.first, c.rows.first);
        EXPECT_EQ(rows.end, c.rows.end);
        const ExposureRegionSpan span = exposure_region_span(c.region, c.row, c.width, c.height);
        EXPECT_EQ(span.left, c.span.left) << "row " << c.row;
        EXPECT_EQ(span.right, c.span.right) << "row " << c.row;
    }
}

TEST(ExposureStatisticsTest, KnownHistograms) {
    uint32_t counts[256] = {};
    counts[0] = 64;    // dark weight 8 x 64 / 32 = 16
    counts[100] = 88;
    counts[255] = 48;  // bright weight 7 x 48 / 24 = 14
    ExposureStatistics s = exposure_statistics(counts, 200);
    EXPECT_FLOAT_EQ(s.nDark, 16.0f / 200.0f);
    EXPECT_FLOAT_EQ(s.nBright, 14.0f / 200.0f);
    EXPECT_EQ(s.median, 100);
    EXPECT_FLOAT_EQ(s.mean, (100.0f * 88 + 255.0f * 48) / 200.0f);

    // The weighted sums are divided in integers first: one pixel at 7 weighs 1 / 32 -> 0.
    uint32_t sparse[256] = {};
    sparse[7] = 1;
    sparse[249] = 1;
    s = exposure_statistics(sparse, 2);
    EXPECT_EQ(s.nDark, 0.0f);
    EXPECT_EQ(s.nBright, 0.0f);
    EXPECT_EQ(s.median, 7);

    uint32_t white[256] = {};
    white[255] = 10;
    EXPECT_EQ(exposure_statistics(white, 10).median, 255);
    uint32_t black[256] = {};
    black[0] = 10;
    EXPECT_EQ(exposure_statistics(black, 10).median, 0);
    EXPECT_FLOAT_EQ(exposure_statistics(black, 10).nDark, 2.0f / 10.0f);  // 80 / 32 = 2
}

TEST(ExposureHistogram, SamplesEveryStepRowOfEveryRegion) {
    SmallFrame f(4, 6, 0);
    for (int32_t row = 0; row < 6; ++row) std::fill_n(f.bytes.begin() + row * 4, 4, static_cast<uint8_t>(row));
    const Config::ExposureAlgoRegion whole;
    uint32_t counts[256] = {};
    EXPECT_EQ(exposure_histogram(f.frame, &whole, 1, 1, counts), 12);
    EXPECT_EQ(counts[0], 4u);
    EXPECT_EQ(counts[1], 0u);
    EXPECT_EQ(counts[2], 4u);
    EXPECT_EQ(counts[4], 4u);
    // Two regions count their rows twice; an empty one counts nothing.
    const Config::ExposureAlgoRegion two[] = {whole, region(0.5f, 0.25f, {0, 0}, {0, 1}), whole};
    uint32_t twice[256] = {};
    EXPECT_EQ(exposure_histogram(f.frame, two, 3, 0, twice), 48);
    EXPECT_EQ(twice[5], 8u);
}

TEST(ExposureRegions, OutlinesMarkBordersAndKeepBayerPairs) {
    Config::ExposureAlgoSettings settings;
    settings.regions = {region(0.2f, 0.7f, {0, 0.2f}, {0, 0.7f})};  // rows 2..7, columns 2..7
    ExposureAlgo algo = ExposureAlgo::New::create(settings);
    SmallFrame f(10, 10, 0);
    algo.threadedApi()->drawRegions(f.frame);
    EXPECT_EQ(std::count(f.bytes.begin(), f.bytes.end(), 255), 0);  // drawing is off by default
    algo.setDrawRegions(true);
    algo.threadedApi()->drawRegions(f.frame);
    auto row_text = [&f](int32_t row) {
        std::string text;
        for (int32_t x = 0; x < 10; ++x) text += f.bytes[row * 10 + x] == 255 ? '#' : '.';
        return text;
    };
    const char* expected[10] = {
        "..........",
        "..........",
        "..######..",  // first row
        "..######..",  // second row, odd: the outline covers the row pair
        "..##...##.",  // left pair 2,3; right - 1 = 7 and right = 8
        "..##...##.",
        "..######..",  // last-but-one row, even
        "..######..",  // last row
        "..........",
        "..........",
    };
    for (int32_t row = 0; row < 10; ++row) EXPECT_EQ(row_text(row), expected[row]) << "row " << row;
}

TEST(ExposureAlgoModes, DisabledGivesNothingAndManualGivesItsValues) {
    Config::ExposureAlgoSettings settings;
    ExposureAlgo disabled = ExposureAlgo::New::create(settings);
    SmallFrame f(8, 8, 128);
    const ExposureEstimate none = disabled.threadedApi()->estimate(f.frame);
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.exposure, -1.0f);
    EXPECT_EQ(none.gain, -1.0f);

    settings.mode = Config::ExposureAlgoMode::manual;
    settings.manual_exposure_ms = 7.5f;
    settings.manual_gain = 3.0f;
    ExposureAlgo manual = ExposureAlgo::New::create(settings);
    SmallFrame rgb(8, 8, 0, VideoCaptureFormat::rgb);
    const ExposureEstimate values = manual.threadedApi()->estimate(rgb.frame);
    EXPECT_TRUE(values.valid);
    EXPECT_EQ(values.exposure, 7.5f);
    EXPECT_EQ(values.gain, 3.0f);

    settings.mode = static_cast<Config::ExposureAlgoMode>(7);  // outside the enumeration
    EXPECT_FALSE(ExposureAlgo::New::create(settings).threadedApi()->estimate(f.frame).valid);
}

// Average mode with a controller that is proportional only (output = p x error, target 0).
struct AverageCase {
    uint8_t fill;
    float p;
    float maxGain;
    float exposure;
    float gain;
};

TEST(ExposureAlgoAverage, ExposureFirstThenGain) {
    const AverageCase cases[] = {
        {0, 1.5f, 45.0f, 16.0f, 16.0f},   // black: input -1, output 1.5 -> 24 ms -> 16 + gain 2 x 8
        {0, 1.5f, 10.0f, 16.0f, 10.0f},   // the gain is clamped to its maximum
        {0, 0.5f, 45.0f, 8.0f, 0.0f},     // half the maximum exposure, no gain
        {255, 1.0f, 45.0f, 0.0f, 0.0f},   // white: a negative output gives nothing
        {128, 1.0f, 45.0f, 0.0f, 0.0f},   // mean 128: input 0
    };
    for (const AverageCase& c : cases) {
        Config::ExposureAlgoSettings settings;
        settings.mode = Config::ExposureAlgoMode::average;
        settings.pid_settings.pid_p = c.p;
        settings.pid_settings.pid_i = 0.0f;
        settings.pid_settings.pid_d = 0.0f;
        settings.max_exposure_ms = 16.0f;
        settings.max_gain = c.maxGain;
        double now = 0.0;
        ExposureAlgo algo = ExposureAlgo::New::create(settings, [&now] { return now += 0.005; });
        SmallFrame f(16, 8, c.fill);
        const ExposureEstimate e = algo.threadedApi()->estimate(f.frame);
        ASSERT_TRUE(e.valid) << int(c.fill);
        EXPECT_FLOAT_EQ(e.exposure, c.exposure) << int(c.fill) << " p " << c.p;
        EXPECT_FLOAT_EQ(e.gain, c.gain) << int(c.fill) << " p " << c.p;
        EXPECT_FLOAT_EQ(algo.state().exposure, c.exposure);  // now the values in effect
        EXPECT_FLOAT_EQ(algo.state().gain, c.gain);
    }
}

TEST(ExposureAlgoAverage, FramesThatAreNotRawOrHaveNoPixelsGiveNothing) {
    Config::ExposureAlgoSettings settings;
    settings.mode = Config::ExposureAlgoMode::average;
    LogCapture log;
    ExposureAlgo algo = ExposureAlgo::New::create(settings);
    SmallFrame rgb(8, 8, 0, VideoCaptureFormat::rgb);
    EXPECT_FALSE(algo.threadedApi()->estimate(rgb.frame).valid);
    EXPECT_FALSE(algo.threadedApi()->estimate(rgb.frame).valid);
    EXPECT_EQ(log.count("Auto exposure only works with 8bit raw", "info"), 2) << log.dump();

    settings.regions = {region(0.5f, 0.25f, {0, 0}, {0, 1})};
    ExposureAlgo empty = ExposureAlgo::New::create(settings);
    SmallFrame raw(8, 8, 0);
    EXPECT_FALSE(empty.threadedApi()->estimate(raw.frame).valid);
    EXPECT_EQ(empty.state().exposure, settings.manual_exposure_ms);  // untouched
}

TEST(ExposureAlgoAverage, ReportedValuesAreTheOnesInEffect) {
    Config::ExposureAlgoSettings settings;
    ExposureAlgo algo = ExposureAlgo::New::create(settings);
    EXPECT_EQ(algo.state().exposure, 15.0f);  // the manual values at creation
    EXPECT_EQ(algo.state().gain, 1.0f);
    algo.threadedApi()->setExposure(3.25f);
    algo.threadedApi()->setGain(2.5f);
    EXPECT_EQ(algo.state().exposure, 3.25f);
    EXPECT_EQ(algo.state().gain, 2.5f);
}

TEST(ExposureSkipRows, AdaptationTable) {
    struct Case {
        int32_t skip;
        double processing, gap;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 0.005, 0.0005, 4},     // less than 1 ms left: 4 more rows skipped
        {8, 0.005, 0.0021, 8},     // inside 2.0 .. 2.2 ms: unchanged
        {8, 0.005, 0.0065, 4},     // ceil((0.04 - 0.0065 + 0.0022) / 0.0093) = 4
        {0, 0.005, 0.0012, 1},     // ceil(0.001 / 0.004) = 1
        {30, 0.01, 0.05, 20},      // candidate 5: moves at most 10 rows
        {0, 0.0005, 0.095, 0},     // plenty of time: never below 0
        {5, 0.0007, 0.0015, 5},    // denominator 0: no usable candidate, unchanged
        {5, 0.0007 + 1e-13, 0.0015, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exposure_adapt_skip_rows(c.skip, c.processing, c.gap), c.expected)
            << c.skip << " " << c.processing << " " << c.gap;
    }
}

TEST(ExposureSkipRows, EstimatesAdaptFromTheirOwnTiming) {
    Config::ExposureAlgoSettings settings;
    settings.mode = Config::ExposureAlgoMode::average;
    // Each estimate reads the clock at its start and its end.
    // Laps run from one estimate's start to the next; the gap is the lap minus the processing.
    std::deque<double> times = {0.0,              // creation
                                0.0055, 0.0105,   // lap 5.5 ms, 0.5 ms gap -> 4, processing 5 ms
                                0.0110, 0.0160,   // lap 5.5 ms again -> 8
                                0.0225, 0.0275};  // lap 11.5 ms, gap 6.5 ms -> 4
    ExposureAlgo algo = ExposureAlgo::New::create(settings, [&times] {
        const double t = times.front();
        if (times.size() > 1) times.pop_front();
        return t;
    });
    SmallFrame f(8, 8, 100);
    const int32_t expected[] = {4, 8, 4};
    for (int32_t skip : expected) {
        ASSERT_TRUE(algo.threadedApi()->estimate(f.frame).valid);
        EXPECT_EQ(algo.state().skipRows, skip);
    }
    EXPECT_NEAR(algo.state().processingTime, 0.005, 1e-12);
}

// ---- the panel ----

class ExposurePanel : public testing::Test {
protected:
    // One frame of the panel with the given tree nodes open (paths of node labels).
    void draw(ExposureAlgo& algo, Config::ExposureAlgoSettings& settings,
              std::vector<std::vector<const char*>> open = {}) {
        gui.frame([&] {
            for (const auto& path : open) {
                ImGuiID id = ImGui::GetCurrentWindow()->ID;
                for (const char* label : path) id = ImHashStr(label, 0, id);
                ImGui::GetStateStorage()->SetInt(id, 1);
            }
            algo.drawGui(settings);
        });
    }
    void click(const char* text, ExposureAlgo& algo, Config::ExposureAlgoSettings& settings) {
        const std::optional<ImVec2> at = TestUtil::drawn_at(text);
        ASSERT_TRUE(at.has_value()) << TestUtil::all_drawn();
        gui.click({at->x + 2, at->y + 2}, [&] { algo.drawGui(settings); });
    }
    TestUtil::ImGuiHarness gui;
};

TEST_F(ExposurePanel, SettingsReachTheEstimatorOnlyThroughTheOpenPanel) {
    Config::ExposureAlgoSettings settings;
    ExposureAlgo algo = ExposureAlgo::New::create(settings);
    SmallFrame f(8, 8, 0);
    settings.mode = Config::ExposureAlgoMode::manual;
    settings.manual_exposure_ms = 2.0f;
    draw(algo, settings);  // closed: nothing is handed over
    EXPECT_FALSE(algo.threadedApi()->estimate(f.frame).valid);
    draw(algo, settings, {{"Exposure"}});
    EXPECT_TRUE(TestUtil::drawn("Skip Rows 0")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Manual Exposure"));
    const ExposureEstimate e = algo.threadedApi()->estimate(f.frame);
    EXPECT_TRUE(e.valid);
    EXPECT_EQ(e.exposure, 2.0f);
}

TEST_F(ExposurePanel, RegionsAreAddedWholeAndRemovedOnlyWhileTwoRemain) {
    Config::ExposureAlgoSettings settings;
    ExposureAlgo algo = ExposureAlgo::New::create(settings);
    const std::vector<std::vector<const char*>> open = {{"Exposure"},
                                                        {"Exposure", "Regions##exposure"},
                                                        {"Exposure", "Regions##exposure", "Region 1"},
                                                        {"Exposure", "Regions##exposure", "Region 2"}};
    draw(algo, settings, open);
    EXPECT_TRUE(TestUtil::drawn_alone_at("Draw Region").has_value()) << TestUtil::all_drawn();
    EXPECT_FALSE(TestUtil::drawn("Remove region"));
    settings.regions[0].y = {0.25f, 0.5f};
    click("Add region", algo, settings);
    ASSERT_EQ(settings.regions.size(), 2u);
    EXPECT_EQ(settings.regions[1].y, (Vec2{0.0f, 1.0f}));
    EXPECT_EQ(settings.regions[1].left, (Vec2{0.0f, 0.0f}));
    EXPECT_EQ(settings.regions[1].right, (Vec2{0.0f, 1.0f}));
    draw(algo, settings, open);
    EXPECT_TRUE(TestUtil::drawn("Draw Regions")) << TestUtil::all_drawn();
    click("Remove region", algo, settings);  // the first region's button
    ASSERT_EQ(settings.regions.size(), 1u);
    EXPECT_EQ(settings.regions[0].y, (Vec2{0.0f, 1.0f}));
}

}  // namespace
}  // namespace Mirn
