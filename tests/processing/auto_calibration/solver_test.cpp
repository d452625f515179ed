// The continuous calibration's rotation solver against matches the test makes itself: random
// points 2-20 m away projected through a known four-camera fisheye rig by the test's own lens code
// (independent of the program's), with pixel noise and wrong matches, and the rig's rotations
// turned by a few degrees. The solve must bring them back; the measures must give the known values.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "config/log_capture.h"
#include "processing/auto_calibration/auto_calibration_common.h"
#include "processing/auto_calibration/auto_calibration_solver.h"
#include "synthetic_matches.h"
#include "test_rig.h"

namespace Mirn {
namespace {

using AutoCalibrationSolver::Observation;
using namespace AutoCalibrationTest;

Config::PanoramaVideoSettings settings_of(const std::vector<TrueCamera>& rig, int32_t keyCamera) {
    Config::PanoramaVideoSettings settings;
    Config::CameraRigSettings& cameraRig = settings.typeData.panorama_video_config.camera_rig;
    cameraRig.global_position = {0.5f, 1.5f, -2.0f};
    cameraRig.global_rotation = Rotation::fromEulerDegrees({0, 30, 0});
    cameraRig.distance_to_floor = 1.7f;
    for (const TrueCamera& c : rig) cameraRig.views.push_back(view_of(c));
    settings.auto_calibration.key_camera_number = keyCamera;
    return settings;
}

TEST(AutoCalibrationSolver, TurnedRotationsComeBackFromNoisyMatchesWithWrongOnes) {
    std::mt19937 random(2024);
    const std::vector<TrueCamera> truth = true_rig();
    std::vector<Observation> observations = make_observations(truth, 1600, 0.3, 0.2, random);
    // Matches the rig cannot explain: a camera it does not have, one camera on both sides.
    const size_t good = observations.size();
    for (int i = 0; i < 30; ++i) {
        observations.push_back(Observation{9, 1, {100.0f + i, 200}, {300, 400}, {kWidth, kHeight}, {kWidth, kHeight}});
        observations.push_back(Observation{3, 3, {500.0f + i, 200}, {510, 210}, {kWidth, kHeight}, {kWidth, kHeight}});
    }

    const int32_t key = 2;
    Config::PanoramaVideoSettings settings = settings_of(truth, key);
    // A fifth view that no match names, its rotation kept in Euler form.
    Config::CameraRigSettingsView idle = view_of(truth[0]);
    idle.no = 5;
    idle.rotation = Rotation::fromEulerDegrees({1, 2, 3});
    Config::CameraRigSettings& input = settings.typeData.panorama_video_config.camera_rig;
    input.views.push_back(idle);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), angle(1.0, 3.0);
    for (Config::CameraRigSettingsView& view : input.views) {
        if (view.no == key || view.no == 5) continue;
        const D4 turn = quat_about(angle(random) * kPi / 180.0, {unit(random), unit(random), unit(random)});
        const D4 turned = quat_mul(quat_of(view.rotation), turn);
        view.rotation = Rotation::fromQuaternion(
            Quat{float(turned[0]), float(turned[1]), float(turned[2]), float(turned[3])});
    }

    const Option<AutoCalibrationSolver::Result> result = AutoCalibrationSolver::solve_auto_calibration(settings, observations);
    ASSERT_TRUE(result.hasValue());
    const Config::CameraRigSettings& solved = result.value.camera_rig;
    ASSERT_EQ(solved.views.size(), input.views.size());
    EXPECT_EQ(result.value.observations.size(), observations.size());
    EXPECT_GT(good, 1000u);
    for (size_t i = 0; i < truth.size(); ++i) {
        const Config::CameraRigSettingsView& view = solved.views[i];
        ASSERT_EQ(view.no, truth[i].no);
        if (view.no == key) {
            EXPECT_EQ(view.rotation, input.views[i].rotation);
            EXPECT_EQ(view.rotation.kind, RotationKind::Quat);
        } else {
            EXPECT_LT(quat_angle_deg(quat_of(view.rotation), truth[i].rotation), 0.1) << "camera " << view.no;
            EXPECT_GT(quat_angle_deg(quat_of(input.views[i].rotation), truth[i].rotation), 0.9) << "camera " << view.no;
        }
        EXPECT_EQ(view.k, input.views[i].k);
        EXPECT_EQ(view.offset, input.views[i].offset);
        EXPECT_EQ(view.position, input.views[i].position);
        EXPECT_EQ(view.max_theta, input.views[i].max_theta);
        EXPECT_EQ(view.color_gain, input.views[i].color_gain);
    }
    const Config::CameraRigSettingsView& idleSolved = solved.views.back();
    EXPECT_EQ(idleSolved.rotation.kind, RotationKind::EulerDeg);
    EXPECT_EQ(idleSolved.rotation, idle.rotation);
    EXPECT_EQ(solved.global_position, input.global_position);
    EXPECT_EQ(solved.global_rotation, input.global_rotation);
    EXPECT_EQ(solved.distance_to_floor, input.distance_to_floor);

    // The final solve is traced: its rays are set 0, every entry lists every view.
    ASSERT_EQ(result.value.ray_sets.size(), 1u);
    EXPECT_FALSE(result.value.ray_sets[0].empty());
    ASSERT_FALSE(result.value.trace.empty());
    for (const AutoCalibrationSolver::TraceEntry& entry : result.value.trace) {
        EXPECT_EQ(entry.ray_set, 0);
        EXPECT_EQ(entry.rotations.size(), input.views.size());
        EXPECT_EQ(entry.cameras, (std::set<int32_t>{1, 2, 3, 4}));
    }
    EXPECT_LE(result.value.trace.back().cost, result.value.trace.front().cost);
}

TEST(AutoCalibrationSolver, RayIntersectionErrorCases) {
    struct Case {
        const char* name;
        D3 oa, ob, da, db;
        double expected, tolerance;
    };
    const double dx = 0.1;
    const double len = std::sqrt(1 + dx * dx);  // unit directions: the parameters are distances
    const Case cases[] = {
        // Meeting 1 m in front of both with a 2 cm vertical gap: gap over the summed distances.
        {"2 cm gap at 1 m", {-dx, 0, 0}, {dx, 0.02, 0}, {dx / len, 0, -1 / len}, {-dx / len, 0, -1 / len},
         0.02 / (2 * len), 1e-9},
        {"parallel 0.3 apart", {-0.15, 0, 0}, {0.15, 0, 0}, {0, 0, -1}, {0, 0, -1}, 0.3, 1e-9},
        // Diverging: they meet behind both cameras.
        {"behind", {-0.1, 0, 0}, {0.1, 0, 0}, {-0.6, 0, -0.8}, {0.6, 0, -0.8}, 12.0 / 50.0 + 0.2, 1e-9},
    };
    for (const Case& c : cases) {
        const double value = AutoCalibrationSolver::ray_intersection_error(c.oa.data(), c.ob.data(), c.da.data(), c.db.data());
        EXPECT_NEAR(value, c.expected, c.tolerance) << c.name;
    }
    EXPECT_NEAR(0.02 / (2 * len), 0.01, 1e-4);
}

TEST(AutoCalibrationSolver, ObservationErrorUnderARig) {
    // Two cameras 0.3 m apart looking down -z; the image centre is parallel rays.
    TrueCamera left, right;
    left.no = 1;
    left.position = {-0.15, 0, 0};
    right.no = 2;
    right.position = {0.15, 0, 0};
    Config::CameraRigSettings rig;
    rig.views = {view_of(left), view_of(right)};
    const Vec2i size{kWidth, kHeight};
    const Vec2 centre{kWidth / 2.0f, kHeight / 2.0f};
    EXPECT_NEAR((Observation{1, 2, centre, centre, size, size}.intersection_error(rig)), 0.3f, 1e-4f);

    // A point 3 m away seen by both through the test's own lens code: the program's back-projection
    // must agree, so the rays meet.
    Vec2 pa, pb;
    ASSERT_TRUE(project(left, {0.4, 0.3, -3.0}, 1.5, &pa));
    ASSERT_TRUE(project(right, {0.4, 0.3, -3.0}, 1.5, &pb));
    EXPECT_LT((Observation{1, 2, pa, pb, size, size}.intersection_error(rig)), 2e-5f);
    // A camera the rig does not have: no measure.
    EXPECT_TRUE(std::isnan(Observation{1, 7, pa, pb, size, size}.intersection_error(rig)));

    // The image centre of a view without offset looks along the axis, tilted towards +x.
    const Ray ray = AutoCalibrationSolver::pixel_to_ray(rig.views[0], size, centre, 32, false);
    EXPECT_NEAR(ray.direction.z, -1.0f, 1e-6f);
    EXPECT_GE(ray.direction.x, 0.0f);
    EXPECT_LT(ray.direction.x, 1e-6f);
    const Ray flat = AutoCalibrationSolver::pixel_to_ray(rig.views[0], size, {10, 10}, 0, false);
    EXPECT_EQ(flat.direction, (Vec3{0, 0, -1}));
}

TEST(AutoCalibrationSolver, TooFewObservationsGiveNoResult) {
    std::mt19937 random(5);
    const std::vector<TrueCamera> truth = true_rig();
    std::vector<TrueCamera> two = {truth[0], truth[1]};
    const std::vector<Observation> many = make_observations(two, 200, 0.0, 0.0, random);
    const Config::PanoramaVideoSettings settings = settings_of(two, 1);
    // Two views need 40 matches; 40 pass that check but are too few for a sample of 100.
    for (size_t n : {size_t(39), size_t(40)}) {
        const std::vector<Observation> batch(many.begin(), many.begin() + long(n));
        EXPECT_FALSE(AutoCalibrationSolver::solve_auto_calibration(settings, batch).hasValue()) << n;
    }
    // Matches naming cameras outside the rig do not count.
    std::vector<Observation> foreign(many.begin(), many.begin() + 150);
    for (Observation& o : foreign) o.camera_b = 7;
    EXPECT_FALSE(AutoCalibrationSolver::solve_auto_calibration(settings, foreign).hasValue());
    // One view only.
    EXPECT_FALSE(AutoCalibrationSolver::solve_auto_calibration(settings_of({truth[0]}, 1), many).hasValue());

    // A sample not smaller than the batch: no inliers, rig unchanged.
    Config::CameraRigSettings rig = settings.typeData.panorama_video_config.camera_rig;
    const std::vector<Observation> small(many.begin(), many.begin() + 60);
    std::mt19937 draws(1);
    EXPECT_TRUE(AutoCalibrationSolver::solve_ransac(small, 5, 60, 10, 0.05f, rig, 1, draws).empty());
    EXPECT_EQ(rig, settings.typeData.panorama_video_config.camera_rig);
}

TEST(AutoCalibrationSolver, PreFilterNeedsFifteenMatchesPerPair) {
    std::mt19937 random(11);
    const std::vector<TrueCamera> truth = true_rig();
    const std::vector<Observation> clean = make_observations({truth[0], truth[1]}, 200, 0.0, 0.0, random);
    std::vector<Observation> other = make_observations({truth[1], truth[2]}, 200, 0.0, 0.0, random);
    // Pair (2, 3) with 14 matches is dropped whole; pair (1, 2) with 15 goes through the
    // fundamental-matrix test, which the exact matches pass.
    std::vector<Observation> batch(other.begin(), other.begin() + 14);
    batch.insert(batch.end(), clean.begin(), clean.begin() + 15);
    const std::vector<Observation> kept = AutoCalibrationSolver::filter_observations(batch);
    EXPECT_GE(kept.size(), 13u);
    EXPECT_LE(kept.size(), 15u);
    for (const Observation& o : kept) EXPECT_EQ(o.camera_a * 10 + o.camera_b, 12);

    batch.push_back(other[14]);
    const std::vector<Observation> both = AutoCalibrationSolver::filter_observations(batch);
    ASSERT_GT(both.size(), kept.size());
    // Ordered by pair key: (1, 2) before (2, 3).
    EXPECT_EQ(both.front().camera_a, 1);
    EXPECT_EQ(both.back().camera_a, 2);
}

TEST(AutoCalibrationSolver, NonFiniteRotationGivesNoResultAndIsLogged) {
    TestUtil::LogCapture log;
    std::mt19937 random(3);
    const std::vector<TrueCamera> truth = true_rig();
    const std::vector<Observation> observations = make_observations(truth, 1200, 0.3, 0.0, random);
    Config::PanoramaVideoSettings settings = settings_of(truth, 1);
    settings.typeData.panorama_video_config.camera_rig.views[2].rotation =
        Rotation::fromQuaternion(Quat{std::nanf(""), 0, 0, 0});
    EXPECT_FALSE(AutoCalibrationSolver::solve_auto_calibration(settings, observations).hasValue());
    EXPECT_TRUE(log.has("non-finite camera rotation", "error")) << log.dump();
}

TEST(AutoCalibrationQuality, WorstMedianToQuality) {
    EXPECT_NEAR(calibration_quality(9.0f), 0.4097f, 5e-4f);
    EXPECT_NEAR(calibration_quality(3.229f), 0.6f, 5e-4f);
    EXPECT_FLOAT_EQ(calibration_quality(0.0f), 1.0f);
    EXPECT_NEAR(calibration_quality(599.0f), 0.0f, 1e-6f);
    EXPECT_EQ(calibration_quality(-1.0f), 0.0f);
    EXPECT_EQ(median_of({}), 0.0f);
    EXPECT_EQ(median_of({5, 1, 3}), 3.0f);
    EXPECT_EQ(median_of({4, 1, 3, 2}), 2.5f);
}

}  // namespace
}  // namespace Mirn
