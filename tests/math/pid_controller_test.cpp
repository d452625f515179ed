// The PID controller's steps as tables: gains, clamps, asymmetric integration, the first step's
// derivative, and its history rings.

#include "math/pid_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Mirn {
namespace {

// A record shaped like the settings record, as users pass it.
struct Settings {
    // PidController::update also takes a PidGains, so it relies on the member names of the record
    // and not on its type; renaming one here breaks the call.
    float target = 10.0f, pid_p = 1.0f, pid_i = 0.1f, pid_d = 2.0f, pid_state_clamp_low = 0.0f,
          pid_state_clamp_high = 0.0f;
};

TEST(PidController, StepsGiveTheExpectedErrorStateAndOutput) {
    struct Step {
        double input, dt;
        double error, state, output;
    };
    PidController pid;
    // Step one: error 10 - 4 = 6, state 6 * 0.5 = 3, output 6 + 0.1 * 3 = 6.3. Step two: error 4,
    // state 3 + 4 * 0.5 = 5, output 4 + 0.5 - 8 = -3.5. Both steps need the same controller, since
    // the second uses the error and state left by the first.
    const Settings s;
    // First step: no derivative; second: d = (4 - 6) * 2 / 0.5 = -8.
    for (const Step& step : {Step{4.0, 0.5, 6.0, 3.0, 6.3}, Step{6.0, 0.5, 4.0, 5.0, -3.5}}) {
        const double out = pid.update(s, step.input, step.dt, 1.0f);
        // The gain 0.1f widened to double is not exactly 0.1, so the output needs a tolerance.
        EXPECT_NEAR(out, step.output, 1e-6);
        EXPECT_NEAR(pid.previousError(), step.error, 1e-9);
        EXPECT_NEAR(pid.state(), step.state, 1e-6);
    }
}

TEST(PidController, NegativeErrorsIntegrateWithTheirFactor) {
    struct Case {
        float factor;
        double state;
    };
    // A factor of 0 means that negative errors leave the state alone, while 0.5 lets it fall at
    // half speed: -6 * 1 * 0.5 = -3.
    for (const Case& c : {Case{1.0f, -6.0}, Case{0.5f, -3.0}, Case{0.0f, 0.0}}) {
        PidController pid;
        PidGains g{10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        pid.update(g, 16.0, 1.0, c.factor);  // error -6 for 1 s
        EXPECT_DOUBLE_EQ(pid.state(), c.state) << c.factor;
    }
}

TEST(PidController, StateStaysWithinUnequalClampBounds) {
    struct Case {
        float low, high;
        double input;
        double state;
    };
    // Target 10, dt 1: the error is 10 - input.
    for (const Case& c : {Case{0.0f, 100.0f, -1000.0, 100.0}, Case{0.0f, 100.0f, 1000.0, 0.0},
                          Case{0.0f, 0.0f, -1000.0, 1010.0}, Case{-5.0f, 5.0f, 1000.0, -5.0}}) {
        PidController pid;
        // Input -1000 gives error 1010, cut to 100 by the bounds 0..100; input 1000 gives -990,
        // raised to the lower bound. Equal bounds of 0 and 0 turn clamping off, so 1010 survives.
        pid.update(PidGains{10.0f, 0.0f, 0.0f, 0.0f, c.low, c.high}, c.input, 1.0, 1.0f);
        EXPECT_DOUBLE_EQ(pid.state(), c.state) << c.low << ".." << c.high << " input " << c.input;
    }
    PidController nanClamp;
    nanClamp.update(PidGains{10.0f, 0.0f, 0.0f, 0.0f, std::nanf(""), std::nanf("")}, 0.0, 1.0, 1.0f);
    // Either outcome is accepted for NaN bounds: a NaN state or the unclamped 10 * 1.
    EXPECT_TRUE(std::isnan(nanClamp.state()) || nanClamp.state() == 10.0);
}

TEST(PidController, FirstStepHasNoDerivativeEvenWhenTheErrorJumps) {
    PidController pid;
    pid.setState(750.0);
    // Measured against a previous error of 0, the derivative term would be 1000 * 1000 / 0.001 =
    // 1e9. The seeded state does not count as a step, and it still grows by 1000 * 0.001 = 1.
    const double out = pid.update(PidGains{1000.0f, 0.0f, 0.0f, 1000.0f, 0.0f, 0.0f}, 0.0, 0.001, 1.0f);
    EXPECT_DOUBLE_EQ(out, 0.0);
    EXPECT_DOUBLE_EQ(pid.state(), 751.0);
}

TEST(PidController, HistoryRecordsEveryValueInOrder) {
    PidHistory history{PodRingbuf<float>(4), PodRingbuf<float>(4), PodRingbuf<float>(4), PodRingbuf<float>(4),
                       PodRingbuf<float>(4)};
    PidController pid;
    pid.update(Settings{}, 4.0, 0.5, 1.0f);
    pid.recordHistory(&history);
    // Without a history the call does nothing, so the count below stays at 1.
    pid.recordHistory(nullptr);
    EXPECT_EQ(history.target.count, 1);
    EXPECT_FLOAT_EQ(history.target[0], 10.0f);
    EXPECT_FLOAT_EQ(history.error[0], 6.0f);
    EXPECT_FLOAT_EQ(history.input[0], 4.0f);
    EXPECT_FLOAT_EQ(history.output[0], 6.3f);
    EXPECT_FLOAT_EQ(history.state[0], 3.0f);
    for (auto* ring : {&history.target, &history.error, &history.input, &history.output, &history.state}) ring->free();
}

TEST(PidController, HistoryValueBeyondTheFloatRangeIsFatal) {
    PidHistory history{PodRingbuf<float>(2), PodRingbuf<float>(2), PodRingbuf<float>(2), PodRingbuf<float>(2),
                       PodRingbuf<float>(2)};
    PidController pid;
    // The input of -1e300 fits a double but lies far beyond the float maximum of about 3.4e38, so
    // update succeeds and only recording it fails.
    pid.update(PidGains{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, -1e300, 1.0, 1.0f);
    EXPECT_DEATH(pid.recordHistory(&history), "Unable to cast");
}

}  // namespace
}  // namespace Mirn
