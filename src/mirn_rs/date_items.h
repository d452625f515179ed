#pragma once
// The strftime-style format language of the time module, split into items that both the
// formatter and the parser walk. Internal to the boundary modules.
//
// Specifiers: %Y %C %y %G %g %m %b %h %B %d %e %a %A %w %u %U %W %V %j %H %k %I %l %P %p %M %S
// %f (nanoseconds, 9 digits) %.f %.3f %.6f %.9f (point and fraction) %3f %6f %9f (fraction
// without point) %s (seconds since the epoch) %Z %z %:z %::z %:::z %#z, the composites %D %x %F
// %v %R %T %X %r %c %+, and %t %n %%. A '-', '_' or '0' after the '%' turns a number's padding
// off, to blanks or to zeros. Anything else is an error item: the whole format is refused.

#include <string_view>
#include <vector>

namespace mirn_rs::date_items {

enum class Numeric {
    Year, YearDiv100, YearMod100, IsoYear, IsoYearDiv100, IsoYearMod100, Month, Day, WeekFromSunday,
    WeekFromMonday, IsoWeek, WeekdayFromSunday, WeekdayFromMonday, Ordinal, Hour, Hour12, Minute, Second,
    Nanosecond, Timestamp,
};

enum class Fixed {
    ShortMonthName, LongMonthName, ShortWeekdayName, LongWeekdayName, LowerAmPm, UpperAmPm,
    Fraction,                             // %.f: as many digits as needed (0, 3, 6 or 9)
    Fraction3, Fraction6, Fraction9,      // %.3f ...
    Digits3, Digits6, Digits9,            // %3f ...
    TimezoneName, Offset, OffsetColon, OffsetSeconds, OffsetHours, OffsetPermissive,
    OffsetOrZulu,                         // the offset of %+ ("Z" is read as +00:00)
};

enum class Pad { None, Zero, Space };

struct Item {
    enum class Kind { Literal, Space, Numeric, Fixed, Error } kind = Kind::Error;
    std::string_view text;  // Literal and Space
    Numeric numeric = Numeric::Year;
    Pad pad = Pad::Zero;
    Fixed fixed = Fixed::TimezoneName;
};

std::vector<Item> split_format(std::string_view format);

// Digits a numeric item is written with (and read with at the most), and whether it is signed.
int numeric_width(Numeric numeric);

// Names in the "C" locale.
extern const char* const month_names[12];
extern const char* const weekday_names[7];  // Sunday first

}  // namespace mirn_rs::date_items
