#pragma once
// How a web view tells what a page asked for that the view answered itself (PageRequest): one
// line naming the page by its origin (written out as printable_line writes text from outside),
// what it asked for and the answer it got, for the page's first request of a kind; for the ones
// counted after it, how many there were. The child writes it on its standard error, the
// station into its log. No state; any thread.

#include <string>

#include "plugins/webview/ipc_message/messages.h"

namespace Mirn::Webview {

std::string page_request_line(const PageRequest& request);

}  // namespace Mirn::Webview
