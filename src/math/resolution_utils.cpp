#include "math/resolution_utils.h"

#include <algorithm>

namespace Mirn {

int32_t gcd(int32_t a, int32_t b) {
    while (b != 0) {
        const int32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

void fit_aspect_ratio(Vec2i ratio, Vec2i& limit) {
    const int32_t g = gcd(ratio.x, ratio.y);
    const Vec2i reduced{ratio.x / g, ratio.y / g};
    if (limit.x >= reduced.x && limit.y >= reduced.y) {
        const int32_t k = std::min(limit.x / reduced.x, limit.y / reduced.y);
        limit = Vec2i{reduced.x * k, reduced.y * k};
    } else {
        limit = reduced;
    }
}

}  // namespace Mirn
