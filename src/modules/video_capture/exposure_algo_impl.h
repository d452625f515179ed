#pragma once
// The auto exposure's state behind its mutex, shared by the estimator (exposure_algo.cpp) and
// its panel (exposure_algo_gui.cpp). Include only from those two.

#include "generated_settings/panorama_video_settings.h"
#include "math/pid_controller.h"
#include "modules/video_capture/exposure_algo.h"
#include "utils/mutex.h"
#include "utils/pod_ringbuf.h"

namespace Mirn {

struct ExposureAlgo::ThreadAccessedData {
    Config::ExposureAlgoSettings settings;  // the working copy
    double lapStart = 0.0;                  // s on the clock: last average-mode estimate began
    double processingTime = 0.005;          // s, of the previous average-mode estimate
    float exposure = 0.0f;                  // ms in effect
    float gain = 0.0f;
    int32_t skipRows = 0;
    bool drawRegions = false;
    PidController pid;
    PidHistory pidHistory;
    // Statistics history, in this order: N Dark, N Bright, Median, Exposure, Gain.
    PodRingbuf<float> history[5];
};

struct ExposureAlgo::Impl final : ExposureAlgoThreadedApi {
    Impl(const Config::ExposureAlgoSettings& settings, Clock clock);
    ~Impl() override;

    void drawRegions(Frame& frame) override;
    ExposureEstimate estimate(const Frame& frame) override;
    void setExposure(float ms) override;
    void setGain(float gain) override;

    Clock clock;
    Mutex<ThreadAccessedData> threadAccessedData{"ExposureAlgo::threadAccessedData"};
};

}  // namespace Mirn
