/*
 * Counts packed 10-bit samples, splits such counts into 256 thresholds, and writes byte look-up
 * rows from either those thresholds or a Bezier tone curve. For equalisation the caller passes the
 * bins of raw10_accumulate_histogram to raw10_histogram_thresholds and its result to
 * raw10_lut_from_thresholds; the tone path needs only raw10_curve_lut. A row pointer must have
 * room for kRaw10LutLength bytes.
 */
#include "sync/raw10.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Mirn {

bool raw10_accumulate_histogram(Raw10Histogram& h, const uint8_t* plane, int64_t planeSize, int32_t width,
                                int32_t height) {
    if (!h.enabled) return false;
    // The bins are cleared before the plane is checked, so a null or too small plane still returns
    // true and leaves zeros.
    for (std::vector<int32_t>& bins : h.bins) std::fill(bins.begin(), bins.end(), 0);
    const int64_t rowBytes = 5 * int64_t{std::max(width, 0)} / 4;
    const int64_t rows = std::max(height, 0);
    if (plane != nullptr && rowBytes > 0) {
        for (int64_t y = 0; y < rows && (y + 1) * rowBytes <= planeSize; ++y) {
            const uint8_t* row = plane + y * rowBytes;
            for (int64_t at = 0; at + 5 <= rowBytes; at += 5) {
                const uint8_t* g = row + at;
                // Samples lie back to back, lowest bits first: bytes FF 03 00 00 00 give p[0] =
                // 255 + (3 << 8) = 1023 and zero for the other three.
                const int32_t p[4] = {g[0] | ((g[1] & 0x03) << 8), (g[1] >> 2) | ((g[2] & 0x0F) << 6),
                                      (g[2] >> 4) | ((g[3] & 0x3F) << 4), (g[3] >> 6) | (g[4] << 2)};
                if (h.perChannel) {
                    // Bins 0, 1, 2: red, green, blue of an RGGB mosaic.
                    const int even = y % 2 == 0 ? 0 : 1;
                    h.bins[even][p[0]] += 1;
                    h.bins[even][p[2]] += 1;
                    h.bins[even + 1][p[1]] += 1;
                    h.bins[even + 1][p[3]] += 1;
                } else {
                    for (int32_t s : p) h.bins[0][s] += 1;
                }
            }
        }
    }
    h.perChannelFilled = h.perChannel;
    return true;
}

std::vector<int32_t> raw10_histogram_thresholds(const std::vector<int32_t>& bins) {
    const int32_t n = static_cast<int32_t>(bins.size());
    std::vector<int32_t> t(256, 0);
    if (n < 2) return t;
    t[255] = n - 1;
    std::vector<int64_t> c(static_cast<size_t>(n));
    int64_t running = 0;
    for (int32_t k = 0; k < n; ++k) c[k] = running += bins[k];
    int64_t upper = c[n - 1];
    int64_t lower = 0;
    int32_t i = 0, j = 254;
    // With one sample in each of 1024 bins the target is 4: the first dark step sets t[0] = 3, the
    // first bright step t[254] = 1019.
    int64_t target = upper / 256;
    int32_t lo = 0, hi = n - 2;
    // Spreads what is left over the parts still open, so later parts make up for an overfull bin;
    // max guards the division once i has passed j.
    const auto retarget = [&] { target = (upper - lower) / std::max(j - i + 1, 1); };
    for (;;) {
        // From the dark end: the first level whose bin would carry the part past its target.
        int32_t e = lo;
        bool found = false;
        for (; e < hi; ++e) {
            const int64_t p = c[e + 1] - lower;
            // Stops before bin e + 1 when that misses the target by no more than including it
            // would; otherwise the search moves on one level.
            if (p > target && std::llabs(target - (c[e] - lower)) <= p - target) {
                t[i++] = e;
                lower = c[e];
                retarget();
                found = true;
                break;
            }
        }
        if (!found) break;
        if (e + 1 >= hi || i >= j) break;
        // From the bright end, the same way down (the step may find nothing).
        int32_t h = hi;
        for (; h > e + 1; --h) {
            const int64_t p = upper - c[h - 1];
            if (p > target && std::llabs(target - (upper - c[h])) <= p - target) {
                t[j--] = h;
                upper = c[h];
                retarget();
                break;
            }
        }
        lo = e + 1;
        hi = h - 1;
        // A bright step that found nothing leaves h = e + 1, so hi = e falls below lo and the loop
        // ends.
        if (lo >= hi) break;
    }
    for (int32_t k = i; k <= j; ++k) t[k] = hi;
    return t;
}

void raw10_lut_from_thresholds(const std::vector<int32_t>& thresholds, uint8_t* row) {
    int32_t counter = 0;
    size_t k = 0;
    for (int32_t i = 0; i < kRaw10LutLength; ++i) {
        // Equal thresholds are used up one entry at a time: three of 100 raise entries 1616, 1617
        // and 1618.
        if (k < thresholds.size() && thresholds[k] < i / 16 && counter < 255) {
            ++counter;
            ++k;
        }
        row[i] = static_cast<uint8_t>(counter);
    }
}

namespace {

float bezier(float p0, float p1, float p2, float p3, float t) {
    const float u = 1.0f - t;
    return u * u * u * p0 + 3.0f * u * u * t * p1 + 3.0f * u * t * t * p2 + t * t * t * p3;
}

}  // namespace

float color_curve_evaluate(float x, const CurveData& curve, int32_t steps) {
    const Vec2 p[4] = {curve.p1, curve.p2, curve.p3, curve.p4};
    if (x <= 0.0f) return p[0].y;
    if (x >= 1.0f) return p[3].y;
    float lo = 0.0f, hi = 1.0f;
    // Bisection needs the curve's x to rise with the parameter. Eight steps leave an interval of
    // 1/256, whose midpoint is the answer.
    for (int32_t s = 0; s < steps; ++s) {
        const float mid = 0.5f * (lo + hi);
        if (bezier(p[0].x, p[1].x, p[2].x, p[3].x, mid) < x) lo = mid;
        else hi = mid;
    }
    return bezier(p[0].y, p[1].y, p[2].y, p[3].y, 0.5f * (lo + hi));
}

bool color_curve_differs(const CurveData& a, const CurveData& b) {
    const Vec2 pa[4] = {a.p1, a.p2, a.p3, a.p4};
    const Vec2 pb[4] = {b.p1, b.p2, b.p3, b.p4};
    for (int i = 0; i < 4; ++i) {
        if (std::abs(pa[i].x - pb[i].x) >= 1.1920929e-4f) return true;
        if (std::abs(pa[i].y - pb[i].y) >= 1.1920929e-4f) return true;
    }
    return false;
}

void raw10_curve_lut(float gamma, const CurveData& curve, uint8_t* row) {
    const float inverse = gamma != 0.0f ? 1.0f / gamma : 1.0f;
    for (int32_t i = 0; i < kRaw10LutLength; ++i) {
        float v = color_curve_evaluate(static_cast<float>(i) / kRaw10LutLength, curve, 8);
        // pow gives NaN for a negative base with a fractional exponent, hence the floor at 0.
        v = std::pow(std::max(v, 0.0f), inverse);
        // Adding 0.5 before floor rounds to nearest: v = 0.5 gives 128, and an overshoot of 1.2
        // gives 306, clamped to 255.
        row[i] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(std::floor(255.0f * v + 0.5f)), 0, 255));
    }
}

}  // namespace Mirn
