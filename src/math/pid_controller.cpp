/*
 * Sums the error over time, with optional clamping, and adds proportional and derivative terms;
 * each step stores what the next derivative and recordHistory read.
 */
#include "math/pid_controller.h"

#include <algorithm>

#include "utils/checked_cast.h"

namespace Mirn {

double PidController::update(const PidGains& gains, double input, double dt, float negativeErrorFactor) {
    const double e = static_cast<double>(gains.target) - input;
    state_ += (e > 0.0 ? e : static_cast<double>(negativeErrorFactor) * e) * dt;
    // Unequal bounds clamp; a NaN bound counts as unequal.
    if (!(gains.clampLow == gains.clampHigh)) {
        // A NaN bound leaves its side open, since comparisons with it are false; with low above
        // high the result is high.
        state_ = std::min(std::max(state_, static_cast<double>(gains.clampLow)), static_cast<double>(gains.clampHigh));
    }
    double derivative = 0.0;
    if (firstStep_) {
        firstStep_ = false;
    } else {
        // Needs the preceding step's error, so previousError_ is overwritten only further down;
        // the first step has none and keeps 0.
        derivative = (e - previousError_) * static_cast<double>(gains.d) / dt;
    }
    output_ = static_cast<double>(gains.i) * state_ + static_cast<double>(gains.p) * e + derivative;
    target_ = gains.target;
    lastInput_ = input;
    previousError_ = e;
    return output_;
}

void PidController::recordHistory(PidHistory* history) const {
    if (!history) return;
    history->target.push_back(target_);
    history->error.push_back(MIRN_CAST(float, previousError_));
    history->input.push_back(MIRN_CAST(float, lastInput_));
    history->output.push_back(MIRN_CAST(float, output_));
    history->state.push_back(MIRN_CAST(float, state_));
}

}  // namespace Mirn
