/*
 * Turns a requested picture size into an encoder size by snapping the width down and deriving the
 * height from the ratio. When that height is too small, the width is computed anew from the
 * smallest height. The self-test feeds fixed sizes through the same function.
 */
#include "common/video_encode_common.h"

#include <cmath>
#include <cstdio>

#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

constexpr int32_t kMinSide = 160;
constexpr int32_t kMaxWidth = 8192;

int32_t snap_width(int32_t requested) {
    int32_t w = requested - (requested % 32);
    if (requested < 0) w = 0;
    // The multiples of 32 below 160 end at 128, hence the 129: a request of 150 snaps to 128 and
    // becomes 160.
    if (w < 129 || (requested >= kMinSide && requested < 192)) w = kMinSide;
    return w > kMaxWidth ? kMaxWidth : w;
}

int32_t even_down(int32_t v) { return v & ~1; }

}  // namespace

int32_t compute_scaled_encode_size(Vec2i& size, double ratio) {
    const int32_t requested = size.x;
    int32_t w = snap_width(requested);
    size.x = w;
    if (w == requested && size.y >= kMinSide) return w;
    const int32_t h = even_down(MIRN_CAST(int32_t, std::ceil(static_cast<double>(w) * ratio)));
    if (h >= kMinSide) {
        size.y = h;
        return w;
    }
    // Too flat for the smallest height: widen until the height reaches 160.
    const int32_t k = MIRN_CAST(int32_t, std::trunc(kMinSide / ratio));
    // Rounding up keeps the height from falling short: ratio 0.15 gives k = 1066, width 1088 and
    // height 162.
    w = ((k + 31) / 32) * 32;
    if (w <= kMinSide) w = kMinSide;
    if (w > kMaxWidth) w = kMaxWidth;
    size.x = w;
    const int32_t grown = even_down(MIRN_CAST(int32_t, std::trunc(static_cast<double>(w) * ratio)));
    // At the 8192 cap a very flat ratio still gives too little (0.01 gives 80), so the minimum
    // height wins over the ratio.
    size.y = grown > kMinSide ? grown : kMinSide;
    return w;
}

void compute_scaled_encode_size_selftest() {
    struct Case {
        Vec2i in;
        Vec2i out;
    };
    static const Case kCases[] = {
        {{1472, 896}, {1472, 896}},
        {{1920, 1088}, {1920, 1088}},
        {{3840, 1088}, {3840, 1088}},
        {{1930, 1080}, {1920, 1074}},
    };
    for (const Case& c : kCases) {
        Vec2i size = c.in;
        compute_scaled_encode_size(size, static_cast<double>(c.in.y) / c.in.x);
        if (size.x != c.out.x || size.y != c.out.y) {
            std::fputs("FAILED!\n", stdout);
            std::fflush(stdout);
            dump_core_and_abort("compute_scaled_encode_size does not give its reference sizes");
        }
    }
}

}  // namespace Mirn
