#pragma once
// Mirn::ExposureAlgo: software auto exposure for cameras whose source sets exposure time and gain
// itself after every frame (the Spinnaker source). Per frame it builds a brightness histogram
// of 8-bit raw frames over trapezoid regions, sampling every (skip rows + 1)-th row so that its
// run time fits between frames, derives dark, bright, median and mean statistics, feeds the
// normalised mean to a PID controller and splits the output into exposure time (up to a
// maximum) and, beyond it, gain. It can also give fixed manual values, mark its regions in a
// frame, and draws its own settings panel.
//
// Threads: the capture thread calls the threaded interface (estimate, drawRegions, setExposure,
// setGain); the render thread calls drawGui. All estimator state sits behind one mutex
// ("ExposureAlgo::threadAccessedData") held for each whole call, so the panel may wait for one
// estimate. The estimator sees settings edits only through drawGui (while its node is open).
// The trap: exposure is in milliseconds here; the camera calls usually take microseconds.

#include <cstdint>
#include <functional>
#include <memory>

namespace Mirn {

struct Frame;
namespace Config {
struct ExposureAlgoSettings;
struct ExposureAlgoRegion;
}  // namespace Config

// The values an estimate asks the camera for; {false, -1, -1} when it has none.
struct ExposureEstimate {
    bool valid = false;
    float exposure = -1.0f;  // ms
    float gain = -1.0f;
};

// The capture-thread face of the auto exposure.
class ExposureAlgoThreadedApi {
public:
    virtual ~ExposureAlgoThreadedApi() = default;
    // Marks the regions' outlines in the frame's first plane (one byte per pixel) when drawing
    // regions is on.
    virtual void drawRegions(Frame& frame) = 0;
    virtual ExposureEstimate estimate(const Frame& frame) = 0;
    // The values now in effect on the camera, as the camera reported them.
    virtual void setExposure(float ms) = 0;
    virtual void setGain(float gain) = 0;
};

// Rows [first, end) of a region in an image of the given height; empty when end <= first.
struct ExposureRegionRows {
    int32_t first = 0;
    int32_t end = 0;
};
ExposureRegionRows exposure_region_rows(const Config::ExposureAlgoRegion& region, int32_t height);
// Columns [left, right) of a region in row `row`; empty when right <= left.
struct ExposureRegionSpan {
    int32_t left = 0;
    int32_t right = 0;
};
ExposureRegionSpan exposure_region_span(const Config::ExposureAlgoRegion& region, int32_t row, int32_t width,
                                        int32_t height);

// The statistics of a 256-bin brightness histogram over `pixels` samples (pixels > 0).
struct ExposureStatistics {
    float nDark = 0.0f;    // weighted share of values 0..7
    float nBright = 0.0f;  // weighted share of values 249..255
    int32_t median = 0;
    float mean = 0.0f;
};
ExposureStatistics exposure_statistics(const uint32_t counts[256], int64_t pixels);

// Adds the bytes of every region's sampled rows of the frame's first plane to `counts`; the
// number of bytes counted.
int64_t exposure_histogram(const Frame& frame, const Config::ExposureAlgoRegion* regions, int32_t regionCount,
                           int32_t skipRows, uint32_t counts[256]);

// Whether a controller or camera value can be held as f32: finite and within its range (a
// conversion of any other value is undefined, so such values are skipped with a warning).
bool fits_f32(double value);

// Skip rows for the next estimate from the gap (s) between the previous estimate's end and this
// one's start, aiming at 2.0 to 2.2 ms: +4 below 1 ms, else toward the candidate that would
// leave 2.2 ms, at most 10 rows per frame. A candidate whose denominator is at or near zero is
// not usable: skip rows stay.
int32_t exposure_adapt_skip_rows(int32_t skipRows, double previousProcessing, double gap);

class ExposureAlgo {
public:
    // Seconds on a steady clock; the default is the program's clock (tests step their own).
    using Clock = std::function<double()>;

    struct New {
        static ExposureAlgo create(const Config::ExposureAlgoSettings& settings, Clock clock = {});
    };

    ExposureAlgo();
    ~ExposureAlgo();
    ExposureAlgo(ExposureAlgo&&) noexcept;
    ExposureAlgo& operator=(ExposureAlgo&&) noexcept;
    ExposureAlgo(const ExposureAlgo&) = delete;
    ExposureAlgo& operator=(const ExposureAlgo&) = delete;
    explicit operator bool() const { return impl_ != nullptr; }

    // Valid as long as this handle lives; null on an empty handle.
    ExposureAlgoThreadedApi* threadedApi();
    // The settings panel in a tree node "Exposure"; copies the edited settings into the
    // estimator. Render thread.
    void drawGui(Config::ExposureAlgoSettings& settings);

    // What the panel shows, read under the mutex.
    struct State {
        float exposure = 0.0f;  // ms in effect
        float gain = 0.0f;
        int32_t skipRows = 0;
        double processingTime = 0.0;  // s, of the last average-mode estimate
        bool drawRegions = false;
    };
    State state() const;
    void setDrawRegions(bool enabled);

    struct ThreadAccessedData;
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
