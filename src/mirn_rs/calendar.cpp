/*
 * Turns dates into a count of days since 1970-01-01 and back, and derives weekdays, week numbers
 * and timestamps from that count. The conversions start the year in March, which puts the leap day
 * last. Nothing is stored between calls. Month and day arguments are used unchecked, so callers
 * must pass a valid date.
 */
#include "mirn_rs/calendar.h"

namespace mirn_rs::calendar {
bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int64_t year, int month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// Howard Hinnant's days_from_civil / civil_from_days, eras of 400 years.
int64_t days_from_civil(int64_t year, int month, int day) {
    // For 1970-01-01 this gives year 1969, then era 4, yoe 369, doy 306 and doe 135080; 4 * 146097
    // + 135080 - 719468 is 0.
    year -= month <= 2;
    const int64_t era = floor_div(year, 400);
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t days, int64_t* year, int* month, int* day) {
    days += 719468;
    const int64_t era = floor_div(days, 146097);
    const int64_t doe = days - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: doe 146096 gives 145999 / 365 = 399, not 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2);
}

int weekday_from_sunday(int64_t days) {
    // 1970-01-01 was a Thursday.
    int64_t w = (days + 4) % 7;
    // The remainder keeps the sign of days: -5 leaves -1, which becomes 6, a Saturday.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

int ordinal(int64_t year, int month, int day) {
    return static_cast<int>(days_from_civil(year, month, day) - days_from_civil(year, 1, 1)) + 1;
}

int week_from_sunday(int64_t year, int month, int day) {
    int64_t days = days_from_civil(year, month, day);
    // In a year that starts on a Saturday, January 1 gives (1 - 6 + 6) / 7 = 0, and week 1 begins
    // the next day.
    return (ordinal(year, month, day) - weekday_from_sunday(days) + 6) / 7;
}

int week_from_monday(int64_t year, int month, int day) {
    int64_t days = days_from_civil(year, month, day);
    int from_monday = (weekday_from_sunday(days) + 6) % 7;
    return (ordinal(year, month, day) - from_monday + 6) / 7;
}

namespace {

int iso_weeks_in_year(int64_t year) {
    int jan1 = weekday_from_sunday(days_from_civil(year, 1, 1));
    // 53 weeks when the year starts on a Thursday, or on a Wednesday in a leap year.
    return (jan1 == 4 || (jan1 == 3 && is_leap_year(year))) ? 53 : 52;
}

}  // namespace

void iso_week(int64_t year, int month, int day, int64_t* iso_year, int* week) {
    int64_t days = days_from_civil(year, month, day);
    int iso_weekday = (weekday_from_sunday(days) + 6) % 7 + 1;  // Monday 1 .. Sunday 7
    // 2021-01-01, a Friday, gives (1 - 5 + 10) / 7 = 0, so it belongs to the last week of 2020,
    // week 53.
    int w = (ordinal(year, month, day) - iso_weekday + 10) / 7;
    if (w < 1) {
        *iso_year = year - 1;
        *week = iso_weeks_in_year(year - 1);
    } else if (w > iso_weeks_in_year(year)) {
        *iso_year = year + 1;
        *week = 1;
    } else {
        *iso_year = year;
        *week = w;
    }
}

bool from_unix(int64_t seconds, uint32_t nanoseconds, DateTime* out) {
    // Split without overflow for any 64-bit value.
    int64_t days = seconds / 86400;
    int64_t second_of_day = seconds % 86400;
    // -1 second splits into day 0 and second -1, corrected here to day -1 and second 86399.
    if (second_of_day < 0) {
        second_of_day += 86400;
        days -= 1;
    }
    // Both checks come before the write, so *out keeps its value on failure.
    if (days < days_from_civil(min_year, 1, 1) || days > days_from_civil(max_year, 12, 31)) return false;
    if (nanoseconds >= 1000000000 && (second_of_day % 60 != 59 || nanoseconds >= 2000000000)) return false;
    DateTime t;
    civil_from_days(days, &t.year, &t.month, &t.day);
    t.hour = static_cast<int>(second_of_day / 3600);
    t.minute = static_cast<int>(second_of_day / 60 % 60);
    t.second = static_cast<int>(second_of_day % 60);
    t.nanosecond = nanoseconds;
    *out = t;
    return true;
}

int64_t to_unix_seconds(const DateTime& time) {
    return days_from_civil(time.year, time.month, time.day) * 86400 + time.hour * 3600 + time.minute * 60 +
           time.second;
}

}  // namespace mirn_rs::calendar
