/*
 * Finds SIFT features in grey pictures with OpenCV, hands them to cameras and matches them by
 * descriptor. A camera gets features straight from detect, or from update, which copies a list
 * that addPicture stored under a picture number. It then stays ready, and both match methods work
 * on copies of its list, until requestDetection clears the flag. The picture number kept beside
 * the features is also the key for reusing pair matches.
 */
#include "cpu_feature_stage.h"

#include "graphics/texture/texture.h"

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace Mirn::AutoCalibrationTest {

namespace {

constexpr int32_t kCapacity = 1024;

// Row i holds feature i, so the query and train indices the matcher returns are also positions in
// the two feature lists.
cv::Mat descriptors_of(const std::vector<SiftFeature>& features) {
    cv::Mat m(int(features.size()), 128, CV_32F);
    for (size_t i = 0; i < features.size(); ++i) std::copy_n(features[i].descriptor, 128, m.ptr<float>(int(i)));
    return m;
}

std::vector<SiftFeature> detect_features(const uint8_t* grey, int32_t width, int32_t height) {
    const cv::Mat full(height, width, CV_8U, const_cast<uint8_t*>(grey));
    cv::Mat half, flipped;
    // A 960 x 720 picture becomes 480 x 360. The positions and sizes stored below stay in these
    // half-resolution, bottom-up pixels.
    cv::resize(full, half, cv::Size(width / 2, height / 2), 0, 0, cv::INTER_AREA);
    cv::flip(half, flipped, 0);  // rows from the bottom, as the GPU path reads the texture
    cv::Ptr<cv::SIFT> sift = cv::SIFT::create(kCapacity);
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
    sift->detectAndCompute(flipped, cv::noArray(), points, descriptors);
    std::vector<SiftFeature> features;
    for (size_t i = 0; i < points.size() && features.size() < size_t(kCapacity); ++i) {
        SiftFeature f;
        f.x = points[i].pt.x;
        f.y = points[i].pt.y;
        f.scale = points[i].size;
        f.orientation = points[i].angle;
        const float* d = descriptors.ptr<float>(int(i));
        double norm = 0;
        for (int j = 0; j < 128; ++j) norm += double(d[j]) * d[j];
        norm = std::sqrt(norm);
        // Scales the descriptor to length 1, which the correlation formula in match_features
        // depends on. An all-zero descriptor stays zero instead of being divided by zero.
        for (int j = 0; j < 128; ++j) f.descriptor[j] = norm > 0 ? float(d[j] / norm) : 0.0f;
        features.push_back(f);
    }
    return features;
}

}  // namespace

void CpuFeatureStage::detect(int32_t camera, const uint8_t* grey, int32_t width, int32_t height) {
    Camera& c = cameras_[camera];
    c.features = detect_features(grey, width, height);
    // With 0 the pair cache is bypassed: pixels passed in directly have no number to tell them
    // from the next ones.
    c.picture = 0;
    c.ready = true;
    ++detections;
}

void CpuFeatureStage::addPicture(uint32_t picture, const uint8_t* grey, int32_t width, int32_t height) {
    pictures_[picture] = detect_features(grey, width, height);
}

void CpuFeatureStage::update(int32_t camera, const Texture& picture, const Config::AutoCalibrationSettings&) {
    Camera& c = cameras_[camera];
    if (c.ready || !picture.valid()) return;
    const auto alias = shown_.find(picture.id());
    // Texture 5 shown as picture 12 looks up 12; without an entry in shown_ it looks up 5. If that
    // picture is not registered, the camera keeps waiting and a later update tries again.
    const uint32_t key = alias != shown_.end() ? alias->second : picture.id();
    const auto found = pictures_.find(key);
    if (found == pictures_.end()) return;
    c.features = found->second;
    c.picture = key;
    c.ready = true;
    ++detections;
}

bool CpuFeatureStage::ready(int32_t camera) const {
    const auto it = cameras_.find(camera);
    return it != cameras_.end() && it->second.ready;
}

int32_t CpuFeatureStage::featureCount(int32_t camera) const {
    return ready(camera) ? int32_t(cameras_.at(camera).features.size()) : 0;
}

// Only the flag falls; the old list stays stored, but featureCount then reports 0 and both match
// methods refuse.
void CpuFeatureStage::requestDetection(int32_t camera) { cameras_[camera].ready = false; }

bool CpuFeatureStage::matchKeyCamera(int32_t camera, const std::vector<SiftFeature>& keyframe,
                                     std::vector<SiftFeature>& out) {
    if (featureCount(camera) == 0) return false;
    out = cameras_.at(camera).features;
    if (!keyframe.empty()) match_features(out, keyframe);
    ++keyMatches;
    return true;
}

bool CpuFeatureStage::matchPair(int32_t cameraA, int32_t cameraB, std::vector<SiftFeature>& forward,
                                std::vector<SiftFeature>& backward) {
    if (featureCount(cameraA) == 0 || featureCount(cameraB) == 0) return false;
    // Counted before the cache is consulted, so pairs answered from it count too.
    ++pairMatches;
    const Camera& a = cameras_.at(cameraA);
    const Camera& b = cameras_.at(cameraB);
    const auto matched = [&](const Camera& from, const Camera& to, std::vector<SiftFeature>& out) {
        // The key is ordered: (3, 7) holds the matches of 3 into 7, (7, 3) those of 7 into 3.
        const std::pair<uint32_t, uint32_t> key{from.picture, to.picture};
        if (from.picture != 0 && to.picture != 0) {
            if (const auto found = pairCache_.find(key); found != pairCache_.end()) {
                out = found->second;
                return;
            }
        }
        out = from.features;
        match_features(out, to.features);
        if (from.picture != 0 && to.picture != 0) pairCache_[key] = out;
    };
    matched(a, b, forward);
    matched(b, a, backward);
    return true;
}

void match_features(std::vector<SiftFeature>& a, const std::vector<SiftFeature>& b) {
    // Cleared first, so that an empty b or a rejected match leaves -1 and no stale partner.
    for (SiftFeature& f : a) {
        f.matchIndex = -1;
        f.matchScore = 0;
        f.matchAmbiguity = 0;
    }
    if (a.empty() || b.empty()) return;
    cv::BFMatcher matcher(cv::NORM_L2);
    std::vector<std::vector<cv::DMatch>> knn;
    matcher.knnMatch(descriptors_of(a), descriptors_of(b), knn, 2);
    for (const std::vector<cv::DMatch>& m : knn) {
        if (m.empty()) continue;
        // Unit descriptors: correlation = 1 - d^2 / 2.
        const float best = 1.0f - m[0].distance * m[0].distance / 2.0f;
        // Distances 0.6 and 1.0 give correlations 0.82 and 0.5, hence an ambiguity of about 0.61.
        // With a single candidate the second correlation, and so the ambiguity, is 0.
        const float second = m.size() > 1 ? std::max(0.0f, 1.0f - m[1].distance * m[1].distance / 2.0f) : 0.0f;
        if (!(best > 0.0f)) continue;
        SiftFeature& f = a[size_t(m[0].queryIdx)];
        f.matchIndex = m[0].trainIdx;
        f.matchScore = best;
        f.matchAmbiguity = second / (best + 0.000001f);
        f.matchX = b[size_t(m[0].trainIdx)].x;
        f.matchY = b[size_t(m[0].trainIdx)].y;
    }
}

}  // namespace Mirn::AutoCalibrationTest
