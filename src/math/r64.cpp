#include "math/r64.h"

#include <cmath>
#include <cstdlib>

#include "utils/checked_cast.h"

namespace Mirn {

int64_t floor_to_i64(double x) { return MIRN_CAST(i64, std::floor(x)); }

double random_range(double a, double b) {
    const int draw = std::rand() % 32768;
    return static_cast<double>(draw) / 32767.0 * (b - a) + a;
}

}  // namespace Mirn
