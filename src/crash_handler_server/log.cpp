/*
 * Filters log records by target and level, formats those that pass and writes them to standard
 * error. init_logging installs the filter once; log_record consults it under a mutex and then
 * formats and writes with the mutex released. fatal_error goes around the filter, so its report is
 * written whatever levels are set.
 */
#include "crash_handler_server/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <unistd.h>

#include "utils/str.h"

namespace Mirn::CrashServer {

namespace {

// Gives the numbers of LogLevel, with 0 for off, so that passes can compare them directly. Case is
// ignored for ASCII letters only, independent of the locale.
std::optional<int> level_from_name(std::string_view name)
{
    std::string lower;
    for (char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    if (lower == "off") return 0;
    if (lower == "error") return 1;
    if (lower == "warn" || lower == "warning") return 2;
    if (lower == "info") return 3;
    if (lower == "debug") return 4;
    if (lower == "trace") return 5;
    return std::nullopt;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view level_text(LogLevel level)
{
    switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
    }
    return "TRACE";
}

std::mutex g_filterMutex;
// Holds the defaults from the start, so records logged before init_logging are filtered by them.
LogFilter g_filter = LogFilter::defaults();
bool g_initialised = false;

void write_all(const std::string& line)
{
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        // A signal that interrupts the call before anything is written is no failure, so the same
        // bytes are tried again. A short write continues from the bytes already done.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // standard error leads nowhere: the line is dropped
        done += size_t(n);
    }
}

}  // namespace

LogFilter LogFilter::parse(std::string_view text)
{
    LogFilter filter;
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view item = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = level_from_name(item)) {
                // The empty prefix matches every target and has length 0, so a directive with a
                // matching prefix of its own outranks it.
                filter.directives_.push_back({std::string{}, *level});
            } else {
                // A bare target name switches that target fully on.
                filter.directives_.push_back({std::string{item}, 5});
            }
            continue;
        }
        std::string_view prefix = trim(item.substr(0, eq));
        auto level = level_from_name(trim(item.substr(eq + 1)));
        // A directive with an unknown level, such as "app=loud", is dropped here, and so is one
        // with nothing before the equals sign.
        if (!level || prefix.empty()) continue;
        filter.directives_.push_back({std::string{prefix}, *level});
    }
    return filter;
}

LogFilter LogFilter::defaults()
{
    return parse("info," + std::string{kTargetChannel} + "=warn");
}

// Prefixes are compared as plain text, without regard to "::" boundaries. With
// "info,crash_channel=warn", the target "crash_channel" first gets level 3 from the bare level,
// then 2 from the longer prefix, so its Info records (3) are held back and its Warn records (2)
// pass.
bool LogFilter::passes(LogLevel level, std::string_view target) const
{
    int allowed = 0;
    size_t bestLength = 0;
    bool found = false;
    for (const Directive& d : directives_) {
        if (target.substr(0, d.prefix.size()) != d.prefix) continue;
        // With equal lengths the later directive wins: "info,debug" allows Debug.
        if (!found || d.prefix.size() >= bestLength) {
            allowed = d.level;
            bestLength = d.prefix.size();
            found = true;
        }
    }
    // A target that no directive matches logs nothing, not even errors.
    return found && int(level) <= allowed;
}

std::string format_log_line(std::chrono::system_clock::time_point time, LogLevel level,
                            std::optional<std::string_view> module, std::optional<std::string_view> file,
                            std::string_view message)
{
    using namespace std::chrono;
    // Milliseconds are truncated: 23:59:59.9996 stays in its second.
    auto ms = floor<milliseconds>(time.time_since_epoch()).count();
    // Integer division rounds towards zero, so times before 1970 need the shift to round down and
    // keep the milliseconds from 0 to 999: -1 ms gives second -1 and 999 ms.
    time_t seconds = time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    int millis = int(ms - int64_t(seconds) * 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);

    std::string_view path = file.value_or("unknown");
    std::string_view name = path;
    size_t slash = path.find_last_of('/');
    if (slash != std::string_view::npos) name = path.substr(slash + 1);
    if (name == "." || name == "..") name = {};
    std::string line;
    line.reserve(64 + message.size());
    line += stamp;
    line += " [";
    line += level_text(level);
    line += "] (";
    line += module.value_or("unknown");
    line += "::";
    if (is_valid_utf8(name)) line += name;
    else line += "unknown";
    line += ") ";
    line += message;
    line += '\n';
    return line;
}

void init_logging()
{
    std::lock_guard lock(g_filterMutex);
    if (g_initialised) {
        // Written directly because log_record would lock g_filterMutex, which this thread already
        // holds.
        write_all("logging set up twice\n");
        std::abort();
    }
    g_initialised = true;
    const char* filter = std::getenv("MIRN_CRASH_LOG");
    // A filter from the environment replaces the defaults entirely; the lower level for
    // kTargetChannel applies then only if the variable sets it.
    g_filter = filter ? LogFilter::parse(filter) : LogFilter::defaults();
    // MIRN_CRASH_LOG_STYLE picks colours; the line form has none, so it changes nothing.
}

void log_record(LogLevel level, std::string_view target, std::string_view message, const std::source_location& where)
{
    {
        // The lock covers only the filter check, so a slow standard error does not make other
        // threads wait for the mutex.
        std::lock_guard lock(g_filterMutex);
        if (!g_filter.passes(level, target)) return;
    }
    write_all(format_log_line(std::chrono::system_clock::now(), level, target, where.file_name(), message));
}

void fatal_error(std::string_view what, std::string_view description)
{
    std::string report = "mirn_crash_handler_server: fatal error: ";
    report += what;
    if (!description.empty()) {
        report += ": ";
        report += description;
    }
    report += '\n';
    write_all(report);
    // Ends the process without running exit handlers or static destructors, so nothing registered
    // for a normal exit takes place.
    std::_Exit(101);
}

}  // namespace Mirn::CrashServer
