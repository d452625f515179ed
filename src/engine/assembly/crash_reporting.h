#pragma once
// The engine's side of crash reporting: its description of the running program for the
// crash-handler server. Engine creation calls start first thing (before the settings, the log
// and any plug-in, so the crash hook is in place before the first guarded plug-in call) and
// update last (with the OpenGL texts of the graphics start-up). Neither failure stops the
// engine: the program then runs without crash reports. The program calls stop once its engine
// is gone, as the last step of its orderly end, so that the server ends with it. Main thread.

#include "common/application_type.h"

namespace Mirn {

void start_crash_handling(ApplicationType type);
void update_crash_info(ApplicationType type);
// Ends the server and waits for it (crash_handling.h): no crash of what follows is reported.
void stop_crash_handling();

}  // namespace Mirn
