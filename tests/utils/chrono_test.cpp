/*
 * Tests the time helpers: TimeSpec arithmetic, clock readings, and the conversion of dates and
 * durations to text. A TimeSpec holds whole seconds plus nanoseconds below one billion, and the
 * arithmetic tests check that carries and borrows keep it so. Breaking that rule, or asking for a
 * negative difference, ends the process. The text functions instead return false for input they
 * cannot handle, and the date tests also check that the caller's data is then unchanged.
 */
#include "utils/chrono.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>
#include <regex>
#include <string>

namespace {

using Mirn::TimeSpec;

TEST(TimeSpec, UnitsAndSpans) {
    EXPECT_EQ(Mirn::seconds(5), TimeSpec(5, 0));
    EXPECT_EQ(Mirn::minutes(3), TimeSpec(180, 0));
    EXPECT_EQ(Mirn::hours(2), TimeSpec(7200, 0));
    // 30000 * 86400 = 2592000000, which is more than a signed 32-bit integer can hold.
    EXPECT_EQ(Mirn::days(30000), TimeSpec(2592000000ull, 0));  // beyond 32 bits
    TimeSpec t(2 * 86400 + 3 * 3600 + 59, 999999999);
    // Unit getters drop the remainder: the 59.999999999 seconds add no minute, and 51 hours count
    // as 2 days.
    EXPECT_EQ(t.minutes(), 2u * 1440 + 3 * 60);
    EXPECT_EQ(t.hours(), 51u);
    EXPECT_EQ(t.days(), 2u);
    EXPECT_LT(TimeSpec(1, 999999999), TimeSpec(2, 0));
    EXPECT_EQ(TimeSpec(), TimeSpec(0, 0));
}

TEST(TimeSpec, AddAndSubtract) {
    EXPECT_EQ(Mirn::add_nanoseconds(TimeSpec(5, 600000000), 700000000), TimeSpec(6, 300000000));
    EXPECT_EQ(Mirn::add_nanoseconds(TimeSpec(5, 0), 0), TimeSpec(5, 0));
    // The carry can exceed one second: 999999999 + 3000000001 is exactly 4000000000 nanoseconds.
    EXPECT_EQ(Mirn::add_nanoseconds(TimeSpec(0, 999999999), 3000000001), TimeSpec(4, 0));
    // The later time comes first. Taking 1 ns from 0 borrows a second, so 111 becomes 110 with
    // 999999999 ns.
    EXPECT_EQ(Mirn::time_difference(TimeSpec(111, 0), TimeSpec(0, 1)), TimeSpec(110, 999999999));
    EXPECT_EQ(Mirn::time_difference(TimeSpec(10, 500), TimeSpec(3, 200)), TimeSpec(7, 300));
    EXPECT_EQ(Mirn::time_difference(TimeSpec(10, 5), TimeSpec(10, 5)), TimeSpec(0, 0));
}

TEST(TimeSpecDeathTest, BrokenInvariantsAreFatal) {
    const auto trap = testing::KilledBySignal(SIGTRAP);
    EXPECT_EXIT(TimeSpec(1, 1000000000), trap, "Assertion failed: src/utils/chrono, [0-9]+");
    EXPECT_EXIT(Mirn::add_nanoseconds(TimeSpec(5, 0), -1), trap, "Unable to cast -1 to u64");
    EXPECT_EXIT(Mirn::time_difference(TimeSpec(1, 0), TimeSpec(2, 0)), trap, "Unable to cast -1 to u64");
    // The seconds are equal here, so it is the borrow for the nanoseconds that takes them to -1.
    EXPECT_EXIT(Mirn::time_difference(TimeSpec(1, 0), TimeSpec(1, 1)), trap, "Unable to cast -1 to u64");
    // 2^63 is one more than the largest signed 64-bit value, so it is refused even though the
    // difference itself would not be negative.
    EXPECT_EXIT(Mirn::time_difference(TimeSpec(1ull << 63, 0), TimeSpec(0, 0)), trap,
                "Unable to cast 9223372036854775808 to i64");
}

TEST(Chrono, MonotonicAndWallClocks) {
    double s = Mirn::time_now_s();
    uint64_t ns = Mirn::time_now_ns();
    // The seconds are read first, so the later nanosecond reading may not be smaller. The 1 ns of
    // slack absorbs rounding in the double arithmetic.
    EXPECT_GE(static_cast<double>(ns), s * 1e9 - 1.0);
    TimeSpec wall = Mirn::wall_clock_now();
    // 500000000 seconds is nearly 16 years, so a count that began at a recent boot would fail
    // here.
    EXPECT_GT(wall.seconds, 500000000u);
    EXPECT_LT(wall.nanoseconds, 1000000000u);
}

TEST(Chrono, LocalTimeTexts) {
    EXPECT_TRUE(std::regex_match(Mirn::local_time_iso(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
        << Mirn::local_time_iso();
    EXPECT_TRUE(std::regex_match(Mirn::local_time_file_stamp(), std::regex(R"(\d{4}-\d\d-\d\d_T_\d\d_\d\d_\d\d)")))
        << Mirn::local_time_file_stamp();
}

TEST(Chrono, WallTimeTextRoundTrip) {
    char buf[64];
    const char* format = "%Y-%m-%d %H:%M:%S%.3f (UTC)";
    ASSERT_TRUE(Mirn::format_wall_time(buf, sizeof buf, format, TimeSpec(1417176009, 123456789)));
    EXPECT_STREQ(buf, "2014-11-28 12:00:09.123 (UTC)");
    // Starts with a value that differs from the expected one, so a parse that wrote nothing would
    // show. The text holds three decimals, so 123456789 ns comes back as 123000000.
    TimeSpec back(1, 1);
    ASSERT_TRUE(Mirn::parse_wall_time(buf, format, &back));
    EXPECT_EQ(back, TimeSpec(1417176009, 123000000));
    // Refusals leave buffer and record alone.
    std::memset(buf, 'x', sizeof buf);
    // The date has 10 characters and needs an eleventh byte for the terminator.
    EXPECT_FALSE(Mirn::format_wall_time(buf, 10, "%Y-%m-%d", TimeSpec(0, 0)));
    EXPECT_EQ(buf[0], 'x');
    EXPECT_FALSE(Mirn::format_wall_time(buf, sizeof buf, "%Y", TimeSpec(~0ull, 0)));  // no date
    EXPECT_EQ(buf[0], 'x');
    EXPECT_FALSE(Mirn::parse_wall_time("not a date", "%Y-%m-%d", &back));
    EXPECT_EQ(back, TimeSpec(1417176009, 123000000));
}

// Picks the clock form or the unit form and turns a refusal into nullopt. The length is what the
// formatter is told, so it must not exceed the 64 bytes of the local buffer.
std::optional<std::string> duration(double seconds, bool clock, int length = 64) {
    char buf[64];
    bool ok = clock ? Mirn::format_duration_clock(buf, length, seconds) : Mirn::format_duration(buf, length, seconds);
    if (!ok) return std::nullopt;
    return std::string(buf);
}

TEST(Chrono, DurationTexts) {
    struct Case { double seconds; const char* text; const char* clock; };
    // Leading units that are zero are left out, and later ones are padded. For 7e9 seconds,
    // 1944444 hours leave 1600 seconds, which is 26 minutes and 40 seconds. At 59.999 the clock
    // form shows 60.00 without carrying into a minute.
    for (const Case& c : std::initializer_list<Case>{
             {3723.5, "1h:02m:03s:500ms", "1h:02:03.50"},
             {61.25, "1m:01s:250ms", "1:01.25"},
             {83.25, "1m:23s:250ms", "1:23.25"},
             {2.5, "2s:500ms", "2.50"},
             {5.5, "5s:500ms", "5.50"},
             {0, "0s:000ms", "0.00"},
             {59.999, "59s:999ms", "60.00"},  // the clock form rounds its last digit
             {36000, "10h:00m:00s:000ms", "10h:00:00.00"},
             {7e9, "1944444h:26m:40s:000ms", "1944444h:26:40.00"},
         }) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(duration(c.seconds, false), std::optional<std::string>(c.text));
        EXPECT_EQ(duration(c.seconds, true), std::optional<std::string>(c.clock));
    }
}

TEST(Chrono, DurationTextsRefuseWhatCannotBeReadBack) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1e20 is finite but still refused, so testing for infinity and NaN alone would not be enough.
    for (double v : {inf, -inf, nan, 1e20, -1e20}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(duration(v, false), std::nullopt);
        EXPECT_EQ(duration(v, true), std::nullopt);
    }
    char buf[8];
    EXPECT_FALSE(Mirn::format_duration(nullptr, 8, 1.0));
    EXPECT_FALSE(Mirn::format_duration(buf, 0, 1.0));
    EXPECT_FALSE(Mirn::format_duration_clock(nullptr, 8, 1.0));
    EXPECT_FALSE(Mirn::format_duration_clock(buf, 0, 1.0));
    // A text that does not fit is a failure, not a cut answer.
    EXPECT_EQ(duration(3723.5, false, 16), std::nullopt);  // 16 characters need 17 bytes
    EXPECT_EQ(duration(3723.5, false, 17), "1h:02m:03s:500ms");
    EXPECT_EQ(duration(2.5, true, 4), std::nullopt);
    // "2.50" takes four characters and a terminator, so five bytes is the smallest length that
    // works.
    EXPECT_EQ(duration(2.5, true, 5), "2.50");
}

}  // namespace
