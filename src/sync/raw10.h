#pragma once
// The CPU side of the RAW10 pipeline: the histogram that the capture thread counts while the
// stream is in histogram mode, its equalisation thresholds, and the 16384-entry look-up tables
// (tone curve with gamma, or histogram equalisation) that the conversion shader reads. Pure
// functions of their arguments; the histogram is shared under its owner's mutex.

#include <cstdint>
#include <vector>

#include "sync/image_transfer_settings.h"

namespace Mirn {

inline constexpr int32_t kRaw10Bins = 1024;
inline constexpr int32_t kRaw10LutLength = 16384;  // the demosaiced 14-bit range

struct Raw10Histogram {
    bool enabled = false;           // the transfer is in histogram mode: count
    bool perChannel = false;        // per-channel histograms wanted
    bool perChannelFilled = false;  // the bins hold per-channel histograms
    std::vector<int32_t> bins[3] = {std::vector<int32_t>(kRaw10Bins), std::vector<int32_t>(kRaw10Bins),
                                    std::vector<int32_t>(kRaw10Bins)};
};

// Counts the samples of a packed RAW10 picture (rows of 5 x width / 4 bytes back to back). Per
// channel: bins 0, 1, 2 are red, green, blue of an RGGB mosaic; else everything into bins 0.
// Only bytes inside the plane are read (a width not divisible by 4 leaves a partial last group,
// whose missing samples are not counted). False, counting nothing, unless enabled.
bool raw10_accumulate_histogram(Raw10Histogram& histogram, const uint8_t* plane, int64_t planeSize, int32_t width,
                                int32_t height);

// 256 thresholds (bin levels) that split the population into 256 nearly equal parts, chosen
// alternately from the dark and the bright end; they never decrease.
std::vector<int32_t> raw10_histogram_thresholds(const std::vector<int32_t>& bins);

// One LUT row of kRaw10LutLength bytes from thresholds: entry i counts the thresholds below
// i / 16 (never more than 255), so it never decreases and rises by at most one per entry.
void raw10_lut_from_thresholds(const std::vector<int32_t>& thresholds, uint8_t* row);

// The curve's y at x: the first point's y for x <= 0, the last one's for x >= 1, else the cubic
// Bezier at the parameter that `steps` bisection steps on its x find.
float color_curve_evaluate(float x, const CurveData& curve, int32_t steps);
// True when any coordinate differs by 1.1920929e-4 or more.
bool color_curve_differs(const CurveData& a, const CurveData& b);

// The tone-curve LUT: curve at i / 16384, raised to 1 / gamma, as a byte.
void raw10_curve_lut(float gamma, const CurveData& curve, uint8_t* row);

}  // namespace Mirn
