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

// A cleared rotation record holds no rotation; it counts as none (identity).
Quat view_quat(const Config::CameraRigSettingsView& view) {
    if (view.rotation.kind == RotationKind::Invalid) return Quat{1, 0, 0, 0};
    return view.rotation.toQuaternion(RotationOrder::z_y_x);
}

bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

struct IntersectionError {
    Ray ray_a;
    Ray ray_b;

    // v' = v + w t + u x t with t = 2 (u x v); not normalised (the manifold keeps q unit).
    template <typename T>
    static void turn(const T* q, const Vec3& v, T* out) {
        const T vv[3] = {T(double(v.x)), T(double(v.y)), T(double(v.z))};
        lens_quat_rotate(q, vv, out);
    }

    template <typename T>
    bool operator()(const T* qa, const T* qb, T* residual) const {
        T da[3], db[3];
        turn(qa, ray_a.direction, da);
        turn(qb, ray_b.direction, db);
        const T oa[3] = {T(double(ray_a.origin.x)), T(double(ray_a.origin.y)), T(double(ray_a.origin.z))};
        const T ob[3] = {T(double(ray_b.origin.x)), T(double(ray_b.origin.y)), T(double(ray_b.origin.z))};
        residual[0] = ray_intersection_error(oa, ob, da, db);
        return true;
    }
};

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
    if (applyRotation) direction = quat_rotate(view_quat(view), direction);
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
    Blocks blocks;
    for (const Config::CameraRigSettingsView& view : rig.views) {
        const Quat q = view_quat(view);
        blocks[view.no] = {double(q.w), double(q.x), double(q.y), double(q.z)};
    }
    // A non-finite starting rotation would trip the quaternion manifold's own checks.
    if (!blocks_finite(blocks)) return false;
    std::set<int32_t> cameras;
    std::vector<RayPair> rays;
    rays.reserve(observations.size());
    ceres::Problem problem;
    for (const Observation& o : observations) {
        const Config::CameraRigSettingsView* va = find_rig_view(rig, o.camera_a);
        const Config::CameraRigSettingsView* vb = find_rig_view(rig, o.camera_b);
        if (!va || !vb || o.camera_a == o.camera_b) continue;  // callers pass valid observations
        cameras.insert(o.camera_a);
        cameras.insert(o.camera_b);
        const Ray ra = pixel_to_ray(*va, o.size_a, o.point_a, kRaySteps, false);
        const Ray rb = pixel_to_ray(*vb, o.size_b, o.point_b, kRaySteps, false);
        if (trace) rays.push_back(RayPair{o.camera_a, o.camera_b, ra, rb, random_color(kRaySaturation, kRayValue)});
        auto* cost = new ceres::AutoDiffCostFunction<IntersectionError, 1, 4, 4>(new IntersectionError{ra, rb});
        problem.AddResidualBlock(cost, new ceres::SoftLOneLoss(kLossScale), blocks[o.camera_a].data(),
                                 blocks[o.camera_b].data());
    }
    if (cameras.empty()) return false;

    ceres::Solver::Options options;
    options.max_num_iterations = maxIterations;
    options.logging_type = ceres::SILENT;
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

std::vector<Observation> solve_ransac(const std::vector<Observation>& observations, int32_t trials,
                                      int32_t sampleSize, int32_t iterations, float threshold,
                                      Config::CameraRigSettings& rig, int32_t keyCamera, std::mt19937& random) {
    const int32_t n = MIRN_CAST(int32_t, observations.size());
    // A sample as large as the batch could never be drawn from it.
    if (sampleSize < 1 || sampleSize >= n) return {};
    Config::CameraRigSettings best = rig;
    std::vector<Observation> bestInliers;
    std::uniform_int_distribution<int32_t> pick(0, n - 1);
    // The rays in their cameras' frames are the same in every trial (a trial turns the cameras
    // only): made once, each trial merely turns them.
    struct CameraRays {
        bool valid = false;
        Ray a, b;
    };
    std::vector<CameraRays> rays(observations.size());
    for (size_t i = 0; i < observations.size(); ++i) {
        const Observation& o = observations[i];
        const Config::CameraRigSettingsView* va = find_rig_view(rig, o.camera_a);
        const Config::CameraRigSettingsView* vb = find_rig_view(rig, o.camera_b);
        if (!va || !vb) continue;
        rays[i] = {true, pixel_to_ray(*va, o.size_a, o.point_a, kRaySteps, false),
                   pixel_to_ray(*vb, o.size_b, o.point_b, kRaySteps, false)};
    }
    for (int32_t trial = 0; trial < trials; ++trial) {
        std::set<int32_t> indices;
        while (int32_t(indices.size()) < sampleSize) indices.insert(pick(random));
        std::vector<Observation> sample;
        sample.reserve(indices.size());
        for (int32_t i : indices) sample.push_back(observations[size_t(i)]);
        Config::CameraRigSettings hypothesis = rig;
        if (!solve_rotations(sample, hypothesis, nullptr, iterations, keyCamera)) continue;
        std::map<int32_t, Quat> turns;
        for (const Config::CameraRigSettingsView& view : hypothesis.views) turns.emplace(view.no, view_quat(view));
        std::vector<Observation> inliers;
        for (size_t i = 0; i < observations.size(); ++i) {
            // As Observation::intersection_error under the hypothesis; a camera the rig lacks, or a
            // NaN error (which fails the comparison), is no inlier.
            if (!rays[i].valid) continue;
            const Ray a{rays[i].a.origin, quat_rotate(turns[observations[i].camera_a], rays[i].a.direction)};
            const Ray b{rays[i].b.origin, quat_rotate(turns[observations[i].camera_b], rays[i].b.direction)};
            if (ray_pair_error(a, b) < threshold) inliers.push_back(observations[i]);
        }
        if (inliers.size() > bestInliers.size()) {
            bestInliers = std::move(inliers);
            best = std::move(hypothesis);
        }
    }
    rig = std::move(best);
    return bestInliers;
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
    const std::vector<Observation> inliers = solve_ransac(filtered, kTrials, sampleSize, kTrialIterations,
                                                          kInlierThreshold, result.camera_rig, keyCamera, random);
    bool finiteRig = inliers.empty() || solve_rotations(inliers, result.camera_rig, &result, kFinalIterations,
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
