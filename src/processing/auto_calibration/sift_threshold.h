#pragma once
// The feature detector's SIFT threshold: with the automatic threshold on, the number of points a
// detection found steers the threshold of the next one through a PID controller towards 976 of
// the 1024 feature slots (more points raise it, fewer lower it). Owned by one detector, render
// thread only.
//
// The trap: the extraction reports every point it found, which can exceed the slots; the count is
// clamped before it reaches the controller, so a flood of points reads as 1024, error 48.

#include <cstdint>

#include "generated_settings/panorama_video_settings.h"
#include "math/pid_controller.h"

namespace Mirn {

class SiftThreshold {
public:
    static constexpr int32_t kCapacity = 1024;  // feature slots of a detection
    static constexpr float kTargetCount = 976.0f;

    SiftThreshold();

    // Threshold of the next detection: `sift_threshold`, or the controller's when the automatic
    // threshold is on and the controller has given a positive one.
    float next(const Config::AutoCalibrationSettings& settings) const;

    // A detection finished with `reportedCount` points: returns the count clamped to the slots and,
    // with the automatic threshold on, steps the controller.
    int32_t finish(int32_t reportedCount, const Config::AutoCalibrationSettings& settings);

    float threshold() const { return threshold_; }       // -1 until the controller first ran
    double lastError() const { return pid_.previousError(); }  // points minus 976 of the last step
    double state() const { return pid_.state(); }

private:
    float threshold_ = -1.0f;
    PidController pid_;
};

}  // namespace Mirn
