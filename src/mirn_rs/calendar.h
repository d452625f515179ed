#pragma once
// Proleptic Gregorian calendar in UTC for the time module's date texts. Internal to the
// boundary modules; the engine reaches it through mirn_rs::time::format_time / parse_time.

#include <cstdint>

namespace mirn_rs::calendar {

// The range of the date facility: years outside it have no calendar date here.
constexpr int64_t min_year = -262143;
constexpr int64_t max_year = 262142;

// A UTC date and time. A leap second reads as second 59 with nanoseconds of 10^9 or more.
struct DateTime {
    int64_t year = 1970;
    int month = 1;   // 1-12
    int day = 1;     // 1-31
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-59
    uint32_t nanosecond = 0;
};

// Division rounding toward minus infinity and its non-negative remainder (years before 0).
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
constexpr int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

bool is_leap_year(int64_t year);
int days_in_month(int64_t year, int month);
// Days since 1970-01-01 of a valid date, and back.
int64_t days_from_civil(int64_t year, int month, int day);
void civil_from_days(int64_t days, int64_t* year, int* month, int* day);

// Derived numbers of a date, as the date texts write them.
int weekday_from_sunday(int64_t days);  // 0 = Sunday
int ordinal(int64_t year, int month, int day);  // 1-366
int week_from_sunday(int64_t year, int month, int day);  // 0-53, week 1 starts on the first Sunday
int week_from_monday(int64_t year, int month, int day);  // 0-53, week 1 starts on the first Monday
// ISO 8601 week date: the week-based year and the week 1-53.
void iso_week(int64_t year, int month, int day, int64_t* iso_year, int* week);

// Seconds (any value) and nanoseconds since the epoch to a date and time. False when the day
// lies outside the calendar range, or nanoseconds of 10^9 or more fall outside a leap second
// (second 59, below 2 * 10^9).
bool from_unix(int64_t seconds, uint32_t nanoseconds, DateTime* out);
// Whole seconds since the epoch (a leap second counts as second 59).
int64_t to_unix_seconds(const DateTime& time);

}  // namespace mirn_rs::calendar
