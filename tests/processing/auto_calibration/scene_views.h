#pragma once
// The tests' own pictures of a textured world around the rig of test_rig.h: a sphere of 8 m
// radius around the rig's centre, painted with smooth value noise in several octaves (blobs SIFT
// finds at every scale), each seed a different world. Every pixel is ray-cast through the test's
// fisheye, inverted by Newton steps, independently of the program's lens code.
//
// Pixel convention: the program reads a feature at half resolution x as the full-resolution
// pixel 2x and a row counted from the bottom as h - 2y - 1, and a full-resolution pixel p as
// the image-plane point of the continuous coordinate p. A full-resolution pixel (i, j) is
// therefore rendered at the continuous point (i - 0.5, j + 0.5), which the half-resolution
// average then puts where the program looks.

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "test_rig.h"

namespace Mirn::AutoCalibrationTest {

inline constexpr double kSceneRadius = 8.0;

inline double lattice(int64_t x, int64_t y, int64_t z, uint32_t seed) {
    uint64_t h = uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y) * 0xC2B2AE3D27D4EB4Full ^
                 uint64_t(z) * 0x165667B19E3779F9ull ^ uint64_t(seed) * 0xD6E8FEB86659FD93ull;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return double(h >> 11) / double(1ull << 53);
}

inline double value_noise(double x, double y, double z, uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    const double tx = smooth(x - fx), ty = smooth(y - fy), tz = smooth(z - fz);
    const int64_t ix = int64_t(fx), iy = int64_t(fy), iz = int64_t(fz);
    double c[2][2][2];
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int d = 0; d < 2; ++d) c[a][b][d] = lattice(ix + a, iy + b, iz + d, seed);
    const auto mix = [](double p, double q, double t) { return p + (q - p) * t; };
    return mix(mix(mix(c[0][0][0], c[1][0][0], tx), mix(c[0][1][0], c[1][1][0], tx), ty),
               mix(mix(c[0][0][1], c[1][0][1], tx), mix(c[0][1][1], c[1][1][1], tx), ty), tz);
}

// Grey of the world `seed` at point p on the sphere.
inline uint8_t world_grey(const D3& p, uint32_t seed) {
    double v = 0, amplitude = 1, frequency = 0.45, sum = 0;
    for (int octave = 0; octave < 4; ++octave) {
        v += amplitude * value_noise(p[0] * frequency, p[1] * frequency, p[2] * frequency, seed + uint32_t(octave));
        sum += amplitude;
        amplitude *= 0.6;
        frequency *= 2.0;
    }
    const double g = 128.0 + (v / sum - 0.5) * 420.0;
    return uint8_t(std::fmin(255.0, std::fmax(0.0, g)));
}

// The camera-frame ray through the continuous pixel (x, y) of a width x height picture; false
// outside the lens's reach (theta above `maxTheta`).
inline bool pixel_direction(const TrueCamera& c, double x, double y, int32_t width, int32_t height, double maxTheta,
                            D3* direction) {
    const double aspect = double(width) / height;
    const double u = aspect * (2.0 * x / width - 1.0) - c.offset[0];
    const double v = 1.0 - 2.0 * y / height - c.offset[1];
    const double r = std::hypot(u, v);
    double theta = r / c.k0;
    for (int i = 0; i < 20; ++i) {
        const double f = c.k0 * theta + c.k2 * theta * theta * theta - r;
        const double df = c.k0 + 3 * c.k2 * theta * theta;
        if (df <= 0) return false;
        theta -= f / df;
    }
    if (!(theta >= 0) || theta > maxTheta || std::fabs(c.k0 * theta + c.k2 * theta * theta * theta - r) > 1e-9) {
        return false;
    }
    const double phi = std::atan2(v, u);
    *direction = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), -std::cos(theta)};
    return true;
}

// The grey picture (rows top-down) camera `c` sees of world `seed`; black beyond the lens.
inline std::vector<uint8_t> render_view(const TrueCamera& c, uint32_t seed, int32_t width, int32_t height,
                                        double maxTheta = 2.6) {
    std::vector<uint8_t> grey(size_t(width) * size_t(height), 0);
    const auto rows = [&](int32_t first, int32_t step) {
        for (int32_t j = first; j < height; j += step) {
            for (int32_t i = 0; i < width; ++i) {
                D3 d;
                if (!pixel_direction(c, i - 0.5, j + 0.5, width, height, maxTheta, &d)) continue;
                const D3 w = quat_apply(c.rotation, d);
                const D3& o = c.position;
                // o + t w on the sphere |p| = R, from inside.
                const double b = o[0] * w[0] + o[1] * w[1] + o[2] * w[2];
                const double cc = o[0] * o[0] + o[1] * o[1] + o[2] * o[2] - kSceneRadius * kSceneRadius;
                const double t = -b + std::sqrt(b * b - cc);
                grey[size_t(j) * size_t(width) + size_t(i)] =
                    world_grey({o[0] + t * w[0], o[1] + t * w[1], o[2] + t * w[2]}, seed);
            }
        }
    };
    constexpr int32_t kThreads = 4;
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) threads.emplace_back(rows, t, kThreads);
    for (std::thread& t : threads) t.join();
    return grey;
}

}  // namespace Mirn::AutoCalibrationTest
