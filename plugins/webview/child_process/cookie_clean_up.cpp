/*
 * Keeps the fact that a clean-up is unfinished as the mere presence of a file in the data folder,
 * so it outlives the process that recorded it; with no folder, nothing is recorded or found due.
 */
#include "plugins/webview/child_process/cookie_clean_up.h"

#include "utils/file.h"
#include "utils/path.h"

namespace Mirn::child_process {
namespace {

std::string pending_marker(const std::string& folder) { return folder + "/cookie_clean_up_pending"; }

}  // namespace

bool cookie_clean_up_due_at_start(bool requested, int32_t suffix, const std::string& folder) {
    if (requested && suffix == 0) return true;
    return !folder.empty() && file_exists(pending_marker(folder));
}

void set_cookie_clean_up_pending(const std::string& folder, bool pending) {
    if (folder.empty()) return;
    if (pending) {
        write_entire_file(pending_marker(folder).c_str(), std::string());
    } else {
        delete_file(pending_marker(folder));
    }
}

}  // namespace Mirn::child_process
