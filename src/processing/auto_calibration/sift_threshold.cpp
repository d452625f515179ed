#include "processing/auto_calibration/sift_threshold.h"

#include <algorithm>

#include "utils/checked_cast.h"

namespace Mirn {

namespace {

// The controller's fixed gains: the state integrates the error at 0.005 per point and step of 0.1,
// bounded to 0 .. 5000 (a threshold of about 0 .. 25); a nearly absent proportional part.
PidGains threshold_gains() {
    PidGains gains;
    gains.target = -SiftThreshold::kTargetCount;
    gains.p = 1e-9f;
    gains.i = 0.005f;
    gains.d = 0.0f;
    gains.clampLow = 0.0f;
    gains.clampHigh = 5000.0f;
    return gains;
}

constexpr double kStep = 0.1;
constexpr float kSymmetric = 1.0f;  // fewer points lower the threshold as fast as more raise it
constexpr double kInitialState = 750.0;

}  // namespace

SiftThreshold::SiftThreshold() { pid_.setState(kInitialState); }

float SiftThreshold::next(const Config::AutoCalibrationSettings& settings) const {
    if (settings.sift_threshold_auto && threshold_ > 0.0f) return threshold_;
    return settings.sift_threshold;
}

int32_t SiftThreshold::finish(int32_t reportedCount, const Config::AutoCalibrationSettings& settings) {
    const int32_t count = std::clamp(reportedCount, 0, kCapacity);
    if (settings.sift_threshold_auto) {
        const double output = pid_.update(threshold_gains(), -double(count), kStep, kSymmetric);
        threshold_ = MIRN_CAST(float, output);
    }
    return count;
}

}  // namespace Mirn
