/*
 * Builds and subtracts time spans, reads the clocks and turns times into text and back. The clocks
 * and the UTC texts come from mirn_rs::time, while local time texts use the C library. Span
 * arithmetic passes through MIRN_CAST, so a negative count or result ends the program instead of
 * wrapping to a huge unsigned number. The duration texts split off hours, then minutes, and print
 * what is left as seconds.
 */
#include "utils/chrono.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "mirn_rs/time.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace Mirn {

TimeSpec::TimeSpec(uint64_t seconds_, uint32_t nanoseconds_) : seconds(seconds_), nanoseconds(nanoseconds_) {
    MIRN_ASSERT(nanoseconds_ < 1000000000);
}

TimeSpec seconds(int n) { return TimeSpec(MIRN_CAST(u64, n), 0); }
// Widened before the product: a large int times 60 would overflow 32 bits.
TimeSpec minutes(int n) { return TimeSpec(MIRN_CAST(u64, int64_t{n} * 60), 0); }
TimeSpec hours(int n) { return TimeSpec(MIRN_CAST(u64, int64_t{n} * 3600), 0); }
TimeSpec days(int n) { return TimeSpec(MIRN_CAST(u64, int64_t{n} * 86400), 0); }

TimeSpec add_nanoseconds(TimeSpec time, int64_t n) {
    // The sum cannot wrap: n is below 2^63 and the nanoseconds below 10^9. With 900000000 ns in
    // time, adding 200000000 gives 1100000000, so one second is carried and 100000000 ns remain.
    const uint64_t total = MIRN_CAST(u64, n) + time.nanoseconds;
    return TimeSpec(time.seconds + total / 1000000000, static_cast<uint32_t>(total % 1000000000));
}

TimeSpec time_difference(TimeSpec a, TimeSpec b) {
    const int64_t a_seconds = MIRN_CAST(i64, a.seconds);
    const int64_t b_seconds = MIRN_CAST(i64, b.seconds);
    // Borrows one second: 5 s 100 ns less 3 s 200 ns is 1 s 999999900 ns. With equal seconds the
    // borrow gives -1, which the cast refuses, so a later b is caught here too.
    if (a.nanoseconds < b.nanoseconds) {
        return TimeSpec(MIRN_CAST(u64, a_seconds - b_seconds - 1), a.nanoseconds + 1000000000 - b.nanoseconds);
    }
    return TimeSpec(MIRN_CAST(u64, a_seconds - b_seconds), a.nanoseconds - b.nanoseconds);
}

double time_now_s() { return mirn_rs::time::now_s(); }

uint64_t time_now_ns() { return mirn_rs::time::now_ns(); }

TimeSpec wall_clock_now() {
    uint64_t secs = 0;
    uint32_t nsecs = 0;
    if (!mirn_rs::time::wall_clock(&secs, &nsecs)) return TimeSpec{};
    return TimeSpec(secs, nsecs);
}

namespace {

std::string local_time_text(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the caller's own struct; localtime would share one between threads.
    localtime_r(&now, &local);
    char text[4096];
    size_t n = std::strftime(text, sizeof text, format, &local);
    // strftime returns 0 when the text does not fit, which gives an empty string.
    return std::string(text, n);
}

// snprintf into the caller's buffer; a cut text is a failure, not a shorter answer.
template <typename... Args>
bool print_to(char* buffer, int length, const char* format, Args... args) {
    int n = std::snprintf(buffer, static_cast<size_t>(length), format, args...);
    // snprintf returns the length of the full text without its terminator, so n equal to length
    // already means a cut. The buffer then holds the cut text.
    return n > 0 && n < length;
}

// Non-finite values and hours beyond 32 bits have no text a user could read back; the
// conversions below would otherwise end the program.
bool hours_fit(double seconds) {
    return std::isfinite(seconds) && std::fabs(seconds / 3600.0) < static_cast<double>(std::numeric_limits<i32>::max());
}

}  // namespace

std::string local_time_iso() { return local_time_text("%Y-%m-%dT%H:%M:%S"); }

std::string local_time_file_stamp() { return local_time_text("%Y-%m-%d_T_%H_%M_%S"); }

bool format_wall_time(char* buffer, int length, const char* format, TimeSpec time) {
    // Seconds beyond the signed range (a corrupt stamp in a file) have no date: no text.
    if (time.seconds > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    return mirn_rs::time::format_time(static_cast<int64_t>(time.seconds), time.nanoseconds, format, buffer, length);
}

bool parse_wall_time(const char* text, const char* format, TimeSpec* out) {
    uint64_t secs = 0;
    uint32_t nsecs = 0;
    // Parsed into locals first, so a failure leaves *out as it was.
    if (!mirn_rs::time::parse_time(text, format, &secs, &nsecs)) return false;
    *out = TimeSpec(secs, nsecs);
    return true;
}

bool format_duration(char* buffer, int length, double seconds) {
    if (buffer == nullptr || length < 1 || !hours_fit(seconds)) return false;
    // 3723.5 gives 1 hour with 123.5 left, then 2 minutes with 3.5 left, then 3 seconds and 500
    // milliseconds: "1h:02m:03s:500ms".
    const i32 hours = MIRN_CAST(i32, seconds / 3600.0);
    const double rest = seconds - hours * 3600.0;
    const i32 minutes = MIRN_CAST(i32, rest / 60.0);
    const double second_part = rest - minutes * 60.0;
    const i32 whole_seconds = MIRN_CAST(i32, second_part);
    const i32 milliseconds = MIRN_CAST(i32, (second_part - whole_seconds) * 1000.0);
    if (hours >= 1) return print_to(buffer, length, "%dh:%02dm:%02ds:%03dms", hours, minutes, whole_seconds, milliseconds);
    if (minutes < 1) return print_to(buffer, length, "%ds:%03dms", whole_seconds, milliseconds);
    return print_to(buffer, length, "%dm:%02ds:%03dms", minutes, whole_seconds, milliseconds);
}

bool format_duration_clock(char* buffer, int length, double seconds) {
    if (buffer == nullptr || length < 1 || !hours_fit(seconds)) return false;
    const i32 hours = MIRN_CAST(i32, seconds / 3600.0);
    double rest = seconds - hours * 3600.0;
    const i32 minutes = MIRN_CAST(i32, rest / 60.0);
    rest -= minutes * 60.0;
    if (hours < 1 && minutes < 1) return print_to(buffer, length, "%.02f", rest);
    // The width of 5 counts the point and both decimals, so 63.5 prints as "1:03.50".
    if (hours < 1) return print_to(buffer, length, "%d:%05.02f", minutes, rest);
    return print_to(buffer, length, "%dh:%02d:%05.02f", hours, minutes, rest);
}

}  // namespace Mirn
