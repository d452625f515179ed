#pragma once
// Keyframes of the continuous calibration: the feature correspondences between every pair of rig
// cameras at one moment. The service drives a keyframe one camera pair per frame (matchPair with
// indices 0, 1, .. until it returns false), then extracts the mutual matches as full-resolution
// point pairs (the solver's observations) and rates rigs by how well those matches' rays meet,
// per camera.
//
// Camera pairs: over the keyframe's camera list, (c0, c1), (c0, c2) .. (c0, cn-1), (c1, c2) ..,
// n (n - 1) / 2 of them. Features are found at half resolution with rows counted from the bottom:
// a feature at (x, y) of a camera whose image is h pixels high is the pixel (2x, h - 2y - 1).
//
// Threads: render thread only.
// The trap: the rig being rated can lag behind the cameras that were matched (a hypothesis from
// an older batch); matches naming a camera without a view or without an image size are skipped,
// and a pair not matched in this keyframe contributes nothing (no lists left from the last one).

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/cuda/sift_feature.h"
#include "generated_settings/panorama_video_settings.h"
#include "math/vec.h"

namespace Mirn {

class FeatureStage;

struct KeyframePair {
    std::vector<SiftFeature> forward;   // first camera's features matched against the second's
    std::vector<SiftFeature> backward;  // second camera's features matched against the first's
    bool matched = false;               // both lists are of the current keyframe
};

using KeyframeSet = std::vector<KeyframePair>;

struct FeatureMatch {
    int32_t camera_a = 0;
    int32_t camera_b = 0;
    Vec2 point_a;  // full-resolution pixels, y down
    Vec2 point_b;
};

struct CameraError {
    int32_t camera = 0;
    float error = 0;  // 1000 x the median relative ray-intersection error
    int32_t count = 0;
};

struct KeyframeEvaluation {
    int32_t status = 1;  // 0 valid, 1 no matches
    std::vector<CameraError> errors;
};

// Width and height of each camera's current image.
using ImageSizes = std::unordered_map<int32_t, Vec2i>;

// A keyframe's matches, grouped by camera pair, with the rays of the rated pairs kept in their
// cameras' frames between ratings: the lens unprojection of a matched pixel depends only on the
// camera's lens and image size, so rating another rig (the hypothesis after the current one) only
// turns and intersects the kept rays. A pair's rays are made again when the lens or image size of
// one of its cameras differs from the ones they were made with.
class KeyframeMatches {
public:
    KeyframeMatches() = default;
    explicit KeyframeMatches(std::vector<FeatureMatch> matches);

    const std::vector<FeatureMatch>& matches() const { return matches_; }

    // Keyframe::evaluate of these matches under `rig`.
    void rate(KeyframeEvaluation& out, const ImageSizes& sizes, const Config::CameraRigSettings& rig);

private:
    // What one camera's rays were made from; compared bit for bit.
    struct Lens {
        float k[5] = {};
        float offset[2] = {};
        float max_theta = 0;
        Vec2i size;
    };
    struct Group {
        int32_t lo = 0, hi = 0;         // the pair's cameras, smaller number first
        std::vector<uint32_t> matches;  // indices into matches_, in input order
        std::vector<Vec3> directions;   // camera-frame a and b of each match, once made
        std::vector<uint8_t> sides;     // per match: bit 0 camera_a is `lo`, bit 1 camera_b is `lo`
        Lens lensLo, lensHi;            // what the directions were made from
        bool made = false;
    };
    static Lens lens_of(const Config::CameraRigSettingsView& view, Vec2i size);
    static bool same(const Lens& x, const Lens& y);
    // 1000 x the error of each match of `group` under the views of its cameras.
    static void pair_errors(const Group& group, const Config::CameraRigSettingsView& lo,
                            const Config::CameraRigSettingsView& hi, std::vector<float>& errors);

    std::vector<FeatureMatch> matches_;
    std::vector<Group> groups_;  // by descending match count, ties by ascending pair key
    std::vector<float> errors_;  // one group's errors (scratch)
};

namespace Keyframe {

// Number of camera pairs of `cameraCount` cameras.
int32_t pair_count(int32_t cameraCount);

// Resizes `set` to the pair count of `cameras`, then matches the pair numbered `pairIndex` through
// the feature stage. False when there is no such pair. A pair the stage cannot match (a camera
// without features) is marked unmatched for this keyframe; true all the same.
bool matchPair(FeatureStage& stage, KeyframeSet& set, const std::vector<int32_t>& cameras, int32_t pairIndex);

// The mutual matches of every matched pair, in pair order: a feature i of the forward list whose
// best match j in the backward list has i as its best match, both with score above
// `min_match_score` and ambiguity below `max_match_ambiguity` (strictly). Pairs with a camera
// without an image size are skipped.
void extractMatches(std::vector<FeatureMatch>& out, const KeyframeSet& set,
                    const Config::AutoCalibrationSettings& settings, const ImageSizes& sizes,
                    const std::vector<int32_t>& cameras);

// The error of each camera under the rig of `settings`: every camera takes the median error of the
// largest camera pair (most matches) it belongs to; 1000 x the gap between the rays over the sum
// of their distances to the closest points.
void evaluate(KeyframeEvaluation& out, const std::vector<FeatureMatch>& matches, const ImageSizes& sizes,
              const Config::PanoramaVideoSettings& settings);
// The same rating of a keyframe's kept matches, reusing (and keeping) their rays.
void evaluate(KeyframeEvaluation& out, KeyframeMatches& keyframe, const ImageSizes& sizes,
              const Config::PanoramaVideoSettings& settings);

}  // namespace Keyframe

}  // namespace Mirn
