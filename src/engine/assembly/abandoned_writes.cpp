#include "engine/assembly/abandoned_writes.h"

#include "platform/platform.h"
#include "utils/log.h"

namespace Mirn {

void remove_abandoned_writes(const std::string& folder, const char* what) {
    if (folder.empty()) return;
    const Platform::AbandonedWrites writes = Platform::remove_abandoned_replacing_files(folder);
    if (writes.error != 0) {
        MIRN_LOG_WARN("Could not look for unfinished %s writes in %s: %s", what, folder.c_str(),
                      Platform::system_error_message(writes.error).c_str());
    }
    if (writes.removed > 0) {
        MIRN_LOG_INFO("Removed %d unfinished %s write%s that ended stations left in %s", writes.removed, what,
                      writes.removed == 1 ? "" : "s", folder.c_str());
    }
    for (const auto& [name, error] : writes.failed) {
        MIRN_LOG_WARN("Could not remove the unfinished %s write %s%s: %s", what, folder.c_str(), name.c_str(),
                      Platform::system_error_message(error).c_str());
    }
}

}  // namespace Mirn
