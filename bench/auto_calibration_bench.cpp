// Continuous calibration: one whole solve of 12000 observations between four cameras (pre-filter,
// RANSAC, final traced solve) and each stage alone, against a plain Ceres solve of the same final
// problem (same rays, residual, loss and manifold, no trace); and the rating of a
// keyframe of 12000 matches (Keyframe::evaluate) against as many bare ray intersections of
// precomputed rays. The observations are the tests' own: points projected through a known rig,
// 0.3 px noise, 10 % wrong matches, every non-key rotation turned by up to 3 degrees.

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include <array>
#include <map>
#include <random>

#include "bench_start.h"
#include "generated_settings/panorama_video_settings.h"
#include "math/ray.h"
#include "processing/auto_calibration/auto_calibration_common.h"
#include "processing/auto_calibration/auto_calibration_solver.h"
#include "processing/auto_calibration/keyframe.h"
#include "tests/processing/auto_calibration/synthetic_matches.h"
#include "tests/processing/auto_calibration/test_rig.h"

namespace {

using namespace Mirn;
using namespace Mirn::AutoCalibrationTest;
using AutoCalibrationSolver::Observation;

// Both the number asked of the generator and the exact length kept, since the list is resized to
// it afterwards.
constexpr size_t kObservations = 12000;
// The one iteration cap for the traced final solve and for the plain Ceres anchor. A change
// applies to both, which keeps their times comparable.
constexpr int32_t kFinalIterations = 2000;

// The input shared by the solver benchmarks, built in dependency order: the turned rig goes into
// the settings, the observations are filtered against it, then RANSAC yields the inliers and the
// rig from which both final solves start.
struct Problem {
    Config::PanoramaVideoSettings settings;
    std::vector<Observation> observations;
    // The final solve's input: the agreeing matches and the rig RANSAC chose.
    std::vector<Observation> inliers;
    Config::CameraRigSettings ransacRig;

    Problem() {
        // Fixed seeds, here and for the RANSAC draws, give each run of the program the same
        // problem, so times from different runs refer to the same work.
        std::mt19937 random(48);
        const std::vector<TrueCamera> truth = true_rig();
        observations = make_observations(truth, kObservations, 0.3, 0.1, random);
        observations.resize(kObservations);
        // A reference into the settings, so the views pushed below are the very rig the whole
        // solve reads as its starting point.
        Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
        std::uniform_real_distribution<double> angle(-3.0, 3.0), unit(-1.0, 1.0);
        for (const TrueCamera& c : truth) {
            Config::CameraRigSettingsView view = view_of(c);
            // Camera 1 keeps its true rotation because it is the key camera set below, the one the
            // anchor also holds constant. The others start off by up to 3 degrees, about 0.052
            // rad.
            if (c.no != 1) {
                const D4 turned = quat_mul(
                    c.rotation, quat_about(angle(random) * kPi / 180.0, {unit(random), unit(random), unit(random)}));
                view.rotation = Rotation::fromQuaternion(
                    Quat{float(turned[0]), float(turned[1]), float(turned[2]), float(turned[3])});
            }
            rig.views.push_back(view);
        }
        settings.auto_calibration.key_camera_number = 1;
        // RANSAC gets a copy to write its choice into. The rig in the settings must stay at the
        // turned start, or the whole solve would begin from an already improved one.
        ransacRig = rig;
        std::mt19937 draws(7);
        const std::vector<Observation> filtered =
            AutoCalibrationSolver::filter_observations(AutoCalibrationSolver::valid_observations(observations, rig));
        inliers = AutoCalibrationSolver::solve_ransac(filtered, 50, 200, 50, 0.05f, ransacRig, 1, draws);
    }
    // Built on the first call and const from then on. Benchmarks reach it before their timing
    // loop, so the setup, which includes a RANSAC run, is not in their times.
    static const Problem& get() {
        static const Problem problem;
        return problem;
    }
};

void BM_Solve_Whole(benchmark::State& state) {
    const Problem& p = Problem::get();
    size_t steps = 0;
    for (auto _ : state) {
        const Option<AutoCalibrationSolver::Result> result =
            AutoCalibrationSolver::solve_auto_calibration(p.settings, p.observations);
        // Zero when the solve gives no result, so a trace_steps of 0 in the report can mean a
        // failed solve. The counter shows the last iteration only.
        steps = result.hasValue() ? result.value.trace.size() : 0;
        benchmark::DoNotOptimize(steps);
    }
    state.counters["trace_steps"] = double(steps);
    state.counters["observations"] = double(p.observations.size());
}
BENCHMARK(BM_Solve_Whole)->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(3));

// The whole solve's first two stages alone, to show where its time goes.
void BM_Solve_PreFilter(benchmark::State& state) {
    const Problem& p = Problem::get();
    const Config::CameraRigSettings& rig = p.settings.typeData.panorama_video_config.camera_rig;
    size_t kept = 0;
    for (auto _ : state) {
        // The validity check is timed together with the filter, as the filter takes its output.
        kept = AutoCalibrationSolver::filter_observations(AutoCalibrationSolver::valid_observations(p.observations, rig))
                   .size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_Solve_PreFilter)->Unit(benchmark::kMillisecond);

void BM_Solve_Ransac(benchmark::State& state) {
    const Problem& p = Problem::get();
    const Config::CameraRigSettings& rig = p.settings.typeData.panorama_video_config.camera_rig;
    // Filtered once outside the loop, so that only RANSAC is timed.
    const std::vector<Observation> filtered =
        AutoCalibrationSolver::filter_observations(AutoCalibrationSolver::valid_observations(p.observations, rig));
    size_t inliers = 0;
    for (auto _ : state) {
        // A fresh rig and a reseeded generator in each iteration. Otherwise later iterations would
        // start from the rig chosen before and draw other samples, and the iterations would no
        // longer time the same work.
        Config::CameraRigSettings chosen = rig;
        std::mt19937 draws(7);
        inliers = AutoCalibrationSolver::solve_ransac(filtered, 50, 200, 50, 0.05f, chosen, 1, draws).size();
        benchmark::DoNotOptimize(chosen);
    }
    state.counters["inliers"] = double(inliers);
}
BENCHMARK(BM_Solve_Ransac)->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(3));

void BM_Solve_FinalTraced(benchmark::State& state) {
    const Problem& p = Problem::get();
    size_t steps = 0;
    for (auto _ : state) {
        // Copied anew each time: the solve works on this rig, and starting from an already solved
        // one would leave it little to do.
        Config::CameraRigSettings rig = p.ransacRig;
        AutoCalibrationSolver::Result trace;
        AutoCalibrationSolver::solve_rotations(p.inliers, rig, &trace, kFinalIterations, 1);
        steps = trace.trace.size();
        benchmark::DoNotOptimize(rig);
    }
    state.counters["trace_steps"] = double(steps);
    state.counters["inliers"] = double(p.inliers.size());
}
BENCHMARK(BM_Solve_FinalTraced)->Unit(benchmark::kMillisecond);

// Anchor: Ceres alone on the final problem (the solver's residual, loss and manifold; rays made
// once, outside the timing; no trace).
void BM_Solve_PlainCeres(benchmark::State& state) {
    const Problem& p = Problem::get();
    const Config::CameraRigSettings& rig = p.ransacRig;
    // One ray pair per inlier, in the same order. The residual loop below relies on this, taking
    // the rays from rays[i] and the camera numbers from p.inliers[i].
    std::vector<std::array<Ray, 2>> rays;
    for (const Observation& o : p.inliers) {
        rays.push_back(
            {AutoCalibrationSolver::pixel_to_ray(*find_rig_view(rig, o.camera_a), o.size_a, o.point_a, 32, false),
             AutoCalibrationSolver::pixel_to_ray(*find_rig_view(rig, o.camera_b), o.size_b, o.point_b, 32, false)});
    }
    int64_t iterations = 0;
    for (auto _ : state) {
        // Ceres keeps raw pointers to these quaternions and writes the solution into them. Map
        // nodes don't move, so the pointers stay valid, and refilling the map in each iteration
        // restores the starting rotations.
        std::map<int32_t, std::array<double, 4>> blocks;
        for (const Config::CameraRigSettingsView& view : rig.views) {
            const Quat q = view.rotation.toQuaternion(RotationOrder::z_y_x);
            // The real part goes first, the order QuaternionManifold expects.
            blocks[view.no] = {q.w, q.x, q.y, q.z};
        }
        // Grows like a square for small residuals and about linearly for large ones, which limits
        // the pull of wrong matches: a squared residual of 3 counts as 2, one of 99 as 18.
        ceres::SoftLOneLoss loss(1.0);
        ceres::Problem::Options problemOptions;
        // All residual blocks share the one loss on the stack. With the default ownership the
        // problem would delete it in its destructor.
        problemOptions.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
        ceres::Problem problem(problemOptions);
        for (size_t i = 0; i < rays.size(); ++i) {
            // One residual from two quaternions of four numbers each. The problem owns the cost
            // function, which in turn owns the functor, so neither is deleted here.
            auto* cost = new ceres::AutoDiffCostFunction<AutoCalibrationSolver::IntersectionError, 1, 4, 4>(
                new AutoCalibrationSolver::IntersectionError{rays[i][0], rays[i][1]});
            problem.AddResidualBlock(cost, &loss, blocks[p.inliers[i].camera_a].data(),
                                     blocks[p.inliers[i].camera_b].data());
        }
        for (auto& [no, block] : blocks) {
            // A camera without inliers was never added to the problem, and Ceres aborts when asked
            // to change a block it doesn't know.
            if (!problem.HasParameterBlock(block.data())) continue;
            if (no == 1) {
                problem.SetParameterBlockConstant(block.data());
            } else {
                // Restricts steps to the three degrees of freedom of a rotation, so the four
                // numbers keep unit length.
                problem.SetManifold(block.data(), new ceres::QuaternionManifold());
            }
        }
        ceres::Solver::Options options;
        options.max_num_iterations = kFinalIterations;
        options.logging_type = ceres::SILENT;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        // Ceres also records the starting point as an entry, so this is one more than the steps
        // tried.
        iterations = int64_t(summary.iterations.size());
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["iterations"] = double(iterations);
}
BENCHMARK(BM_Solve_PlainCeres)->Unit(benchmark::kMillisecond);

// ---- Rating a keyframe ----

struct Matches {
    std::vector<FeatureMatch> matches;
    ImageSizes sizes;
    std::vector<std::array<Ray, 2>> rays;
    Matches() {
        const Problem& p = Problem::get();
        for (const Observation& o : p.observations) {
            matches.push_back(FeatureMatch{o.camera_a, o.camera_b, o.point_a, o.point_b});
            sizes[o.camera_a] = o.size_a;
            sizes[o.camera_b] = o.size_b;
        }
        const Config::CameraRigSettings& rig = p.settings.typeData.panorama_video_config.camera_rig;
        // These rays come from the turned rig in the settings, the one evaluate is given, and with
        // other arguments than the anchor solve's rays, so the two sets are not interchangeable.
        for (const Observation& o : p.observations) {
            rays.push_back(
                {AutoCalibrationSolver::pixel_to_ray(*find_rig_view(rig, o.camera_a), o.size_a, o.point_a, 16, true),
                 AutoCalibrationSolver::pixel_to_ray(*find_rig_view(rig, o.camera_b), o.size_b, o.point_b, 16, true)});
        }
    }
    static const Matches& get() {
        static const Matches matches;
        return matches;
    }
};

// A keyframe rated again (the service rates each keyframe under the current rig and the
// hypothesis): its rays are kept, only turned and intersected.
void BM_Evaluate_Keyframe(benchmark::State& state) {
    const Matches& m = Matches::get();
    KeyframeMatches keyframe(m.matches);
    KeyframeEvaluation out;
    // An untimed first rating makes the rays that the timed ones reuse.
    Keyframe::evaluate(out, keyframe, m.sizes, Problem::get().settings);
    for (auto _ : state) {
        Keyframe::evaluate(out, keyframe, m.sizes, Problem::get().settings);
        benchmark::DoNotOptimize(out.errors.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(m.matches.size()));
}
BENCHMARK(BM_Evaluate_Keyframe)->Unit(benchmark::kMicrosecond);

// A keyframe's first rating: grouping the matches and making the rated pairs' rays.
void BM_Evaluate_KeyframeFirst(benchmark::State& state) {
    const Matches& m = Matches::get();
    KeyframeEvaluation out;
    for (auto _ : state) {
        // Takes the plain match list instead of a KeyframeMatches that outlives the call, so no
        // grouping or rays carry over from one iteration to the next.
        Keyframe::evaluate(out, m.matches, m.sizes, Problem::get().settings);
        benchmark::DoNotOptimize(out.errors.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(m.matches.size()));
}
BENCHMARK(BM_Evaluate_KeyframeFirst)->Unit(benchmark::kMicrosecond);

// Anchor: the bare closest approach of the same ray pairs, precomputed.
void BM_Evaluate_BareIntersections(benchmark::State& state) {
    const Matches& m = Matches::get();
    for (auto _ : state) {
        // Summing a coordinate of each midpoint gives the results a use, so the compiler can't
        // drop the intersections.
        float sum = 0;
        for (const std::array<Ray, 2>& pair : m.rays) {
            Vec3 mid;
            closest_points_of_rays(pair[0], pair[1], &mid);
            sum += mid.x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(m.rays.size()));
}
BENCHMARK(BM_Evaluate_BareIntersections)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
