/*
 * Turns per-keyframe camera errors into a decision about the calibration in use and its rival.
 * push_errors feeds one set of histories per calibration, histories_quality reduces a set to a
 * single number, and apply_rule compares the two numbers with the threshold. The rule only returns
 * an action and changes no history, so carrying it out is left to the caller.
 */
#include "processing/auto_calibration/hypothesis_rule.h"

#include <algorithm>
#include <utility>

#include "processing/auto_calibration/auto_calibration_common.h"

namespace Mirn {

namespace {

// With 4 matches a camera's history stays as it was; with 5 the error is taken.
constexpr int32_t kMinMatchesPerError = 5;

}  // namespace

CameraErrorHistory::CameraErrorHistory(int32_t camera) : camera_(camera), errors_(kCapacity) {}

CameraErrorHistory::~CameraErrorHistory() { errors_.free(); }

// The source is left with an empty ring, so its destructor does not free the storage that has
// moved here.
CameraErrorHistory::CameraErrorHistory(CameraErrorHistory&& other) noexcept
    : camera_(other.camera_), errors_(std::exchange(other.errors_, PodRingbuf<float>{})) {}

CameraErrorHistory& CameraErrorHistory::operator=(CameraErrorHistory&& other) noexcept {
    // Without this test a self-move would free the ring and then keep using it.
    if (this != &other) {
        errors_.free();
        camera_ = other.camera_;
        errors_ = std::exchange(other.errors_, PodRingbuf<float>{});
    }
    return *this;
}

// Works on a copy, so the ring keeps its order of age. A ring that is not yet full gives the
// median of what it holds.
float CameraErrorHistory::median() const {
    std::vector<float> values;
    values.reserve(size_t(errors_.count));
    for (int32_t i = 0; i < errors_.count; ++i) values.push_back(errors_[i]);
    return median_of(std::move(values));
}

void push_errors(ErrorHistories& histories, const KeyframeEvaluation& evaluation) {
    if (evaluation.status != 0) return;
    for (const CameraError& e : evaluation.errors) {
        if (e.count < kMinMatchesPerError) continue;
        auto it = std::find_if(histories.begin(), histories.end(),
                               [&](const CameraErrorHistory& h) { return h.camera() == e.camera; });
        if (it == histories.end()) {
            histories.emplace_back(e.camera);
            // Adding an element can move the vector's storage, so the iterator is taken anew.
            it = histories.end() - 1;
        }
        it->push(e.error);
    }
}

float histories_quality(const ErrorHistories& histories) {
    if (histories.empty()) return 0.0f;
    float worst = -1.0f;
    // One bad camera decides: medians of 2, 3 and 7 give the quality of 7.
    for (const CameraErrorHistory& h : histories) worst = std::max(worst, h.median());
    return calibration_quality(worst);
}

float histories_progress(const ErrorHistories& histories) {
    if (histories.empty()) return 0.0f;
    if (histories_full(histories)) return 1.0f;
    int64_t held = 0, slots = 0;
    for (const CameraErrorHistory& h : histories) {
        held += h.count();
        slots += CameraErrorHistory::kCapacity;
    }
    // Three cameras holding 100, 50 and 30 values give 180 / 300 = 0.6.
    return float(held) / float(slots);
}

bool histories_full(const ErrorHistories& histories) {
    // True for an empty set as well, so histories_progress and apply_rule test for that first.
    return std::all_of(histories.begin(), histories.end(), [](const CameraErrorHistory& h) { return h.full(); });
}

HypothesisAction apply_rule(bool hasHypothesis, bool observationsFull, const ErrorHistories& current,
                            const ErrorHistories& hypothesis, const Config::AutoCalibrationSettings& settings) {
    if (!hasHypothesis) return observationsFull ? HypothesisAction::RequestSolve : HypothesisAction::Wait;
    if (current.empty() || hypothesis.empty() || !histories_full(current) || !histories_full(hypothesis)) {
        return HypothesisAction::Wait;
    }
    const float threshold = settings.auto_improvement_threshold;
    const float qc = histories_quality(current);
    const float qh = histories_quality(hypothesis);
    if (settings.auto_apply_hypothesis) {
        // With a threshold of 0.8 and a current quality of 0.6, a hypothesis at 0.9 is applied,
        // while one at exactly 0.8 leads to a new solve.
        if (qc >= threshold) return HypothesisAction::Wait;
        return qh > threshold ? HypothesisAction::Apply : HypothesisAction::RequestSolve;
    }
    // Without automatic apply the current quality plays no part and Apply is never returned.
    return qh < threshold ? HypothesisAction::RequestSolve : HypothesisAction::Wait;
}

}  // namespace Mirn
