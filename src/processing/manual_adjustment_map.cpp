// The adjustment map built from the settings: sectors, then the ground plane, then the circular
// regions. Each kind sets the cells of its inner part and blends its soft edge into what the
// kinds before it left, so a later kind wins where it is fully on.

#include <cmath>
#include <numbers>

#include "generated_settings/panorama_video_settings.h"
#include "math/r32.h"
#include "math/vec_ops.h"
#include "processing/manual_adjustment.h"

namespace Mirn {

namespace {
// Rows at or beyond this angle above straight down never get the ground plane: the distance to
// the plane grows without bound towards the horizon.
constexpr double kGroundPlaneLimitDeg = 85.0;
// A cell whose weight is at or below this counts as untouched when blended.
constexpr float kUntouchedWeight = 1e-10f;

double degrees_to_radians_d(double degrees) { return degrees * std::numbers::pi / 180.0; }

void set_cell(AdjustmentCell& cell, float distance) {
    cell.distance = distance;
    cell.weight = 1.0f;
}

// Weight g in [0, 1] of the new distance against what the cell holds, by the cell's own weight.
void blend_cell(AdjustmentCell& cell, float distance, float g) {
    if (cell.weight > kUntouchedWeight) {
        const float h = (1.0f - g) * cell.weight;
        cell.distance = (g * distance + h * cell.distance) / (h + g);
        cell.weight = std::min(1.0f, h + g);
    } else {
        cell.distance = distance;
        cell.weight = g;
    }
}

AdjustmentCell& cell_at(std::vector<AdjustmentCell>& map, int32_t column, int32_t row) {
    return map[static_cast<size_t>(row) * kAdjustmentMapWidth + static_cast<size_t>(column)];
}

void apply_slice(std::vector<AdjustmentCell>& map, const Config::AdjustmentSliceConfig& slice) {
    const double half = slice.size_deg / 2.0;
    const double inner = (1.0 - slice.blend) * half;
    const double outer = (1.0 + slice.blend) * half;
    for (int32_t i = 0; i < kAdjustmentMapWidth; ++i) {
        const double d = std::fabs(wrap_degrees(adjustment_column_azimuth(i), slice.angle_deg));
        if (d < inner) {
            for (int32_t j = 0; j < kAdjustmentMapHeight; ++j) set_cell(cell_at(map, i, j), slice.distance);
        } else if (d < outer) {
            const float g = static_cast<float>(1.0 - (d - inner) / (outer - inner));
            for (int32_t j = 0; j < kAdjustmentMapHeight; ++j) blend_cell(cell_at(map, i, j), slice.distance, g);
        }
    }
}

void apply_ground_plane(std::vector<AdjustmentCell>& map, const Config::ManualAdjustmentSettings& settings) {
    const double a = settings.ground_plane_angle_deg;
    const double e = (1.0 - settings.ground_plane_blending) * a;
    for (int32_t j = 0; j < kAdjustmentMapHeight; ++j) {
        const double f = j * static_cast<double>(kAdjustmentCellDegrees);
        if (!(f < kGroundPlaneLimitDeg)) break;
        const float h = static_cast<float>(settings.ground_plane_angle_height / std::cos(degrees_to_radians_d(f)));
        if (f <= e) {
            for (int32_t i = 0; i < kAdjustmentMapWidth; ++i) set_cell(cell_at(map, i, j), h);
        } else if (f < a) {
            const float g = static_cast<float>(1.0 - (f - e) / (a - e));
            for (int32_t i = 0; i < kAdjustmentMapWidth; ++i) blend_cell(cell_at(map, i, j), h, g);
        }
    }
}

void apply_region(std::vector<AdjustmentCell>& map, const Config::AdjustmentRegionConfig& region) {
    const Vec3 centre = region.center_position;
    const double centreLength = length(centre);
    // A region at the rig centre has no direction: it covers nothing (rather than everything,
    // which is what a zero angle to every cell would mean).
    if (!(centreLength > 0)) return;
    const double r = std::atan2(static_cast<double>(region.radius), centreLength);
    const double inner = (1.0 - region.blend) * r;
    const double outer = (1.0 + region.blend) * r;
    for (int32_t j = 0; j < kAdjustmentMapHeight; ++j) {
        for (int32_t i = 0; i < kAdjustmentMapWidth; ++i) {
            const Vec3 direction = adjustment_cell_direction(i, j);
            // atan2 of sine and cosine stays exact near 0 where acos of a dot product does not.
            const double s = std::atan2(static_cast<double>(length(cross(direction, centre))),
                                        static_cast<double>(dot(direction, centre)));
            if (s < inner) {
                set_cell(cell_at(map, i, j), region.distance);
            } else if (s < outer) {
                blend_cell(cell_at(map, i, j), region.distance, static_cast<float>(1.0 - (s - inner) / (outer - inner)));
            }
        }
    }
}

}  // namespace

float adjustment_column_azimuth(int32_t column) {
    return wrap_degrees(static_cast<float>(column) * kAdjustmentCellDegrees, 180.0f);
}

Vec3 adjustment_cell_direction(int32_t column, int32_t row) {
    // Polar angle from straight up, and azimuth from straight ahead towards +x.
    const double theta = (1.0 - static_cast<double>(row) / kAdjustmentMapHeight) * std::numbers::pi;
    const double alpha = degrees_to_radians_d(adjustment_column_azimuth(column));
    return Vec3{static_cast<float>(std::sin(theta) * std::sin(alpha)), static_cast<float>(std::cos(theta)),
                static_cast<float>(-std::sin(theta) * std::cos(alpha))};
}

std::vector<AdjustmentCell> build_adjustment_map(const Config::ManualAdjustmentSettings& settings) {
    std::vector<AdjustmentCell> map(static_cast<size_t>(kAdjustmentMapWidth) * kAdjustmentMapHeight);
    for (const Config::AdjustmentSliceConfig& slice : settings.slices) apply_slice(map, slice);
    if (settings.ground_plane_active) apply_ground_plane(map, settings);
    for (const Config::AdjustmentRegionConfig& region : settings.regions) apply_region(map, region);
    return map;
}

}  // namespace Mirn
