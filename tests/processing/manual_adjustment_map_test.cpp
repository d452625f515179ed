// The manual adjustment map built from its settings: cell directions in the equirectangular
// convention, sectors with their wrapped azimuths and soft edges, the ground plane's rows, the
// circular regions and the order in which the kinds combine. Expected values are worked out by
// hand from the cell angles (5.625 degrees per column and row).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "generated_settings/panorama_video_settings.h"
#include "math/vec_ops.h"
#include "processing/manual_adjustment.h"
#include "processing/sky_direction.h"

namespace Mirn {
namespace {

using TestUtil::direction;
using TestUtil::kDeg;

const AdjustmentCell& at(const std::vector<AdjustmentCell>& map, int column, int row) {
    return map[static_cast<size_t>(row) * 64 + static_cast<size_t>(column)];
}

void expect_cell(const std::vector<AdjustmentCell>& map, int column, int row, double distance, double weight) {
    SCOPED_TRACE(testing::Message() << "cell " << column << ", " << row);
    EXPECT_NEAR(at(map, column, row).distance, distance, 1e-4);
    EXPECT_NEAR(at(map, column, row).weight, weight, 1e-5);
}

void expect_column(const std::vector<AdjustmentCell>& map, int column, double distance, double weight) {
    for (int row = 0; row < 32; ++row) expect_cell(map, column, row, distance, weight);
}

void expect_row(const std::vector<AdjustmentCell>& map, int row, double distance, double weight) {
    for (int column = 0; column < 64; ++column) expect_cell(map, column, row, distance, weight);
}

Config::AdjustmentSliceConfig slice(float angle, float size, float blend, float distance) {
    Config::AdjustmentSliceConfig s;
    s.angle_deg = angle;
    s.size_deg = size;
    s.blend = blend;
    s.distance = distance;
    return s;
}


TEST(AdjustmentMap, CellDirectionsFollowTheEquirectangularConvention) {
    for (int row = 1; row < 32; ++row) {
        for (int column = 0; column < 64; ++column) {
            SCOPED_TRACE(testing::Message() << "cell " << column << ", " << row);
            const Vec3 d = adjustment_cell_direction(column, row);
            EXPECT_NEAR(length(d), 1.0, 1e-5);
            // u = 0.5 - atan2(-x, -z) / 2 pi, in [0, 1): column 0 sits on the seam behind.
            double u = 0.5 - std::atan2(-d.x, -d.z) / (2 * std::numbers::pi);
            if (u > 0.9999) u -= 1.0;
            EXPECT_NEAR(u, column / 64.0, 1e-5);
            EXPECT_NEAR(1.0 - std::acos(d.y) / std::numbers::pi, row / 32.0, 1e-5);
        }
    }
    struct Case {
        const char* name;
        int column, row;
        Vec3 expected;
    } cases[] = {
        {"column 32 at the horizon: straight ahead", 32, 16, {0, 0, -1}},
        {"column 48: towards +x", 48, 16, {1, 0, 0}},
        {"column 16: towards -x", 16, 16, {-1, 0, 0}},
        {"column 0: behind", 0, 16, {0, 0, 1}},
        {"row 0: straight down", 7, 0, {0, -1, 0}},
        {"row 8: 45 degrees below ahead", 32, 8, {0, -0.70710678f, -0.70710678f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 d = adjustment_cell_direction(c.column, c.row);
        EXPECT_NEAR(d.x, c.expected.x, 1e-5);
        EXPECT_NEAR(d.y, c.expected.y, 1e-5);
        EXPECT_NEAR(d.z, c.expected.z, 1e-5);
    }
    EXPECT_FLOAT_EQ(adjustment_column_azimuth(32), 0.0f);
    EXPECT_FLOAT_EQ(adjustment_column_azimuth(48), 90.0f);
    EXPECT_FLOAT_EQ(adjustment_column_azimuth(0), -180.0f);
    EXPECT_FLOAT_EQ(adjustment_column_azimuth(63), 174.375f);
}

TEST(AdjustmentMap, DefaultsLeaveTheMapEmptyAndInactive) {
    const Config::ManualAdjustmentSettings defaults;
    const std::vector<AdjustmentCell> map = build_adjustment_map(defaults);
    ASSERT_EQ(map.size(), 64u * 32u);
    for (const AdjustmentCell& cell : map) {
        EXPECT_EQ(cell.distance, 0.0f);
        EXPECT_EQ(cell.weight, 0.0f);
        EXPECT_EQ(cell.unused, 0.0f);
    }
    Config::PanoramaVideoSettings settings;
    EXPECT_FALSE(ManualAdjustment::isActive(settings));
    Config::ManualAdjustmentSettings& m = settings.typeData.panorama_video_config.manual_adjustment;
    m.ground_plane_active = true;
    EXPECT_TRUE(ManualAdjustment::isActive(settings));
    m.ground_plane_active = false;
    m.slices.push_back(slice(0, 0, 0, 1));
    EXPECT_TRUE(ManualAdjustment::isActive(settings));
    m.slices.clear();
    m.regions.emplace_back();
    EXPECT_TRUE(ManualAdjustment::isActive(settings));
}

TEST(AdjustmentMap, SectorSetsItsInnerColumnsAndFadesOverItsEdge) {
    Config::ManualAdjustmentSettings settings;
    settings.slices.push_back(slice(0, 25, 0.5f, 3.5f));
    const std::vector<AdjustmentCell> map = build_adjustment_map(settings);
    // Half width 12.5: inner 6.25, outer 18.75 degrees; g = 1 - (d - 6.25) / 12.5.
    expect_column(map, 32, 3.5, 1);     // 0
    expect_column(map, 31, 3.5, 1);     // -5.625
    expect_column(map, 33, 3.5, 1);     // 5.625
    expect_column(map, 30, 3.5, 0.6);   // 11.25
    expect_column(map, 34, 3.5, 0.6);
    expect_column(map, 29, 3.5, 0.15);  // 16.875
    expect_column(map, 35, 3.5, 0.15);
    for (int column : {0, 10, 27, 28, 36, 37, 48, 63}) expect_column(map, column, 0, 0);  // 22.5 and beyond
}

TEST(AdjustmentMap, SectorAzimuthsWrapAroundBehind) {
    struct Case {
        const char* name;
        float angle;
        std::vector<int> columns;  // the columns set (size 12: inner half width 6, no blend)
    } cases[] = {
        {"behind", 180, {63, 0, 1}},
        {"behind, negative", -180, {63, 0, 1}},
        {"towards +x", 90, {47, 48, 49}},
        {"450 is 90", 450, {47, 48, 49}},
        {"-90 is towards -x", -90, {15, 16, 17}},
        {"-270 is towards +x", -270, {47, 48, 49}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config::ManualAdjustmentSettings settings;
        settings.slices.push_back(slice(c.angle, 12, 0, 7));
        const std::vector<AdjustmentCell> map = build_adjustment_map(settings);
        for (int column = 0; column < 64; ++column) {
            const bool set = std::find(c.columns.begin(), c.columns.end(), column) != c.columns.end();
            expect_column(map, column, set ? 7 : 0, set ? 1 : 0);
        }
    }
}

TEST(AdjustmentMap, EmptyAndEdgeOnlySectors) {
    for (float blend : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(blend);
        Config::ManualAdjustmentSettings settings;
        settings.slices.push_back(slice(0, 0, blend, 3));
        for (const AdjustmentCell& cell : build_adjustment_map(settings)) EXPECT_EQ(cell.weight, 0.0f);
    }
    // Blend 1: no inner part; the edge reaches full weight only at the centre.
    Config::ManualAdjustmentSettings settings;
    settings.slices.push_back(slice(0, 22.5f, 1.0f, 3));
    const std::vector<AdjustmentCell> map = build_adjustment_map(settings);
    expect_column(map, 32, 3, 1);      // d = 0: g = 1 - 0 / 22.5
    expect_column(map, 33, 3, 0.75);   // 1 - 5.625 / 22.5
    expect_column(map, 35, 3, 0.25);   // 1 - 16.875 / 22.5
    expect_column(map, 36, 0, 0);      // 22.5 is the outer edge
}

TEST(AdjustmentMap, LaterSectorBlendsOverEarlierOne) {
    Config::ManualAdjustmentSettings settings;
    settings.slices.push_back(slice(0, 25, 0.5f, 3.5f));
    settings.slices.push_back(slice(22.5f, 25, 0.5f, 10));
    const std::vector<AdjustmentCell> map = build_adjustment_map(settings);
    // Column 34 (11.25): first (3.5, 0.6); the second has d = 11.25, g = 0.6: h = 0.4 * 0.6 = 0.24,
    // distance (0.6 * 10 + 0.24 * 3.5) / 0.84, weight 0.84.
    expect_column(map, 34, (6.0 + 0.84) / 0.84, 0.84);
    // Column 33 (5.625): first (3.5, 1); second d = 16.875, g = 0.15: h = 0.85, weight 1.
    expect_column(map, 33, 0.15 * 10 + 0.85 * 3.5, 1);
    // Column 36 (22.5): only the second, inside its inner part.
    expect_column(map, 36, 10, 1);
    // Column 30 (11.25): only the first's edge.
    expect_column(map, 30, 3.5, 0.6);
}

TEST(AdjustmentMap, GroundPlaneRows) {
    struct Case {
        const char* name;
        float angle, height, blending;
        int lastSetRow;                  // rows 0..lastSetRow hold (height / cos f, 1)
        std::vector<double> edgeWeights;  // the following rows, blended from untouched cells
    } cases[] = {
        // e = 22.5: rows 0-4 set; rows 5-7 (28.125, 33.75, 39.375) g = 1 - (f - 22.5) / 22.5.
        {"angle 45, blending 0.5", 45, 1.5f, 0.5f, 4, {0.75, 0.5, 0.25}},
        {"angle 70, no blending", 70, 1.5f, 0.0f, 12, {}},
        // Beyond the slider's range (from a file): rows from 85 degrees up are never touched.
        {"angle 89, no blending", 89, 1.5f, 0.0f, 15, {}},
        {"angle 170, no blending", 170, 2.0f, 0.0f, 15, {}},
        // e = 0: only row 0 set; rows up to 33.75 blend with g = 1 - f / 40.
        {"angle 40, blending 1", 40, 1.5f, 1.0f, 0, {1 - 5.625 / 40, 1 - 11.25 / 40, 1 - 16.875 / 40, 1 - 22.5 / 40,
                                                     1 - 28.125 / 40, 1 - 33.75 / 40, 1 - 39.375 / 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config::ManualAdjustmentSettings settings;
        settings.ground_plane_active = true;
        settings.ground_plane_angle_deg = c.angle;
        settings.ground_plane_angle_height = c.height;
        settings.ground_plane_blending = c.blending;
        const std::vector<AdjustmentCell> map = build_adjustment_map(settings);
        int row = 0;
        for (; row <= c.lastSetRow; ++row) expect_row(map, row, c.height / std::cos(row * 5.625 * kDeg), 1);
        for (double g : c.edgeWeights) {
            expect_row(map, row, c.height / std::cos(row * 5.625 * kDeg), g);
            ++row;
        }
        for (; row < 32; ++row) expect_row(map, row, 0, 0);
    }
    // The last row of the 70 degree case, as a figure: 1.5 / cos 67.5 = 3.92.
    Config::ManualAdjustmentSettings settings;
    settings.ground_plane_active = true;
    settings.ground_plane_angle_deg = 70;
    settings.ground_plane_blending = 0;
    EXPECT_NEAR(at(build_adjustment_map(settings), 5, 12).distance, 3.9197, 1e-3);
    // Off: nothing, whatever the other fields.
    settings.ground_plane_active = false;
    for (const AdjustmentCell& cell : build_adjustment_map(settings)) EXPECT_EQ(cell.weight, 0.0f);
}

// A region as two clicks on the unit sphere make it: centre (a + b) / 20, radius |b - a| / 20.
Config::AdjustmentRegionConfig region_from_clicks(Vec3 a, Vec3 b, float distance, float blend) {
    Config::AdjustmentRegionConfig r;
    r.center_position = (a + b) / 20.0f;
    r.radius = length(b - a) / 20.0f;
    r.distance = distance;
    r.blend = blend;
    return r;
}

TEST(AdjustmentMap, RegionCoversHalfTheAngleBetweenItsClicks) {
    Config::ManualAdjustmentSettings settings;
    settings.regions.push_back(region_from_clicks(direction(-10, 0), direction(10, 0), 2.0f, 0.9f));
    const std::vector<AdjustmentCell> map = build_adjustment_map(settings);
    // Half-angle 10 degrees around straight ahead: inner 1, outer 19; g = 1 - (s - 1) / 18.
    expect_cell(map, 32, 16, 2.0, 1);
    expect_cell(map, 33, 16, 2.0, 1 - 4.625 / 18);
    expect_cell(map, 31, 16, 2.0, 1 - 4.625 / 18);
    expect_cell(map, 32, 17, 2.0, 1 - 4.625 / 18);
    expect_cell(map, 32, 15, 2.0, 1 - 4.625 / 18);
    expect_cell(map, 35, 16, 2.0, 1 - 15.875 / 18);
    // Diagonal neighbour: the angle between (5.625, 5.625) and ahead is acos(cos^2 5.625).
    const double diagonal = std::acos(std::cos(5.625 * kDeg) * std::cos(5.625 * kDeg)) / kDeg;
    expect_cell(map, 33, 17, 2.0, 1 - (diagonal - 1) / 18);
    expect_cell(map, 36, 16, 0, 0);
    expect_cell(map, 32, 20, 0, 0);
    expect_cell(map, 0, 16, 0, 0);

    // Clicks 44 and 66 degrees above the horizon straight ahead: half-angle 11 around 55 degrees,
    // no soft edge. Row j lies j * 5.625 - 90 degrees above the horizon.
    Config::ManualAdjustmentSettings up;
    up.regions.push_back(region_from_clicks(direction(0, 44), direction(0, 66), 4.0f, 0.0f));
    const std::vector<AdjustmentCell> upMap = build_adjustment_map(up);
    expect_cell(upMap, 32, 23, 0, 0);    // 39.375: 15.625 from the centre
    expect_cell(upMap, 32, 24, 4.0, 1);  // 45: 10
    expect_cell(upMap, 32, 25, 4.0, 1);  // 50.625: 4.375
    expect_cell(upMap, 32, 26, 4.0, 1);  // 56.25: 1.25
    expect_cell(upMap, 32, 27, 4.0, 1);  // 61.875: 6.875
    expect_cell(upMap, 32, 28, 0, 0);    // 67.5: 12.5
    expect_cell(upMap, 34, 26, 4.0, 1);  // 11.25 to the side at 56.25 up: about 6.3 degrees away
    expect_cell(upMap, 0, 26, 0, 0);     // behind
}

TEST(AdjustmentMap, RegionAfterSectorAndGroundPlaneWinsInItsInnerPart) {
    Config::ManualAdjustmentSettings settings;
    settings.slices.push_back(slice(0, 90, 0, 5));  // columns within 45 degrees of ahead
    settings.ground_plane_active = true;            // rows up to 22.5 set, blends to 45
    settings.regions.push_back(region_from_clicks(direction(-10, 0), direction(10, 0), 2.0f, 0.9f));
    const std::vector<AdjustmentCell> map = build_adjustment_map(settings);
    expect_cell(map, 32, 16, 2.0, 1);
    // On the region's edge over the sector's full weight: g * 2 + (1 - g) * 5, weight 1.
    const double g = 1 - 4.625 / 18;
    expect_cell(map, 33, 16, g * 2 + (1 - g) * 5, 1);
    // Outside the region: the sector, except where the ground plane came after it.
    expect_cell(map, 36, 16, 5, 1);
    expect_cell(map, 36, 2, 1.5 / std::cos(11.25 * kDeg), 1);
    expect_cell(map, 0, 16, 0, 0);
}

TEST(AdjustmentMap, RegionWithoutDirectionCoversNothing) {
    Config::ManualAdjustmentSettings settings;
    Config::AdjustmentRegionConfig region;
    region.center_position = Vec3{0, 0, 0};
    region.radius = 0.1f;
    settings.regions.push_back(region);
    for (const AdjustmentCell& cell : build_adjustment_map(settings)) EXPECT_EQ(cell.weight, 0.0f);
}

}  // namespace
}  // namespace Mirn
