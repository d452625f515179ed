#pragma once
// Field-of-view estimates of a calibrated camera view, as the calibration editor shows them: the
// angles between the rays through opposite edge midpoints (horizontal, vertical) and the mean of
// the two corner-to-corner angles (diagonal), from the view's lens polynomial and a picture size.
// Pure functions apart from the widget one; any thread (the widget one: render thread, inside a
// Dear ImGui frame).

#include <array>
#include <cstdint>
#include <string>

#include "math/vec.h"

namespace Mirn {

namespace Config {
struct CameraRigSettings;
struct CameraRigSettingsView;
}  // namespace Config

// Horizontal, vertical and diagonal field of view in degrees (above 180 for lenses that see
// behind themselves); zero for an empty picture size.
Vec3 view_field_of_view_degrees(const Config::CameraRigSettingsView& view, int32_t width, int32_t height,
                                const Config::CameraRigSettings& rig);
// "Horizontal FoV: ~%.00f °", "Vertical FoV: ~%.00f °", "Diagonal FoV: ~%.00f °".
std::array<std::string, 3> field_of_view_texts(Vec3 degrees);
// The three texts in white.
void draw_field_of_view_estimates(const Config::CameraRigSettingsView& view, int32_t width, int32_t height,
                                  const Config::CameraRigSettings& rig);

}  // namespace Mirn
