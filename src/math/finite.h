#pragma once
// Values from files, peers and plug-ins: the value, or a fallback where it is not finite.

#include <cmath>

#include "math/vec.h"

namespace Mirn {

inline float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }
inline Vec2 finite_or(Vec2 value, Vec2 fallback) {
    return std::isfinite(value.x) && std::isfinite(value.y) ? value : fallback;
}
inline Vec3 finite_or(Vec3 value, Vec3 fallback) {
    return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z) ? value : fallback;
}

}  // namespace Mirn
