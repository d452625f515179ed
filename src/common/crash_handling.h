#pragma once
// The crash-reporting client of the main program. It talks to the crash-handler server
// process, which is not part of this build yet: starting reports the client unavailable and
// the program runs without crash reports. Main thread.

#include "common/application_type.h"

namespace Mirn {

void start_crash_handling(ApplicationType type);
// Sends the server the crash information for the application type (nothing while unavailable).
void update_crash_info(ApplicationType type);

}  // namespace Mirn
