#include "processing/auto_calibration/keyframe.h"

#include <algorithm>
#include <map>
#include <set>

#include "math/ray.h"
#include "processing/auto_calibration/auto_calibration_common.h"
#include "processing/auto_calibration/auto_calibration_solver.h"
#include "processing/auto_calibration/feature_stage.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace Mirn::Keyframe {

namespace {

// Bisection steps of the rays that rate a rig (coarser than the solver's: a rating, not a fit).
constexpr int32_t kRatingRaySteps = 16;
constexpr float kErrorScale = 1000.0f;

// Calls f(index, a, b) for every camera pair in pair order; stops when f returns false.
template <typename F>
void for_each_pair(const std::vector<int32_t>& cameras, F&& f) {
    int32_t index = 0;
    for (size_t i = 0; i < cameras.size(); ++i) {
        for (size_t j = i + 1; j < cameras.size(); ++j) {
            if (!f(index++, cameras[i], cameras[j])) return;
        }
    }
}

// Half-resolution SIFT position (rows from the bottom) to a full-resolution pixel.
Vec2 full_resolution(const SiftFeature& f, int32_t height) {
    return Vec2{2.0f * f.x, float(height) - 2.0f * f.y - 1.0f};
}

}  // namespace

int32_t pair_count(int32_t cameraCount) { return cameraCount < 2 ? 0 : cameraCount * (cameraCount - 1) / 2; }

bool matchPair(FeatureStage& stage, KeyframeSet& set, const std::vector<int32_t>& cameras, int32_t pairIndex) {
    MIRN_ASSERT(pairIndex >= 0);
    set.resize(size_t(pair_count(MIRN_CAST(int32_t, cameras.size()))));
    bool found = false;
    for_each_pair(cameras, [&](int32_t index, int32_t a, int32_t b) {
        if (index != pairIndex) return true;
        MIRN_ASSERT(a != b);
        KeyframePair& pair = set[size_t(index)];
        pair.matched = stage.matchPair(a, b, pair.forward, pair.backward);
        found = true;
        return false;
    });
    return found;
}

void extractMatches(std::vector<FeatureMatch>& out, const KeyframeSet& set,
                    const Config::AutoCalibrationSettings& settings, const ImageSizes& sizes,
                    const std::vector<int32_t>& cameras) {
    out.clear();
    const float minScore = settings.min_match_score;
    const float maxAmbiguity = settings.max_match_ambiguity;
    for_each_pair(cameras, [&](int32_t index, int32_t a, int32_t b) {
        if (size_t(index) >= set.size()) return false;
        MIRN_ASSERT(a != b);
        const KeyframePair& pair = set[size_t(index)];
        const auto sizeA = sizes.find(a), sizeB = sizes.find(b);
        if (!pair.matched || sizeA == sizes.end() || sizeB == sizes.end()) return true;
        const std::vector<SiftFeature>& forward = pair.forward;
        const std::vector<SiftFeature>& backward = pair.backward;
        for (size_t i = 0; i < forward.size(); ++i) {
            const SiftFeature& f = forward[i];
            const int32_t j = f.matchIndex;
            if (j < 0 || size_t(j) >= backward.size()) continue;
            const SiftFeature& g = backward[size_t(j)];
            const bool mutual = maxAmbiguity > f.matchAmbiguity && f.matchScore > minScore &&
                                maxAmbiguity > g.matchAmbiguity && g.matchScore > minScore &&
                                g.matchIndex == int32_t(i);
            if (!mutual) continue;
            out.push_back(FeatureMatch{a, b, full_resolution(f, sizeA->second.y), full_resolution(g, sizeB->second.y)});
        }
        return true;
    });
}

void evaluate(KeyframeEvaluation& out, const std::vector<FeatureMatch>& matches, const ImageSizes& sizes,
              const Config::PanoramaVideoSettings& settings) {
    out.status = 1;
    out.errors.clear();
    const Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    std::map<uint64_t, std::vector<const FeatureMatch*>> byPair;
    for (const FeatureMatch& m : matches) {
        // The rated rig may not have every matched camera (it can lag behind the cameras).
        if (!find_rig_view(rig, m.camera_a) || !find_rig_view(rig, m.camera_b)) continue;
        if (!sizes.count(m.camera_a) || !sizes.count(m.camera_b)) continue;
        byPair[camera_pair_key(m.camera_a, m.camera_b)].push_back(&m);
    }
    if (byPair.empty()) return;

    std::vector<const std::vector<const FeatureMatch*>*> groups;
    std::set<int32_t> all;
    for (const auto& [key, group] : byPair) {
        groups.push_back(&group);
        all.insert(int32_t(uint32_t(key)));
        all.insert(int32_t(uint32_t(key >> 32)));
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto* x, const auto* y) { return x->size() > y->size(); });

    std::set<int32_t> assigned;
    for (const std::vector<const FeatureMatch*>* group : groups) {
        if (assigned.size() >= all.size()) break;
        const int32_t lo = std::min(group->front()->camera_a, group->front()->camera_b);
        const int32_t hi = std::max(group->front()->camera_a, group->front()->camera_b);
        if (assigned.count(lo) && assigned.count(hi)) continue;
        std::vector<float> errors;
        errors.reserve(group->size());
        for (const FeatureMatch* m : *group) {
            const Ray a = AutoCalibrationSolver::pixel_to_ray(*find_rig_view(rig, m->camera_a), sizes.at(m->camera_a),
                                                              m->point_a, kRatingRaySteps, true);
            const Ray b = AutoCalibrationSolver::pixel_to_ray(*find_rig_view(rig, m->camera_b), sizes.at(m->camera_b),
                                                              m->point_b, kRatingRaySteps, true);
            errors.push_back(ray_pair_error(a, b) * kErrorScale);
        }
        const float median = median_of(std::move(errors));
        const int32_t count = MIRN_CAST(int32_t, group->size());
        for (int32_t camera : {lo, hi}) {
            if (assigned.insert(camera).second) out.errors.push_back(CameraError{camera, median, count});
        }
    }
    out.status = 0;
}

}  // namespace Mirn::Keyframe
