#include "mirn_rs/time.h"

#include <time.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "mirn_rs/date_text.h"
#include "mirn_rs_utils/check.h"
#include "mirn_rs_utils/time.h"
#include "utils/str.h"

namespace mirn_rs::time {

double now_s() { return mirn_rs_utils::time::now_seconds(); }

uint64_t now_ns() { return mirn_rs_utils::time::now_ns(); }

bool wall_clock(uint64_t* secs, uint32_t* nsecs) {
    MIRN_RS_NOT_NULL(secs);
    MIRN_RS_NOT_NULL(nsecs);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec < 0) return false;
    *secs = static_cast<uint64_t>(ts.tv_sec);
    *nsecs = static_cast<uint32_t>(ts.tv_nsec);
    return true;
}

namespace {

void sleep_for(int64_t seconds, int64_t nanoseconds) {
    if (seconds < 0 || (seconds == 0 && nanoseconds <= 0)) return;
    timespec request{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
    timespec remaining{};
    // A signal only interrupts the wait; the caller still gets the whole time.
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

}  // namespace

void sleep_s(int64_t seconds) { sleep_for(seconds, 0); }

void sleep_ms(int64_t milliseconds) { sleep_for(milliseconds / 1000, milliseconds % 1000 * 1000000); }

void sleep_us(int64_t microseconds) { sleep_for(microseconds / 1000000, microseconds % 1000000 * 1000); }

bool format_time(int64_t seconds, uint32_t nanoseconds, const char* fmt_str, char* buf, int32_t buf_len) {
    MIRN_RS_NOT_NULL(fmt_str);
    MIRN_RS_NOT_NULL(buf);
    MIRN_RS_CHECK(buf_len > 0);
    std::string format = Mirn::repair_utf8(fmt_str);
    calendar::DateTime time;
    if (!calendar::from_unix(seconds, nanoseconds, &time)) return false;
    std::string text;
    if (!date_text::format(time, format, &text)) return false;
    if (text.size() + 1 >= static_cast<size_t>(buf_len)) return false;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return true;
}

bool parse_time(const char* date_str, const char* fmt_str, uint64_t* secs, uint32_t* nsecs) {
    MIRN_RS_NOT_NULL(date_str);
    MIRN_RS_NOT_NULL(fmt_str);
    MIRN_RS_NOT_NULL(secs);
    MIRN_RS_NOT_NULL(nsecs);
    std::string text = Mirn::repair_utf8(date_str);
    std::string format = Mirn::repair_utf8(fmt_str);
    calendar::DateTime time;
    if (!date_text::parse(text, format, &time)) return false;
    int64_t seconds = calendar::to_unix_seconds(time);
    uint32_t nanoseconds = time.nanosecond;
    if (nanoseconds >= 1000000000) {
        // Unix time has no leap seconds; a whole second of nanoseconds would break every
        // {seconds, nanoseconds} record downstream.
        seconds += 1;
        nanoseconds -= 1000000000;
    }
    if (seconds < 0) return false;
    *secs = static_cast<uint64_t>(seconds);
    *nsecs = nanoseconds;
    return true;
}

}  // namespace mirn_rs::time
