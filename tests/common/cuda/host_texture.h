#pragma once
// CUDA's texture fetch with unnormalised coordinates, for kernels run on the host: linear
// filtering weighs the four texels around (x - 0.5, y - 0.5) by the fraction; the caller clamps
// texel indices (clamped addressing).

#include <cmath>

namespace Mirn::Test {

struct LinearTaps {
    int i = 0;  // left column
    int j = 0;  // upper row
    float w00 = 0, w10 = 0, w01 = 0, w11 = 0;

    // Blends four samples: (i, j), (i + 1, j), (i, j + 1), (i + 1, j + 1).
    float mix(float v00, float v10, float v01, float v11) const { return w00 * v00 + w10 * v10 + w01 * v01 + w11 * v11; }
};

inline LinearTaps linear_taps(float x, float y) {
    const float xb = x - 0.5f;
    const float yb = y - 0.5f;
    LinearTaps t;
    t.i = static_cast<int>(std::floor(xb));
    t.j = static_cast<int>(std::floor(yb));
    const float a = xb - static_cast<float>(t.i);
    const float b = yb - static_cast<float>(t.j);
    t.w00 = (1 - a) * (1 - b);
    t.w10 = a * (1 - b);
    t.w01 = (1 - a) * b;
    t.w11 = a * b;
    return t;
}

}  // namespace Mirn::Test
