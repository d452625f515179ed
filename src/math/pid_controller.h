#pragma once
// A small discrete PID controller: the integral state clamped to [low, high] (no clamp when the
// bounds are equal) and an optional weaker integration of negative errors. Users (software
// auto exposure, the feature detector's threshold) own the value and its settings record and call
// update from one thread; there is no output limit, users scale or limit the output themselves.
//
// The settings record is any record with the fields of Config::PidSettings (target, pid_p,
// pid_i, pid_d, pid_state_clamp_low, pid_state_clamp_high); the math stays below the settings.
//
// The trap: after the first step the derivative divides by dt, so callers pass a positive dt.

#include <cstdint>

#include "utils/pod_ringbuf.h"

namespace Mirn {

struct PidGains {
    float target = 100.0f;
    float p = 0.0001f;
    float i = 0.001f;
    float d = 0.000001f;
    float clampLow = 0.0f;
    float clampHigh = 500.0f;

    template <typename Settings>
    static PidGains of(const Settings& s) {
        return {s.target, s.pid_p, s.pid_i, s.pid_d, s.pid_state_clamp_low, s.pid_state_clamp_high};
    }
};

// The controller's values over time, one ring each (the user gives the rings their capacity).
struct PidHistory {
    PodRingbuf<float> target, error, input, output, state;
};

class PidController {
public:
    PidController() = default;

    // One step in double precision; returns the output.
    double update(const PidGains& gains, double input, double dt, float negativeErrorFactor);
    template <typename Settings>
    double update(const Settings& settings, double input, double dt, float negativeErrorFactor) {
        return update(PidGains::of(settings), input, dt, negativeErrorFactor);
    }

    double state() const { return state_; }
    void setState(double value) { state_ = value; }
    double output() const { return output_; }
    double previousError() const { return previousError_; }

    // Appends target, error, input, output and state to the rings; null does nothing. A value
    // outside the f32 range is fatal.
    void recordHistory(PidHistory* history) const;

private:
    float target_ = 0.0f;
    double previousError_ = 0.0;
    double state_ = 0.0;
    double lastInput_ = 0.0;
    double output_ = 0.0;
    bool firstStep_ = true;
};

}  // namespace Mirn
