/*
 * Checks the server's log output in two independent halves, each driven by a table of cases. The
 * first half feeds fixed times, levels and source names to the line formatter and compares the
 * whole returned text, so no clock or output stream is involved. The second builds a filter from
 * directive text and asks whether a level passes for a target.
 */
#include <gtest/gtest.h>

#include "crash_handler_server/log.h"

namespace Mirn::CrashServer {
namespace {

using namespace std::chrono;

// Takes whole seconds and nanoseconds apart, so a case can set a fraction finer than the
// milliseconds that are printed.
system_clock::time_point utc(int64_t seconds, int64_t nanos)
{
    // The sum is in nanoseconds; the cast is needed wherever the system clock ticks more coarsely,
    // as that conversion is not implicit.
    return system_clock::time_point(duration_cast<system_clock::duration>(std::chrono::seconds(seconds) + nanoseconds(nanos)));
}

TEST(CrashServerLogLine, FormIsByteExact)
{
    struct Case {
        system_clock::time_point time;
        LogLevel level;
        // An absent module or file prints as "unknown", and so does a file name with a byte that
        // is not UTF-8. A path is cut to what follows its last slash, so "dir/" leaves an empty
        // name.
        std::optional<std::string_view> module;
        std::optional<std::string_view> file;
        std::string_view message;
        std::string expected;
    };
    // 2024-03-05T14:07:09 UTC = 1709647629; 2023-12-31T23:59:59 UTC = 1704067199.
    const Case cases[] = {
        {utc(1709647629, 42'000'000), LogLevel::Info, "mirn_crash_handler_server::app", "/src/x/app.cpp",
         "Wrote minidump to disk",
         "2024-03-05T14:07:09.042Z [INFO] (mirn_crash_handler_server::app::app.cpp) Wrote minidump to disk\n"},
        // Milliseconds are truncated, never rounded into the next second.
        {utc(1704067199, 999'600'000), LogLevel::Error, "m", "f.cpp", "x",
         "2023-12-31T23:59:59.999Z [ERROR] (m::f.cpp) x\n"},
        {utc(1704067199, 0), LogLevel::Warn, std::nullopt, std::nullopt, "", "2023-12-31T23:59:59.000Z [WARN] (unknown::unknown) \n"},
        {utc(0, 1'000'000), LogLevel::Debug, "a::b", "dir/", "m", "1970-01-01T00:00:00.001Z [DEBUG] (a::b::) m\n"},
        {utc(0, 0), LogLevel::Trace, "t", "bad\xff.cpp", "m", "1970-01-01T00:00:00.000Z [TRACE] (t::unknown) m\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_log_line(c.time, c.level, c.module, c.file, c.message), c.expected);
}

TEST(CrashServerLogLine, FilterDirectives)
{
    struct Case {
        std::string filter;  // "<default>" for the default
        LogLevel level;
        std::string_view target;
        bool passes;
    };
    // The more specific directive wins over the general one: with the server at trace and its app
    // module at error, Info from app is dropped while Trace from utils passes. A bare level covers
    // targets that no directive names; without one, even their errors are dropped.
    const Case cases[] = {
        {"<default>", LogLevel::Info, kTargetApp, true},
        {"<default>", LogLevel::Debug, kTargetApp, false},
        {"<default>", LogLevel::Info, kTargetChannel, false},
        {"<default>", LogLevel::Warn, kTargetChannel, true},
        {"<default>", LogLevel::Error, kTargetChannel, true},
        {"error", LogLevel::Warn, kTargetMain, false},
        {"error", LogLevel::Error, kTargetUtils, true},
        {"error", LogLevel::Info, kTargetChannel, false},
        {"warn,mirn_crash_handler_server::utils=debug", LogLevel::Debug, kTargetUtils, true},
        {"warn,mirn_crash_handler_server::utils=debug", LogLevel::Info, kTargetApp, false},
        {"mirn_crash_handler_server=trace,mirn_crash_handler_server::app=error", LogLevel::Info, kTargetApp, false},
        {"mirn_crash_handler_server=trace,mirn_crash_handler_server::app=error", LogLevel::Trace, kTargetUtils, true},
        // An unreadable directive is skipped; the others still hold.
        {"info,crash_channel=loud", LogLevel::Info, kTargetChannel, true},
        {"crash_channel=off", LogLevel::Error, kTargetChannel, false},
        {"crash_channel=info", LogLevel::Error, kTargetMain, false},
    };
    for (const Case& c : cases) {
        // The marker is swapped for the built-in filter here and never reaches the parser.
        LogFilter filter = c.filter == "<default>" ? LogFilter::defaults() : LogFilter::parse(c.filter);
        EXPECT_EQ(filter.passes(c.level, c.target), c.passes) << c.filter << " " << int(c.level) << " " << c.target;
    }
}

}  // namespace
}  // namespace Mirn::CrashServer
