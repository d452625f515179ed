// The particle system's CPU side: the numbers of its pictures, the spawn colour cycle, the clamps
// that make settings from files safe, and the integration step as a plain loop.

#include <gtest/gtest.h>

#include "entity/particle_system/particle_math.h"

namespace Mirn {
namespace {

// Pixels are compared exactly, so both the shape of the falloff and the conversion to bytes are
// pinned. The centre is (63, 63). At feathering 1, column 84 lies 21 of 63 pixels out, which
// leaves t = 2/3. The value 188 fits the smooth curve 3t² - 2t³ = 0.7407, times 255 = 188.9 with
// the fraction dropped; a straight ramp would give 170, and rounding 189.
TEST(ParticleMath, FeatheredCircle) {
    struct Case {
        float feathering;
        int32_t column, row;
        int expected;
    };
    const Case cases[] = {
        {1.0f, 63, 63, 255}, {1.0f, 84, 63, 188}, {1.0f, 63, 42, 188}, {1.0f, 126, 63, 0}, {1.0f, 0, 0, 0},
        {0.5f, 63 + 31, 63, 255},  // inside radius (1 - 0.5) x 63
        {0.0f, 63 + 62, 63, 255}, {0.0f, 0, 0, 0},  // a hard edge
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> p = feathered_circle_pixels(c.feathering);
        // One byte per pixel, row after row. The size must hold before the indexing below, hence
        // an ASSERT.
        ASSERT_EQ(p.size(), 127u * 127u);
        EXPECT_EQ(p[static_cast<size_t>(c.row) * 127 + c.column], c.expected)
            << c.feathering << " at " << c.column << "," << c.row;
    }
}

TEST(ParticleMath, LifetimeGradientRunsFromTheFirstToTheLastColour) {
    const std::vector<Vec4> colors{{1, 1, 1, 0.7f}, {0.3f, 0.3f, 0.3f, 0.3f}, {0.02f, 0.02f, 0.02f, 0.15f}, {0, 0, 0, 0}};
    const std::vector<uint8_t> t = lifetime_color_texels(colors);
    ASSERT_EQ(t.size(), 256u * 4);
    // 0.7 x 255 = 178.5 is expected as 178: the fraction is dropped, not rounded up.
    EXPECT_EQ(std::vector<uint8_t>(t.begin(), t.begin() + 4), (std::vector<uint8_t>{255, 255, 255, 178}));
    EXPECT_EQ(std::vector<uint8_t>(t.end() - 4, t.end()), (std::vector<uint8_t>{0, 0, 0, 0}));
    // Texel 85 sits at p = 1/3: exactly the second colour.
    EXPECT_NEAR(t[85 * 4], 76, 1);
    // Fewer than two colours: one gives it everywhere, none transparent.
    const std::vector<uint8_t> one = lifetime_color_texels({{0, 1, 0, 1}});
    for (size_t i = 0; i < one.size(); i += 4) ASSERT_EQ(one[i + 1], 255);
    const std::vector<uint8_t> none = lifetime_color_texels({});
    for (uint8_t b : none) ASSERT_EQ(b, 0);
}

// Texel i of the 999 samples the list at i / 998 of its length, so texel 499 is the exact middle.
// Seven values have six intervals: 0.5 x 6 = 3 picks the fourth, 8. Two values meet half way at
// 0.5. A single value fills the curve, and an empty list means size 1 throughout.
TEST(ParticleMath, SizeCurvesOfAnyLengthAreResampled) {
    struct Case {
        std::vector<float> values;
        float first, middle, last;
    };
    const Case cases[] = {
        {{0, 0.3f, 0.3f, 0.7f, 1.0f}, 0, 0.3f, 1.0f},
        {{0, 1}, 0, 0.5f, 1},
        {{2, 4, 6, 8, 10, 12, 14}, 2, 8, 14},
        {{0.25f}, 0.25f, 0.25f, 0.25f},
        {{}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const std::vector<float> t = size_curve_texels(c.values);
        ASSERT_EQ(t.size(), 999u);
        EXPECT_FLOAT_EQ(t[0], c.first);
        EXPECT_NEAR(t[499], c.middle, 1e-5);
        EXPECT_FLOAT_EQ(t[998], c.last);
    }
}

// One cycle runs through the list and back to its start. With two colours and a 2 s cycle, 1.5 s
// is 0.75 x 2 = 1.5 colours along, half way from the second to the first. An empty list falls back
// to the accent colour.
TEST(ParticleMath, SpawnColourCycle) {
    const Vec4 accent{1, 0.5f, 0, 1};
    const std::vector<Vec4> two{{1, 0, 0, 1}, {0, 0, 1, 1}};
    struct Case {
        std::vector<Vec4> colors;
        float seconds, cycle;
        Vec4 expected;
    };
    const Case cases[] = {
        {two, 0.0f, 2.0f, {1, 0, 0, 1}},
        {two, 0.5f, 2.0f, {0.5f, 0, 0.5f, 1}},   // half way to the second
        {two, 1.5f, 2.0f, {0.5f, 0, 0.5f, 1}},   // half way back to the first
        {two, 4.0f, 2.0f, {1, 0, 0, 1}},
        {two, 1.0f, 0.0f, {1, 0, 0, 1}},         // no cycle: the first colour
        {two, 1.0f, -1.0f, {1, 0, 0, 1}},
        {{{0, 1, 0, 1}}, 7.0f, 2.0f, {0, 1, 0, 1}},
        {{}, 7.0f, 2.0f, accent},
    };
    for (const Case& c : cases) {
        const Vec4 v = spawn_color_at(c.colors, c.seconds, c.cycle, accent);
        EXPECT_NEAR(v.x, c.expected.x, 1e-5) << c.seconds << " / " << c.cycle;
        EXPECT_NEAR(v.y, c.expected.y, 1e-5);
        EXPECT_NEAR(v.z, c.expected.z, 1e-5);
        EXPECT_NEAR(v.w, c.expected.w, 1e-5);
    }
}

TEST(ParticleMath, CountsWorkGroupsAndBlendCodes) {
    // 2^40 bytes hold far more 64-byte records than the upper limit of 10000000, so in these cases
    // only the fixed limits act.
    const int64_t big = int64_t(1) << 40;
    EXPECT_EQ(effective_particle_count(500, big), 500);
    EXPECT_EQ(effective_particle_count(3, big), 10);
    EXPECT_EQ(effective_particle_count(-5, big), 10);
    EXPECT_EQ(effective_particle_count(2000000000, big), 10000000);
    EXPECT_EQ(effective_particle_count(2000000, 64 * 1000), 1000);  // what one storage block holds
    EXPECT_EQ(particle_work_groups(500), 2);
    // The counts fit n / 256 + 1 in integers: 500 gives 1 + 1, while 512 gives 2 + 1, one more
    // than rounding up would.
    EXPECT_EQ(particle_work_groups(512), 3);
    EXPECT_EQ(particle_work_groups(10), 1);
    const std::pair<int32_t, int32_t> blends[] = {{12, 10}, {-3, 0}, {5, 5}, {0, 0}, {10, 10}};
    for (const auto& [code, used] : blends) EXPECT_EQ(clamp_blend_code(code), used);
    Vec4 a[kMaxAttractors];
    fill_attractors(std::vector<Vec4>(7, Vec4{1, 2, 3, 4}), a);
    EXPECT_EQ(a[4].w, 4.0f);
    // The array still holds the seven-entry fill, so the 0 in a[1].w shows that unused slots are
    // cleared, not left at 4.
    fill_attractors({Vec4{1, 2, 3, 4}}, a);
    EXPECT_EQ(a[0].x, 1.0f);
    EXPECT_EQ(a[1].w, 0.0f);
}

TEST(ParticleMath, StepMovesBornParticlesAndAppliesForces) {
    ParticleRecord p[3] = {};
    p[0].velocity = Vec4{1, 0, 0, 1};
    p[0].lifespan = Vec4{1, 4, 0, 0};
    p[1].velocity = Vec4{1, 0, 0, 1};
    p[1].lifespan = Vec4{-1, 0, 0, 0};  // not born yet: only ages
    p[2].position = Vec4{0, 0, 0, 1};
    p[2].lifespan = Vec4{0.5f, 4, 0, 0};
    ParticleStepParams step;
    step.dt = 0.1f;
    step.drag = 0.5f;
    step.gravity = -0.1f;
    step.attractors[0] = Vec4{0, 0, -2, 1};  // pulls p[2] towards -z
    particle_step_cpu(p, 3, step);
    // Exactly dt x the old velocity, 0.1 x 1: the position moves before drag changes the velocity.
    // Drag first would give less.
    EXPECT_FLOAT_EQ(p[0].position.x, 0.1f);
    EXPECT_FLOAT_EQ(p[0].lifespan.x, 1.1f);
    // p[0] starts with no vertical speed and level with the attractor, so only gravity can make y
    // positive.
    EXPECT_GT(p[0].velocity.y, 0.0f);  // negative gravity rises
    EXPECT_LT(p[1].position.x, 1e-9f);
    // lifespan.x is the age, and a negative one counts up to birth: -1 + 0.1 = -0.9.
    EXPECT_FLOAT_EQ(p[1].lifespan.x, -0.9f);
    EXPECT_LT(p[2].velocity.z, 0.0f);
}

}  // namespace
}  // namespace Mirn
