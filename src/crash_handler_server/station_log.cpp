/*
 * Formats error lines in UTC and appends them to the log that newest_log_file picks.
 * append_to_station_log writes its texts in order under one shared time, and on the first failure
 * sets `error` and returns false, leaving earlier lines in the log.
 */
#include "crash_handler_server/station_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "crash_handler_server/upload.h"

namespace Mirn::CrashServer {

std::string station_log_line(std::chrono::system_clock::time_point time, std::string_view text)
{
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(time.time_since_epoch()).count();
    // Rounds down before 1970 too: -1 ms becomes second -1 and 999 ms, never a negative fraction.
    const time_t seconds = time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms - int64_t(seconds) * 1000));
    std::string line = std::string(stamp) + " [error] mirn_crash_handler_server ";
    // A line break inside a text becomes '?', so one text stays one line. The unsigned cast lets
    // UTF-8 bytes through.
    for (char c : text) line += (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f ? '?' : c;
    line += "\r\n";
    return line;
}

bool append_to_station_log(const std::string& folder, std::string_view applicationName,
                           const std::vector<std::string>& texts, std::string& error)
{
    std::optional<std::filesystem::path> log;
    if (!newest_log_file(folder, applicationName, log, error)) return false;
    if (!log) {
        error = "no log of the station in " + folder;
        return false;
    }
    // Never through a link planted at the name, and never made here: only the station's own file.
    const int fd = ::open(log->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = log->string() + ": " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    const auto now = std::chrono::system_clock::now();
    // With O_APPEND each write lands at the current end of the file, even if another process is
    // adding lines.
    for (const std::string& text : texts) {
        const std::string line = station_log_line(now, text);
        ssize_t n = -1;
        do {
            n = ::write(fd, line.data(), line.size());
        } while (n < 0 && errno == EINTR);
        if (n != ssize_t(line.size())) {
            error = log->string() + ": " + (n < 0 ? std::strerror(errno) : "a line was cut short");
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace Mirn::CrashServer
