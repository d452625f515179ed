// The continuous calibration's solver (see the header). Ceres for the least squares (soft-L1 loss
// on every residual, unit quaternions on a manifold), OpenCV for the per-pair pre-filter.

#include "processing/auto_calibration/auto_calibration_solver.h"

#include <ceres/ceres.h>
#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <array>

#include "math/color.h"
#include "math/lens_model.h"
#include "math/quat.h"
#include "math/vec_ops.h"
#include "processing/auto_calibration/auto_calibration_common.h"
#include "utils/checked_cast.h"
#include "utils/log.h"

namespace Mirn::AutoCalibrationSolver {

namespace {

// Steps of the lens bisection in every ray this solver makes.
constexpr int32_t kRaySteps = 32;
// Soft-L1 scale of every residual.
constexpr double kLossScale = 1.0;
// Pre-filter: a pair needs this many matches to be judged at all.
constexpr size_t kMinPairMatches = 15;
constexpr double kFundamentalThresholdPx = 3.0;
constexpr double kFundamentalConfidence = 0.99;
// RANSAC stage.
constexpr int32_t kTrials = 50;
constexpr int32_t kSamplePerView = 50;
constexpr int32_t kTrialIterations = 50;
constexpr float kInlierThreshold = 0.05f;
constexpr int32_t kFinalIterations = 2000;
constexpr int32_t kMinObservationsPerView = 20;
// Colours of the traced ray pairs: 176/255 saturation, 250/255 value, random hue.
constexpr float kRaySaturation = 176.0f / 255.0f;
constexpr float kRayValue = 250.0f / 255.0f;

bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

using Blocks = std::map<int32_t, std::array<double, 4>>;

bool blocks_finite(const Blocks& blocks) {
    for (const auto& [no, q] : blocks) {
        for (double v : q) {
            // Beyond the float range the narrowing to the settings' f32 would fail too.
            if (!std::isfinite(v) || std::fabs(v) > 3.0e38) return false;
        }
    }
    return true;
}

Quat narrow_quat(const std::array<double, 4>& q) {
    return Quat{MIRN_CAST(float, q[0]), MIRN_CAST(float, q[1]), MIRN_CAST(float, q[2]), MIRN_CAST(float, q[3])};
}

class TraceCallback final : public ceres::IterationCallback {
public:
    TraceCallback(std::vector<TraceEntry>* trace, const Blocks* blocks, int32_t raySet, std::set<int32_t> cameras)
        : trace_(trace), blocks_(blocks), raySet_(raySet), cameras_(std::move(cameras)) {}

    ceres::CallbackReturnType operator()(const ceres::IterationSummary& summary) override {
        // A run-away state cannot be narrowed for display; stop the solve, the caller checks.
        if (!blocks_finite(*blocks_)) return ceres::SOLVER_ABORT;
        TraceEntry entry;
        entry.ray_set = raySet_;
        entry.cost = summary.cost;
        entry.cameras = cameras_;
        for (const auto& [no, q] : *blocks_) entry.rotations[no] = narrow_quat(q);
        trace_->push_back(std::move(entry));
        return ceres::SOLVER_CONTINUE;
    }

private:
    std::vector<TraceEntry>* trace_;
    const Blocks* blocks_;
    int32_t raySet_;
    std::set<int32_t> cameras_;
};

// One observation's rays in its cameras' frames (lens only, no rotation). They depend on the
// views' lenses, positions and the image sizes, which no solve changes: made once per observation
// and merely turned by every hypothesis.
struct CameraRays {
    bool valid = false;  // both cameras are views of the rig, and they differ
    int32_t camera_a = 0;
    int32_t camera_b = 0;
    size_t view_a = 0;  // index of the first view of each camera in the rig
    size_t view_b = 0;
    Ray a, b;
};

std::vector<CameraRays> camera_rays(const std::vector<Observation>& observations,
                                    const Config::CameraRigSettings& rig) {
    std::vector<CameraRays> out(observations.size());
    for (size_t i = 0; i < observations.size(); ++i) {
        const Observation& o = observations[i];
        const Config::CameraRigSettingsView* va = find_rig_view(rig, o.camera_a);
        const Config::CameraRigSettingsView* vb = find_rig_view(rig, o.camera_b);
        if (!va || !vb || o.camera_a == o.camera_b) continue;  // callers pass valid observations
        out[i] = {true,
                  o.camera_a,
                  o.camera_b,
                  size_t(va - rig.views.data()),
                  size_t(vb - rig.views.data()),
                  pixel_to_ray(*va, o.size_a, o.point_a, kRaySteps, false),
                  pixel_to_ray(*vb, o.size_b, o.point_b, kRaySteps, false)};
    }
    return out;
}

// How a solve factors its normal equations. A RANSAC trial solves a few hundred residuals in at
// most nine unknowns (three per non-key camera of a four-camera rig), where a dense Cholesky
// factoring beats the sparse machinery; the final solve keeps the library's default.
enum class Factoring { Default, Dense };

// solve_rotations on rays already made; invalid entries are passed over.
bool solve_camera_rays(const std::vector<CameraRays>& observations, Config::CameraRigSettings& rig, Result* trace,
                       int32_t maxIterations, int32_t keyCamera, Factoring factoring = Factoring::Default) {
    if (maxIterations < 0 || observations.empty() || rig.views.empty()) return false;
    Blocks blocks;
    for (const Config::CameraRigSettingsView& view : rig.views) {
        const Quat q = rig_view_quat(view);
        blocks[view.no] = {double(q.w), double(q.x), double(q.y), double(q.z)};
    }
    // A non-finite starting rotation would trip the quaternion manifold's own checks.
    if (!blocks_finite(blocks)) return false;
    std::set<int32_t> cameras;
    std::vector<RayPair> rays;
    if (trace) rays.reserve(observations.size());
    // Every residual has the same loss: one instance serves them all.
    ceres::SoftLOneLoss loss(kLossScale);
    ceres::Problem::Options problemOptions;
    problemOptions.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    for (const CameraRays& o : observations) {
        if (!o.valid) continue;
        cameras.insert(o.camera_a);
        cameras.insert(o.camera_b);
        if (trace) rays.push_back(RayPair{o.camera_a, o.camera_b, o.a, o.b, random_color(kRaySaturation, kRayValue)});
        auto* cost = new ceres::AutoDiffCostFunction<IntersectionError, 1, 4, 4>(new IntersectionError{o.a, o.b});
        problem.AddResidualBlock(cost, &loss, blocks[o.camera_a].data(), blocks[o.camera_b].data());
    }
    if (cameras.empty()) return false;

    ceres::Solver::Options options;
    options.max_num_iterations = maxIterations;
    options.logging_type = ceres::SILENT;
    if (factoring == Factoring::Dense) options.linear_solver_type = ceres::DENSE_NORMAL_CHOLESKY;
    std::unique_ptr<TraceCallback> callback;
    if (trace) {
        const int32_t index = MIRN_CAST(int32_t, trace->ray_sets.size());
        trace->ray_sets.push_back(std::move(rays));
        callback = std::make_unique<TraceCallback>(&trace->trace, &blocks, index, cameras);
        options.update_state_every_iteration = true;
        options.callbacks.push_back(callback.get());
    }
    for (const Config::CameraRigSettingsView& view : rig.views) {
        if (!cameras.count(view.no)) continue;
        double* block = blocks[view.no].data();
        if (!problem.HasParameterBlock(block)) continue;
        if (view.no == keyCamera) problem.SetParameterBlockConstant(block);
        else if (!problem.HasManifold(block)) problem.SetManifold(block, new ceres::QuaternionManifold());
    }
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);

    if (!blocks_finite(blocks)) return false;
    for (int32_t no : cameras) {
        if (Config::CameraRigSettingsView* view = find_rig_view(rig, no)) {
            view->rotation = Rotation::fromQuaternion(narrow_quat(blocks[no]));
        }
    }
    return true;
}

// solve_ransac on rays already made (index-aligned with the observations); returns the indices
// of the best inlier set, ascending.
std::vector<size_t> ransac_indices(const std::vector<CameraRays>& rays, int32_t trials, int32_t sampleSize,
                                   int32_t iterations, float threshold, Config::CameraRigSettings& rig,
                                   int32_t keyCamera, std::mt19937& random) {
    const int32_t n = MIRN_CAST(int32_t, rays.size());
    // A sample as large as the batch could never be drawn from it.
    if (sampleSize < 1 || sampleSize >= n) return {};
    Config::CameraRigSettings best = rig;
    std::vector<size_t> bestInliers, inliers;
    std::uniform_int_distribution<int32_t> pick(0, n - 1);
    std::vector<uint8_t> drawn(rays.size());
    std::vector<int32_t> indices;
    indices.reserve(size_t(sampleSize));
    std::vector<CameraRays> sample;
    sample.reserve(size_t(sampleSize));
    std::vector<Quat> turns(rig.views.size());
    for (int32_t trial = 0; trial < trials; ++trial) {
        // sampleSize distinct indices, in ascending order.
        indices.clear();
        while (int32_t(indices.size()) < sampleSize) {
            const int32_t i = pick(random);
            if (!drawn[size_t(i)]) {
                drawn[size_t(i)] = 1;
                indices.push_back(i);
            }
        }
        std::sort(indices.begin(), indices.end());
        sample.clear();
        for (int32_t i : indices) {
            drawn[size_t(i)] = 0;
            sample.push_back(rays[size_t(i)]);
        }
        Config::CameraRigSettings hypothesis = rig;
        if (!solve_camera_rays(sample, hypothesis, nullptr, iterations, keyCamera, Factoring::Dense)) continue;
        for (size_t v = 0; v < hypothesis.views.size(); ++v) turns[v] = rig_view_quat(hypothesis.views[v]);
        inliers.clear();
        for (size_t i = 0; i < rays.size(); ++i) {
            // As Observation::intersection_error under the hypothesis; a camera the rig lacks, or a
            // NaN error (which fails the comparison), is no inlier.
            const CameraRays& r = rays[i];
            if (!r.valid) continue;
            const Ray a{r.a.origin, quat_rotate(turns[r.view_a], r.a.direction)};
            const Ray b{r.b.origin, quat_rotate(turns[r.view_b], r.b.direction)};
            if (ray_pair_error(a, b) < threshold) inliers.push_back(i);
        }
        if (inliers.size() > bestInliers.size()) {
            std::swap(bestInliers, inliers);
            best = std::move(hypothesis);
        }
    }
    rig = std::move(best);
    return bestInliers;
}

}  // namespace

float Observation::intersection_error(const Config::CameraRigSettings& rig) const {
    const Config::CameraRigSettingsView* va = find_rig_view(rig, camera_a);
    const Config::CameraRigSettingsView* vb = find_rig_view(rig, camera_b);
    if (!va || !vb) return std::nanf("");
    const Ray a = pixel_to_ray(*va, size_a, point_a, kRaySteps, true);
    const Ray b = pixel_to_ray(*vb, size_b, point_b, kRaySteps, true);
    return ray_pair_error(a, b);
}

Ray pixel_to_ray(const Config::CameraRigSettingsView& view, Vec2i size, Vec2 point, int32_t iterations,
                 bool applyRotation) {
    float k[5] = {};
    for (size_t i = 0; i < 5 && i < view.k.size(); ++i) k[i] = view.k[i];
    const float offset[2] = {view.offset.x, view.offset.y};
    const float pixel[2] = {point.x, point.y};
    float uv[2];
    pixel_to_image_plane(size.x, size.y, pixel, uv);
    float d[3];
    lens_unproject(k, offset, view.max_theta, uv, iterations, d);
    Vec3 direction{d[0], d[1], d[2]};
    if (applyRotation) direction = quat_rotate(rig_view_quat(view), direction);
    return Ray{view.position, direction};
}

std::vector<Observation> valid_observations(const std::vector<Observation>& observations,
                                            const Config::CameraRigSettings& rig) {
    std::vector<Observation> out;
    out.reserve(observations.size());
    for (const Observation& o : observations) {
        if (o.camera_a == o.camera_b) continue;
        if (!find_rig_view(rig, o.camera_a) || !find_rig_view(rig, o.camera_b)) continue;
        if (o.size_a.x <= 0 || o.size_a.y <= 0 || o.size_b.x <= 0 || o.size_b.y <= 0) continue;
        if (!finite(o.point_a) || !finite(o.point_b)) continue;
        out.push_back(o);
    }
    return out;
}

std::vector<Observation> filter_observations(const std::vector<Observation>& observations) {
    std::map<uint64_t, std::vector<const Observation*>> groups;
    for (const Observation& o : observations) groups[camera_pair_key(o.camera_a, o.camera_b)].push_back(&o);
    std::vector<Observation> out;
    for (const auto& [key, group] : groups) {
        if (group.size() < kMinPairMatches) continue;
        std::vector<cv::Point2f> a, b;
        a.reserve(group.size());
        b.reserve(group.size());
        for (const Observation* o : group) {
            a.emplace_back(o->point_a.x, o->point_a.y);
            b.emplace_back(o->point_b.x, o->point_b.y);
        }
        std::vector<uchar> mask;
        cv::findFundamentalMat(a, b, cv::FM_RANSAC, kFundamentalThresholdPx, kFundamentalConfidence, mask);
        if (mask.size() != group.size()) continue;  // no model found: nothing of the pair is kept
        for (size_t i = 0; i < group.size(); ++i) {
            if (mask[i]) out.push_back(*group[i]);
        }
    }
    return out;
}

bool solve_rotations(const std::vector<Observation>& observations, Config::CameraRigSettings& rig, Result* trace,
                     int32_t maxIterations, int32_t keyCamera) {
    if (maxIterations < 0 || observations.empty() || rig.views.empty()) return false;
    return solve_camera_rays(camera_rays(observations, rig), rig, trace, maxIterations, keyCamera);
}

std::vector<Observation> solve_ransac(const std::vector<Observation>& observations, int32_t trials,
                                      int32_t sampleSize, int32_t iterations, float threshold,
                                      Config::CameraRigSettings& rig, int32_t keyCamera, std::mt19937& random) {
    if (sampleSize < 1 || size_t(sampleSize) >= observations.size()) return {};
    const std::vector<size_t> inliers = ransac_indices(camera_rays(observations, rig), trials, sampleSize, iterations,
                                                       threshold, rig, keyCamera, random);
    std::vector<Observation> out;
    out.reserve(inliers.size());
    for (size_t i : inliers) out.push_back(observations[i]);
    return out;
}

Option<Result> solve_auto_calibration(const Config::PanoramaVideoSettings& settings,
                                      const std::vector<Observation>& observations) {
    // One generator per solver thread, never reseeded: consecutive solves draw one sequence.
    thread_local std::mt19937 random;
    const Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    const int32_t views = MIRN_CAST(int32_t, rig.views.size());
    const std::vector<Observation> valid = valid_observations(observations, rig);
    const int32_t n = MIRN_CAST(int32_t, valid.size());
    if (views < 2 || n < kMinObservationsPerView * views) return Option<Result>::none();

    Result result;
    result.camera_rig = rig;
    result.observations = observations;
    MIRN_LOG_DEBUG("Running Auto Calibration Solver with %zu observations", size_t(n));

    int32_t keyCamera = rig.views.front().no;
    if (find_rig_view(rig, settings.auto_calibration.key_camera_number)) {
        keyCamera = settings.auto_calibration.key_camera_number;
    }
    const std::vector<Observation> filtered = filter_observations(valid);
    const int32_t sampleSize = kSamplePerView * views;
    if (sampleSize >= MIRN_CAST(int32_t, filtered.size())) {
        MIRN_LOG_DEBUG("Auto Calibration Solver: %zu matches pass the pre-filter, the sample needs more than %d",
                       filtered.size(), sampleSize);
        return Option<Result>::none();
    }
    // The rays of the pre-filtered matches serve the RANSAC trials and the final solve alike.
    const std::vector<CameraRays> rays = camera_rays(filtered, result.camera_rig);
    const std::vector<size_t> inliers = ransac_indices(rays, kTrials, sampleSize, kTrialIterations, kInlierThreshold,
                                                       result.camera_rig, keyCamera, random);
    std::vector<CameraRays> inlierRays;
    inlierRays.reserve(inliers.size());
    for (size_t i : inliers) inlierRays.push_back(rays[i]);
    bool finiteRig = inliers.empty() || solve_camera_rays(inlierRays, result.camera_rig, &result, kFinalIterations,
                                                          keyCamera);
    // A non-finite rotation (a run-away solve, or one already in the input) must never become the
    // hypothesis the service may apply.
    for (const Config::CameraRigSettingsView& view : result.camera_rig.views) {
        if (view.rotation.kind != RotationKind::Invalid && !view.rotation.isFinite()) finiteRig = false;
    }
    if (!finiteRig) {
        MIRN_LOG_ERROR("Auto Calibration Solver: non-finite camera rotation, no hypothesis");
        return Option<Result>::none();
    }
    MIRN_LOG_DEBUG("Auto Calibration Solver finished.");
    return Option<Result>::some(std::move(result));
}

}  // namespace Mirn::AutoCalibrationSolver
