#pragma once
// The smooth map from a dome output's pixels to viewing directions: three independent bivariate
// polynomials of degree 8 in each variable (one per direction component), fitted by non-linear
// least squares to scattered samples (monitor pixel -> direction) and evaluated at every pixel.
//
// Threads: the fit runs on the dome calibration's processing thread and reads the caller's
// running flag before each of its three blocks, so a cancel takes effect after the block being
// solved (at most 20 s). Evaluation is pure and allocation-free; any thread.

#include <array>
#include <atomic>
#include <optional>
#include <vector>

#include "math/vec.h"

namespace Mirn {

// One sample: a position on the monitor (pixels) and the direction seen there.
struct DomeSurfaceSample {
    float u = 0.0f;
    float v = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

inline constexpr int kDomeSurfaceDegree = 8;
// The centre (cu, cv) and the 9 x 9 coefficients of (u - cu)^i (v - cv)^j at 2 + 9 i + j.
inline constexpr int kDomeSurfaceParameters = 2 + (kDomeSurfaceDegree + 1) * (kDomeSurfaceDegree + 1);

// Blocks 0, 1, 2 map to x, y, z.
struct DomeSurfaceFit {
    std::array<std::array<double, kDomeSurfaceParameters>, 3> blocks{};
};

// P(k; u, v) for plain numbers and for the solver's automatically differentiated ones.
template <typename T>
T dome_surface_polynomial(const T* k, const T& u, const T& v) {
    const T du = u - k[0];
    const T dv = v - k[1];
    T pu[kDomeSurfaceDegree + 1];
    T pv[kDomeSurfaceDegree + 1];
    pu[0] = T(1.0);
    pv[0] = T(1.0);
    for (int i = 1; i <= kDomeSurfaceDegree; ++i) {
        pu[i] = pu[i - 1] * du;
        pv[i] = pv[i - 1] * dv;
    }
    T sum = T(0.0);
    for (int i = 0; i <= kDomeSurfaceDegree; ++i) {
        for (int j = 0; j <= kDomeSurfaceDegree; ++j) sum += k[2 + 9 * i + j] * pu[i] * pv[j];
    }
    return sum;
}

// Fits the three blocks in turn; a block about to start while `running` is clear stays zero (so
// a clear flag on entry gives 249 zeros). No samples: all zero.
DomeSurfaceFit fit_dome_surface(std::vector<DomeSurfaceSample> samples, const std::atomic<bool>& running);

// (x, y, z) at (u, v); empty when a component is not finite or beyond the single-precision range
// (a diverged fit, or extrapolation far outside the samples).
std::optional<Vec3> evaluate_dome_surface(const DomeSurfaceFit& fit, float u, float v);

}  // namespace Mirn
