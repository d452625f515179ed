// The feature stage through the keyframe steps, on the CPU stand-in (OpenCV's SIFT, brute-force
// matching): a textured picture and its copy turned 30 degrees and shifted (7, 3) px must give
// mutual matches that follow the known motion in full-resolution pixels (so the half-resolution,
// bottom-up rows map back correctly); the key-camera match tells an unchanged view from a new
// one. And the detector's threshold control.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <vector>

#include "cpu_feature_stage.h"
#include "processing/auto_calibration/keyframe.h"
#include "processing/auto_calibration/sift_threshold.h"

namespace Mirn {
namespace {

using AutoCalibrationTest::CpuFeatureStage;

constexpr int32_t kW = 960;
constexpr int32_t kH = 720;

// Blobs and lines of random grey on a noisy ground, blurred a little: texture SIFT finds.
cv::Mat textured(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> x(0, kW - 1), y(0, kH - 1), grey(0, 255), radius(4, 30);
    cv::Mat image(kH, kW, CV_8U, cv::Scalar(128));
    cv::randu(image, 60, 200);
    cv::GaussianBlur(image, image, cv::Size(0, 0), 6.0);
    for (int i = 0; i < 500; ++i) {
        cv::circle(image, {x(random), y(random)}, radius(random), cv::Scalar(grey(random)), cv::FILLED);
        cv::line(image, {x(random), y(random)}, {x(random), y(random)}, cv::Scalar(grey(random)), 3);
    }
    cv::GaussianBlur(image, image, cv::Size(0, 0), 1.2);
    return image;
}

float good_fraction(const std::vector<SiftFeature>& features, const Config::AutoCalibrationSettings& s) {
    int good = 0;
    for (const SiftFeature& f : features) good += f.matchScore > s.min_match_score && f.matchAmbiguity < s.max_match_ambiguity;
    return features.empty() ? 0.0f : float(good) / float(features.size());
}

TEST(FeatureStage, MutualMatchesFollowTheKnownMotion) {
    const cv::Mat first = textured(1);
    cv::Mat motion = cv::getRotationMatrix2D(cv::Point2f(kW / 2.0f, kH / 2.0f), 30.0, 1.0);
    motion.at<double>(0, 2) += 7.0;
    motion.at<double>(1, 2) += 3.0;
    cv::Mat second;
    cv::warpAffine(first, second, motion, first.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);

    CpuFeatureStage stage;
    stage.detect(3, first.data, kW, kH);
    stage.detect(8, second.data, kW, kH);
    ASSERT_TRUE(stage.ready(3));
    ASSERT_GT(stage.featureCount(3), 100);
    EXPECT_LE(stage.featureCount(3), 1024);

    KeyframeSet set;
    const std::vector<int32_t> cameras = {3, 8};
    ASSERT_TRUE(Keyframe::matchPair(stage, set, cameras, 0));
    ASSERT_FALSE(Keyframe::matchPair(stage, set, cameras, 1));
    std::vector<FeatureMatch> matches;
    Config::AutoCalibrationSettings settings;
    Keyframe::extractMatches(matches, set, settings, {{3, {kW, kH}}, {8, {kW, kH}}}, cameras);
    ASSERT_GT(matches.size(), 50u);
    size_t fit = 0;
    for (const FeatureMatch& m : matches) {
        const double* r0 = motion.ptr<double>(0);
        const double* r1 = motion.ptr<double>(1);
        const double ex = r0[0] * m.point_a.x + r0[1] * m.point_a.y + r0[2];
        const double ey = r1[0] * m.point_a.x + r1[1] * m.point_a.y + r1[2];
        // Features are found at half resolution: a pixel there is two here.
        fit += std::hypot(ex - m.point_b.x, ey - m.point_b.y) < 2.0;
    }
    EXPECT_GE(double(fit), 0.9 * double(matches.size())) << fit << " of " << matches.size();

    // Key-camera match: the same view again is almost all good matches, an unrelated one hardly any.
    std::vector<SiftFeature> keyframe, now;
    ASSERT_TRUE(stage.matchKeyCamera(3, {}, keyframe));
    EXPECT_EQ(keyframe.front().matchIndex, -1);
    ASSERT_TRUE(stage.matchKeyCamera(3, keyframe, now));
    EXPECT_GT(good_fraction(now, settings), 0.9f);
    const cv::Mat other = textured(2);
    stage.detect(3, other.data, kW, kH);
    ASSERT_TRUE(stage.matchKeyCamera(3, keyframe, now));
    EXPECT_LT(good_fraction(now, settings), settings.new_keyframe_ratio);

    stage.requestDetection(3);
    EXPECT_FALSE(stage.ready(3));
    EXPECT_FALSE(stage.matchKeyCamera(3, keyframe, now));
    EXPECT_TRUE(Keyframe::matchPair(stage, set, cameras, 0));
    Keyframe::extractMatches(matches, set, settings, {{3, {kW, kH}}, {8, {kW, kH}}}, cameras);
    EXPECT_TRUE(matches.empty());
}

TEST(SiftThreshold, ControllerSteersTowardsNineHundredSeventySix) {
    Config::AutoCalibrationSettings settings;  // sift_threshold 8, automatic on
    SiftThreshold threshold;
    // The first detection has no controller value yet.
    EXPECT_EQ(threshold.next(settings), 8.0f);
    // A flood of points is clamped to the slots: error 48.
    EXPECT_EQ(threshold.finish(1500, settings), 1024);
    EXPECT_DOUBLE_EQ(threshold.lastError(), 48.0);
    EXPECT_NEAR(threshold.next(settings), 0.005 * (750.0 + 4.8), 1e-4);
    // More points raise the threshold, fewer lower it.
    const float high = threshold.next(settings);
    threshold.finish(500, settings);
    EXPECT_LT(threshold.next(settings), high);
    // Starved for points the state runs to 0: the output is not positive and the setting takes over.
    for (int i = 0; i < 100; ++i) threshold.finish(0, settings);
    EXPECT_EQ(threshold.state(), 0.0);
    EXPECT_EQ(threshold.next(settings), 8.0f);

    // With the automatic threshold off the controller never runs.
    settings.sift_threshold_auto = false;
    SiftThreshold fixed;
    EXPECT_EQ(fixed.finish(1500, settings), 1024);
    EXPECT_EQ(fixed.threshold(), -1.0f);
    EXPECT_EQ(fixed.next(settings), 8.0f);
    EXPECT_EQ(fixed.finish(-3, settings), 0);
}

}  // namespace
}  // namespace Mirn
