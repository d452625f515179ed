// The numbers the GPU depth geometry derives from its settings and the rig: the quality table,
// the candidate distances, the angular pixel size and the temporal constants.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "config/panorama_video_settings_helpers.h"
#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "processing/geometry/gpu_auto.h"

namespace Mirn {

namespace {

constexpr GpuAutoQualityRow kQualityRows[kGpuAutoQualityCount] = {
    {"Low (default)", 64, 32, 16},
    {"Medium", 128, 64, 24},
    {"High", 256, 128, 32},
    {"Ultra High", 512, 256, 32},
};

}  // namespace

GpuAutoQualityRow gpu_auto_quality_row(int32_t quality) {
    if (quality < 0 || quality >= kGpuAutoQualityCount) return kQualityRows[0];
    return kQualityRows[quality];
}

std::vector<float> gpu_auto_candidate_distances(const std::vector<Config::CameraRigSettingsView>& views,
                                                float minDistance, float maxDistance, int32_t count) {
    // Half the mean spacing of consecutive cameras: the baseline over which the sweep's parallax
    // grows, so the candidates are spread evenly in the angle it subtends.
    double spacing = 0.1;
    if (views.size() >= 2) {
        double sum = 0;
        for (size_t i = 0; i + 1 < views.size(); ++i) {
            const Vec3 a = views[i].position, b = views[i + 1].position;
            const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
            sum += std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        spacing = std::max(sum / double(views.size() - 1), 0.01);
    }
    const double c = spacing / 2.0;
    const double a = std::atan2(double(minDistance), c);
    const double b = std::atan2(double(maxDistance), c);
    std::vector<float> distances;
    if (count <= 0) return distances;
    distances.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const double t = count > 1 ? double(i) / double(count - 1) : 0.0;
        distances.push_back(float(c * std::tan(a + t * (b - a))));
    }
    return distances;
}

float gpu_auto_degrees_per_pixel(Config::PanoramaVideoSettings* settings, const std::vector<int32_t>& streamIds) {
    constexpr float kDefault = 0.1f;
    if (settings == nullptr || streamIds.empty()) return kDefault;
    const double t = std::numbers::pi / 180.0;
    double sum = 0;
    for (int32_t id : streamIds) {
        const Config::CameraRigSettingsView* view = find_stream_entry(settings, id);
        const Config::PanoramaVideoStream* stream = find_stream(settings->streams, id);
        if (view == nullptr || stream == nullptr) continue;
        float k[5];
        lens_coefficients(*view, k);
        // The lens radius of one degree, in half image heights, turned into pixels.
        const double r = k[0] * t + k[1] * t * t + k[2] * t * t * t + k[3] * t * t * t * t + k[4] * t * t * t * t * t;
        const double half = r * 0.707 * double(stream->typeData.video.height) * 0.5;
        sum += std::sqrt(2.0 * half * half);
    }
    const double mean = sum / double(streamIds.size());
    const double degrees = 1.0 / mean;
    if (!(mean > 0) || !std::isfinite(degrees)) return kDefault;
    return float(degrees);
}

float gpu_auto_temporal_weight(float speed) { return 0.999f - 0.009f * speed; }

float gpu_auto_temporal_max_move(float speed) { return 0.0095f * speed + 0.0005f; }

}  // namespace Mirn
