/*
 * Logs that crash reporting is unavailable and keeps no state, so an update does nothing whether
 * or not the start came first.
 */
#include "common/crash_handling.h"

#include "utils/log.h"

namespace Mirn {

void start_crash_handling(ApplicationType type) {
    MIRN_LOG_INFO("Crash reporting unavailable for %s: no crash-handler server in this build", app_kind_name(type));
}

void update_crash_info(ApplicationType /*type*/) {}

}  // namespace Mirn
