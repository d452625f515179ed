#include "processing/auto_calibration/auto_calibration_common.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "math/vec_ops.h"

namespace Mirn {

const Config::CameraRigSettingsView* find_rig_view(const Config::CameraRigSettings& rig, int32_t no) {
    for (const Config::CameraRigSettingsView& view : rig.views) {
        if (view.no == no) return &view;
    }
    return nullptr;
}

Config::CameraRigSettingsView* find_rig_view(Config::CameraRigSettings& rig, int32_t no) {
    return const_cast<Config::CameraRigSettingsView*>(find_rig_view(std::as_const(rig), no));
}

uint64_t camera_pair_key(int32_t a, int32_t b) {
    return (uint64_t(uint32_t(std::max(a, b))) << 32) | uint64_t(uint32_t(std::min(a, b)));
}

float ray_pair_error(const Ray& a, const Ray& b) {
    Vec3 mid, pa, pb;
    float s = 0, t = 0;
    if (closest_points_of_rays(a, b, &mid, &pa, &pb, &s, &t)) return length(pa - pb) / (s + t);
    return length(a.direction * 10.0f - b.direction * 10.0f) / 50.0f + length(a.origin - b.origin);
}

float median_of(std::vector<float> values) {
    if (values.empty()) return 0.0f;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    if (values.size() % 2 == 1) return values[mid];
    return (values[mid - 1] + values[mid]) * 0.5f;
}

float calibration_quality(float worstMedian) {
    if (!(worstMedian >= 0.0f)) return 0.0f;
    const float q = 1.0f - std::log10(1.0f + worstMedian) / 2.77815f;
    return q * q;
}

}  // namespace Mirn
