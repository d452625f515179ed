#pragma once
// Clocks and time texts of the engine side.
//   Monotonic: time_now_s / time_now_ns, one process-wide origin shared with the boundary
//     modules (fixed at the first query); for frame times, time-outs and statistics.
//   Wall clock: TimeSpec since 1970-01-01T00:00:00Z; for time stamps of recordings.
//   Local time texts for the log console and for file and folder names.
// Every function may be called from any thread. Sleeping: mirn_rs/time.h.

#include <compare>
#include <cstdint>
#include <string>

namespace Mirn {

// A point in time since the Unix epoch (UTC), or a span. nanoseconds is always below 10^9.
struct TimeSpec {
    uint64_t seconds = 0;
    uint32_t nanoseconds = 0;

    TimeSpec() = default;
    // nanoseconds of a whole second or more are a programming error.
    TimeSpec(uint64_t seconds, uint32_t nanoseconds);

    // Whole minutes, hours or days of the seconds; the nanoseconds are ignored.
    uint64_t minutes() const { return seconds / 60; }
    uint64_t hours() const { return seconds / 3600; }
    uint64_t days() const { return seconds / 86400; }

    friend auto operator<=>(const TimeSpec&, const TimeSpec&) = default;
    friend bool operator==(const TimeSpec&, const TimeSpec&) = default;
};

// Spans of whole units, computed in 64 bits.
TimeSpec seconds(int n);
TimeSpec minutes(int n);
TimeSpec hours(int n);
TimeSpec days(int n);

// time + n nanoseconds; a negative n is a programming error.
TimeSpec add_nanoseconds(TimeSpec time, int64_t n);
// a - b; b later than a is a programming error.
TimeSpec time_difference(TimeSpec a, TimeSpec b);

double time_now_s();
uint64_t time_now_ns();

// The current system time; {0, 0} when the clock stands before 1970.
TimeSpec wall_clock_now();

// The current local time as "%Y-%m-%dT%H:%M:%S" (log console).
std::string local_time_iso();
// The current local time as "%Y-%m-%d_T_%H_%M_%S" (names of recording folders and files).
std::string local_time_file_stamp();

// UTC text of a wall time with a strftime-style format (mirn_rs/date_items.h), e.g.
// "%Y-%m-%d %H:%M:%S%.3f (UTC)". False when the text does not fit with one spare byte, the
// format is unknown or the time has no calendar date; buffer is then unchanged.
bool format_wall_time(char* buffer, int length, const char* format, TimeSpec time);
// Reads a UTC date and time (or a date: its midnight) into *out; false leaves *out unchanged.
bool parse_wall_time(const char* text, const char* format, TimeSpec* out);

// "1h:02m:03s:500ms", "1m:01s:250ms" or "2s:500ms" (each unit truncated toward zero).
// "1h:02:03.50", "1:23.25" or "5.50" (frame-statistics panel).
// False for a null buffer, a length below 1, a value that is not finite or whose hours do not
// fit 32 bits, and a text that does not fit the buffer.
bool format_duration(char* buffer, int length, double seconds);
bool format_duration_clock(char* buffer, int length, double seconds);

}  // namespace Mirn
