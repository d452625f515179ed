#pragma once
// Reduction of a resolution to its aspect ratio and fitting that ratio into a limit.

#include <cstdint>

#include "math/vec.h"

namespace Mirn {

// Euclid; gcd(0, b) = b, gcd(a, 0) = a.
int32_t gcd(int32_t a, int32_t b);

// Writes into limit the largest whole multiple of ratio's reduced form (ratio / gcd) that fits
// limit. When not even the reduced ratio fits, limit becomes the reduced ratio itself (larger
// than the limit). A zero ratio is a caller's error: callers pass real resolutions.
void fit_aspect_ratio(Vec2i ratio, Vec2i& limit);

}  // namespace Mirn
