#pragma once
// How the continuous calibration judges its current calibration against a hypothesis: every
// finished keyframe pushes each camera's error (from Keyframe::evaluate) into that camera's
// history of the last 100 values, the quality of a calibration comes from the worst per-camera
// median, and the apply rule decides between applying the hypothesis, asking for a new solve, or
// waiting. Render thread only.
//
// The trap: quality is judged only when every history of both calibrations is full; until then a
// valid hypothesis is neither applied nor replaced.

#include <cstdint>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "processing/auto_calibration/keyframe.h"
#include "utils/pod_ringbuf.h"

namespace Mirn {

// The last errors of one camera. Owns its ring: move-only, freed on destruction.
class CameraErrorHistory {
public:
    static constexpr int32_t kCapacity = 100;
    explicit CameraErrorHistory(int32_t camera);
    ~CameraErrorHistory();
    CameraErrorHistory(CameraErrorHistory&& other) noexcept;
    CameraErrorHistory& operator=(CameraErrorHistory&& other) noexcept;
    CameraErrorHistory(const CameraErrorHistory&) = delete;
    CameraErrorHistory& operator=(const CameraErrorHistory&) = delete;

    int32_t camera() const { return camera_; }
    void push(float error) { errors_.push_back(error); }
    bool full() const { return errors_.count == errors_.capacity; }
    int32_t count() const { return errors_.count; }
    float median() const;

private:
    int32_t camera_ = 0;
    PodRingbuf<float> errors_;
};

using ErrorHistories = std::vector<CameraErrorHistory>;

// A valid evaluation's errors of cameras with at least 5 matches go into their histories (a
// camera's history is added when it has none); an invalid one changes nothing.
void push_errors(ErrorHistories& histories, const KeyframeEvaluation& evaluation);

// Quality of a calibration: 0 without histories, else the quality of the largest median.
float histories_quality(const ErrorHistories& histories);
// Progress of the histories towards a judgement: 0 without histories, 1 when all are full, else
// the values held over the slots.
float histories_progress(const ErrorHistories& histories);
bool histories_full(const ErrorHistories& histories);

enum class HypothesisAction : int32_t { Wait = 0, RequestSolve = 1, Apply = 2 };

// After a finished keyframe. Without a hypothesis a solve is requested once the observation ring
// is full. With one, and every history of both calibrations full, T = auto_improvement_threshold:
// automatic apply: current below T and hypothesis above T applies, current below T and hypothesis
// not above T asks for a new solve, current at or above T waits; manual apply: a hypothesis below
// T asks for a new solve.
HypothesisAction apply_rule(bool hasHypothesis, bool observationsFull, const ErrorHistories& current,
                            const ErrorHistories& hypothesis, const Config::AutoCalibrationSettings& settings);

}  // namespace Mirn
