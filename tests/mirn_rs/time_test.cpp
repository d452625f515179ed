/*
 * Compares time formatting and parsing with fixed texts and instants in UTC, and checks the clock
 * and the sleeps against std::chrono. The helpers fmt and parse turn the bool results and out
 * parameters into optionals, so a table row can state a refusal as nullopt. parse also checks on
 * each refusal that the outputs were left alone. The round trips feed the output of one helper
 * into the other. Null arguments are tried in child processes, because they end the process rather
 * than return false.
 */
#include "mirn_rs/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>

namespace {

using namespace mirn_rs::time;

// The text, or nullopt when format_time refuses; uses a roomy buffer.
std::optional<std::string> fmt(int64_t secs, uint32_t nsecs, const char* format) {
    char buf[256];
    // The fill keeps a missing terminator from being hidden by bytes that happen to be zero.
    std::memset(buf, 'x', sizeof buf);
    if (!format_time(secs, nsecs, format, buf, sizeof buf)) return std::nullopt;
    return std::string(buf);
}

// Holds both outputs of parse_time so that one comparison covers seconds and nanoseconds.
struct Parsed {
    uint64_t secs;
    uint32_t nsecs;
    bool operator==(const Parsed&) const = default;
};
// Lets a failed comparison print the two numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Parsed& p) { return os << p.secs << "s " << p.nsecs << "ns"; }

std::optional<Parsed> parse(const char* text, const char* format) {
    // Marker values that show whether a refused parse wrote anything.
    uint64_t secs = 777;
    uint32_t nsecs = 777;
    if (!parse_time(text, format, &secs, &nsecs)) {
        EXPECT_EQ(secs, 777u);  // nothing written on failure
        EXPECT_EQ(nsecs, 777u);
        return std::nullopt;
    }
    return Parsed{secs, nsecs};
}

TEST(FormatTime, Specifiers) {
    // 2001-07-08T00:34:59Z, a Sunday, day 189 of the year, ISO week 27.
    const int64_t t = 994552499;
    struct Case { const char* format; const char* text; };
    // The list type is spelled out because nested braces alone give the loop no type to deduce.
    // The instant is a Sunday just after midnight with no fraction: %u gives 7 where %w gives 0,
    // the 12-hour clock shows 12 AM, and %.f prints nothing while %f still prints nine zeros.
    for (const Case& c : std::initializer_list<Case>{
             {"%Y-%m-%d", "2001-07-08"},
             {"%Y-%m-%d %H:%M:%S", "2001-07-08 00:34:59"},
             {"%F %T", "2001-07-08 00:34:59"},
             {"%a %A %b %h %B", "Sun Sunday Jul Jul July"},
             {"%C %y %j %U %W %G %g %V %u %w", "20 01 189 27 27 2001 01 27 7 0"},
             {"%D|%x|%v|%R|%X", "07/08/01|07/08/01| 8-Jul-2001|00:34|00:34:59"},
             {"%I %l %p %P %r", "12 12 AM am 12:34:59 AM"},
             {"%e|%-d|%_m|%0e|%k", " 8|8| 7|08| 0"},
             {"%c", "Sun Jul  8 00:34:59 2001"},
             {"%s", "994552499"},
             {"%Z %z %:z %::z %:::z", "UTC +0000 +00:00 +00:00:00 +00"},
             {"%.f|%.3f|%.6f|%.9f|%3f|%6f|%9f|%f", "|.000|.000000|.000000000|000|000000|000000000|000000000"},
             {"%+", "2001-07-08T00:34:59+00:00"},
             {"%%|%t|%n", "%|\t|\n"},
             {"no specifiers", "no specifiers"},
             {"", ""},
             {"\xC3\xA9t\xC3\xA9 %Y", "\xC3\xA9t\xC3\xA9 2001"},  // UTF-8 passes through
             {"bad \xFF %Y", "bad \xEF\xBF\xBD 2001"},           // invalid byte: U+FFFD
         }) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(fmt(t, 0, c.format), std::optional<std::string>(c.text));
    }
    // Afternoon hours and a second date for the week numbers (2021-01-03 was a Sunday in ISO week 53 of 2020).
    EXPECT_EQ(fmt(1609679109, 0, "%j %U %W %G %V %u %w %I %p"), "003 01 00 2020 53 7 0 01 PM");
}

TEST(FormatTime, Fractions) {
    struct Case { uint32_t ns; const char* format; const char* text; };
    // %.f picks the shortest of 0, 3, 6 or 9 digits that loses nothing: 26000000 ns needs three,
    // 26490000 six and 26490001 nine. A digit count in the specifier fixes the width, and leaving
    // out the dot drops it from the text.
    for (const Case& c : std::initializer_list<Case>{
             {26490000, "%S%.f", "59.026490"},
             {26000000, "%S%.f", "59.026"},
             {26490001, "%S%.f", "59.026490001"},
             {26490001, "%S%.3f", "59.026"},  // truncated, not rounded
             {999999999, "%.3f %.6f", ".999 .999999"},
             {26490000, "%f", "026490000"},
             {26490000, "%3f%6f", "026026490"},
         }) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(fmt(994552499, c.ns, c.format), std::optional<std::string>(c.text));
    }
    // The playback window's stamp.
    EXPECT_EQ(fmt(1417176009, 123456789, "%Y-%m-%d %H:%M:%S%.3f (UTC)"), "2014-11-28 12:00:09.123 (UTC)");
}

TEST(FormatTime, CalendarRangeAndLeapSeconds) {
    // The half second is ignored when no specifier asks for it.
    EXPECT_EQ(fmt(500000000, 500000000, "%Y-%m-%d"), "1985-11-05");
    EXPECT_EQ(fmt(0, 0, "%Y-%m-%d"), "1970-01-01");
    // Seconds before the epoch must round down to a day: -1 is the last second of the day before,
    // not a negative time on 1970-01-01.
    EXPECT_EQ(fmt(-1, 0, "%Y-%m-%d %H:%M:%S"), "1969-12-31 23:59:59");
    EXPECT_EQ(fmt(1709251199, 0, "%F %T"), "2024-02-29 23:59:59");
    EXPECT_EQ(fmt(951868800, 0, "%F"), "2000-03-01");
    EXPECT_EQ(fmt(253402300799, 0, "%Y"), "9999");
    // Years outside 0-9999 carry a sign.
    EXPECT_EQ(fmt(253402300800 + 12622780800, 0, "%Y-%m-%d"), "+10400-01-01");
    EXPECT_EQ(fmt(-62167219200, 0, "%Y-%m-%d"), "0000-01-01");
    // Exactly 365 days before the line above; year 0 exists and lies between -1 and 1.
    EXPECT_EQ(fmt(-62198755200, 0, "%Y-%m-%d"), "-0001-01-01");
    // The last and first representable instants, and one step beyond each.
    EXPECT_EQ(fmt(8210266876799, 0, "%Y-%m-%d %T"), "+262142-12-31 23:59:59");
    EXPECT_EQ(fmt(8210266876800, 0, "%Y"), std::nullopt);
    EXPECT_EQ(fmt(-8334601228800, 0, "%Y-%m-%d %T"), "-262143-01-01 00:00:00");
    EXPECT_EQ(fmt(-8334601228801, 0, "%Y"), std::nullopt);
    // The extremes of the type must be refused without overflowing in the date arithmetic.
    EXPECT_EQ(fmt(INT64_MAX, 0, "%Y"), std::nullopt);
    EXPECT_EQ(fmt(INT64_MIN, 0, "%Y"), std::nullopt);
    // A whole second of nanoseconds only as a leap second (second 59 of a minute), written as 60.
    EXPECT_EQ(fmt(994552499, 1500000000, "%H:%M:%S%.3f"), "00:34:60.500");
    // Second 58 cannot carry a whole extra second, and even second 59 takes less than two, as the
    // next line shows.
    EXPECT_EQ(fmt(994552498, 1000000000, "%S"), std::nullopt);
    EXPECT_EQ(fmt(994552499, 2000000000, "%S"), std::nullopt);
}

TEST(FormatTime, UnknownSpecifiersAreRefused) {
    // Covers an unknown letter, a lone percent sign at the end, a digit count other than 3, 6 or
    // 9, and flags with no specifier they can apply to.
    for (const char* format : {"%Q", "%Y %", "%.2f", "%E", "%#z", "%-"}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(fmt(0, 0, format), std::nullopt);
    }
}

TEST(FormatTime, NeedsOneSpareByte) {
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    // "1985-11-05" is 10 characters: 11 bytes would hold it, yet 12 are needed.
    EXPECT_FALSE(format_time(500000000, 0, "%Y-%m-%d", buf, 11));
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(buf[10], 'x');
    EXPECT_TRUE(format_time(500000000, 0, "%Y-%m-%d", buf, 12));
    EXPECT_STREQ(buf, "1985-11-05");
    // The spare byte is required but not written.
    EXPECT_EQ(buf[11], 'x');
    // The rule is text length + 2 for empty text as well, so a single byte is refused although the
    // terminator would fit.
    EXPECT_FALSE(format_time(500000000, 0, "", buf, 1));
    EXPECT_TRUE(format_time(500000000, 0, "", buf, 2));
    EXPECT_STREQ(buf, "");
}

TEST(ParseTime, DatesAndTimes) {
    struct Case { const char* text; const char* format; std::optional<Parsed> result; };
    // Midnight of 2014-11-28 is 1417132800. Noon adds 43200 and the nine seconds give 1417176009,
    // the value many rows share; 12 AM drops the 43200 again and gives 1417132809. Redundant
    // fields such as a weekday, or a year beside %s, are checked against the date. In parsing,
    // %.3f takes more than three digits, and those after the ninth are dropped.
    for (const Case& c : std::initializer_list<Case>{
             {"1980-01-29", "%Y-%m-%d", Parsed{317952000, 0}},  // a date alone is its midnight
             {"2014-11-28 12:00:09", "%Y-%m-%d %H:%M:%S", Parsed{1417176009, 0}},
             {"2014-11-28 12:00", "%Y-%m-%d %H:%M", Parsed{1417176000, 0}},
             {"2014-11-28 12", "%Y-%m-%d %H", Parsed{1417132800, 0}},  // no minute: midnight
             {"2014-11-28 12:00:09.123", "%F %T%.f", Parsed{1417176009, 123000000}},
             {"2014-11-28 12:00:09", "%F %T%.f", Parsed{1417176009, 0}},  // the fraction may be absent
             {"2014-11-28 12:00:09.1234567891", "%F %T%.3f", Parsed{1417176009, 123456789}},
             {"2014-11-28 12:00:09.123 (UTC)", "%Y-%m-%d %H:%M:%S%.3f (UTC)", Parsed{1417176009, 123000000}},
             {"12:00:09.123", "%H:%M:%S%3f", std::nullopt},  // no date
             {"2014-11-28T12:00:09+05:30", "%+", Parsed{1417176009, 0}},  // offsets are skipped
             {"2014-11-28T12:00:09Z", "%+", Parsed{1417176009, 0}},
             {"2014-11-28 12:00:09 +0100", "%F %T %z", Parsed{1417176009, 0}},
             {"2014-11-28 12:00:09 CET", "%F %T %Z", Parsed{1417176009, 0}},
             {"Fri, 28 Nov 2014 12:00:09", "%a, %d %b %Y %T", Parsed{1417176009, 0}},
             {"friday 28 NOVEMBER 2014", "%A %d %B %Y", Parsed{1417132800, 0}},
             {"Sat 28 Nov 2014", "%a %d %b %Y", std::nullopt},  // wrong weekday
             {"11/28/14 12:00:09 PM", "%D %I:%M:%S %p", Parsed{1417176009, 0}},
             {"11/28/14 12:00:09 AM", "%D %I:%M:%S %p", Parsed{1417132809, 0}},
             {"2014-332", "%Y-%j", Parsed{1417132800, 0}},
             {"2014-W48-5", "%G-W%V-%u", Parsed{1417132800, 0}},
             {"2014 47 5", "%Y %U %w", Parsed{1417132800, 0}},
             {"1417176009", "%s", Parsed{1417176009, 0}},
             {"1417176009 2014", "%s %Y", Parsed{1417176009, 0}},
             {"1417176009 2015", "%s %Y", std::nullopt},
             {"  2014-11-28", "%Y-%m-%d", Parsed{1417132800, 0}},  // numbers skip leading blanks
             {"2014-11-28   12:00", "%Y-%m-%d %H:%M", Parsed{1417176000, 0}},
             {"2014-11-2812:00", "%Y-%m-%d %H:%M", Parsed{1417176000, 0}},  // a blank may match nothing
             {"2014-1-2", "%Y-%m-%d", Parsed{1388620800, 0}},
             {"1970-01-01", "%Y-%m-%d", Parsed{0, 0}},
             {"2016-12-31 23:59:60", "%F %T", Parsed{1483228800, 0}},  // leap second: the next second
         }) {
        // Names text and format, since several rows share one or the other.
        SCOPED_TRACE(std::string(c.text) + " | " + c.format);
        EXPECT_EQ(parse(c.text, c.format), c.result);
    }
}

TEST(ParseTime, Rejects) {
    struct Case { const char* text; const char* format; };
    // The parsed seconds are unsigned, so a date before 1970 has no value to return and is
    // refused, although format_time accepts negative seconds.
    for (const Case& c : std::initializer_list<Case>{
             {"1969-12-31", "%Y-%m-%d"},  // before the epoch
             {"1969-12-31 23:59:59", "%F %T"},
             {"2014-11-28x", "%Y-%m-%d"},  // text left over
             {"2014-11", "%Y-%m-%d"},      // text missing
             {"2014-13-01", "%Y-%m-%d"},
             {"2014-02-29", "%Y-%m-%d"},   // not a leap year
             {"2014-11-31", "%Y-%m-%d"},
             {"2014-11-28 24:00", "%Y-%m-%d %H:%M"},
             {"2014-11-28 12:60", "%Y-%m-%d %H:%M"},
             {"2014/11/28", "%Y-%m-%d"},
             {"2014-11-28", "%Y-%m-%d %Q"},  // unknown specifier
             {"", "%Y-%m-%d"},
             {"abc", "%Y"},
             {"2014-11-28 27", "%Y-%m-%d %d"},  // a field given twice must agree
             {"2014-11-28 1", "%Y-%m-%d %u"},   // 2014-11-28 was a Friday (5)
             {"2014-11-28 13:00 AM", "%Y-%m-%d %H:%M %p"},
             {"+300000-01-01", "%Y-%m-%d"},     // beyond the calendar
         }) {
        SCOPED_TRACE(std::string(c.text) + " | " + c.format);
        EXPECT_EQ(parse(c.text, c.format), std::nullopt);
    }
}

TEST(ParseTime, RoundTripsWithFormat) {
    auto p = parse("1980-01-29", "%Y-%m-%d");
    ASSERT_TRUE(p);
    // Parsing yields unsigned seconds while formatting takes signed ones, hence the cast.
    EXPECT_EQ(fmt(static_cast<int64_t>(p->secs), p->nsecs, "%Y-%m-%d"), "1980-01-29");

    const char* format = "%Y-%m-%d %H:%M:%S";
    auto first = parse("2014-11-28 12:00:09", format);
    ASSERT_TRUE(first);
    auto text = fmt(static_cast<int64_t>(first->secs), first->nsecs, format);
    EXPECT_EQ(text, "2014-11-28 12:00:09");
    EXPECT_EQ(parse(text->c_str(), format), first);

    // Every day across several leap years and the 2000 and 2100 century rules.
    for (int64_t secs = 946684800 - 86400 * 400; secs < 4133980800 + 86400 * 400; secs += 86400 * 7 + 3671) {
        // 5000000 ns is .005, which three digits hold exactly; a finer fraction would not survive
        // the trip. %a and %j make the parser confirm the date in two more ways.
        auto t = fmt(secs, 5000000, "%Y-%m-%dT%H:%M:%S%.3f %a %j");
        ASSERT_TRUE(t);
        EXPECT_EQ(parse(t->c_str(), "%Y-%m-%dT%H:%M:%S%.3f %a %j"), (Parsed{static_cast<uint64_t>(secs), 5000000}))
            << *t;
    }
}

TEST(WallClock, IsCurrent) {
    uint64_t secs = 0;
    uint32_t nsecs = 0;
    ASSERT_TRUE(wall_clock(&secs, &nsecs));
    EXPECT_GT(secs, 500000000u);
    EXPECT_LT(nsecs, 1000000000u);
    const auto system = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // The two clocks are read one after the other, so a small difference is allowed.
    EXPECT_NEAR(static_cast<double>(secs), static_cast<double>(system), 2.0);
}

// Sleeps are checked for a minimum only, since the scheduler may wake a thread late. The steady
// clock keeps changes of the system time out of the measurement.
TEST(Sleep, WaitsAtLeastAndZeroOrLessReturnsAtOnce) {
    using Clock = std::chrono::steady_clock;
    auto ms_since = [](Clock::time_point start) {
        // Fractional milliseconds are needed for the 1.5 ms bound below.
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    auto start = Clock::now();
    sleep_ms(-5);
    sleep_ms(0);
    sleep_us(-1);
    // A negative count taken as unsigned would block here for a very long time.
    sleep_s(-100);
    sleep_s(0);
    EXPECT_LT(ms_since(start), 100.0);  // generous for a loaded machine; none of them sleeps

    start = Clock::now();
    sleep_ms(30);
    EXPECT_GE(ms_since(start), 30.0);
    start = Clock::now();
    sleep_us(1500);
    EXPECT_GE(ms_since(start), 1.5);
    start = Clock::now();
    // 1020 ms splits into 1 s and 20 ms; losing either part would miss the bound.
    sleep_ms(1020);  // whole seconds and the rest
    EXPECT_GE(ms_since(start), 1020.0);
}

TEST(TimeBoundaryDeathTest, NullPointersEndTheProcess) {
    uint64_t secs = 0;
    uint32_t nsecs = 0;
    char buf[32];
    // Each check needs both this signal and the matching message on stderr. The call runs in a
    // child process, so the test goes on with the next one.
    const auto trap = testing::KilledBySignal(SIGTRAP);
    EXPECT_EXIT(wall_clock(nullptr, &nsecs), trap, "assertion failed: !secs\\.is_null\\(\\)");
    EXPECT_EXIT(wall_clock(&secs, nullptr), trap, "assertion failed: !nsecs\\.is_null\\(\\)");
    EXPECT_EXIT(format_time(0, 0, nullptr, buf, 32), trap, "assertion failed: !fmt_str\\.is_null\\(\\)");
    EXPECT_EXIT(format_time(0, 0, "%Y", nullptr, 32), trap, "assertion failed: !buf\\.is_null\\(\\)");
    // A length of 0 ends the process, whereas a length of 1 is merely refused.
    EXPECT_EXIT(format_time(0, 0, "%Y", buf, 0), trap, "assertion failed: buf_len > 0");
    EXPECT_EXIT(parse_time(nullptr, "%Y", &secs, &nsecs), trap, "assertion failed: !date_str\\.is_null\\(\\)");
    EXPECT_EXIT(parse_time("1", nullptr, &secs, &nsecs), trap, "assertion failed: !fmt_str\\.is_null\\(\\)");
    EXPECT_EXIT(parse_time("1", "%Y", nullptr, &nsecs), trap, "assertion failed: !secs\\.is_null\\(\\)");
    EXPECT_EXIT(parse_time("1", "%Y", &secs, nullptr), trap, "assertion failed: !nsecs\\.is_null\\(\\)");
}

}  // namespace
