/*
 * Matches the features of camera pairs, filters them to mutual matches and rates a rig by how
 * closely the matched rays meet. matchPair fills one slot of the set per call, extractMatches
 * turns the filled slots into pixel pairs, and KeyframeMatches groups those by camera pair for
 * rating. Slots are found by pair number alone, so matchPair and extractMatches must be given the
 * same camera list in the same order. Ray directions are kept without the rig's rotation, which
 * lets several rigs with equal lenses share them.
 */
#include "processing/auto_calibration/keyframe.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "math/quat.h"
#include "math/ray.h"
#include "processing/auto_calibration/auto_calibration_common.h"
#include "processing/auto_calibration/auto_calibration_solver.h"
#include "processing/auto_calibration/feature_stage.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

// Bisection steps of the rays that rate a rig (coarser than the solver's: a rating, not a fit).
constexpr int32_t kRatingRaySteps = 16;
// A relative error of 0.002 is reported as 2.
constexpr float kErrorScale = 1000.0f;

// Calls f(index, a, b) for every camera pair in pair order; stops when f returns false.
template <typename F>
void for_each_pair(const std::vector<int32_t>& cameras, F&& f) {
    // Four cameras give 0 for (c0, c1), 1 for (c0, c2), 2 for (c0, c3), 3 for (c1, c2), 4 for (c1,
    // c3) and 5 for (c2, c3).
    int32_t index = 0;
    for (size_t i = 0; i < cameras.size(); ++i) {
        for (size_t j = i + 1; j < cameras.size(); ++j) {
            if (!f(index++, cameras[i], cameras[j])) return;
        }
    }
}

// Camera-frame direction of a pixel's ray for a rating (no rotation).
Vec3 rating_direction(const Config::CameraRigSettingsView& view, Vec2i size, Vec2 point) {
    // The last argument leaves the rotation out; pair_errors applies it later, so the direction
    // stays usable when only the camera's pose changes.
    return AutoCalibrationSolver::pixel_to_ray(view, size, point, kRatingRaySteps, false).direction;
}

// Half-resolution SIFT position (rows from the bottom) to a full-resolution pixel.
Vec2 full_resolution(const SiftFeature& f, int32_t height) {
    // In an image 1080 pixels high, the feature at (50, 100) becomes the pixel (100, 879).
    return Vec2{2.0f * f.x, float(height) - 2.0f * f.y - 1.0f};
}

}  // namespace

namespace Keyframe {

int32_t pair_count(int32_t cameraCount) { return cameraCount < 2 ? 0 : cameraCount * (cameraCount - 1) / 2; }

bool matchPair(FeatureStage& stage, KeyframeSet& set, const std::vector<int32_t>& cameras, int32_t pairIndex) {
    MIRN_ASSERT(pairIndex >= 0);
    // Keeps the pairs matched by earlier calls as long as the number of cameras is the same.
    set.resize(size_t(pair_count(MIRN_CAST(int32_t, cameras.size()))));
    bool found = false;
    for_each_pair(cameras, [&](int32_t index, int32_t a, int32_t b) {
        if (index != pairIndex) return true;
        MIRN_ASSERT(a != b);
        KeyframePair& pair = set[size_t(index)];
        // A refused match leaves the lists of the previous keyframe in place, so this flag is what
        // keeps them from being used.
        pair.matched = stage.matchPair(a, b, pair.forward, pair.backward);
        found = true;
        return false;
    });
    // Stays false once the index is past the last pair, which tells the caller that the keyframe
    // is complete.
    return found;
}

void extractMatches(std::vector<FeatureMatch>& out, const KeyframeSet& set,
                    const Config::AutoCalibrationSettings& settings, const ImageSizes& sizes,
                    const std::vector<int32_t>& cameras) {
    out.clear();
    const float minScore = settings.min_match_score;
    const float maxAmbiguity = settings.max_match_ambiguity;
    for_each_pair(cameras, [&](int32_t index, int32_t a, int32_t b) {
        // A set shorter than the pair list ends the walk, since later indices would lie outside it
        // too.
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
            // Covers both unmatched features, with index -1, and indices beyond the other list.
            if (j < 0 || size_t(j) >= backward.size()) continue;
            const SiftFeature& g = backward[size_t(j)];
            // The limits are strict: a score equal to the minimum fails. If two forward features
            // name the same j, only the one that j names back passes, so a backward feature
            // appears in at most one match of the pair.
            const bool mutual = maxAmbiguity > f.matchAmbiguity && f.matchScore > minScore &&
                                maxAmbiguity > g.matchAmbiguity && g.matchScore > minScore &&
                                g.matchIndex == int32_t(i);
            if (!mutual) continue;
            // Each point is flipped with the image height of its own camera, as the two may differ
            // in size.
            out.push_back(FeatureMatch{a, b, full_resolution(f, sizeA->second.y), full_resolution(g, sizeB->second.y)});
        }
        return true;
    });
}

void evaluate(KeyframeEvaluation& out, const std::vector<FeatureMatch>& matches, const ImageSizes& sizes,
              const Config::PanoramaVideoSettings& settings) {
    // The grouping and the rays live only for this call; the overload taking a KeyframeMatches
    // keeps them for the next rig.
    KeyframeMatches keyframe(matches);
    keyframe.rate(out, sizes, settings.typeData.panorama_video_config.camera_rig);
}

void evaluate(KeyframeEvaluation& out, KeyframeMatches& keyframe, const ImageSizes& sizes,
              const Config::PanoramaVideoSettings& settings) {
    keyframe.rate(out, sizes, settings.typeData.panorama_video_config.camera_rig);
}

}  // namespace Keyframe

KeyframeMatches::KeyframeMatches(std::vector<FeatureMatch> matches) : matches_(std::move(matches)) {
    std::map<uint64_t, std::vector<uint32_t>> byPair;
    for (size_t i = 0; i < matches_.size(); ++i) {
        byPair[camera_pair_key(matches_[i].camera_a, matches_[i].camera_b)].push_back(MIRN_CAST(uint32_t, i));
    }
    for (auto& [key, indices] : byPair) {
        Group group;
        // The key carries the smaller camera number in its low half and the larger in its high
        // half.
        group.lo = int32_t(uint32_t(key));
        group.hi = int32_t(uint32_t(key >> 32));
        group.matches = std::move(indices);
        group.sides.reserve(group.matches.size());
        for (uint32_t i : group.matches) {
            const FeatureMatch& m = matches_[i];
            // For the group of cameras 2 and 5, a match from 2 to 5 gets 1 and a match from 5 to 2
            // gets 2, so either direction finds its own camera's view later.
            group.sides.push_back(uint8_t((m.camera_a == group.lo ? 1 : 0) | (m.camera_b == group.lo ? 2 : 0)));
        }
        groups_.push_back(std::move(group));
    }
    // rate relies on the largest pairs coming first. The stable sort keeps the map's ascending key
    // order among equal sizes, so ties come out the same way each time.
    std::stable_sort(groups_.begin(), groups_.end(),
                     [](const Group& x, const Group& y) { return x.matches.size() > y.matches.size(); });
}

// Takes only what the unprojection of a pixel depends on. Position and rotation stay out, so a rig
// that differs only in those reuses the rays. Coefficients the view lacks stay 0.
KeyframeMatches::Lens KeyframeMatches::lens_of(const Config::CameraRigSettingsView& view, Vec2i size) {
    Lens lens;
    for (size_t i = 0; i < 5 && i < view.k.size(); ++i) lens.k[i] = view.k[i];
    lens.offset[0] = view.offset.x;
    lens.offset[1] = view.offset.y;
    lens.max_theta = view.max_theta;
    lens.size = size;
    return lens;
}

bool KeyframeMatches::same(const Lens& x, const Lens& y) {
    // Five coefficients, two offsets, one angle and two size values make ten. Padding bytes would
    // hold arbitrary values and make equal lenses look different.
    static_assert(sizeof(Lens) == 10 * sizeof(float), "no padding: compared bit for bit");
    return std::memcmp(&x, &y, sizeof(Lens)) == 0;
}

// Flattened: the rotations and the error stay in the loop, which is most of a rating.
__attribute__((flatten)) void KeyframeMatches::pair_errors(const Group& group, const Config::CameraRigSettingsView& lo,
                                                           const Config::CameraRigSettingsView& hi,
                                                           std::vector<float>& errors) {
    // As AutoCalibrationSolver::pixel_to_ray with the view's rotation applied.
    const Quat qLo = rig_view_quat(lo), qHi = rig_view_quat(hi);
    errors.resize(group.sides.size());
    for (size_t i = 0; i < group.sides.size(); ++i) {
        const bool aLo = group.sides[i] & 1, bLo = group.sides[i] & 2;
        // Directions lie in twos, a at 2i and b at 2i + 1. Origin and rotation come from the rig
        // being rated, not from the kept data.
        const Ray a{aLo ? lo.position : hi.position, quat_rotate(aLo ? qLo : qHi, group.directions[2 * i])};
        const Ray b{bLo ? lo.position : hi.position, quat_rotate(bLo ? qLo : qHi, group.directions[2 * i + 1])};
        errors[i] = ray_pair_error(a, b) * kErrorScale;
    }
}

void KeyframeMatches::rate(KeyframeEvaluation& out, const ImageSizes& sizes, const Config::CameraRigSettings& rig) {
    // Stays invalid until at least one pair has been rated, so the early return needs no further
    // work.
    out.status = 1;
    out.errors.clear();
    // The rated rig may not have every matched camera (it can lag behind the cameras); a pair with
    // a camera without a view or an image size is left out.
    struct Rated {
        // Not const, because rating may remake the group's directions.
        Group* group;
        const Config::CameraRigSettingsView* lo;
        const Config::CameraRigSettingsView* hi;
        Vec2i sizeLo, sizeHi;
    };
    std::vector<Rated> rated;
    std::set<int32_t> all;
    for (Group& group : groups_) {
        const Config::CameraRigSettingsView* lo = find_rig_view(rig, group.lo);
        const Config::CameraRigSettingsView* hi = find_rig_view(rig, group.hi);
        const auto sizeLo = sizes.find(group.lo), sizeHi = sizes.find(group.hi);
        if (!lo || !hi || sizeLo == sizes.end() || sizeHi == sizes.end()) continue;
        rated.push_back(Rated{&group, lo, hi, sizeLo->second, sizeHi->second});
        // Only cameras of pairs that can be rated are counted, so one without a view does not hold
        // up the early stop below.
        all.insert(group.lo);
        all.insert(group.hi);
    }
    if (rated.empty()) return;

    std::set<int32_t> assigned;
    // Groups come by descending match count, so the first one that names a camera is its largest.
    // With 80 matches for (1, 2), 50 for (2, 3) and 20 for (1, 3), cameras 1 and 2 take the median
    // of the first pair, camera 3 that of the second, and the third is not computed.
    for (const Rated& r : rated) {
        if (assigned.size() >= all.size()) break;
        Group& group = *r.group;
        if (assigned.count(group.lo) && assigned.count(group.hi)) continue;
        const Lens lensLo = lens_of(*r.lo, r.sizeLo), lensHi = lens_of(*r.hi, r.sizeHi);
        // Rays are made on first use, or again when either lens or image size has changed.
        if (!group.made || !same(group.lensLo, lensLo) || !same(group.lensHi, lensHi)) {
            group.directions.resize(group.matches.size() * 2);
            for (size_t i = 0; i < group.matches.size(); ++i) {
                const FeatureMatch& m = matches_[group.matches[i]];
                const bool aLo = group.sides[i] & 1, bLo = group.sides[i] & 2;
                Vec3* pair = &group.directions[2 * i];
                pair[0] = rating_direction(*(aLo ? r.lo : r.hi), aLo ? r.sizeLo : r.sizeHi, m.point_a);
                pair[1] = rating_direction(*(bLo ? r.lo : r.hi), bLo ? r.sizeLo : r.sizeHi, m.point_b);
            }
            group.lensLo = lensLo;
            group.lensHi = lensHi;
            group.made = true;
        }
        pair_errors(group, *r.lo, *r.hi, errors_);
        // The median may reorder the errors; they are scratch and are refilled for the next group.
        const float median = median_in_place(errors_);
        const int32_t count = MIRN_CAST(int32_t, group.matches.size());
        for (int32_t camera : {group.lo, group.hi}) {
            // The insert succeeds only for a camera without an error so far, so one rated by a
            // larger pair keeps that value.
            if (assigned.insert(camera).second) out.errors.push_back(CameraError{camera, median, count});
        }
    }
    out.status = 0;
}

}  // namespace Mirn
