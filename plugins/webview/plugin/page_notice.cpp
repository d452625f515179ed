#include "plugins/webview/plugin/page_notice.h"

#include <type_traits>

#include "utils/str.h"

namespace Mirn::Webview {

PageReport page_report_of(const PageState& state, uint32_t memoryLimitMb) {
    const std::string page = "The web view's page " + printable_line(state.address);
    const std::string limit = std::to_string(memoryLimitMb) + " MiB";
    return std::visit(
        [&](const auto& condition) {
            using C = std::decay_t<decltype(condition)>;
            if constexpr (std::is_same_v<C, PageCrashed>) {
                return PageReport{Sdk::LogLevel::Warn, page + " stopped: its web process crashed; it is reloaded",
                                  "The page stopped (its web process crashed) and is reloaded."};
            } else if constexpr (std::is_same_v<C, PageOverMemoryLimit>) {
                return PageReport{Sdk::LogLevel::Error,
                                  page + " stopped: it used more than its memory limit of " + limit + "; it is reloaded",
                                  "The page used more than its limit of " + limit + " and was stopped; it is reloaded."};
            } else if constexpr (std::is_same_v<C, PageUnresponsive>) {
                return PageReport{Sdk::LogLevel::Warn, page + " does not answer",
                                  "The page does not answer; it is reloaded if it stays so."};
            } else {
                return PageReport{Sdk::LogLevel::Info, page + " is shown again", ""};
            }
        },
        state.condition);
}

std::string child_ended_notice(const std::string& howItEnded) {
    return "The web view's process ended (" + howItEnded + ") and is started again.";
}

}  // namespace Mirn::Webview
