/*
 * Reads a date and time out of a text by walking the items of a format, then works out the one
 * moment they name. The read functions take text off the front of a Reader and only collect fields
 * in a Parsed; once the last item is done, parse() turns those fields into a day or takes a time
 * stamp as it is. A day is resolved from the first sufficient set of fields, and consistent() then
 * compares the date fields with the result, so a surplus field that contradicts it fails there.
 * The output is written only on success.
 */
#include <cctype>
#include <cstring>
#include <limits>
#include <optional>

#include "mirn_rs/date_items.h"
#include "mirn_rs/date_text.h"

namespace mirn_rs::date_text {
namespace {

using namespace date_items;
using calendar::DateTime;

// The fields a text gave; a field given twice must agree with itself.
struct Parsed {
    std::optional<int64_t> year, year_div_100, year_mod_100, iso_year, iso_year_div_100, iso_year_mod_100;
    std::optional<int64_t> month, day, ordinal, week_from_sunday, week_from_monday, iso_week;
    std::optional<int64_t> weekday;  // 0 = Sunday
    // The hour is kept as a half-day and an hour within it, because a 24-hour number gives both
    // while a 12-hour number and an AM/PM mark give one each. Hour 15 is stored as 1 and 3, and
    // "03" with "PM" gives the same pair, so the two notations can be mixed and compared.
    std::optional<int64_t> hour_div_12, hour_mod_12, minute, second, nanosecond, timestamp;

    // Fails only when the field already holds a different value: day 5 given twice passes, 5 and
    // then 6 does not.
    static bool set(std::optional<int64_t>& field, int64_t value) {
        if (field && *field != value) return false;
        field = value;
        return true;
    }
};

bool in_range(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }

// Checks each value on its own, without looking at other fields. Whether day 31 exists in the
// month, or day 366 in the year, can only be settled in resolve_days().
bool set_numeric(Parsed& p, Numeric n, int64_t v) {
    switch (n) {
    case Numeric::Year: return in_range(v, INT32_MIN, INT32_MAX) && Parsed::set(p.year, v);
    case Numeric::YearDiv100: return v >= 0 && Parsed::set(p.year_div_100, v);
    case Numeric::YearMod100: return in_range(v, 0, 99) && Parsed::set(p.year_mod_100, v);
    case Numeric::IsoYear: return in_range(v, INT32_MIN, INT32_MAX) && Parsed::set(p.iso_year, v);
    case Numeric::IsoYearDiv100: return v >= 0 && Parsed::set(p.iso_year_div_100, v);
    case Numeric::IsoYearMod100: return in_range(v, 0, 99) && Parsed::set(p.iso_year_mod_100, v);
    case Numeric::Month: return in_range(v, 1, 12) && Parsed::set(p.month, v);
    case Numeric::Day: return in_range(v, 1, 31) && Parsed::set(p.day, v);
    case Numeric::WeekFromSunday: return in_range(v, 0, 53) && Parsed::set(p.week_from_sunday, v);
    case Numeric::WeekFromMonday: return in_range(v, 0, 53) && Parsed::set(p.week_from_monday, v);
    case Numeric::IsoWeek: return in_range(v, 1, 53) && Parsed::set(p.iso_week, v);
    case Numeric::WeekdayFromSunday: return in_range(v, 0, 6) && Parsed::set(p.weekday, v);
    // Monday-first numbers 1 to 7 are folded into the Sunday = 0 field: 7 % 7 is 0 and 1 to 6
    // stay, so both numberings can be compared.
    case Numeric::WeekdayFromMonday: return in_range(v, 1, 7) && Parsed::set(p.weekday, v % 7);
    case Numeric::Ordinal: return in_range(v, 1, 366) && Parsed::set(p.ordinal, v);
    case Numeric::Hour:
        return in_range(v, 0, 23) && Parsed::set(p.hour_div_12, v / 12) && Parsed::set(p.hour_mod_12, v % 12);
    // On a 12-hour clock 12 is hour 0 of its half: 12 % 12 is 0, so 12 AM resolves to 0 and 12 PM
    // to 1 * 12 + 0 = 12.
    case Numeric::Hour12: return in_range(v, 1, 12) && Parsed::set(p.hour_mod_12, v % 12);
    case Numeric::Minute: return in_range(v, 0, 59) && Parsed::set(p.minute, v);
    // 60 is let through for a leap second; parse() folds it into second 59.
    case Numeric::Second: return in_range(v, 0, 60) && Parsed::set(p.second, v);
    case Numeric::Nanosecond: return in_range(v, 0, 999999999) && Parsed::set(p.nanosecond, v);
    case Numeric::Timestamp: return Parsed::set(p.timestamp, v);
    }
    return false;
}

// A cursor that only views the text, so the text must outlive it and a copy serves as a cheap
// bookmark. A take, number or fraction that fails leaves the position where it was.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}
    bool atEnd() const { return s_.empty(); }
    void skipBlanks() {
        while (!s_.empty() && std::isspace(static_cast<unsigned char>(s_[0]))) s_.remove_prefix(1);
    }
    bool take(std::string_view prefix) {
        // substr() clamps to what is left, so a text shorter than the prefix compares unequal
        // instead of reading past the end.
        if (s_.substr(0, prefix.size()) != prefix) return false;
        s_.remove_prefix(prefix.size());
        return true;
    }
    bool takeNoCase(std::string_view prefix) {
        // The length has to be tested first: a string_view need not end in a null, and
        // strncasecmp() could run past it.
        if (s_.size() < prefix.size() || strncasecmp(s_.data(), prefix.data(), prefix.size()) != 0) return false;
        s_.remove_prefix(prefix.size());
        return true;
    }
    // min_digits to max_digits decimal digits; false when fewer or the value overflows.
    bool number(int min_digits, int max_digits, int64_t* value) {
        int64_t v = 0;
        int n = 0;
        // Stops at max_digits and leaves further digits to the next item. With limits of 4, 2 and
        // 2, "20240305" splits into 2024, 03 and 05 without separators.
        while (n < max_digits && n < static_cast<int>(s_.size()) && std::isdigit(static_cast<unsigned char>(s_[n]))) {
            int digit = s_[n] - '0';
            // Tested before multiplying, since signed overflow is undefined. At v =
            // 922337203685477580 a next digit 7 still fits and gives the largest int64_t, while 8
            // is refused.
            if (v > (std::numeric_limits<int64_t>::max() - digit) / 10) return false;
            v = v * 10 + digit;
            ++n;
        }
        if (n < min_digits) return false;
        s_.remove_prefix(static_cast<size_t>(n));
        *value = v;
        return true;
    }
    // Digits after a point as a fraction of a second; digits past the ninth are read and dropped.
    bool fraction(int exact_digits, int64_t* nanoseconds) {
        int64_t v = 0;
        int n = 0;
        while (n < static_cast<int>(s_.size()) && std::isdigit(static_cast<unsigned char>(s_[n]))) {
            // With an exact count the digits after it stay unread for the next item; 0 means any
            // number of digits.
            if (exact_digits > 0 && n == exact_digits) break;
            if (n < 9) v = v * 10 + (s_[n] - '0');
            ++n;
        }
        if (n == 0 || (exact_digits > 0 && n != exact_digits)) return false;
        // Scales to nanoseconds: ".5" has v = 5 and n = 1, and eight multiplications by ten give
        // 500000000.
        for (int k = n; k < 9; ++k) v *= 10;
        s_.remove_prefix(static_cast<size_t>(n));
        *nanoseconds = v;
        return true;
    }
    // The null returned at the end matches neither sign, so callers need no separate test for an
    // empty rest.
    char peek() const { return s_.empty() ? '\0' : s_[0]; }
    void skipWord() {
        while (!s_.empty() && !std::isspace(static_cast<unsigned char>(s_[0]))) s_.remove_prefix(1);
    }

private:
    std::string_view s_;
};

bool read_numeric(Reader& r, Parsed& p, Numeric n) {
    r.skipBlanks();
    int64_t v = 0;
    const bool signed_kind = n == Numeric::Year || n == Numeric::IsoYear;
    // 19 is the number of digits in the largest int64_t.
    const int width = n == Numeric::Timestamp ? 19 : numeric_width(n);
    // A sign lifts the width limit, so years longer than the usual width can be read. The price is
    // that a signed year needs a non-digit after it: "+20240305" is read as the single number
    // 20240305.
    if (signed_kind && (r.peek() == '+' || r.peek() == '-')) {
        bool negative = r.peek() == '-';
        r.take(negative ? "-" : "+");
        if (!r.number(1, 19, &v)) return false;
        if (negative) v = -v;
    } else if (!r.number(1, width, &v)) {
        return false;
    }
    return set_numeric(p, n, v);
}

// A month or weekday name: the three-letter form, or (long) the full name; any case.
bool read_name(Reader& r, const char* const* names, int count, bool long_form, int64_t* index) {
    for (int i = 0; i < count; ++i) {
        std::string_view name = names[i];
        // Three letters are enough to tell the names in either list apart.
        if (!r.takeNoCase(name.substr(0, 3))) continue;
        // The result is ignored on purpose: the long form accepts both "Mar" and "March". The
        // short form leaves "ch" in the text, where the next item has to match it.
        if (long_form) r.takeNoCase(name.substr(3));
        *index = i;
        return true;
    }
    return false;
}

// "+hh" or "-hh", then optionally "mm" and "ss", each with or without a ':' before it. The
// offset is read only to be skipped: results are UTC.
bool read_offset(Reader& r, bool allow_zulu) {
    r.skipBlanks();
    if (allow_zulu && (r.take("Z") || r.take("z"))) return true;
    if (!r.take("+") && !r.take("-")) return false;
    int64_t v = 0;
    if (!r.number(2, 2, &v)) return false;
    for (int part = 0; part < 2; ++part) {
        // Remembers the place before the optional ':' so that a colon not followed by two digits
        // is given back. In "+05:30 x" both parts of the offset are read and the rest is
        // untouched; in "+05:x" the reader ends up before the ':'.
        Reader before = r;
        r.take(":");
        if (!r.number(2, 2, &v)) {
            r = before;
            break;
        }
    }
    return true;
}

bool read_fixed(Reader& r, Parsed& p, Fixed f) {
    int64_t v = 0;
    switch (f) {
    case Fixed::ShortMonthName:
    case Fixed::LongMonthName:
        return read_name(r, month_names, 12, f == Fixed::LongMonthName, &v) && Parsed::set(p.month, v + 1);
    case Fixed::ShortWeekdayName:
    case Fixed::LongWeekdayName:
        return read_name(r, weekday_names, 7, f == Fixed::LongWeekdayName, &v) && Parsed::set(p.weekday, v);
    case Fixed::LowerAmPm:
    case Fixed::UpperAmPm:
        // Sets only the half of the day. It becomes an hour once another item has supplied
        // hour_mod_12, in whichever order the two appear.
        if (r.takeNoCase("am")) return Parsed::set(p.hour_div_12, 0);
        if (r.takeNoCase("pm")) return Parsed::set(p.hour_div_12, 1);
        return false;
    case Fixed::Fraction:
    case Fixed::Fraction3:
    case Fixed::Fraction6:
    case Fixed::Fraction9:
        // The point and its digits may be left out.
        if (!r.take(".")) return true;
        // The count 0 accepts any number of digits, so the variants with a point all read alike
        // whatever precision they name. A point without a digit after it fails.
        return r.fraction(0, &v) && Parsed::set(p.nanosecond, v);
    // Exactly three digits are taken: "12" fails, and "1234" leaves "4" for the next item.
    case Fixed::Digits3: return r.fraction(3, &v) && Parsed::set(p.nanosecond, v);
    case Fixed::Digits6: return r.fraction(6, &v) && Parsed::set(p.nanosecond, v);
    case Fixed::Digits9: return r.fraction(9, &v) && Parsed::set(p.nanosecond, v);
    // The name is neither looked up nor stored, and an empty word passes too.
    case Fixed::TimezoneName: r.skipWord(); return true;
    case Fixed::Offset:
    case Fixed::OffsetColon:
    case Fixed::OffsetSeconds:
    case Fixed::OffsetHours: return read_offset(r, false);
    case Fixed::OffsetPermissive:
    case Fixed::OffsetOrZulu: return read_offset(r, true);
    }
    return false;
}

std::optional<int64_t> resolve_year(std::optional<int64_t> year, std::optional<int64_t> div,
                                    std::optional<int64_t> mod, bool* ok) {
    // A full year wins over its parts; if they disagree, consistent() refuses the text later.
    if (year) return year;
    if (div && mod) return *div * 100 + *mod;
    // Two digits alone pivot at 70: 69 means 2069 and 70 means 1970.
    if (mod) return *mod < 70 ? 2000 + *mod : 1900 + *mod;
    if (div) *ok = false;  // a century alone names no year
    return std::nullopt;
}

bool valid_date(int64_t year, int64_t month, int64_t day) {
    return in_range(year, calendar::min_year, calendar::max_year) && in_range(month, 1, 12) &&
           in_range(day, 1, calendar::days_in_month(year, static_cast<int>(month)));
}

// The first day of week 1 (counting from the first Sunday or Monday of the year) and offsets.
std::optional<int64_t> date_from_week(int64_t year, int64_t week, int64_t weekday, int first_weekday) {
    int64_t new_year = calendar::days_from_civil(year, 1, 1);
    // In 2021 the year began on a Friday (5), so for Sunday weeks (0 - 5 + 7) % 7 = 2 puts week 1
    // on January 3. Week 0, Friday is then January 1 + 2 - 7 + 5, January 1 itself.
    int64_t until_first = (first_weekday - calendar::weekday_from_sunday(new_year) + 7) % 7;
    int64_t day_in_week = (weekday - first_weekday + 7) % 7;
    int64_t days = new_year + until_first + (week - 1) * 7 + day_in_week;
    int64_t y;
    int m, d;
    calendar::civil_from_days(days, &y, &m, &d);
    // Week 0 and the last week may be partial. A weekday that falls outside the year, such as
    // Monday of week 0 in 2021 (December 28, 2020), names no date.
    if (y != year) return std::nullopt;
    return days;
}

// The date (days since the epoch) that the date fields name.
std::optional<int64_t> resolve_days(const Parsed& p) {
    bool ok = true;
    std::optional<int64_t> year = resolve_year(p.year, p.year_div_100, p.year_mod_100, &ok);
    std::optional<int64_t> iso_year = resolve_year(p.iso_year, p.iso_year_div_100, p.iso_year_mod_100, &ok);
    if (!ok) return std::nullopt;
    // Both years must be within the calendar's range before any of the day arithmetic below uses
    // them.
    if (year && !in_range(*year, calendar::min_year, calendar::max_year)) return std::nullopt;
    if (iso_year && !in_range(*iso_year, calendar::min_year, calendar::max_year)) return std::nullopt;
    // From here on the first complete combination decides and the others are not looked at. That
    // is sound only because parse() passes the result to consistent().
    if (year && p.month && p.day) {
        if (!valid_date(*year, *p.month, *p.day)) return std::nullopt;
        return calendar::days_from_civil(*year, static_cast<int>(*p.month), static_cast<int>(*p.day));
    }
    if (year && p.ordinal) {
        // The field allows 366 in general, so the length of this year is checked here. Day 60 is
        // February 29 in 2024 and March 1 in 2023.
        if (*p.ordinal > (calendar::is_leap_year(*year) ? 366 : 365)) return std::nullopt;
        return calendar::days_from_civil(*year, 1, 1) + *p.ordinal - 1;
    }
    if (iso_year && p.iso_week && p.weekday) {
        // January 4 always lies in ISO week 1. In 2020 it was a Saturday (6), and stepping back (6
        // + 6) % 7 = 5 days gives Monday, December 30, 2019.
        int64_t jan4 = calendar::days_from_civil(*iso_year, 1, 4);
        int64_t week1_monday = jan4 - (calendar::weekday_from_sunday(jan4) + 6) % 7;
        // The day may fall in a neighbouring calendar year, which is valid for ISO weeks. Week 53
        // of a year with only 52 lands in week 1 of the next one, and consistent() refuses it
        // because the ISO year differs.
        return week1_monday + (*p.iso_week - 1) * 7 + (*p.weekday + 6) % 7;
    }
    if (year && p.week_from_sunday && p.weekday) return date_from_week(*year, *p.week_from_sunday, *p.weekday, 0);
    if (year && p.week_from_monday && p.weekday) return date_from_week(*year, *p.week_from_monday, *p.weekday, 1);
    return std::nullopt;
}

// Every field that was given must be what the resolved date and time say.
bool consistent(const Parsed& p, const DateTime& t, bool with_time) {
    // A field that was not given agrees with everything.
    auto agrees = [](const std::optional<int64_t>& field, int64_t value) { return !field || *field == value; };
    const int64_t days = calendar::days_from_civil(t.year, t.month, t.day);
    int64_t iso_year = 0;
    int iso_week = 0;
    calendar::iso_week(t.year, t.month, t.day, &iso_year, &iso_week);
    bool ok = agrees(p.year, t.year) && agrees(p.month, t.month) && agrees(p.day, t.day) &&
              agrees(p.ordinal, calendar::ordinal(t.year, t.month, t.day)) &&
              agrees(p.weekday, calendar::weekday_from_sunday(days)) &&
              agrees(p.week_from_sunday, calendar::week_from_sunday(t.year, t.month, t.day)) &&
              agrees(p.week_from_monday, calendar::week_from_monday(t.year, t.month, t.day)) &&
              agrees(p.iso_year, iso_year) && agrees(p.iso_week, iso_week) &&
              agrees(p.year_div_100, calendar::floor_div(t.year, 100)) &&
              agrees(p.year_mod_100, calendar::floor_mod(t.year, 100)) &&
              agrees(p.iso_year_div_100, calendar::floor_div(iso_year, 100)) &&
              agrees(p.iso_year_mod_100, calendar::floor_mod(iso_year, 100));
    if (!ok || !with_time) return ok;
    // Undoes the leap second form, in which second 59 carries an extra 1000000000 nanoseconds, so
    // that it compares equal to a given 60.
    const int second = t.second + (t.nanosecond >= 1000000000 ? 1 : 0);
    return agrees(p.hour_div_12, t.hour / 12) && agrees(p.hour_mod_12, t.hour % 12) && agrees(p.minute, t.minute) &&
           agrees(p.second, second) && agrees(p.nanosecond, t.nanosecond % 1000000000) &&
           agrees(p.timestamp, calendar::to_unix_seconds(t));
}

}  // namespace

bool parse(std::string_view text, std::string_view format, DateTime* out) {
    Parsed p;
    Reader r(text);
    for (const Item& item : split_format(format)) {
        bool ok = true;
        switch (item.kind) {
        case Item::Kind::Literal: ok = r.take(item.text); break;
        case Item::Kind::Space: r.skipBlanks(); break;
        case Item::Kind::Numeric: ok = read_numeric(r, p, item.numeric); break;
        case Item::Kind::Fixed: ok = read_fixed(r, p, item.fixed); break;
        case Item::Kind::Error: ok = false; break;
        }
        if (!ok) return false;
    }
    // Text left over fails, trailing blanks included unless the format's last items consume them.
    if (!r.atEnd()) return false;

    // A time stamp (%s) names date and time on its own.
    if (p.timestamp) {
        DateTime t;
        int64_t nanosecond = p.nanosecond.value_or(0);
        if (!calendar::from_unix(*p.timestamp, static_cast<uint32_t>(nanosecond), &t)) return false;
        // Date and time fields beside the time stamp do not adjust it; they have to match it in
        // UTC.
        if (!consistent(p, t, true)) return false;
        *out = t;
        return true;
    }
    std::optional<int64_t> days = resolve_days(p);
    if (!days) return false;
    DateTime t;
    calendar::civil_from_days(*days, &t.year, &t.month, &t.day);
    // Only the date is checked, as t has no time of day yet. A given weekday is caught here: March
    // 5, 2024 with "Mon" fails because it was a Tuesday.
    if (!consistent(p, t, false)) return false;
    // Hour alone, or a 12-hour number without AM or PM, does not count as a time of day, and such
    // fields are dropped without an error.
    if (p.hour_div_12 && p.hour_mod_12 && p.minute) {
        // A complete time of day; second 60 is a leap second (59 plus a whole second of nanoseconds).
        t.hour = static_cast<int>(*p.hour_div_12 * 12 + *p.hour_mod_12);
        t.minute = static_cast<int>(*p.minute);
        int64_t second = p.second.value_or(0);
        // 23:59:60.5 becomes second 59 with 1500000000 nanoseconds.
        t.second = static_cast<int>(second == 60 ? 59 : second);
        t.nanosecond = static_cast<uint32_t>(p.nanosecond.value_or(0) + (second == 60 ? 1000000000 : 0));
    }
    // Otherwise: a date alone stands for its midnight.
    *out = t;
    return true;
}

}  // namespace mirn_rs::date_text
