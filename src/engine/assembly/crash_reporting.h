#pragma once
// The engine's side of crash reporting: its description of the running program for the
// crash-handler server. Engine creation calls start first thing (before the settings, the log
// and any plug-in, so the crash hook is in place before the first guarded plug-in call) and
// update last (with the OpenGL texts of the graphics start-up). Neither failure stops the
// engine: the program then runs without crash reports. Main thread.

#include "common/application_type.h"

namespace Mirn {

void start_crash_handling(ApplicationType type);
void update_crash_info(ApplicationType type);

}  // namespace Mirn
