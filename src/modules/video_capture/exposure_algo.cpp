/*
 * Estimates camera exposure and gain from frame brightness and marks the measured regions in the
 * picture. In average mode, estimate() retunes the row sampling from the time left after the
 * previous run, counts the regions' bytes, reduces them to statistics, steps the PID controller
 * and splits its output. The free functions hold the arithmetic and no state; timing, controller
 * and histories sit in one locked structure shared with the panel. Sampling and drawing use the
 * same region functions, so the outlines match what is measured.
 */
#include "modules/video_capture/exposure_algo.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "modules/video_capture/exposure_algo_impl.h"
#include "types/frame/frame.h"
#include "utils/chrono.h"
#include "utils/log.h"

namespace Mirn {

namespace {
constexpr int32_t kPidHistoryLength = 1000;
constexpr int32_t kStatisticsHistoryLength = 128;
// The estimate aims at leaving a gap of 2.0 to 2.2 ms between its end and the next frame.
constexpr double kGapTooShort = 0.001;
constexpr double kGapLow = 0.002;
constexpr double kGapHigh = 0.0022;
constexpr int32_t kSkipStepShort = 4;
constexpr int32_t kSkipStepMax = 10;

// Nearest integer, halves away from zero, within the i32 range.
int32_t round_to_i32(double value) {
    // Only NaN differs from itself. The clamp would let it through to the integer cast, which is
    // undefined for NaN.
    if (!(value == value)) return 0;
    const double rounded = std::round(value);
    return static_cast<int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

}  // namespace

bool fits_f32(double value) { return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max(); }

// Assumes that run time is proportional to 1 / (skipRows + 1) and solves for a run ending 2.2 ms
// before the next frame. With 3 skip rows, a 4 ms run and a 5.2 ms gap, the candidate is ceil((12
// - 5.2 + 2.2) / (4 + 5.2 - 2.2)) = ceil(9 / 7) = 2. Rounding up favours the longer gap.
int32_t exposure_adapt_skip_rows(int32_t skipRows, double previousProcessing, double gap) {
    if (gap < kGapTooShort) return skipRows > std::numeric_limits<int32_t>::max() - kSkipStepShort
                                       ? skipRows
                                       : skipRows + kSkipStepShort;
    if (gap >= kGapLow && gap <= kGapHigh) return skipRows;
    const double denominator = previousProcessing + gap - kGapHigh;
    if (std::fabs(denominator) < 1e-9) return skipRows;
    const double raw = std::ceil((skipRows * previousProcessing - gap + kGapHigh) / denominator);
    if (!std::isfinite(raw)) return skipRows;
    const double candidate = std::clamp(raw, 0.0, 1e9);
    const double difference = candidate - skipRows;
    // From 30 skip rows, a candidate of 5 is approached only as far as 20 in this frame.
    if (std::fabs(difference) <= kSkipStepMax) return static_cast<int32_t>(candidate);
    return skipRows + (difference > 0 ? kSkipStepMax : -kSkipStepMax);
}

// The bottom row is inclusive, hence the + 1: at height 100, y = (0.25, 0.75) gives rows [25, 76).
// A bottom well above the top collapses to an empty range.
ExposureRegionRows exposure_region_rows(const Config::ExposureAlgoRegion& region, int32_t height) {
    ExposureRegionRows rows;
    rows.first = std::max(round_to_i32(static_cast<double>(height) * region.y.x), 0);
    rows.end = std::min(std::max(rows.first, round_to_i32(static_cast<double>(height) * region.y.y) + 1), height);
    return rows;
}

ExposureRegionSpan exposure_region_span(const Config::ExposureAlgoRegion& region, int32_t row, int32_t width,
                                        int32_t height) {
    // t falls from 1 at the image top towards 0 at the bottom, so the y parts place the edges at
    // the bottom and the x parts tilt them. The right slope is subtracted, so positive slopes on
    // both sides narrow the region upwards. With width and height 100, left (0.5, 0) and right
    // (0.5, 1), row 50 gives [25, 76).
    const double t = height > 0 ? 1.0 - static_cast<double>(row) / height : 1.0;
    ExposureRegionSpan span;
    span.left = std::max(round_to_i32((region.left.x * t + region.left.y) * width), 0);
    span.right = std::min(std::max(span.left, round_to_i32((region.right.y - region.right.x * t) * width) + 1), width);
    return span;
}

ExposureStatistics exposure_statistics(const uint32_t counts[256], int64_t pixels) {
    ExposureStatistics s;
    if (pixels <= 0) return s;
    int64_t dark = 0;
    // Weights fall from 8 at value 0 to 1 at value 7. With 100 black pixels among 1000, 800 / 32 =
    // 25 gives nDark 0.025; the division is on integers, so a weighted sum below 32 counts as
    // zero.
    for (int v = 0; v <= 7; ++v) dark += static_cast<int64_t>(8 - v) * counts[v];
    int64_t bright = 0;
    for (int v = 249; v <= 255; ++v) bright += static_cast<int64_t>(v - 248) * counts[v];
    s.nDark = static_cast<float>(static_cast<double>(dark / 32) / static_cast<double>(pixels));
    s.nBright = static_cast<float>(static_cast<double>(bright / 24) / static_cast<double>(pixels));
    int64_t below = 0;
    s.median = 255;
    for (int v = 0; v < 256; ++v) {
        below += counts[v];
        // Picks the lowest value whose running count reaches half the pixels: 20 for the samples
        // 10, 20, 30, 40.
        if (2 * below >= pixels) {
            s.median = v;
            break;
        }
    }
    double sum = 0.0;
    for (int v = 0; v < 256; ++v) sum += static_cast<double>(v) * counts[v];
    s.mean = static_cast<float>(sum / static_cast<double>(pixels));
    return s;
}

// Adds to counts without clearing them, so the caller supplies zeroed bins. A pixel in overlapping
// regions counts once per region, in the bins and the returned total alike, which keeps the shares
// consistent.
int64_t exposure_histogram(const Frame& frame, const Config::ExposureAlgoRegion* regions, int32_t regionCount,
                           int32_t skipRows, uint32_t counts[256]) {
    const int32_t width = frame.width;
    const int32_t height = frame.height;
    const uint8_t* plane = frame.planes[0];
    const int64_t stride = frame.strides[0];
    if (plane == nullptr || width <= 0 || height <= 0 || stride < width) return 0;
    // Rows beyond the plane's bytes are not read (a frame describing less than its size).
    const int32_t rowsInPlane = static_cast<int32_t>(
        std::min<int64_t>(height, (static_cast<int64_t>(frame.planeSizes[0]) - width) / stride + 1));
    const int32_t step = std::max(skipRows, 0) + 1;
    int64_t pixels = 0;
    for (int32_t i = 0; i < regionCount; ++i) {
        const ExposureRegionRows rows = exposure_region_rows(regions[i], height);
        const int32_t end = std::min(rows.end, rowsInPlane);
        for (int32_t row = rows.first; row < end; row += step) {
            const ExposureRegionSpan span = exposure_region_span(regions[i], row, width, height);
            if (span.right <= span.left) continue;
            const uint8_t* p = plane + row * stride + span.left;
            const uint8_t* stop = plane + row * stride + span.right;
            for (; p != stop; ++p) ++counts[*p];
            pixels += span.right - span.left;
        }
    }
    return pixels;
}

ExposureAlgo::Impl::Impl(const Config::ExposureAlgoSettings& settings, Clock clockIn) : clock(std::move(clockIn)) {
    // Calling an empty std::function throws, so the default must be in place before lapStart is
    // read.
    if (!clock) clock = [] { return time_now_s(); };
    auto data = threadAccessedData.lock();
    data->settings = settings;
    data->lapStart = clock();
    data->exposure = settings.manual_exposure_ms;
    data->gain = settings.manual_gain;
    for (PodRingbuf<float>* ring : {&data->pidHistory.target, &data->pidHistory.error, &data->pidHistory.input,
                                    &data->pidHistory.output, &data->pidHistory.state}) {
        *ring = PodRingbuf<float>(kPidHistoryLength);
    }
    for (PodRingbuf<float>& ring : data->history) ring = PodRingbuf<float>(kStatisticsHistoryLength);
}

ExposureAlgo::Impl::~Impl() {
    auto data = threadAccessedData.lock();
    // Keep this list in step with the constructor's, which allocates the same rings.
    for (PodRingbuf<float>* ring : {&data->pidHistory.target, &data->pidHistory.error, &data->pidHistory.input,
                                    &data->pidHistory.output, &data->pidHistory.state}) {
        ring->free();
    }
    for (PodRingbuf<float>& ring : data->history) ring.free();
}

ExposureEstimate ExposureAlgo::Impl::estimate(const Frame& frame) {
    auto data = threadAccessedData.lock();
    const Config::ExposureAlgoSettings& s = data->settings;
    switch (s.mode) {
        case Config::ExposureAlgoMode::exposure_algo_disabled: return {};
        case Config::ExposureAlgoMode::manual: return {true, s.manual_exposure_ms, s.manual_gain};
        case Config::ExposureAlgoMode::average: break;
        default: return {};
    }
    const double start = clock();
    const double lap = start - data->lapStart;
    // Set before the format check, so a rejected frame still ends a lap. processingTime keeps its
    // old value until an average estimate runs to its end.
    data->lapStart = start;
    // Laps run from start to start, so a 16 ms lap after a 12 ms run means a 4 ms gap.
    data->skipRows = exposure_adapt_skip_rows(data->skipRows, data->processingTime, lap - data->processingTime);

    if (frame.format != VideoCaptureFormat::raw) {
        MIRN_LOG_INFO("Auto exposure only works with 8bit raw");
        return {};
    }
    uint32_t counts[256] = {};
    const int64_t pixels = exposure_histogram(frame, s.regions.data(), static_cast<int32_t>(s.regions.size()),
                                              data->skipRows, counts);
    if (pixels == 0) return {};
    const ExposureStatistics stats = exposure_statistics(counts, pixels);
    // The panel's history graphs index by this order. Exposure and gain are the values in effect
    // before this step.
    const float values[5] = {stats.nDark, stats.nBright, static_cast<float>(stats.median), data->exposure, data->gain};
    for (int i = 0; i < 5; ++i) data->history[i].push_back(values[i]);

    // The controller's time step must be positive (its derivative divides by it).
    const double dt = std::max(lap, 1e-6);
    // The input maps a mean of 128 to 0, 0 to -1 and 255 to about 0.99.
    const double output = data->pid.update(s.pid_settings, (stats.mean - 128.0) / 128.0, dt, 1.0f);
    if (!fits_f32(output)) {
        MIRN_LOG_WARN("Auto exposure: controller output %g out of range, step skipped", output);
        return {};
    }
    const float maxExposure = s.max_exposure_ms;
    // An output of 1 asks for the full maximum. With a 10 ms maximum, 1.5 asks for 15 ms: exposure
    // stays at 10 and the 5 ms excess becomes gain 2 * 5 = 10, before the max_gain limit.
    float exposure = static_cast<float>(output) * maxExposure;
    float gain = 0.0f;
    if (exposure > maxExposure) {
        gain = 2.0f * (exposure - maxExposure);
        exposure = maxExposure;
    }
    // std::clamp requires low <= high, so a negative maximum is raised to 0 first.
    exposure = std::clamp(exposure, 0.0f, std::max(maxExposure, 0.0f));
    gain = std::clamp(gain, 0.0f, std::max(s.max_gain, 0.0f));
    data->exposure = exposure;
    data->gain = gain;
    data->processingTime = clock() - start;
    return {true, exposure, gain};
}

void ExposureAlgo::Impl::drawRegions(Frame& frame) {
    auto data = threadAccessedData.lock();
    if (!data->drawRegions) return;
    const int32_t width = frame.width;
    const int32_t height = frame.height;
    uint8_t* plane = frame.planes[0];
    const int64_t stride = frame.strides[0];
    if (plane == nullptr || width <= 0 || height <= 0 || stride < width) return;
    const int64_t planeBytes = frame.planeSizes[0];
    for (const Config::ExposureAlgoRegion& region : data->settings.regions) {
        const ExposureRegionRows rows = exposure_region_rows(region, height);
        for (int32_t row = rows.first; row < rows.end; ++row) {
            // Rows ascend, so once one does not fit, no later one does. Testing the full width
            // also covers the writes just beside the span.
            if (row * stride + width > planeBytes) break;
            const ExposureRegionSpan span = exposure_region_span(region, row, width, height);
            if (span.right <= span.left) continue;
            uint8_t* line = plane + row * stride;
            // Outlines stay two rows thick where a Bayer row pair would otherwise be split.
            const bool outline = row == rows.first || row == rows.end - 1 ||
                                 (row == rows.first + 1 && row % 2 == 1) || (row == rows.end - 2 && row % 2 == 0);
            // A region starting at row 4 also gets row 5 filled; one starting at row 5 gets that
            // row alone, since row 4 lies outside it.
            if (outline) {
                std::fill(line + span.left, line + span.right, uint8_t{255});
                continue;
            }
            line[span.left] = 255;
            // Marks the whole even-odd column pair: 6 and 7 for a left edge at either. An odd edge
            // is at least 1, so the column before it exists.
            if (span.left % 2 == 0) {
                if (span.left + 1 < width) line[span.left + 1] = 255;
            } else {
                line[span.left - 1] = 255;
            }
            if (span.right > 0) line[span.right - 1] = 255;
            if (span.right < width) line[span.right] = 255;
        }
    }
}

// Changes the reported state and the next history entry, not the controller; the next completed
// average estimate overwrites it.
void ExposureAlgo::Impl::setExposure(float ms) { threadAccessedData.lock()->exposure = ms; }
void ExposureAlgo::Impl::setGain(float gain) { threadAccessedData.lock()->gain = gain; }

ExposureAlgo ExposureAlgo::New::create(const Config::ExposureAlgoSettings& settings, Clock clock) {
    ExposureAlgo algo;
    algo.impl_ = std::make_unique<Impl>(settings, std::move(clock));
    return algo;
}

ExposureAlgo::ExposureAlgo() = default;
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
ExposureAlgo::~ExposureAlgo() = default;
ExposureAlgo::ExposureAlgo(ExposureAlgo&&) noexcept = default;
ExposureAlgo& ExposureAlgo::operator=(ExposureAlgo&&) noexcept = default;

// Impl lives on the heap, so moving the handle does not move the object this points to.
ExposureAlgoThreadedApi* ExposureAlgo::threadedApi() { return impl_.get(); }

ExposureAlgo::State ExposureAlgo::state() const {
    if (!impl_) return {};
    auto data = impl_->threadAccessedData.lock();
    return {data->exposure, data->gain, data->skipRows, data->processingTime, data->drawRegions};
}

void ExposureAlgo::setDrawRegions(bool enabled) {
    if (impl_) impl_->threadAccessedData.lock()->drawRegions = enabled;
}

}  // namespace Mirn
