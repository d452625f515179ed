#pragma once
// The continuous calibration's batch of observations: the newest matches of the keyframes, at most
// `observation_batch_size` of them (a full ring drops its oldest). A solve takes a full ring only,
// and any answer empties it, so every solve sees a completely new batch. Render thread only.
//
// The trap: changing the batch size replaces the ring; what it held is lost. A size below 1 is
// taken as 1 (a ring needs a slot).

#include <cstdint>
#include <vector>

#include "processing/auto_calibration/auto_calibration_solver.h"
#include "utils/pod_ringbuf.h"

namespace Mirn {

class ObservationRing {
public:
    using Observation = AutoCalibrationSolver::Observation;

    ObservationRing();  // one slot, as before the first update
    ~ObservationRing();
    ObservationRing(const ObservationRing&) = delete;
    ObservationRing& operator=(const ObservationRing&) = delete;

    // Replaces the ring by an empty one of `batchSize` slots when that differs from the capacity.
    void resize(int32_t batchSize);
    void push(const Observation& observation) { ring_.push_back(observation); }
    void clear() { ring_.clear(); }
    bool full() const { return ring_.count == ring_.capacity; }
    int32_t count() const { return ring_.count; }
    int32_t capacity() const { return ring_.capacity; }
    // The observations oldest first.
    std::vector<Observation> batch() const;

private:
    PodRingbuf<Observation> ring_;
};

}  // namespace Mirn
