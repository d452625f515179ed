// Keyframes: the camera pair order, the mutual-match rules with their strict thresholds, the
// half-resolution to full-resolution mapping, and the per-camera rating of a rig from matches the
// test projects through its own known rig.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "math/quat.h"
#include "processing/auto_calibration/auto_calibration_common.h"
#include "processing/auto_calibration/auto_calibration_solver.h"
#include "processing/auto_calibration/feature_stage.h"
#include "processing/auto_calibration/keyframe.h"
#include "test_rig.h"

namespace Mirn {
namespace {

using namespace AutoCalibrationTest;

// Hands out prepared lists per ordered camera pair and records the pairs asked for; cameras in
// `empty` have no features.
class ListStage final : public FeatureStage {
public:
    std::map<std::pair<int32_t, int32_t>, std::pair<std::vector<SiftFeature>, std::vector<SiftFeature>>> lists;
    std::vector<std::pair<int32_t, int32_t>> asked;
    std::vector<int32_t> empty;

    bool ready(int32_t) const override { return true; }
    int32_t featureCount(int32_t) const override { return 1; }
    void requestDetection(int32_t) override {}
    bool matchKeyCamera(int32_t, const std::vector<SiftFeature>&, std::vector<SiftFeature>&) override { return false; }
    bool matchPair(int32_t a, int32_t b, std::vector<SiftFeature>& forward, std::vector<SiftFeature>& backward) override {
        asked.emplace_back(a, b);
        if (std::find(empty.begin(), empty.end(), a) != empty.end() ||
            std::find(empty.begin(), empty.end(), b) != empty.end()) {
            return false;
        }
        forward = lists[{a, b}].first;
        backward = lists[{a, b}].second;
        return true;
    }
};

SiftFeature feature(float x, float y, int32_t matchIndex, float score = 0.99f, float ambiguity = 0.5f) {
    SiftFeature f;
    f.x = x;
    f.y = y;
    f.matchIndex = matchIndex;
    f.matchScore = score;
    f.matchAmbiguity = ambiguity;
    return f;
}

Config::AutoCalibrationSettings thresholds() { return Config::AutoCalibrationSettings{}; }  // 0.95 / 0.95

TEST(Keyframe, PairsInCameraListOrder) {
    ListStage stage;
    KeyframeSet set;
    const std::vector<int32_t> one = {4};
    EXPECT_FALSE(Keyframe::matchPair(stage, set, one, 0));
    EXPECT_TRUE(set.empty());
    std::vector<FeatureMatch> matches{FeatureMatch{}};
    Keyframe::extractMatches(matches, set, thresholds(), {{4, {1920, 1080}}}, one);
    EXPECT_TRUE(matches.empty());

    const std::vector<int32_t> three = {7, 3, 5};
    int32_t index = 0;
    while (Keyframe::matchPair(stage, set, three, index)) ++index;
    EXPECT_EQ(index, 3);
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(stage.asked, (std::vector<std::pair<int32_t, int32_t>>{{7, 3}, {7, 5}, {3, 5}}));
    EXPECT_EQ(Keyframe::pair_count(4), 6);

    // Fewer cameras: surplus pairs go.
    EXPECT_TRUE(Keyframe::matchPair(stage, set, {7, 3}, 0));
    EXPECT_EQ(set.size(), 1u);
}

TEST(Keyframe, MutualMatchesWithStrictThresholds) {
    ListStage stage;
    // Forward features 0..5 against backward features 0..5.
    std::vector<SiftFeature> forward = {
        feature(10.5f, 0.0f, 0),                // mutual: kept
        feature(20, 20, 1, 0.95f),              // score exactly at the threshold: rejected
        feature(30, 30, 2, 0.99f, 0.95f),       // ambiguity exactly at the threshold: rejected
        feature(40, 40, 3),                     // its match's best match is feature 0: rejected
        feature(50, 50, 9),                     // index outside the other list: rejected
        feature(60, 60, 5),                     // mutual, the other side too ambiguous: rejected
        feature(70, 70, 4, 0.951f, 0.949f),     // just inside both thresholds: kept
    };
    std::vector<SiftFeature> backward = {
        feature(100, 5, 0), feature(110, 10, 1), feature(120, 20, 2), feature(130, 30, 0),
        feature(140, 40, 6), feature(150, 50, 5, 0.99f, 0.96f),
    };
    stage.lists[{1, 2}] = {forward, backward};
    KeyframeSet set;
    const std::vector<int32_t> cameras = {1, 2};
    ASSERT_TRUE(Keyframe::matchPair(stage, set, cameras, 0));
    std::vector<FeatureMatch> matches;
    const ImageSizes sizes = {{1, {1920, 1080}}, {2, {1280, 720}}};
    Keyframe::extractMatches(matches, set, thresholds(), sizes, cameras);
    ASSERT_EQ(matches.size(), 2u);
    // (x, y) at half resolution, rows from the bottom -> (2x, h - 2y - 1).
    EXPECT_EQ(matches[0].camera_a, 1);
    EXPECT_EQ(matches[0].camera_b, 2);
    EXPECT_EQ(matches[0].point_a, (Vec2{21.0f, 1079.0f}));
    EXPECT_EQ(matches[0].point_b, (Vec2{200.0f, 709.0f}));
    EXPECT_EQ(matches[1].point_a, (Vec2{140.0f, 939.0f}));
    EXPECT_EQ(matches[1].point_b, (Vec2{280.0f, 639.0f}));

    // A camera without an image size: the pair gives nothing.
    Keyframe::extractMatches(matches, set, thresholds(), {{1, {1920, 1080}}}, cameras);
    EXPECT_TRUE(matches.empty());

    // Next keyframe, camera 2 has no features: the pair is not matched and its old lists are not
    // read again.
    stage.empty = {2};
    ASSERT_TRUE(Keyframe::matchPair(stage, set, cameras, 0));
    Keyframe::extractMatches(matches, set, thresholds(), sizes, cameras);
    EXPECT_TRUE(matches.empty());
}

// `count` matches between cameras a and b of points 3-15 m away in both views, point b shifted
// `shift` pixels down, across the epipolar lines of side-by-side cameras (0: exact).
std::vector<FeatureMatch> group(const std::vector<TrueCamera>& rig, int32_t a, int32_t b, size_t count, float shift) {
    std::vector<FeatureMatch> out;
    const TrueCamera& ca = rig[size_t(a - 1)];
    const TrueCamera& cb = rig[size_t(b - 1)];
    // Points along the direction between the two cameras' axes.
    const D3 axisA = quat_apply(ca.rotation, {0, 0, -1}), axisB = quat_apply(cb.rotation, {0, 0, -1});
    for (size_t i = 0; out.size() < count && i < 10 * count; ++i) {
        const double u = double(i % 17) / 17.0 - 0.5, v = double(i % 13) / 13.0 - 0.5, r = 3.0 + double(i % 7) * 2.0;
        D3 d{axisA[0] + axisB[0] + u * 0.5, axisA[1] + axisB[1] + v * 0.5, axisA[2] + axisB[2] + u * v};
        const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const D3 point{d[0] / n * r, d[1] / n * r, d[2] / n * r};
        Vec2 pa, pb;
        if (!project(ca, point, 1.5, &pa) || !project(cb, point, 1.5, &pb)) continue;
        out.push_back(FeatureMatch{a, b, pa, Vec2{pb.x, pb.y + shift}});
    }
    EXPECT_EQ(out.size(), count);
    return out;
}

Config::PanoramaVideoSettings settings_of(const std::vector<TrueCamera>& rig) {
    Config::PanoramaVideoSettings settings;
    for (const TrueCamera& c : rig) settings.typeData.panorama_video_config.camera_rig.views.push_back(view_of(c));
    return settings;
}

ImageSizes sizes_of(const std::vector<TrueCamera>& rig) {
    ImageSizes sizes;
    for (const TrueCamera& c : rig) sizes[c.no] = {kWidth, kHeight};
    return sizes;
}

TEST(Keyframe, EachCameraTakesTheMedianOfItsLargestPair) {
    const std::vector<TrueCamera> rig = true_rig();
    const Config::PanoramaVideoSettings settings = settings_of(rig);
    const ImageSizes sizes = sizes_of(rig);
    KeyframeEvaluation evaluation;

    Keyframe::evaluate(evaluation, {}, sizes, settings);
    EXPECT_EQ(evaluation.status, 1);
    EXPECT_TRUE(evaluation.errors.empty());

    // A-B exact (200), B-C shifted (50): A and B take the A-B median, C the B-C one.
    std::vector<FeatureMatch> matches = group(rig, 2, 3, 50, 6.0f);
    const std::vector<FeatureMatch> ab = group(rig, 1, 2, 200, 0.0f);
    matches.insert(matches.end(), ab.begin(), ab.end());
    Keyframe::evaluate(evaluation, matches, sizes, settings);
    ASSERT_EQ(evaluation.status, 0);
    ASSERT_EQ(evaluation.errors.size(), 3u);
    EXPECT_EQ(evaluation.errors[0].camera, 1);
    EXPECT_EQ(evaluation.errors[1].camera, 2);
    EXPECT_EQ(evaluation.errors[2].camera, 3);
    EXPECT_EQ(evaluation.errors[0].count, 200);
    EXPECT_EQ(evaluation.errors[2].count, 50);
    EXPECT_EQ(evaluation.errors[0].error, evaluation.errors[1].error);
    EXPECT_LT(evaluation.errors[0].error, 0.05f);  // exact matches: the rays meet
    EXPECT_GT(evaluation.errors[2].error, 1.0f);   // 6 px off: well above

    // A-B (300), C-D (100), A-C (50): A-C is never rated.
    // Cameras 1 and 3 face away from each other: their 50 matches are nonsense (points of pair 1-2
    // relabelled), which would show if they were rated.
    matches = group(rig, 1, 2, 50, 0.0f);
    for (FeatureMatch& m : matches) m.camera_b = 3;
    for (const auto& [a, b, n, shift] : {std::tuple{1, 2, 300, 10.0f}, std::tuple{3, 4, 100, 0.0f}}) {
        const std::vector<FeatureMatch> g = group(rig, a, b, size_t(n), shift);
        matches.insert(matches.end(), g.begin(), g.end());
    }
    Keyframe::evaluate(evaluation, matches, sizes, settings);
    ASSERT_EQ(evaluation.errors.size(), 4u);
    const int32_t order[4] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(evaluation.errors[size_t(i)].camera, order[i]);
    EXPECT_EQ(evaluation.errors[0].count, 300);
    EXPECT_EQ(evaluation.errors[2].count, 100);
    EXPECT_EQ(evaluation.errors[2].error, evaluation.errors[3].error);
    EXPECT_LT(evaluation.errors[2].error, 0.05f);
    EXPECT_GT(evaluation.errors[0].error, 0.2f);
    EXPECT_EQ(evaluation.errors[0].error, evaluation.errors[1].error);

    // A rated rig without camera 4 (a hypothesis lagging behind): its matches are skipped.
    Config::PanoramaVideoSettings three = settings;
    three.typeData.panorama_video_config.camera_rig.views.pop_back();
    Keyframe::evaluate(evaluation, matches, sizes, three);
    ASSERT_EQ(evaluation.status, 0);
    ASSERT_EQ(evaluation.errors.size(), 3u);
    EXPECT_EQ(evaluation.errors[2].camera, 3);
    EXPECT_EQ(evaluation.errors[2].count, 50);  // from A-C now
    // And a camera without an image size likewise.
    ImageSizes noSize = sizes;
    noSize.erase(3);
    noSize.erase(4);
    Keyframe::evaluate(evaluation, matches, noSize, settings);
    ASSERT_EQ(evaluation.errors.size(), 2u);
}

// A keyframe rated again keeps its matches' rays: every rating must equal a fresh one, also after
// the rotations, a lens or an image size changed between ratings (a stale ray would give the last
// rating again), and rays of both orientations of a pair must be told apart.
TEST(Keyframe, KeptMatchesRateLikeFreshOnesWhateverChangedInBetween) {
    const std::vector<TrueCamera> rig = true_rig();
    const Config::PanoramaVideoSettings base = settings_of(rig);
    const ImageSizes baseSizes = sizes_of(rig);
    std::vector<FeatureMatch> matches;
    for (const auto& [a, b, n, shift] : {std::tuple{1, 2, 120, 3.0f}, std::tuple{2, 1, 80, 0.0f},
                                         std::tuple{3, 4, 100, 1.0f}, std::tuple{2, 3, 30, 0.0f}}) {
        const std::vector<FeatureMatch> g = group(rig, a, b, size_t(n), shift);
        matches.insert(matches.end(), g.begin(), g.end());
    }
    KeyframeMatches kept(matches);
    EXPECT_EQ(kept.matches().size(), matches.size());

    struct Step {
        const char* name;
        void (*change)(Config::CameraRigSettings& rig, ImageSizes& sizes);
        bool changesRating;
    };
    const Step steps[] = {
        {"as it is", [](Config::CameraRigSettings&, ImageSizes&) {}, true},
        {"rated again", [](Config::CameraRigSettings&, ImageSizes&) {}, false},
        {"camera 2 turned",
         [](Config::CameraRigSettings& r, ImageSizes&) {
             Config::CameraRigSettingsView& v = *find_rig_view(r, 2);
             v.rotation = Rotation::fromQuaternion(quat_multiply(v.rotation.toQuaternion(RotationOrder::z_y_x),
                                                                 quat_from_angle_axis(0.02f, {0, 1, 0})));
         },
         true},
        {"camera 1 lens", [](Config::CameraRigSettings& r, ImageSizes&) { find_rig_view(r, 1)->k[0] *= 1.02f; }, true},
        {"camera 1 offset",
         [](Config::CameraRigSettings& r, ImageSizes&) { find_rig_view(r, 1)->offset.x += 0.01f; }, true},
        {"camera 2 largest angle",
         [](Config::CameraRigSettings& r, ImageSizes&) { find_rig_view(r, 2)->max_theta *= 0.9f; }, true},
        {"camera 3 image size", [](Config::CameraRigSettings&, ImageSizes& s) { s[3] = {kWidth + 64, kHeight}; }, true},
        {"camera 4 left the rig",
         [](Config::CameraRigSettings& r, ImageSizes&) { r.views.erase(r.views.begin() + 3); }, true},
    };
    Config::PanoramaVideoSettings settings = base;
    ImageSizes sizes = baseSizes;
    KeyframeEvaluation last;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(settings.typeData.panorama_video_config.camera_rig, sizes);
        KeyframeEvaluation fresh, again;
        Keyframe::evaluate(fresh, matches, sizes, settings);
        Keyframe::evaluate(again, kept, sizes, settings);
        ASSERT_EQ(fresh.status, 0);
        ASSERT_EQ(again.status, fresh.status);
        ASSERT_EQ(again.errors.size(), fresh.errors.size());
        bool changed = fresh.errors.size() != last.errors.size();
        for (size_t i = 0; i < fresh.errors.size(); ++i) {
            EXPECT_EQ(again.errors[i].camera, fresh.errors[i].camera);
            EXPECT_EQ(again.errors[i].count, fresh.errors[i].count);
            EXPECT_EQ(again.errors[i].error, fresh.errors[i].error);
            if (!changed) changed = fresh.errors[i].error != last.errors[i].error;
        }
        EXPECT_EQ(changed, step.changesRating);
        // Camera 1 always takes the largest pair, 1-2 in both orientations: its median from rays
        // made here with the rotation applied.
        const Config::CameraRigSettings& r = settings.typeData.panorama_video_config.camera_rig;
        std::vector<float> errors;
        for (const FeatureMatch& m : matches) {
            if (camera_pair_key(m.camera_a, m.camera_b) != camera_pair_key(1, 2)) continue;
            using AutoCalibrationSolver::pixel_to_ray;
            const Ray a = pixel_to_ray(*find_rig_view(r, m.camera_a), sizes.at(m.camera_a), m.point_a, 16, true);
            const Ray b = pixel_to_ray(*find_rig_view(r, m.camera_b), sizes.at(m.camera_b), m.point_b, 16, true);
            errors.push_back(1000.0f * ray_pair_error(a, b));
        }
        ASSERT_EQ(errors.size(), 200u);
        std::sort(errors.begin(), errors.end());
        EXPECT_EQ(again.errors[0].camera, 1);
        EXPECT_EQ(again.errors[0].error, (errors[99] + errors[100]) * 0.5f);
        last = fresh;
    }
}

}  // namespace
}  // namespace Mirn
