/*
 * Checks the scalar helpers: rounding to integers, float comparison and bit patterns, decibel
 * conversion, angle differences, random ranges and wrapping sequence numbers. Most tests run a
 * table of inputs through one function and concentrate on the values where its answer flips. Casts
 * that do not fit are expected to end the process with SIGTRAP and a message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>

#include "math/modulo.h"
#include "math/r32.h"
#include "math/r64.h"

namespace {

using namespace Mirn;

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(Scalar, Rounding) {
    EXPECT_EQ(floor_to_i32(1.9f), 1);
    // Negative input separates floor from truncation, which would give -1 here.
    EXPECT_EQ(floor_to_i32(-1.1f), -2);
    EXPECT_EQ(floor_to_i32(-0.0f), 0);
    EXPECT_EQ(ceil_to_i32(1.1f), 2);
    EXPECT_EQ(ceil_to_i32(-1.9f), -1);
    EXPECT_EQ(floor_to_i64(5e12 + 0.5), 5000000000000LL);
    EXPECT_EQ(floor_to_i64(-2.5), -3);
}

TEST(ScalarDeathTest, RoundingOutOfRangeIsFatal) {
    const auto trap = testing::KilledBySignal(SIGTRAP);
    EXPECT_EXIT(floor_to_i32(kNan), trap, "\\[r32.cpp:34\\] Unable to cast nan to i32");
    // 3e9 is above the i32 maximum of 2147483647 and exact as a float, so the message can be
    // matched digit by digit.
    EXPECT_EXIT(ceil_to_i32(3e9f), trap, "\\[r32.cpp:38\\] Unable to cast 3000000000.000000 to i32");
    EXPECT_EXIT(floor_to_i64(1e30), trap, "\\[r64.cpp:32\\] Unable to cast .* to i64");
}

TEST(Scalar, ComparisonAndBits) {
    EXPECT_TRUE(nearly_equal(1.0f, 1.00005f, kNearlyEqualEpsilon));
    EXPECT_FALSE(nearly_equal(1.0f, 1.0f, 0.0f));  // strict
    // The difference of two NaNs is NaN and compares false, so even a wide tolerance does not make
    // them equal.
    EXPECT_FALSE(nearly_equal(kNan, kNan, 1.0f));
    EXPECT_TRUE(is_infinite(kInf));
    EXPECT_TRUE(is_infinite(-kInf));
    EXPECT_FALSE(is_infinite(kNan));
    EXPECT_FALSE(is_infinite(std::numeric_limits<float>::max()));
    EXPECT_EQ(float_bits(1.0f), 0x3F800000u);
    EXPECT_EQ(float_bits(-2.0f), 0xC0000000u);
    EXPECT_EQ(float_bits(-0.0f), 0x80000000u);
    EXPECT_FLOAT_EQ(deg_to_rad(180), 3.1415927f);
    EXPECT_FLOAT_EQ(rad_to_deg(3.1415927f / 2), 90);
}

TEST(Scalar, Decibels) {
    EXPECT_NEAR(amplitude_to_db(1), 0, 0.001);
    EXPECT_NEAR(amplitude_to_db(0.5f), -6.02, 0.03);
    EXPECT_NEAR(amplitude_to_db(2), 6.02, 0.03);
    // Zero and negative amplitudes share one finite floor instead of giving minus infinity or NaN.
    EXPECT_NEAR(amplitude_to_db(0), -138.47, 0.05);
    EXPECT_NEAR(amplitude_to_db(-1), -138.47, 0.05);
    EXPECT_NEAR(amplitude_to_meter_db(1), 18, 0.001);
    // The meter scale lies 18 dB higher: 18 - 6.02 = 11.98.
    EXPECT_NEAR(amplitude_to_meter_db(0.5f), 11.98, 0.03);
    EXPECT_NEAR(amplitude_to_meter_db(2), 24.02, 0.03);
    EXPECT_NEAR(db_to_amplitude(-20), 0.1, 1e-6);
    EXPECT_NEAR(meter_db_to_amplitude(18), 1, 1e-6);
    // Amplitudes run from 0 to 2; at 0 the round trip returns the tiny amplitude of the floor,
    // well within 0.01.
    for (int i = 0; i <= 40; ++i) {
        const float x = i * 0.05f;
        SCOPED_TRACE(x);
        EXPECT_NEAR(db_to_amplitude(amplitude_to_db(x)), x, 0.01);
        EXPECT_NEAR(meter_db_to_amplitude(amplitude_to_meter_db(x)), x, 0.01);
    }
}

TEST(Scalar, WrapDegrees) {
    struct Case {
        float a, b, want;
    };
    // The result is a - b brought into [-180, 180): 725 - (-45) = 770, less 720, is 50. A
    // difference of exactly 180 becomes -180. In the last case the difference is a hair below
    // -180, where adding 360 could round up to the excluded 180.
    for (const Case& c : {Case{0, 0, 0}, Case{90, 0, 90}, Case{0, 90, -90}, Case{0, 270, 90}, Case{270, 0, -90},
                          Case{350, 10, -20}, Case{180, -1, -179}, Case{-10, 5, -15}, Case{725, -45, 50},
                          Case{-180, 170, 10}, Case{360, 360, 0}, Case{-720, -720, 0}, Case{180, 0, -180},
                          Case{0, 180, -180}, Case{179.5f, 0, 179.5f}, Case{-1e-8f, 180, -180}}) {
        SCOPED_TRACE(testing::Message() << c.a << " - " << c.b);
        const float got = wrap_degrees(c.a, c.b);
        EXPECT_NEAR(got, c.want, 1e-4);
        // The tolerance above would accept a value slightly below -180, so the bounds are checked
        // exactly.
        EXPECT_GE(got, -180.0f);
        EXPECT_LT(got, 180.0f);
    }
}

TEST(Scalar, RandomRangeStaysInRange) {
    std::srand(7);
    // Both start outside the range on the far side, so the first draw replaces them.
    double lo = 10, hi = -10;
    for (int i = 0; i < 10000; ++i) {
        const double r = random_range(-2.0, 3.0);
        ASSERT_GE(r, -2.0);
        ASSERT_LE(r, 3.0);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    // Each end band is 0.1 of a width of 5, so an even spread puts about 200 of the 10000 draws in
    // it.
    EXPECT_LT(lo, -1.9);
    EXPECT_GT(hi, 2.9);
}

TEST(SequenceNumbers, SixteenBit) {
    struct Case {
        uint32_t a, b;
        bool newer;
    };
    // a is newer when a - b modulo 65536 lies in 1 to 32768: 1 against 65535 gives 2, so it is
    // newer. At exactly half the range, each number counts as newer than the other, so the
    // relation cannot serve as a sort order.
    for (const Case& c : {Case{32767, 0, true}, Case{32768, 0, true}, Case{32769, 0, false}, Case{0, 32768, true},
                          Case{0, 0, false}, Case{1, 65535, true}, Case{65535, 1, false}, Case{5, 4, true},
                          Case{4, 5, false}}) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(sequence_newer(c.a, c.b), c.newer);
    }
}

TEST(SequenceNumbers, EightAndThirtyTwoBit) {
    struct Case8 {
        uint8_t a, b;
        bool newer;
    };
    // The same rule modulo 256: 30 - 190 wraps to 96, newer, while 190 - 30 = 160 exceeds 128.
    for (const Case8& c : {Case8{127, 0, true}, Case8{128, 0, true}, Case8{129, 0, false}, Case8{0, 128, true},
                           Case8{0, 129, true}, Case8{190, 127, true}, Case8{30, 190, true}, Case8{190, 30, false},
                           Case8{7, 7, false}}) {
        // Without the cast a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << int(c.a) << " vs " << int(c.b));
        EXPECT_EQ(sequence_newer_u8(c.a, c.b), c.newer);
    }
    struct Case32 {
        uint32_t a, b;
        bool newer;
    };
    for (const Case32& c : {Case32{2147483647u, 0, true}, Case32{2147483648u, 0, true}, Case32{2147483649u, 0, false},
                            Case32{0, 2147483648u, true}, Case32{0, 4294967295u, true}, Case32{4294967295u, 0, false},
                            Case32{9, 9, false}}) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(sequence_newer_u32(c.a, c.b), c.newer);
    }
}

TEST(SequenceNumbersDeathTest, SixteenBitRejectsHugeValues) {
    // The arguments are wider than 16 bits, and each is cast to i32 on its own; the differing
    // positions in the messages show which one failed.
    EXPECT_EXIT(sequence_newer(2147483648u, 0), testing::KilledBySignal(SIGTRAP),
                "\\[modulo.cpp:28\\] Unable to cast 2147483648 to i32");
    EXPECT_EXIT(sequence_newer(0, 4294967295u), testing::KilledBySignal(SIGTRAP),
                "\\[modulo.cpp:29\\] Unable to cast 4294967295 to i32");
}

}  // namespace
