#pragma once
// Statistics over a PodRingbuf of numbers (frame times, rates): mean and median of the
// elements held. Both are 0 for an empty ring. The result type is the element type for
// floating-point rings and double for integer rings, so the median of 4, 1, 3, 2 is 2.5.
// Any thread that may read the ring (the caller holds its owner's lock).

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"
#include "utils/pod_ringbuf.h"

template <typename T>
using PodRingbufStat = std::conditional_t<std::is_floating_point_v<T>, T, double>;

// Sum of the elements, oldest first, divided by the count.
template <typename T>
PodRingbufStat<T> pod_ringbuf_mean(const PodRingbuf<T>& ring) {
    using R = PodRingbufStat<T>;
    if (ring.count == 0) {
        return R{0};
    }
    R sum{0};
    for (int32_t i = 0; i < ring.count; ++i) {
        sum += static_cast<R>(ring.data[(ring.start + i) % ring.capacity]);
    }
    return sum / static_cast<R>(ring.count);
}

// Smallest and largest element; T{} for an empty ring.
template <typename T>
T pod_ringbuf_min(const PodRingbuf<T>& ring) {
    if (ring.count == 0) {
        return T{};
    }
    T best = ring.data[ring.start];
    ring.for_each([&](const T& v) { best = std::min(best, v); });
    return best;
}

template <typename T>
T pod_ringbuf_max(const PodRingbuf<T>& ring) {
    if (ring.count == 0) {
        return T{};
    }
    T best = ring.data[ring.start];
    ring.for_each([&](const T& v) { best = std::max(best, v); });
    return best;
}

// The middle element of the sorted elements for an odd count, the average of the two middle
// ones for an even count. Sorts a temporary copy, so the ring is left as it is and a history
// can be asked for its median every frame; each call costs a sort of count elements and
// one temporary allocation (none is kept between calls, so the ring stays a plain record
// that needs no extra cleanup).
template <typename T>
PodRingbufStat<T> pod_ringbuf_median(const PodRingbuf<T>& ring) {
    using R = PodRingbufStat<T>;
    if (ring.count == 0) {
        return R{0};
    }
    T* sorted = static_cast<T*>(std::malloc(MIRN_CAST(Mirn::u64, ring.count) * sizeof(T)));
    MIRN_ASSERT(sorted != nullptr);
    ring.copy_to(sorted);
    std::sort(sorted, sorted + ring.count);
    const int32_t mid = ring.count / 2;
    const R median = ring.count % 2 == 1 ? static_cast<R>(sorted[mid])
                                         : (static_cast<R>(sorted[mid - 1]) + static_cast<R>(sorted[mid])) / R{2};
    std::free(sorted);
    return median;
}

namespace Mirn {
using ::pod_ringbuf_max;
using ::pod_ringbuf_mean;
using ::pod_ringbuf_min;
using ::pod_ringbuf_median;
}
