/*
 * Builds one line at a time in a fixed buffer and puts it out with plain writes, so that a crashed
 * thread can report without the heap or a lock. The constructor lays down the time, level and
 * place; the stream operators turn numbers and signals into text and pass it through one character
 * filter; write() ends the line and sends it off.
 */
#include "crash_client/crash_log.h"

#include <cerrno>
#include <cstring>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "mirn_rs/calendar.h"
#include "platform/abort_message.h"
#include "platform/crash_record.h"
#include "utils/log.h"

namespace Mirn::CrashClient {

namespace {

// Exactly `width` digits, zero-padded, higher ones dropped: 7 in width 2 gives "07", 1234 gives
// "34". A caller that wants the whole number counts its digits first.
void put_digits(char* out, unsigned long value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

void write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // Any other failure drops the rest of the line silently; going on after a 0 could loop
        // forever.
        if (n <= 0) return;
        data += n;
        size -= size_t(n);
    }
}

}  // namespace

const char* error_description(int code, char (&scratch)[32])
{
    if (const char* text = ::strerrordesc_np(code)) return text;
    // A negative code wraps: -1 becomes "error 4294967295", 17 bytes with its terminator, which
    // `scratch` holds.
    const unsigned long number = static_cast<unsigned int>(code);
    size_t digits = 1;
    for (unsigned long v = number; v >= 10; v /= 10) ++digits;
    std::memcpy(scratch, "error ", 6);
    put_digits(scratch + 6, number, int(digits));
    scratch[6 + digits] = '\0';
    return scratch;
}

CrashLogLine::CrashLogLine(std::string_view where, std::string_view level)
{
    // 2026-03-05T14:07:09.042Z, as the log writes its time.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Rounding down keeps `second` within 0 to 86399 even before 1970: -1 gives day -1 and second
    // 86399.
    const int64_t days = mirn_rs::calendar::floor_div(now.tv_sec, 86400);
    const int64_t second = now.tv_sec - days * 86400;
    int64_t year = 1970;
    int month = 1, day = 1;
    mirn_rs::calendar::civil_from_days(days, &year, &month, &day);
    char stamp[] = "0000-00-00T00:00:00.000Z";
    put_digits(stamp, unsigned(year), 4);
    put_digits(stamp + 5, unsigned(month), 2);
    put_digits(stamp + 8, unsigned(day), 2);
    // Second 50829 of the day gives 14, then 847 % 60 = 7, then 9: "14:07:09".
    put_digits(stamp + 11, unsigned(second / 3600), 2);
    put_digits(stamp + 14, unsigned(second / 60 % 60), 2);
    put_digits(stamp + 17, unsigned(second % 60), 2);
    put_digits(stamp + 20, unsigned(now.tv_nsec / 1000000), 3);
    *this << stamp << " [" << level << "] " << where << " ";
}

CrashLogLine& CrashLogLine::operator<<(std::string_view part)
{
    // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative and turn them
    // into '?'.
    for (const char c : part) put(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    return *this;
}

CrashSignal crash_signal_of(uint64_t recordAddress)
{
    if (recordAddress == 0) return CrashSignal{};
    return CrashSignal{reinterpret_cast<const Platform::CrashRecord*>(recordAddress)->signal_info.si_signo};
}

void write_abort_report(uint64_t recordAddress, std::string_view where)
{
    // A report is looked for only after an abort; a null record counts as signal 0 and ends here
    // too.
    if (crash_signal_of(recordAddress).number != SIGABRT) return;
    std::string_view text = Platform::abort_message_text(Platform::abort_message());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (text.empty()) return;
    (CrashLogLine(where) << "The C library's report before the abort: " << text).write();
}

CrashLogLine& CrashLogLine::operator<<(CrashSignal signal)
{
    if (signal.number <= 0) return *this << "signal unknown";
    // A number without a short name gives null and is written as "SIG?, signal N".
    const char* name = ::sigabbrev_np(signal.number);
    return *this << "SIG" << std::string_view(name != nullptr ? name : "?") << ", signal "
                 << static_cast<unsigned long>(signal.number);
}

CrashLogLine& CrashLogLine::operator<<(unsigned long number)
{
    // A 64-bit value has at most 20 digits; 0 still counts as one.
    char digits[24];
    size_t count = 1;
    for (unsigned long v = number; v >= 10; v /= 10) ++count;
    put_digits(digits, number, int(count));
    return *this << std::string_view(digits, count);
}

void CrashLogLine::write()
{
    // The log's own line break.
    text_[used_] = '\r';
    // put() stops at 1534 characters, so the break fits even after a cut line.
    text_[used_ + 1] = '\n';
    const int file = log_file_at_crash();
    // A negative descriptor means no log file to write to; standard error still gets the line.
    if (file >= 0) write_all(file, text_, used_ + 2);
    write_all(STDERR_FILENO, text_, used_ + 2);
}

}  // namespace Mirn::CrashClient
