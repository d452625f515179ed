#pragma once
// Small measures and look-ups shared by the continuous calibration's service, panel and keyframes: the median
// of a list of errors and the quality of a calibration judged from its worst per-camera median.
// Pure functions; any thread.

#include <cstdint>
#include <vector>

#include "generated_settings/camera_rig_settings.h"
#include "math/quat.h"
#include "math/ray.h"
#include "math/vec_ops.h"

namespace Mirn {

// The first view of the rig with camera number `no`; null when there is none.
const Config::CameraRigSettingsView* find_rig_view(const Config::CameraRigSettings& rig, int32_t no);
Config::CameraRigSettingsView* find_rig_view(Config::CameraRigSettings& rig, int32_t no);

// The view's rotation as a quaternion (order z_y_x); a cleared rotation record counts as none.
Quat rig_view_quat(const Config::CameraRigSettingsView& view);

// Key of an unordered camera pair: the larger number in the upper 32 bits, the smaller below.
uint64_t camera_pair_key(int32_t a, int32_t b);

// How badly two rays miss each other, in single precision through the closest approach of the
// rays: the gap over the sum of the ray parameters when both closest points lie in front, else
// |10 da - 10 db| / 50 + baseline (nearly parallel rays included). Inline: ratings and RANSAC
// trials call it for every match.
inline float ray_pair_error(const Ray& a, const Ray& b) {
    Vec3 mid, pa, pb;
    float s = 0, t = 0;
    if (closest_points_of_rays(a, b, &mid, &pa, &pb, &s, &t)) return length(pa - pb) / (s + t);
    return length(a.direction * 10.0f - b.direction * 10.0f) / 50.0f + length(a.origin - b.origin);
}

// The middle value of the sorted values, the mean of the two middle ones for an even count; 0 for
// none. Takes a copy: it reorders.
float median_of(std::vector<float> values);
// The same on the caller's values, which it reorders.
float median_in_place(std::vector<float>& values);

// Quality in [0, 1] of a calibration whose worst per-camera median error is m (thousandths of the
// ray-intersection measure): (1 - log10(1 + m) / 2.77815)^2, 1 at m = 0 and 0 at m = 599 (log10 600
// = 2.77815); 0 for a negative m (nothing measured).
float calibration_quality(float worstMedian);

}  // namespace Mirn
