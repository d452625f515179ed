/*
 * Splits a triangle mesh into groups by the set of cameras whose view cone may reach each
 * triangle, so that a group needs only the cameras of its own set. A strip is first turned into a
 * plain triangle list; the grouping then places each triangle with the mesh transform, tests it
 * against the cameras and collects it under a bit mask, with one mesh made per mask. The cone test
 * leans towards keeping a camera: a case it cannot decide counts as seen. The groups stay in the
 * object and are handed out by reference, and a call whose key matches the last one returns them
 * unchanged.
 */
#include "entity/panorama/video_cube_footprint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/engine.h"

namespace Mirn {

namespace {

struct Dir {
    double x, y, z;
};

double length(const Dir& d) { return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z); }

// Rounding of the program's interpolation and of its cone test, in radians.
constexpr double kMargin = 0.004;

// Compares angles in camera space, where the camera looks along -z and cosLimit is the cosine of
// its cone's half angle. The corners must already be in the space that `view` starts from.
bool camera_may_see(const Vec3 corners[3], const Mat4& view, float cosLimit) {
    if (!(cosLimit > -1.0f)) return true;  // every angle (or a limit that is no number)
    if (cosLimit > 1.0f) return false;     // an empty crop
    Dir d[3];
    for (int j = 0; j < 3; ++j) {
        const Vec3 p = mat4_transform_point(view, corners[j]);
        d[j] = Dir{p.x, p.y, p.z};
        const double len = length(d[j]);
        // Written as a negated comparison so that a NaN length also ends in "may see".
        if (!(len > 1e-6)) return true;  // a corner at the camera
        d[j] = Dir{d[j].x / len, d[j].y / len, d[j].z / len};
    }
    Dir axis{d[0].x + d[1].x + d[2].x, d[0].y + d[1].y + d[2].y, d[0].z + d[1].z + d[2].z};
    const double axisLength = length(axis);
    // The corner directions nearly cancel out, as when the triangle surrounds the camera, so they
    // give no usable axis.
    if (!(axisLength > 1e-3)) return true;
    axis = Dir{axis.x / axisLength, axis.y / axisLength, axis.z / axisLength};
    // The cap around `axis` that holds the three corners holds the whole triangle while it is
    // smaller than a half sphere.
    double cosSpread = 1.0;
    for (const Dir& c : d) cosSpread = std::min(cosSpread, c.x * axis.x + c.y * axis.y + c.z * axis.z);
    if (!(cosSpread > 0.05)) return true;
    const double spread = std::acos(std::min(1.0, cosSpread));
    const double offAxis = std::acos(std::clamp(-axis.z, -1.0, 1.0));
    const double limit = std::acos(static_cast<double>(cosLimit));
    // With a 90 degree limit and a spread of 15, a triangle centred 100 degrees off axis is kept
    // (85 < 90), while one at 110 is dropped (95).
    return offAxis - spread < limit + kMargin;
}

uint32_t camera_set(const Vec3 corners[3], const std::vector<Mat4>& views, const std::vector<float>& cosLimits,
                    uint32_t among) {
    uint32_t set = 0u;
    // Each pass clears the lowest set bit: 0b110 visits camera 1, then camera 2.
    for (uint32_t bits = among; bits != 0u; bits &= bits - 1u) {
        const int i = __builtin_ctz(bits);
        if (camera_may_see(corners, views[static_cast<size_t>(i)], cosLimits[static_cast<size_t>(i)])) set |= 1u << i;
    }
    return set;
}

}  // namespace

std::vector<float> strip_triangles(const std::vector<float>& strip) {
    std::vector<float> out;
    const size_t vertices = strip.size() / 3;
    const auto same = [&](size_t a, size_t b) {
        return strip[3 * a] == strip[3 * b] && strip[3 * a + 1] == strip[3 * b + 1] && strip[3 * a + 2] == strip[3 * b + 2];
    };
    for (size_t k = 0; k + 2 < vertices; ++k) {
        // Skipped triangles still advance k, so the winding parity of the later ones holds.
        if (same(k, k + 1) || same(k + 1, k + 2) || same(k, k + 2)) continue;
        // Odd triangles of a strip swap their first two corners to keep the winding.
        const size_t order[3] = {k % 2 == 0 ? k : k + 1, k % 2 == 0 ? k + 1 : k, k + 2};
        for (size_t v : order) out.insert(out.end(), strip.begin() + static_cast<std::ptrdiff_t>(3 * v),
                                          strip.begin() + static_cast<std::ptrdiff_t>(3 * v + 3));
    }
    return out;
}

const std::vector<FootprintGroup>& VideoCubeFootprints::groups(Engine* engine, const std::vector<float>& triangles,
                                                               const Mat4& meshTransform,
                                                               const std::vector<Mat4>& views,
                                                               const std::vector<float>& cosLimits) {
    std::vector<float> key(meshTransform.m, meshTransform.m + 16);
    for (const Mat4& v : views) key.insert(key.end(), v.m, v.m + 16);
    key.insert(key.end(), cosLimits.begin(), cosLimits.end());
    key.push_back(static_cast<float>(triangles.size()));
    // Compared bit for bit: NaN inputs rebuild every time rather than never.
    const bool same = key.size() == key_.size() && std::equal(key.begin(), key.end(), key_.begin(), [](float a, float b) {
                          return std::memcmp(&a, &b, sizeof a) == 0;
                      });
    // The reference returned earlier stays the same object, but a changed key refills it in place.
    if (same) return groups_;
    key_ = std::move(key);
    groups_.clear();
    if (engine == nullptr || !engine->meshFactory()) return groups_;
    const size_t cameras = std::min<size_t>({views.size(), cosLimits.size(), 32});
    // Shifting a 32-bit value by 32 is undefined, hence the separate case; three cameras give
    // 0b111.
    const uint32_t all = cameras == 32 ? ~0u : (1u << cameras) - 1u;
    std::map<uint32_t, std::vector<float>> bySet;
    for (size_t t = 0; t < triangles.size() / 9; ++t) {
        Vec3 placed[3];
        for (int j = 0; j < 3; ++j) {
            const float* v = &triangles[9 * t + 3 * static_cast<size_t>(j)];
            placed[j] = mat4_transform_point(meshTransform, Vec3{v[0], v[1], v[2]});
        }
        const uint32_t set = camera_set(placed, views, cosLimits, all);
        if (set == 0u) continue;
        std::vector<float>& out = bySet[set];
        // Stores the untransformed corners, so a draw of the group still has to apply the mesh
        // transform.
        out.insert(out.end(), triangles.begin() + static_cast<std::ptrdiff_t>(9 * t),
                   triangles.begin() + static_cast<std::ptrdiff_t>(9 * t + 9));
    }
    for (auto& [cameras, positions] : bySet) {
        FootprintGroup group;
        group.cameras = cameras;
        group.mesh = engine->meshFactory().createVert(positions, MeshPrimitive::Triangles);
        groups_.push_back(std::move(group));
    }
    return groups_;
}

}  // namespace Mirn
