/*
 * Estimates a view's field of view from its lens and prints it as three labels.
 * draw_field_of_view_estimates chains the other two functions: settings to degrees, then degrees
 * to text.
 */
#include "entity/panorama/view_field_of_view.h"

#include "config/panorama_video_settings_helpers.h"
#include "generated_settings/camera_rig_settings.h"
#include "gui/imgui_user.h"
#include "math/quat.h"
#include "math/rotation.h"
#include "math/vec_ops.h"
#include "math/view_projection.h"
#include "utils/str.h"

namespace Mirn {

Vec3 view_field_of_view_degrees(const Config::CameraRigSettingsView& view, int32_t width, int32_t height,
                                const Config::CameraRigSettings& rig) {
    // Zero angles stand for an empty picture, so the estimate runs with positive sizes.
    if (width <= 0 || height <= 0) return Vec3{};
    LensModel lens;
    lens_coefficients(view, lens.k);
    lens.offset = view.offset;
    lens.max_theta = view.max_theta;
    // The camera's pose in the panorama (the angles between its rays do not depend on it).
    const Quat rigRotation = rotation_quat(rig.global_rotation);
    // The view's pose is relative to the rig: its position is turned by the rig before the rig's
    // own position is added, and the rotations multiply in the same order.
    const Vec3 position = rig.global_position + quat_rotate(rigRotation, view.position);
    const Quat orientation = quat_multiply(rigRotation, rotation_quat(view.rotation));
    return radians_to_degrees(estimate_field_of_view(lens, width, height, position, orientation));
}

std::array<std::string, 3> field_of_view_texts(Vec3 degrees) {
    // No decimals are printed: 92.6 shows as "~93 °".
    return {format_string("Horizontal FoV: ~%.00f °", degrees.x), format_string("Vertical FoV: ~%.00f °", degrees.y),
            format_string("Diagonal FoV: ~%.00f °", degrees.z)};
}

void draw_field_of_view_estimates(const Config::CameraRigSettingsView& view, int32_t width, int32_t height,
                                  const Config::CameraRigSettings& rig) {
    for (const std::string& text : field_of_view_texts(view_field_of_view_degrees(view, width, height, rig))) {
        label("%s", text.c_str());
    }
}

}  // namespace Mirn
