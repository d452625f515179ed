/*
 * Writes a UTC date and time as text after a strftime-like format. The format is first split into
 * items; literal and blank runs are copied, numbers are computed by numeric_value and padded by
 * append_number, and names, fractions and offsets come from append_fixed. One item that cannot be
 * written fails the whole call. The DateTime fields are used as given, so they must hold a valid
 * date.
 */
#include <cinttypes>
#include <cstdio>

#include "mirn_rs/date_items.h"
#include "mirn_rs/date_text.h"

namespace mirn_rs::date_text {
namespace {

using namespace date_items;
using calendar::DateTime;
using calendar::floor_div;
using calendar::floor_mod;

int64_t numeric_value(const DateTime& t, Numeric n) {
    const int64_t days = calendar::days_from_civil(t.year, t.month, t.day);
    int64_t iso_year = 0;
    int iso_week = 0;
    switch (n) {
    case Numeric::Year: return t.year;
    // Rounding down keeps century and remainder consistent before year 0: year -1 gives -1 and 99,
    // and -1 * 100 + 99 is -1 again.
    case Numeric::YearDiv100: return floor_div(t.year, 100);
    case Numeric::YearMod100: return floor_mod(t.year, 100);
    case Numeric::IsoYear:
    case Numeric::IsoYearDiv100:
    case Numeric::IsoYearMod100:
    case Numeric::IsoWeek:
        // The ISO year can differ from t.year around January 1, so its century and remainder must
        // come from this result: 2021-01-01 has ISO year 2020.
        calendar::iso_week(t.year, t.month, t.day, &iso_year, &iso_week);
        if (n == Numeric::IsoWeek) return iso_week;
        if (n == Numeric::IsoYearDiv100) return floor_div(iso_year, 100);
        if (n == Numeric::IsoYearMod100) return floor_mod(iso_year, 100);
        return iso_year;
    case Numeric::Month: return t.month;
    case Numeric::Day: return t.day;
    case Numeric::WeekFromSunday: return calendar::week_from_sunday(t.year, t.month, t.day);
    case Numeric::WeekFromMonday: return calendar::week_from_monday(t.year, t.month, t.day);
    case Numeric::WeekdayFromSunday: return calendar::weekday_from_sunday(days);
    case Numeric::WeekdayFromMonday: return (calendar::weekday_from_sunday(days) + 6) % 7 + 1;
    case Numeric::Ordinal: return calendar::ordinal(t.year, t.month, t.day);
    case Numeric::Hour: return t.hour;
    // Hours 0 and 12 both read 12, while 13 reads 1.
    case Numeric::Hour12: return t.hour % 12 == 0 ? 12 : t.hour % 12;
    case Numeric::Minute: return t.minute;
    // A leap second is written as second 60.
    case Numeric::Second: return t.second + (t.nanosecond >= 1000000000 ? 1 : 0);
    // Drops the extra second of a leap second, so 1500000000 reads 500000000.
    case Numeric::Nanosecond: return t.nanosecond % 1000000000;
    // A leap second gets the same number as the second 59 it extends, since nanoseconds are not
    // counted.
    case Numeric::Timestamp: return calendar::to_unix_seconds(t);
    }
    return 0;
}

void append_number(std::string& out, int64_t value, int width, Pad pad, bool sign) {
    // A 64-bit value takes at most 20 characters with its sign, and numeric_width asks for no more
    // than 9.
    char text[48];
    const char* flags = sign ? (pad == Pad::Zero ? "%+0*" PRId64 : "%+*" PRId64)
                             : (pad == Pad::Zero ? "%0*" PRId64 : "%*" PRId64);
    // With a sign the sign counts toward the width, as "+12345" and "-0001" show.
    int w = pad == Pad::None ? 0 : width + (sign ? 1 : 0);
    // The width is a minimum, so a long value is written in full; the 0 passed for Pad::None adds
    // no padding.
    std::snprintf(text, sizeof text, flags, w, value);
    out += text;
}

void append_fraction(std::string& out, uint32_t nanosecond, int digits, bool point) {
    uint32_t ns = nanosecond % 1000000000;
    if (digits == 0) {  // %.f: the shortest of 0, 3, 6 or 9 digits that is exact
        if (ns == 0) return;
        // 500000000 needs 3 digits and is written .500, while 1500 needs 9 and is written
        // .000001500.
        digits = ns % 1000000 == 0 ? 3 : ns % 1000 == 0 ? 6 : 9;
    }
    // The division cuts off and does not round: 999999999 at 3 digits is 999, so a fraction cannot
    // spill into the next second.
    uint32_t divisor = digits == 3 ? 1000000 : digits == 6 ? 1000 : 1;
    char text[16];
    std::snprintf(text, sizeof text, "%s%0*u", point ? "." : "", digits, ns / divisor);
    out += text;
}

bool append_fixed(std::string& out, const DateTime& t, Fixed f) {
    const int weekday = calendar::weekday_from_sunday(calendar::days_from_civil(t.year, t.month, t.day));
    switch (f) {
    // The short names are the first three letters of the long ones. The index is not checked, so
    // month must be 1-12.
    case Fixed::ShortMonthName: out.append(month_names[t.month - 1], 3); return true;
    case Fixed::LongMonthName: out += month_names[t.month - 1]; return true;
    case Fixed::ShortWeekdayName: out.append(weekday_names[weekday], 3); return true;
    case Fixed::LongWeekdayName: out += weekday_names[weekday]; return true;
    case Fixed::LowerAmPm: out += t.hour < 12 ? "am" : "pm"; return true;
    case Fixed::UpperAmPm: out += t.hour < 12 ? "AM" : "PM"; return true;
    case Fixed::Fraction: append_fraction(out, t.nanosecond, 0, true); return true;
    case Fixed::Fraction3: append_fraction(out, t.nanosecond, 3, true); return true;
    case Fixed::Fraction6: append_fraction(out, t.nanosecond, 6, true); return true;
    case Fixed::Fraction9: append_fraction(out, t.nanosecond, 9, true); return true;
    case Fixed::Digits3: append_fraction(out, t.nanosecond, 3, false); return true;
    case Fixed::Digits6: append_fraction(out, t.nanosecond, 6, false); return true;
    case Fixed::Digits9: append_fraction(out, t.nanosecond, 9, false); return true;
    // Every time here is UTC.
    case Fixed::TimezoneName: out += "UTC"; return true;
    case Fixed::Offset: out += "+0000"; return true;
    case Fixed::OffsetColon:
    case Fixed::OffsetOrZulu: out += "+00:00"; return true;
    case Fixed::OffsetSeconds: out += "+00:00:00"; return true;
    case Fixed::OffsetHours: out += "+00"; return true;
    case Fixed::OffsetPermissive: return false;  // a reading form only
    }
    return false;
}

}  // namespace

bool format(const DateTime& time, std::string_view format, std::string* out) {
    // Collected apart from *out, so a failure halfway leaves the caller's string as it was. An
    // empty format succeeds with an empty text.
    std::string text;
    for (const Item& item : split_format(format)) {
        switch (item.kind) {
        case Item::Kind::Literal:
        case Item::Kind::Space: text += item.text; break;
        case Item::Kind::Numeric: {
            int64_t value = numeric_value(time, item.numeric);
            // Years outside 0-9999 carry an explicit sign, as ISO 8601 asks.
            bool sign = (item.numeric == Numeric::Year || item.numeric == Numeric::IsoYear) &&
                        (value < 0 || value > 9999);
            append_number(text, value, numeric_width(item.numeric), item.pad, sign);
            break;
        }
        case Item::Kind::Fixed:
            if (!append_fixed(text, time, item.fixed)) return false;
            break;
        // Reached for an unknown specifier or a '%' at the end of the format.
        case Item::Kind::Error: return false;
        }
    }
    *out = std::move(text);
    return true;
}

}  // namespace mirn_rs::date_text
