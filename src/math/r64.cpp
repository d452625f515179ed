#include "math/r64.h"

#include <cmath>
#include <cstdlib>

#include "utils/checked_cast.h"

namespace Mirn {

namespace {

// The C runtime's generator was written against a RAND_MAX of 32767: rand() / 32767 spans
// [0, 1] exactly there. Where RAND_MAX is larger (2^31 - 1 on this platform) the quotient
// would run far past 1 and the result far past b, so the draw is first folded into 0..32767.
constexpr int kDrawRange = 32767;

int folded_draw() { return std::rand() % (kDrawRange + 1); }

}  // namespace

double random_range(double a, double b) {
    const double unit = static_cast<double>(folded_draw()) / kDrawRange;
    return unit * (b - a) + a;
}

// The fatal cast report names the line of the conversion below; keep it in place. NaN and
// values beyond the i64 range stop at the cast; results near the ends of the range are exact
// only where a double can hold them (below 2^53).

int64_t floor_to_i64(double x) {
    const double down = std::floor(x);
    return MIRN_CAST(i64, down);
}

}  // namespace Mirn
