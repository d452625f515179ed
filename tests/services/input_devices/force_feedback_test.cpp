// The force-feedback law and magnitude (the wheel itself cannot be opened on a machine without
// one), and creation's refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "generated_settings/project_settings.h"
#include "services/force_feedback.h"

namespace Mirn {
namespace {

Config::ForceFeedbackSettings tuning(float deadband, float min, float max, float gain, float centring) {
    Config::ForceFeedbackSettings s;
    s.enabled = true;
    s.angle_scale = 1;
    s.deadband = deadband;
    s.min = min;
    s.max = max;
    s.proportional = gain;
    s.proportional_towards_center = centring;
    return s;
}

TEST(ForceFeedbackLaw, PullsTowardsTheTargetWithinItsBounds) {
    struct Case {
        const char* what;
        float position, angle, angleScale;
        float deadband, min, max, gain, centring;
        float force;
        int32_t magnitude;
    };
    const Case cases[] = {
        {"inside the dead band", 0.05f, 0, 1, 0.1f, 0.2f, 0.8f, 2, 0, 0.0f, 0},
        {"proportional above the minimum", 0.3f, 0, 1, 0.1f, 0.2f, 0.8f, 2, 0, 0.6f, 6000},
        {"capped at the maximum", 0.6f, 0, 1, 0.1f, 0.2f, 0.8f, 2, 0, 0.8f, 8000},
        {"left of the target pushes right", -0.3f, 0, 1, 0.1f, 0.2f, 0.8f, 2, 0, -0.6f, -6000},
        {"just outside the band gets the minimum", 0.11f, 0, 1, 0.1f, 0.2f, 0.8f, 0, 0, 0.2f, 2000},
        {"at the target only the centring term", 0.5f, 0.5f, 1, 0.1f, 0.2f, 0.8f, 2, 1, 0.5f, 5000},
        // angle 0.5 x scale 4 is clamped to target 1; the wheel at 0.2 is 0.8 left of it.
        {"target clamped to the right end", 0.2f, 0.5f, 4, 0.0f, 0.0f, 1.0f, 1, 0, -0.8f, -8000},
        {"sum beyond full force is clamped", 0.9f, 0, 1, 0.0f, 0.5f, 1.0f, 10, 1, 1.9f, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config::ForceFeedbackSettings s = tuning(c.deadband, c.min, c.max, c.gain, c.centring);
        s.angle_scale = c.angleScale;
        ForceFeedbackState state;
        state.position = c.position;
        state.angle = c.angle;
        const float force = force_feedback_force(state, s);
        EXPECT_NEAR(force, c.force, 1e-5f);
        // Truncation towards zero: compare with the exact magnitude of the expected force.
        EXPECT_NEAR(force_feedback_magnitude(force), c.magnitude, 1);
    }
}

TEST(ForceFeedbackLaw, PluginForceOverridesTheLaw) {
    const Config::ForceFeedbackSettings s = tuning(0.1f, 0.2f, 0.8f, 2, 1);
    ForceFeedbackState state;
    state.position = 0.7f;
    state.forceOverridden = true;
    struct Case {
        float force;
        int32_t magnitude;
    };
    for (const Case& c : {Case{3.0f, 10000}, Case{-0.25f, -2500}, Case{0.0f, 0}, Case{-7.0f, -10000}}) {
        state.overrideForce = c.force;
        EXPECT_EQ(force_feedback_magnitude(force_feedback_force(state, s)), c.magnitude) << c.force;
    }
    EXPECT_EQ(force_feedback_magnitude(std::numeric_limits<float>::infinity()), 10000);
    EXPECT_EQ(force_feedback_magnitude(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(ForceFeedbackLaw, WheelPositionOverTheAxisRange) {
    EXPECT_FLOAT_EQ(wheel_position(0, 0, 65535), -1.0f);
    EXPECT_FLOAT_EQ(wheel_position(65535, 0, 65535), 1.0f);
    EXPECT_NEAR(wheel_position(32768, 0, 65535), 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(wheel_position(-512, -512, 511), -1.0f);
    EXPECT_FLOAT_EQ(wheel_position(700, -512, 511), 1.0f);  // beyond the range: clamped
    EXPECT_FLOAT_EQ(wheel_position(5, 5, 5), 0.0f);         // an empty range
}

TEST(ForceFeedbackDevice, CreationRefusesWithoutAnEnabledMatchingWheel) {
    Config::ForceFeedbackSettings s = tuning(0.1f, 0.2f, 0.8f, 2, 1);
    s.enabled = false;
    EXPECT_EQ(ForceFeedback::create(s), nullptr);
    s.enabled = true;
    s.device_uuid = Uuid::fromHalves(0x1234, 0x5678);  // no attached device has this id
    EXPECT_EQ(ForceFeedback::create(s), nullptr);
    // Every listed device can play a constant force; ids are stable between two listings.
    const auto first = list_force_feedback_devices();
    const auto second = list_force_feedback_devices();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].id, second[i].id);
    // The plug-in functions do nothing on an empty pointer.
    std::unique_ptr<ForceFeedback> none;
    ForceFeedback::setAngle(none, 0.5f);
    ForceFeedback::setForce(none, 0.5f);
    ForceFeedback::update(none, s);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace Mirn
