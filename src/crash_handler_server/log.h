#pragma once
// Log output of the crash-handler server: one line per record on standard error, written whole
// in one write so that lines of the serving loop and the watchdog never mix. Line form:
//   2024-03-05T14:07:09.042Z [INFO] (mirn_crash_handler_server::app::app.cpp) Wrote minidump to disk
// The filter comes from MIRN_CRASH_LOG (comma-separated directives: a bare level, or
// target-prefix=level; the longest matching prefix wins), the colour choice from
// MIRN_CRASH_LOG_STYLE ("always", "never", else automatic; the line form has no colour).

#include <chrono>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace Mirn::CrashServer {

enum class LogLevel { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The logging parts of the server, used as target and module path of their records.
inline constexpr std::string_view kTargetMain = "mirn_crash_handler_server";
inline constexpr std::string_view kTargetApp = "mirn_crash_handler_server::app";
inline constexpr std::string_view kTargetUtils = "mirn_crash_handler_server::utils";
// The crash notification channel's own code: only its warnings and errors pass by default.
inline constexpr std::string_view kTargetChannel = "crash_channel";

class LogFilter {
public:
    // Unreadable directives are skipped; the rest still apply.
    static LogFilter parse(std::string_view directives);
    static LogFilter defaults();
    bool passes(LogLevel level, std::string_view target) const;

private:
    struct Directive {
        std::string prefix;  // empty for a bare level
        int level = 0;       // 0 = off
    };
    std::vector<Directive> directives_;
};

// The whole line, line feed included. `module` or `file` absent write "unknown".
std::string format_log_line(std::chrono::system_clock::time_point time, LogLevel level,
                            std::optional<std::string_view> module, std::optional<std::string_view> file,
                            std::string_view message);

// Reads the two variables and installs the filter; called once, first thing in the entry.
void init_logging();

void log_record(LogLevel level, std::string_view target, std::string_view message,
                const std::source_location& where);

inline void log_error(std::string_view target, std::string_view message,
                      const std::source_location& where = std::source_location::current())
{
    log_record(LogLevel::Error, target, message, where);
}
inline void log_warn(std::string_view target, std::string_view message,
                     const std::source_location& where = std::source_location::current())
{
    log_record(LogLevel::Warn, target, message, where);
}
inline void log_info(std::string_view target, std::string_view message,
                     const std::source_location& where = std::source_location::current())
{
    log_record(LogLevel::Info, target, message, where);
}
inline void log_debug(std::string_view target, std::string_view message,
                      const std::source_location& where = std::source_location::current())
{
    log_record(LogLevel::Debug, target, message, where);
}

inline void log_trace(std::string_view target, std::string_view message,
                      const std::source_location& where = std::source_location::current())
{
    log_record(LogLevel::Trace, target, message, where);
}

// A failure that leaves the server unable to work: the report goes to standard error and the
// process ends with status 101.
[[noreturn]] void fatal_error(std::string_view what, std::string_view description);

}  // namespace Mirn::CrashServer
