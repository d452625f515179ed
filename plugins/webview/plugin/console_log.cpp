/*
 * Turns what a page writes into log lines at a bounded rate. line() formats a console message and
 * hands it to pageLine(), where one allowance, refilled by the time passed between calls, decides
 * whether it is logged or only counted. summary() reports the count and resets it, so it has to be
 * called regularly for dropped lines to show up.
 */
#include "plugins/webview/plugin/console_log.h"

#include <algorithm>

#include "utils/str.h"

namespace Mirn::Webview {

Sdk::LogLevel console_log_level(int32_t level) {
    return level <= 1 ? Sdk::LogLevel::Debug : level == 2 ? Sdk::LogLevel::Info : level == 3 ? Sdk::LogLevel::Warn
                                                                                                : Sdk::LogLevel::Error;
}

std::optional<ConsoleLine> ConsoleLog::line(const Log& message, Clock::time_point now) {
    return pageLine(ConsoleLine{console_log_level(message.level), "Web view console: " + printable_line(message.message) +
                                                                      " (" + printable_line(message.source) + ":" +
                                                                      std::to_string(message.line) + ")"},
                    now);
}

std::optional<ConsoleLine> ConsoleLog::pageLine(ConsoleLine line, Clock::time_point now) {
    // The first call spends from the full burst. Later, 0.25 s adds 2.5 lines, and the cap keeps a
    // long silence from saving up more than 50.
    if (refilled_) {
        allowance_ = std::min(kBurst, allowance_ + std::chrono::duration<double>(now - *refilled_).count() * kPerSecond);
    }
    refilled_ = now;
    if (allowance_ < 1) {
        ++dropped_;
        return std::nullopt;
    }
    allowance_ -= 1;
    return line;
}

std::optional<ConsoleLine> ConsoleLog::summary(Clock::time_point now) {
    if (dropped_ == 0 || (said_ && now - *said_ < std::chrono::seconds(1))) return std::nullopt;
    said_ = now;
    const uint64_t count = dropped_;
    dropped_ = 0;
    return ConsoleLine{Sdk::LogLevel::Warn, "Web view console: " + std::to_string(count) +
                                                " more lines of the page were not logged (at most " +
                                                std::to_string(static_cast<int>(kPerSecond)) + " a second)"};
}

}  // namespace Mirn::Webview
