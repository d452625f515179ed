#pragma once
// When webview_child cleans its cookies. Asked to (MIRN_CEF_CLEAR_SESSION_COOKIES), the child of
// suffix 0 cleans before its browser starts, and every child at shutdown. A shutdown's clean-up
// has a deadline (the plug-in kills a child that has not ended 2 s after Quit); one that the
// deadline cut short is finished by the next child in the same data folder before its page
// loads, asked or not: the folder's "cookie_clean_up_pending" file says one is due. A child
// without a data folder keeps no cookies on disk and so has nothing left to finish.
// Main thread.

#include <cstdint>
#include <string>

namespace Mirn::child_process {

// Whether to clean before the browser starts: asked for with suffix 0, or an earlier shutdown's
// clean-up of `folder` is unfinished.
bool cookie_clean_up_due_at_start(bool requested, int32_t suffix, const std::string& folder);
// Marks the clean-up of `folder` as unfinished (before one starts) or done (once one has); no
// effect without a folder.
void set_cookie_clean_up_pending(const std::string& folder, bool pending);

}  // namespace Mirn::child_process
