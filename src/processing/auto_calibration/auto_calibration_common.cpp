/*
 * Stateless helpers: first-match look-ups of rig views, a pair key that ignores order, and the
 * arithmetic that reduces error lists to medians and a median to a quality score.
 */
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
    // as_const picks the const overload; without it this function would call itself forever.
    return const_cast<Config::CameraRigSettingsView*>(find_rig_view(std::as_const(rig), no));
}

Quat rig_view_quat(const Config::CameraRigSettingsView& view) {
    if (view.rotation.kind == RotationKind::Invalid) return Quat{1, 0, 0, 0};
    return view.rotation.toQuaternion(RotationOrder::z_y_x);
}

uint64_t camera_pair_key(int32_t a, int32_t b) {
    // The uint32_t casts keep a negative number's sign bits out of the other half.
    return (uint64_t(uint32_t(std::max(a, b))) << 32) | uint64_t(uint32_t(std::min(a, b)));
}

float median_of(std::vector<float> values) { return median_in_place(values); }

float median_in_place(std::vector<float>& values) {
    if (values.empty()) return 0.0f;
    // Only the middle one or two order statistics matter: no full sort.
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + ptrdiff_t(mid), values.end());
    if (values.size() % 2 == 1) return values[mid];
    // nth_element left nothing greater before mid, so that part's maximum is the lower middle: {4,
    // 1, 3, 2} gives (2 + 3) / 2 = 2.5.
    const float below = *std::max_element(values.begin(), values.begin() + ptrdiff_t(mid));
    return (below + values[mid]) * 0.5f;
}

float calibration_quality(float worstMedian) {
    // Negated so that NaN also gives 0.
    if (!(worstMedian >= 0.0f)) return 0.0f;
    const float q = 1.0f - std::log10(1.0f + worstMedian) / 2.77815f;
    return q * q;
}

}  // namespace Mirn
