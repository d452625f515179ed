// The numbers the GPU depth geometry derives from its settings and rig: the quality table, the
// candidate distances, the angular pixel size and the temporal constants.

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "processing/geometry/gpu_auto.h"

namespace Mirn {
namespace {

Config::CameraRigSettingsView view_at(int32_t no, Vec3 position, float k0 = 1.0f) {
    Config::CameraRigSettingsView view;
    view.no = no;
    view.position = position;
    view.k = {k0, 0, 0, 0, 0};
    return view;
}

TEST(GpuAutoQuality, TableRowsAndOutOfRangeValues) {
    struct Case {
        int32_t quality;
        const char* text;
        int32_t w, h, n;
    };
    for (const Case& c : std::initializer_list<Case>{{0, "Low (default)", 64, 32, 16},
                                                     {1, "Medium", 128, 64, 24},
                                                     {2, "High", 256, 128, 32},
                                                     {3, "Ultra High", 512, 256, 32},
                                                     {4, "Low (default)", 64, 32, 16},
                                                     {-1, "Low (default)", 64, 32, 16},
                                                     {1000, "Low (default)", 64, 32, 16}}) {
        SCOPED_TRACE(c.quality);
        const GpuAutoQualityRow row = gpu_auto_quality_row(c.quality);
        EXPECT_STREQ(row.text, c.text);
        EXPECT_EQ(row.width, c.w);
        EXPECT_EQ(row.height, c.h);
        EXPECT_EQ(row.distanceCount, c.n);
    }
}

TEST(GpuAutoDistances, TwoCamerasTwentyCentimetresApart) {
    // Spacing 0.2 m, so c = 0.1: d_i = 0.1 tan(a + i (b - a) / 15), a = atan(8), b = atan(150).
    const std::vector<Config::CameraRigSettingsView> views{view_at(1, {0, 0, 0}), view_at(2, {0.2f, 0, 0})};
    const std::vector<float> d = gpu_auto_candidate_distances(views, 0.8f, 15.0f, 16);
    ASSERT_EQ(d.size(), 16u);
    EXPECT_NEAR(d.front(), 0.8f, 1e-4);
    EXPECT_NEAR(d.back(), 15.0f, 1e-3);
    const double a = std::atan(8.0), b = std::atan(150.0);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(d[size_t(i)], 0.1 * std::tan(a + i * (b - a) / 15.0), 1e-3 * d[size_t(i)]);
        if (i > 0) {
            EXPECT_GT(d[size_t(i)], d[size_t(i - 1)]);
        }
        // Densest near the rig: every step is wider than the one before.
        if (i > 1) {
            EXPECT_GT(d[size_t(i)] - d[size_t(i - 1)], d[size_t(i - 1)] - d[size_t(i - 2)]);
        }
    }
}

TEST(GpuAutoDistances, SpacingFromConsecutiveViews) {
    struct Case {
        const char* name;
        std::vector<Config::CameraRigSettingsView> views;
        double c;  // half the mean spacing
    };
    const std::vector<Case> cases{
        {"no view: 0.1 halved", {}, 0.05},
        {"a single view: 0.1 halved", {view_at(1, {3, 0, 0})}, 0.05},
        {"three views 0.3 and 0.5 apart",
         {view_at(1, {0, 0, 0}), view_at(2, {0, 0.3f, 0}), view_at(3, {0, 0.3f, 0.5f})},
         0.2},
        {"views on one spot: at least 0.01", {view_at(1, {1, 1, 1}), view_at(2, {1, 1, 1})}, 0.005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> d = gpu_auto_candidate_distances(c.views, 1.0f, 10.0f, 24);
        ASSERT_EQ(d.size(), 24u);
        const double a = std::atan2(1.0, c.c), b = std::atan2(10.0, c.c);
        EXPECT_NEAR(d[5], c.c * std::tan(a + 5 * (b - a) / 23.0), 1e-3 * d[5]);
        EXPECT_NEAR(d.front(), 1.0f, 1e-4);
        EXPECT_NEAR(d.back(), 10.0f, 1e-2);
    }
}

TEST(GpuAutoPixelSize, MeanPixelsPerDegreeOfTheListedStreams) {
    Config::PanoramaVideoSettings settings;
    auto& views = settings.typeData.panorama_video_config.camera_rig.views;
    views = {view_at(1, {}, 1.0f), view_at(2, {}, 2.0f)};
    for (int32_t id : {1, 2}) {
        Config::PanoramaVideoStream stream;
        stream.id = id;
        stream.typeData.video.width = 1920;
        stream.typeData.video.height = 1080;
        settings.streams.push_back(stream);
    }
    // Pixels per degree: sqrt(2) * 0.707 * (k0 pi / 180) * 1080 / 2 for each stream.
    const double t = 3.14159265358979 / 180.0;
    auto pixels = [&](double k0) { return std::sqrt(2.0) * 0.707 * k0 * t * 1080.0 / 2.0; };
    EXPECT_NEAR(gpu_auto_degrees_per_pixel(&settings, {1, 2}), 1.0 / ((pixels(1) + pixels(2)) / 2.0), 1e-6);
    // An id without view or stream adds nothing but still counts in the mean.
    EXPECT_NEAR(gpu_auto_degrees_per_pixel(&settings, {1, 7}), 1.0 / (pixels(1) / 2.0), 1e-6);
    // Nothing measurable: the default instead of an infinite step.
    EXPECT_FLOAT_EQ(gpu_auto_degrees_per_pixel(&settings, {7}), 0.1f);
    EXPECT_FLOAT_EQ(gpu_auto_degrees_per_pixel(&settings, {}), 0.1f);
    settings.streams[0].typeData.video.height = 0;
    EXPECT_FLOAT_EQ(gpu_auto_degrees_per_pixel(&settings, {1}), 0.1f);
}

TEST(GpuAutoTemporal, SpeedSetsWeightAndLargestMove) {
    struct Case {
        float speed, weight, move;
    };
    for (const Case& c : std::initializer_list<Case>{{0.0f, 0.999f, 0.0005f}, {0.5f, 0.9945f, 0.00525f},
                                                     {10.0f, 0.909f, 0.0955f}}) {
        SCOPED_TRACE(c.speed);
        EXPECT_NEAR(gpu_auto_temporal_weight(c.speed), c.weight, 1e-6);
        EXPECT_NEAR(gpu_auto_temporal_max_move(c.speed), c.move, 1e-6);
    }
}

}  // namespace
}  // namespace Mirn
