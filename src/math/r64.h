#pragma once
// Double-precision scalar helpers.

#include <cstdint>

namespace Mirn {

// floor through the checked cast to i64: NaN or out-of-range values are fatal.
int64_t floor_to_i64(double x);

// rand() / 32767 * (b - a) + a, from the C runtime's generator: not for anything that must be
// unpredictable, and only as even as RAND_MAX allows (values past 32767 overshoot b on this
// platform's larger RAND_MAX, so the draw is folded into 0..32767 first).
double random_range(double a, double b);

}  // namespace Mirn
