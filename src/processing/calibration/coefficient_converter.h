#pragma once
// The lens coefficients that make a rig view behave like an ideal rectilinear camera of a given
// horizontal field of view and aspect ratio (for streams cloned from virtual cameras, whose
// pictures are plain perspective renders). A small least-squares fit; calling thread, no state.

#include <array>

namespace Mirn {

// k0..k4 of the lens polynomial for a field of view in degrees and width / height. A field of
// view of 180 degrees or more, an aspect ratio that is not a positive finite number, or a field
// of view that is not finite has no rectilinear lens: logged, and (1, 0, 0, 0, 0) returned. A
// field of view of 0 or less gives (1, 0, 0, 0, 0) as well (nothing to fit).
std::array<float, 5> convert_fov_to_coefficients(float fovDegrees, float aspect);

}  // namespace Mirn
