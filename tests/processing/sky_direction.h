#pragma once
// Directions on the sky for the manual adjustment tests, in degrees.

#include <cmath>
#include <numbers>

#include "math/vec.h"

namespace Mirn::TestUtil {

inline constexpr double kDeg = std::numbers::pi / 180.0;

// The unit direction `azimuth` degrees right of straight ahead and `elevation` above the horizon.
inline Vec3 direction(double azimuth, double elevation) {
    return Vec3{static_cast<float>(std::cos(elevation * kDeg) * std::sin(azimuth * kDeg)),
                static_cast<float>(std::sin(elevation * kDeg)),
                static_cast<float>(-std::cos(elevation * kDeg) * std::cos(azimuth * kDeg))};
}

}  // namespace Mirn::TestUtil
