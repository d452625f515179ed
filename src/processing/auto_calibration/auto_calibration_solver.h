#pragma once
// The continuous calibration's solver: from a batch of feature matches between the cameras of a
// stitched video's rig it finds new camera rotations (a hypothesis rig). Only the views'
// rotations change; positions, lenses, offsets, angles, gains and the rig's global pose are copied
// through. Three stages: a per-pair geometric pre-filter (fundamental matrix, RANSAC), a RANSAC
// loop of small least-squares solves choosing the rotations most matches agree with, and a final
// solve over the agreeing matches whose every iteration is recorded for display.
//
// Threads: a pure function of its inputs, run on the service's solver thread; it takes no lock.
// The random draws of the RANSAC stage come from one generator per calling thread.
//
// The trap: observations are checked here, not trusted: a match naming a camera the rig does not
// have (the rig may have changed since it was collected), or the same camera on both sides, is
// left out before anything else; a solve that runs away to non-finite values gives no result.

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "config/option.h"
#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "math/lens_model.h"
#include "math/ray.h"
#include "math/vec.h"

namespace Mirn::AutoCalibrationSolver {

// One feature match between two rig cameras. Points in pixels of their image size (origin top
// left, y down), at full resolution.
struct Observation {
    int32_t camera_a = 0;
    int32_t camera_b = 0;
    Vec2 point_a;
    Vec2 point_b;
    Vec2i size_a;
    Vec2i size_b;

    // How badly the two rays miss each other under `rig` (rotations applied): the gap over the
    // sum of the distances to the closest points, or, when they do not meet in front of both
    // cameras, a direction-difference term plus the baseline. NaN when a camera is missing.
    float intersection_error(const Config::CameraRigSettings& rig) const;
};

// The two rays of one observation in camera coordinates (origin the view's position, direction
// without the view's rotation); the overlay turns them itself.
struct RayPair {
    int32_t camera_a = 0;
    int32_t camera_b = 0;
    Ray ray_a;
    Ray ray_b;
    Vec4 colour;
};

// The state after one iteration of a traced solve.
struct TraceEntry {
    int32_t ray_set = 0;  // index into Result::ray_sets
    double cost = 0;
    std::map<int32_t, Quat> rotations;  // every view of the rig, w first
    std::set<int32_t> cameras;          // cameras occurring in the solve's observations
};

struct Result {
    Config::CameraRigSettings camera_rig;
    std::vector<std::vector<RayPair>> ray_sets;
    std::vector<Observation> observations;  // the whole input batch
    std::vector<TraceEntry> trace;
};

// The residual: for origins oa, ob and directions da, db, the gap between the closest points over
// the sum of their ray parameters when both lie in front; the baseline for nearly parallel rays;
// |10 da - 10 db| / 50 + baseline when they meet behind a camera. Generic over the scalar so the
// least-squares solver can differentiate it; branches compare values only. The origins may be of a
// plainer type than the directions (constants the solver does not move).
template <typename T, typename O>
T ray_intersection_error(const O* oa, const O* ob, const T* da, const T* db) {
    using std::sqrt;
    const O w0[3] = {oa[0] - ob[0], oa[1] - ob[1], oa[2] - ob[2]};
    const T a = da[0] * da[0] + da[1] * da[1] + da[2] * da[2];
    const T b = da[0] * db[0] + da[1] * db[1] + da[2] * db[2];
    const T c = db[0] * db[0] + db[1] * db[1] + db[2] * db[2];
    const T d = da[0] * w0[0] + da[1] * w0[1] + da[2] * w0[2];
    const T e = db[0] * w0[0] + db[1] * w0[1] + db[2] * w0[2];
    const T den = a * c - b * b;
    const O baseline = sqrt(w0[0] * w0[0] + w0[1] * w0[1] + w0[2] * w0[2] + O(1e-30));
    if (den < T(1e-8)) return T(baseline);
    const T s = (b * e - c * d) / den;
    const T t = (a * e - b * d) / den;
    if (s > T(0) && t > T(0)) {
        T g[3];
        for (int i = 0; i < 3; ++i) g[i] = (oa[i] + s * da[i]) - (ob[i] + t * db[i]);
        return sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2] + T(1e-30)) / (s + t);
    }
    T f[3];
    for (int i = 0; i < 3; ++i) f[i] = T(10) * da[i] - T(10) * db[i];
    return sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2] + T(1e-30)) / T(50) + baseline;
}

// The least-squares residual of one observation: its two rays (camera frames) turned by the
// quaternions (w, x, y, z) of their cameras, v' = v + w t + u x t with t = 2 (u x v), not
// normalised (the manifold keeps q unit), then ray_intersection_error. The rays stay plain
// numbers: only the rotations are differentiated. Flattened: left to itself the compiler keeps
// the automatic-differentiation arithmetic as calls, the larger part of a solve's time.
struct IntersectionError {
    Ray ray_a;
    Ray ray_b;

    template <typename T>
    __attribute__((flatten)) bool operator()(const T* qa, const T* qb, T* residual) const {
        const double va[3] = {ray_a.direction.x, ray_a.direction.y, ray_a.direction.z};
        const double vb[3] = {ray_b.direction.x, ray_b.direction.y, ray_b.direction.z};
        T da[3], db[3];
        lens_quat_rotate(qa, va, da);
        lens_quat_rotate(qb, vb, db);
        const double oa[3] = {ray_a.origin.x, ray_a.origin.y, ray_a.origin.z};
        const double ob[3] = {ray_b.origin.x, ray_b.origin.y, ray_b.origin.z};
        residual[0] = ray_intersection_error(oa, ob, da, db);
        return true;
    }
};

// Back-projection of an image point of a rig camera (pixels of `size`) to a unit ray from the
// view's position, through the rig's lens model with `iterations` bisection steps; turned by the
// view's rotation when `applyRotation`. The rig's global pose is not applied.
Ray pixel_to_ray(const Config::CameraRigSettingsView& view, Vec2i size, Vec2 point, int32_t iterations,
                 bool applyRotation);

// The observations whose cameras are two different views of `rig` and whose sizes are positive
// and points finite, in input order.
std::vector<Observation> valid_observations(const std::vector<Observation>& observations,
                                            const Config::CameraRigSettings& rig);

// Per unordered camera pair (ascending pair key): pairs of 14 or fewer matches are dropped, the
// others keep the matches a fundamental matrix (RANSAC, 3 px) agrees with, in input order.
std::vector<Observation> filter_observations(const std::vector<Observation>& observations);

// `trials` solves of `iterations` each over random samples of `sampleSize` observations, each
// starting from the input rig; the rig becomes the hypothesis with the most observations below
// `threshold`, and those observations are returned. Empty (rig unchanged) when the sample is not
// smaller than the observation count or no trial found an inlier.
std::vector<Observation> solve_ransac(const std::vector<Observation>& observations, int32_t trials,
                                      int32_t sampleSize, int32_t iterations, float threshold,
                                      Config::CameraRigSettings& rig, int32_t keyCamera, std::mt19937& random);

// One least-squares solve of the rotations of the cameras occurring in `observations`, the key
// camera's held constant; written back into `rig` as quaternions. When `trace` is given the
// solve's rays become a new ray set of it and every iteration a trace entry. False, rig untouched,
// with nothing to solve (no observations, no views, negative limit) or when the solve ran away to
// non-finite values.
bool solve_rotations(const std::vector<Observation>& observations, Config::CameraRigSettings& rig, Result* trace,
                     int32_t maxIterations, int32_t keyCamera);

// The whole solve on the panorama video's rig and auto-calibration key camera. Empty with fewer
// than 20 valid observations per view, fewer than two views, too few matches left for the RANSAC
// sample (50 per view) or a solve that ran away (logged).
Option<Result> solve_auto_calibration(const Config::PanoramaVideoSettings& settings,
                                      const std::vector<Observation>& observations);

}  // namespace Mirn::AutoCalibrationSolver
