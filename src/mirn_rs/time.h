#pragma once
// The time module of the C-style boundary: the monotonic clock bridge, the wall clock,
// sleeping, and UTC date texts with strftime-style formats (see mirn_rs/date_items.h for the
// specifiers, e.g. "%Y-%m-%d %H:%M:%S%.3f").
//
// Pointer and length arguments are a contract: a null pointer ends the process with
// "assertion failed: !<parameter>.is_null()". Any thread.

#include <cstdint>

namespace mirn_rs::time {

// The shared monotonic clock (mirn_rs_utils/time.h), from the process-wide origin.
double now_s();
uint64_t now_ns();

// The system time since 1970-01-01T00:00:00Z; false, and nothing written, before the epoch.
bool wall_clock(uint64_t* secs, uint32_t* nsecs);

// Block the calling thread; zero or less returns at once.
void sleep_s(int64_t seconds);
void sleep_ms(int64_t milliseconds);
void sleep_us(int64_t microseconds);

// Writes the UTC text of the time with its terminating zero into buf. True only when the
// text's length + 1 is below buf_len (one byte is kept spare); otherwise false and buf is left
// unchanged. False too for a day outside the calendar, nanoseconds of a whole second or more
// outside a leap second, or an unknown specifier. buf_len must be positive.
bool format_time(int64_t seconds, uint32_t nanoseconds, const char* fmt_str, char* buf, int32_t buf_len);

// Reads a UTC date and time that fills the whole text; a format without a time of day gives
// midnight. False, with nothing written, when the text does not match or lies before the
// epoch. A leap second (":60") is counted as the first second of the next minute.
bool parse_time(const char* date_str, const char* fmt_str, uint64_t* secs, uint32_t* nsecs);

}  // namespace mirn_rs::time
