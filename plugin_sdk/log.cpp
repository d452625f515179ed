/*
 * Formats log records and hands them to the host's function table, behind one maximum level that
 * threads share as an atomic. mirn_log packs its arguments for mirn_log_v, which renders the text
 * and passes it on to mirn_log_text, where the host is called. The maximum starts at Off, so
 * records are dropped until install_logger stores a higher one.
 */
#include "plugin_sdk/log.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "plugin_sdk/globals.h"

namespace Mirn::Sdk {
namespace {

std::atomic<bool> installed{false};
std::atomic<int> maximum{static_cast<int>(LogLevel::Off)};

// The host's levels: 0 trace, 1 debug, 2 info, 3 warn, 4 error.
int32_t host_level(LogLevel level) {
    switch (level) {
    case LogLevel::Error: return 4;
    case LogLevel::Warn: return 3;
    case LogLevel::Info: return 2;
    case LogLevel::Debug: return 1;
    default: return 0;
    }
}

}  // namespace

bool install_logger(LogLevel maxLevel) {
    bool expected = false;
    // The exchange lets one caller through even when two race; the loser leaves the winner's
    // maximum alone.
    if (!installed.compare_exchange_strong(expected, true)) return false;
    maximum.store(static_cast<int>(maxLevel));
    return true;
}

bool logger_installed() { return installed.load(); }

bool log_enabled(LogLevel level) {
    // Off needs its own test: as 0 it would pass the comparison with any maximum.
    return level != LogLevel::Off && static_cast<int>(level) <= maximum.load(std::memory_order_relaxed);
}

void mirn_log_text(LogLevel level, const char* target, const char* file, int line, const char* text) {
    if (!log_enabled(level)) return;
    MirnPluginGlobalFunctions_s* g = global_functions();
    if (g == nullptr) return;
    const char* message = text != nullptr ? text : "";
    if (g->log_with_location != nullptr) {
        g->log_with_location(host_level(level), file != nullptr ? file : "", "", line, target != nullptr ? target : "",
                             "%s", message);
        return;
    }
    // Without the location slot, file, line and target are lost, and Debug and Trace go out as
    // info.
    auto* plain = level == LogLevel::Error ? g->log_error : level == LogLevel::Warn ? g->log_warn : g->log_info;
    if (plain != nullptr) plain("%s", message);
}

void mirn_log_v(LogLevel level, const char* target, const char* file, int line, const char* format, va_list args) {
    if (!log_enabled(level) || format == nullptr) return;
    va_list copy;
    // The measuring pass uses up its argument list, so it gets the copy and args stays fresh for
    // the second pass. For "port %d" with 80, n is 7 and the buffer 8, terminator included.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return;
    std::string message(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(message.data(), message.size(), format, args);
    mirn_log_text(level, target, file, line, message.c_str());
}

void mirn_log(LogLevel level, const char* target, const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    mirn_log_v(level, target, file, line, format, args);
    va_end(args);
}

}  // namespace Mirn::Sdk
