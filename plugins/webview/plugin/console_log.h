#pragma once
// The station's log lines of one web view's page console. A page's text is the page's to
// choose: it is written out (printable_line: control characters and line breaks shown, not
// written) so that it can neither break a line of the log nor pass for one of the station's
// own, and each view has an allowance (50 lines at once, 10 a second after that) so that a page
// that logs without end cannot fill the log or drown the other views' lines. Lines beyond it
// are counted and said once a second. The level and place come from the child, which takes
// them from the engine. The other lines on what a page did that the page can repeat at will
// (what it asked for that the child answered itself) share the allowance.
//
// Render thread of the plug-in (one per view).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "plugin_sdk/log.h"
#include "plugins/webview/ipc_message/messages.h"

namespace Mirn::Webview {

struct ConsoleLine {
    Sdk::LogLevel level = Sdk::LogLevel::Info;
    std::string text;
};

class ConsoleLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kBurst = 50;
    static constexpr double kPerSecond = 10;

    // The line of one console message, or nothing when the view has used its allowance.
    std::optional<ConsoleLine> line(const Log& message, Clock::time_point now);
    // Another line on what the page did (written out already), under the same allowance.
    std::optional<ConsoleLine> pageLine(ConsoleLine line, Clock::time_point now);
    // How many lines were not logged since this last said so, at most once a second.
    std::optional<ConsoleLine> summary(Clock::time_point now);

private:
    double allowance_ = kBurst;
    std::optional<Clock::time_point> refilled_;
    uint64_t dropped_ = 0;
    std::optional<Clock::time_point> said_;
};

// The log level of a console message's level (0 and 1 debug, 2 info, 3 warning, above error).
Sdk::LogLevel console_log_level(int32_t level);

}  // namespace Mirn::Webview
