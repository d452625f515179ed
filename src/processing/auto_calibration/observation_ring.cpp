/*
 * Keeps the newest observations in a ring whose slots are released by hand, before the ring is
 * replaced and on destruction, and copies them out oldest first.
 */
#include "processing/auto_calibration/observation_ring.h"

#include <algorithm>

namespace Mirn {

ObservationRing::ObservationRing() : ring_(1) {}

ObservationRing::~ObservationRing() { ring_.free(); }

void ObservationRing::resize(int32_t batchSize) {
    const int32_t capacity = std::max(batchSize, 1);
    // An unchanged size returns here, so calling this repeatedly keeps the observations gathered
    // so far.
    if (capacity == ring_.capacity) return;
    ring_.free();
    ring_ = PodRingbuf<Observation>(capacity);
}

std::vector<ObservationRing::Observation> ObservationRing::batch() const {
    std::vector<Observation> out;
    out.reserve(size_t(ring_.count));
    for (int32_t i = 0; i < ring_.count; ++i) out.push_back(ring_[i]);
    return out;
}

}  // namespace Mirn
