#pragma once
// Date and time texts in UTC with the format language of date_items.h. Internal to the
// boundary modules; the engine calls mirn_rs::time::format_time / parse_time.

#include <string>
#include <string_view>

#include "mirn_rs/calendar.h"

namespace mirn_rs::date_text {

// False for an unknown specifier.
bool format(const calendar::DateTime& time, std::string_view format, std::string* out);

// The text must match the whole format. A format without a complete time of day (hour and
// minute) gives midnight of the date. Time-zone offsets are read and ignored: the result is
// taken as UTC. Fields that disagree (a weekday that is not the date's) give false.
bool parse(std::string_view text, std::string_view format, calendar::DateTime* out);

}  // namespace mirn_rs::date_text
