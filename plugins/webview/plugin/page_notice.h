#pragma once
// What the station says when a web view's page or its process fails and comes back: the log
// line (naming the page by its address, written out as printable_line writes text from
// outside) and the notice drawn over the view and shown in its panel, empty when the page is
// shown again. No state; any thread.

#include <cstdint>
#include <string>

#include "plugin_sdk/log.h"
#include "plugins/webview/ipc_message/messages.h"

namespace Mirn::Webview {

struct PageReport {
    Sdk::LogLevel level = Sdk::LogLevel::Info;
    std::string logLine;
    std::string notice;  // empty: the page is shown again
};

PageReport page_report_of(const PageState& state, uint32_t memoryLimitMb);
// The notice while the child is started again after it ended ("killed by signal 9").
std::string child_ended_notice(const std::string& howItEnded);

}  // namespace Mirn::Webview
