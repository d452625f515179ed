#pragma once
// Converts a camera described in the double sphere model (JSON text, as a plug-in hands it over:
// {"intrinsics": {"double_sphere": {"f", "cx", "cy", "xi", "alpha", "width", "height"}}}) into one
// rig view of this program's polynomial lens model: the double-sphere projection is sampled over
// a fixed grid of directions and the lens polynomial and image-centre offset are fitted to the
// samples. Calling thread, no state; a call may take a noticeable time (a least-squares fit of up
// to 200 iterations over at most 2016 samples).

#include "config/option.h"
#include "generated_settings/camera_rig_settings.h"

namespace Mirn {

// The fitted view (k, offset, max_theta; every other field at its default), or nothing with an
// error logged when the text is not such a description (null, not strict JSON, a member missing
// or of another type, a size below 1) or the fit fails. `rms`, when given, receives the fit's
// root-mean-square error in pixels, and only on success.
Option<Config::CameraRigSettingsView> convert_double_sphere_to_mirn(const char* json, double* rms);

}  // namespace Mirn
