/*
 * Breaks a strftime-like format into a flat list of items and holds the English names and number
 * widths that go with them. split_format walks the text once, turning runs of plain or blank
 * characters into one item each and passing what follows a '%' to add_specifier, which may add
 * several items for a combined form such as %T. Bad specifiers do not stop the walk: they leave an
 * error item in the list, for the reader of the list to act on.
 */
#include "mirn_rs/date_items.h"

#include <cctype>
#include <initializer_list>
#include <utility>

namespace mirn_rs::date_items {

// Indexed by month - 1. The date writer cuts its short names from the first three letters, so no
// entry may be shorter than that.
const char* const month_names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
// Sunday comes first to match the numbering of calendar::weekday_from_sunday.
const char* const weekday_names[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The least number of characters, without an explicit sign. It takes effect only when the item is
// padded: day 5 becomes "05" or " 5", or just "5" with Pad::None.
int numeric_width(Numeric numeric) {
    switch (numeric) {
    case Numeric::Year:
    case Numeric::IsoYear: return 4;
    case Numeric::Ordinal: return 3;
    case Numeric::WeekdayFromSunday:
    case Numeric::WeekdayFromMonday:
    case Numeric::Timestamp: return 1;
    case Numeric::Nanosecond: return 9;
    default: return 2;
    }
}

namespace {

Item make(Item::Kind kind) {
    Item item;
    item.kind = kind;
    return item;
}
Item literal(std::string_view text) {
    Item item = make(Item::Kind::Literal);
    item.text = text;
    return item;
}
Item space(std::string_view text) {
    Item item = make(Item::Kind::Space);
    item.text = text;
    return item;
}
Item num(Numeric n, Pad pad = Pad::Zero) {
    Item item = make(Item::Kind::Numeric);
    item.numeric = n;
    item.pad = pad;
    return item;
}
Item fixed(Fixed f) {
    Item item = make(Item::Kind::Fixed);
    item.fixed = f;
    return item;
}
// An error item is simply a default-built Item, so Item's initial values decide what a bad
// specifier turns into.
Item error() { return Item{}; }

// The cast is needed because isspace is undefined for negative values, which bytes above 127
// become where char is signed.
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One specifier after the '%' (and its padding modifier); returns the characters it used.
size_t add_specifier(std::string_view spec, int pad_modifier, std::vector<Item>& items) {
    auto add = [&](std::initializer_list<Item> list) { items.insert(items.end(), list); };
    // Only single numbers heed the modifier; names and combined forms ignore it. A pad_modifier of
    // 0 means none was written and differs from the character '0', which asks for zeros.
    auto add_num = [&](Numeric n, Pad natural) {
        Pad pad = pad_modifier == '-' ? Pad::None
                  : pad_modifier == '_' ? Pad::Space
                  : pad_modifier == '0' ? Pad::Zero
                                        : natural;
        items.push_back(num(n, pad));
    };
    if (spec.empty()) {
        // The format ended right after the '%' or its modifier, so there is nothing to consume.
        items.push_back(error());
        return 0;
    }
    const char c = spec[0];
    switch (c) {
    case 'Y': add_num(Numeric::Year, Pad::Zero); return 1;
    case 'C': add_num(Numeric::YearDiv100, Pad::Zero); return 1;
    case 'y': add_num(Numeric::YearMod100, Pad::Zero); return 1;
    case 'G': add_num(Numeric::IsoYear, Pad::Zero); return 1;
    case 'g': add_num(Numeric::IsoYearMod100, Pad::Zero); return 1;
    case 'm': add_num(Numeric::Month, Pad::Zero); return 1;
    case 'd': add_num(Numeric::Day, Pad::Zero); return 1;
    case 'e': add_num(Numeric::Day, Pad::Space); return 1;
    case 'U': add_num(Numeric::WeekFromSunday, Pad::Zero); return 1;
    case 'W': add_num(Numeric::WeekFromMonday, Pad::Zero); return 1;
    // Goes with %G, not %Y: for 2021-01-01, %G-%V gives 2020-53, while %Y-%V gives 2021-53.
    case 'V': add_num(Numeric::IsoWeek, Pad::Zero); return 1;
    case 'w': add_num(Numeric::WeekdayFromSunday, Pad::Zero); return 1;
    case 'u': add_num(Numeric::WeekdayFromMonday, Pad::Zero); return 1;
    case 'j': add_num(Numeric::Ordinal, Pad::Zero); return 1;
    case 'H': add_num(Numeric::Hour, Pad::Zero); return 1;
    case 'k': add_num(Numeric::Hour, Pad::Space); return 1;
    case 'I': add_num(Numeric::Hour12, Pad::Zero); return 1;
    case 'l': add_num(Numeric::Hour12, Pad::Space); return 1;
    case 'M': add_num(Numeric::Minute, Pad::Zero); return 1;
    case 'S': add_num(Numeric::Second, Pad::Zero); return 1;
    case 'f': add_num(Numeric::Nanosecond, Pad::Zero); return 1;
    case 's': add_num(Numeric::Timestamp, Pad::None); return 1;
    case 'b':
    case 'h': add({fixed(Fixed::ShortMonthName)}); return 1;
    case 'B': add({fixed(Fixed::LongMonthName)}); return 1;
    case 'a': add({fixed(Fixed::ShortWeekdayName)}); return 1;
    case 'A': add({fixed(Fixed::LongWeekdayName)}); return 1;
    case 'P': add({fixed(Fixed::LowerAmPm)}); return 1;
    case 'p': add({fixed(Fixed::UpperAmPm)}); return 1;
    case 'Z': add({fixed(Fixed::TimezoneName)}); return 1;
    case 'z': add({fixed(Fixed::Offset)}); return 1;
    // Combined forms set their own padding, so both %D and %-D write 2021-02-03 as 02/03/21.
    case 'D':
    case 'x':
        add({num(Numeric::Month), literal("/"), num(Numeric::Day), literal("/"), num(Numeric::YearMod100)});
        return 1;
    case 'F': add({num(Numeric::Year), literal("-"), num(Numeric::Month), literal("-"), num(Numeric::Day)}); return 1;
    case 'v':
        add({num(Numeric::Day, Pad::Space), literal("-"), fixed(Fixed::ShortMonthName), literal("-"),
             num(Numeric::Year)});
        return 1;
    case 'R': add({num(Numeric::Hour), literal(":"), num(Numeric::Minute)}); return 1;
    case 'T':
    case 'X':
        add({num(Numeric::Hour), literal(":"), num(Numeric::Minute), literal(":"), num(Numeric::Second)});
        return 1;
    case 'r':
        add({num(Numeric::Hour12), literal(":"), num(Numeric::Minute), literal(":"), num(Numeric::Second),
             space(" "), fixed(Fixed::UpperAmPm)});
        return 1;
    // The day is padded with a space, giving two blanks before a single digit: "Thu Jan  1
    // 00:00:00 1970".
    case 'c':
        add({fixed(Fixed::ShortWeekdayName), space(" "), fixed(Fixed::ShortMonthName), space(" "),
             num(Numeric::Day, Pad::Space), space(" "), num(Numeric::Hour), literal(":"), num(Numeric::Minute),
             literal(":"), num(Numeric::Second), space(" "), num(Numeric::Year)});
        return 1;
    // The fraction vanishes when it is zero, so the epoch is written 1970-01-01T00:00:00+00:00.
    case '+':
        add({num(Numeric::Year), literal("-"), num(Numeric::Month), literal("-"), num(Numeric::Day), literal("T"),
             num(Numeric::Hour), literal(":"), num(Numeric::Minute), literal(":"), num(Numeric::Second),
             fixed(Fixed::Fraction), fixed(Fixed::OffsetOrZulu)});
        return 1;
    case 't': add({space("\t")}); return 1;
    case 'n': add({space("\n")}); return 1;
    case '%': add({literal("%")}); return 1;
    default: break;
    }
    // Longer forms: %.f %.3f %3f ... %:z %::z %:::z %#z.
    for (auto [text, item] : std::initializer_list<std::pair<std::string_view, Fixed>>{
             {".f", Fixed::Fraction}, {".3f", Fixed::Fraction3}, {".6f", Fixed::Fraction6},
             {".9f", Fixed::Fraction9}, {"3f", Fixed::Digits3}, {"6f", Fixed::Digits6}, {"9f", Fixed::Digits9},
             {":::z", Fixed::OffsetHours}, {"::z", Fixed::OffsetSeconds}, {":z", Fixed::OffsetColon},
             {"#z", Fixed::OffsetPermissive}}) {
        // A spec shorter than the text yields a shorter substring and so cannot match. No text
        // here is the start of another, so their order does not matter.
        if (spec.substr(0, text.size()) == text) {
            items.push_back(fixed(item));
            return text.size();
        }
    }
    // One character is consumed, and the walk goes on behind it: "%Q-" gives an error item and
    // then the literal "-".
    items.push_back(error());
    return 1;
}

}  // namespace

std::vector<Item> split_format(std::string_view format) {
    std::vector<Item> items;
    size_t i = 0;
    while (i < format.size()) {
        if (format[i] == '%') {
            ++i;
            int pad_modifier = 0;
            // One modifier at most is taken; a second one reaches add_specifier as the specifier
            // itself and ends as an error item.
            if (i < format.size() && (format[i] == '-' || format[i] == '_' || format[i] == '0')) {
                pad_modifier = format[i++];
            }
            // When the format ends here, substr at the very end is still valid and gives an empty
            // view. The '%' has already been stepped over, so the loop advances even when 0 is
            // returned.
            i += add_specifier(format.substr(i), pad_modifier, items);
            continue;
        }
        size_t start = i;
        // The first character settles the kind of the run, which ends at a '%' or where the kind
        // changes: "at  %H" gives the literal "at", a space item of two blanks, then the hour.
        bool blank = is_blank(format[i]);
        while (i < format.size() && format[i] != '%' && is_blank(format[i]) == blank) ++i;
        std::string_view run = format.substr(start, i - start);
        items.push_back(blank ? space(run) : literal(run));
    }
    return items;
}

}  // namespace mirn_rs::date_items
