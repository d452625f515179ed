#pragma once
// The process-wide log: a daily file in the per-user data folder, the standard error stream
// in colour, and the in-program log console once one is attached. Any thread may log; lines
// of different threads never interleave.
//
// Call sites use the MIRN_LOG_* macros, which pass the source path, function and line.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace Mirn {

enum class LogLevel : int32_t { trace = 0, debug = 1, info = 2, warn = 3, error = 4, critical = 5, none = 6 };

// "Trace", "Debug", ... "None"; any other value is a programming error (fatal "Bad Enum").
const char* to_string(LogLevel level);

struct LogFilter {
    std::string module;
    LogLevel level = LogLevel::info;
};

// What logging takes from the application settings' log record.
struct LogSetup {
    LogLevel level = LogLevel::info;
    std::string filename;  // empty: <data folder>/log_<app>.txt, dated by the daily sink
    bool use_stderr = true;
    std::vector<LogFilter> filters;
    int32_t retention_days = 30;
};

// Receives console lines; implemented by the user interface's log console.
class LogConsoleSink {
public:
    virtual ~LogConsoleSink() = default;
    virtual void addInfo(const char* line, const char* time) = 0;
    virtual void addWarning(const char* line, const char* time) = 0;
    virtual void addError(const char* line, const char* time) = 0;
    virtual void setLastRepeatCount(int32_t count) = 0;
};

void log_message(int32_t level, const char* file, const char* function, int32_t line, const char* tag,
                 const char* format, va_list args);

void log_error(const char* file, const char* function, int32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void log_warn(const char* file, const char* function, int32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void log_info(const char* file, const char* function, int32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void log_debug(const char* file, const char* function, int32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void log_trace(const char* file, const char* function, int32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The line when the log is free within `waitMs`; false, with nothing written, when another thread
// held it all that time. For a thread that must go on whatever hangs elsewhere (the end of a
// shutdown's grace period): its line still takes its place among the others, in time order.
bool log_within(int32_t waitMs, LogLevel level, const char* file, const char* function, int32_t line,
                const char* format, ...) __attribute__((format(printf, 6, 7)));
// "errno(%i): %s" with the current errno and its text, at error level.
void log_errno(const char* file, const char* function, int32_t line);
// The message, then the errno text: "%s, %s" at error level.
void log_errno_message(const char* file, const char* function, int32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Sets up the sinks once; later calls do nothing. Before it, lines go to stderr only.
void init_logging(const LogSetup& setup, const char* app_name);
// New level and filters (hit counts restart); sinks, file name and retention stay until restart.
void reconfigure_logging(const LogSetup& setup);
void attach_log_console(LogConsoleSink* console);
void detach_log_console();
// Detaches `console` only when it is the attached one (another may have replaced it).
void detach_log_console(LogConsoleSink* console);
void log_mark_console_cleared();
int32_t log_filter_hits(const char* module);
// The last full line logged at error level; empty when there is none.
std::string last_log_error();
// The file the daily sink writes today; empty before init_logging.
std::string current_log_file();
// Writes buffered lines to the file now.
void flush_log();
// The crash path's flush (a signal handler, any thread; takes no lock that may be held for
// good): the lines the log's file still gathers go to it now, and later ones at once.
void write_log_at_crash();
// The crash path's descriptor of the log's open file (-1 before init_logging): a line written to
// it with write(2) lands between two of the log's lines. Async-signal-safe.
int log_file_at_crash();

// Deletes this program's own daily log files ("log_<name>_YYYY-MM-DD.txt") in `folder` that
// were last modified more than `retention_days` days ago. Nothing else is ever touched.
void remove_old_log_files(const std::string& folder, uint32_t retention_days);

}  // namespace Mirn

extern "C" void mirn_log(int32_t level, const char* file, const char* function, int32_t line, const char* tag,
                         const char* format, ...) __attribute__((format(printf, 6, 7)));

#include "utils/source_location.h"

#define MIRN_LOG_ERROR(...) ::Mirn::log_error(MIRN_SOURCE, __func__, __LINE__, __VA_ARGS__)
#define MIRN_LOG_WARN(...) ::Mirn::log_warn(MIRN_SOURCE, __func__, __LINE__, __VA_ARGS__)
#define MIRN_LOG_INFO(...) ::Mirn::log_info(MIRN_SOURCE, __func__, __LINE__, __VA_ARGS__)
#define MIRN_LOG_DEBUG(...) ::Mirn::log_debug(MIRN_SOURCE, __func__, __LINE__, __VA_ARGS__)
#define MIRN_LOG_TRACE(...) ::Mirn::log_trace(MIRN_SOURCE, __func__, __LINE__, __VA_ARGS__)
#define MIRN_LOG_WITHIN(waitMs, level, ...) ::Mirn::log_within(waitMs, level, MIRN_SOURCE, __func__, __LINE__, __VA_ARGS__)
#define MIRN_LOG_ERRNO(...) ::Mirn::log_errno_message(MIRN_SOURCE, __func__, __LINE__, __VA_ARGS__)
