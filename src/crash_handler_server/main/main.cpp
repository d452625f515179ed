// mirn_crash_handler_server <socket name> <application name>: started by the station's crash
// client; serves the crash notification channel until the station leaves or falls silent, and
// outlives SIGINT, SIGTERM and SIGHUP (those of the station's process group).
// Exit status 0 after a normal stop or a missing argument, 101 after a fatal error.

#include <signal.h>

#include <memory>
#include <string>

#include "crash_handler_server/app.h"
#include "crash_handler_server/log.h"

namespace {

void outlive_the_signal(int) {}

// The server's end is the station's: it ends with the station's connection (or 5 s after its
// last keep-alive). The signals that Ctrl+C in a terminal, timeout or a service manager send to
// the station's whole process group would otherwise end it first, while the station still shuts
// down (a crash then leaves no dump) or while it dumps a crashed one. A handler, not SIG_IGN: the
// programs it runs (the message box) get these signals back at their default action.
void outlive_group_signals()
{
    struct sigaction action {};
    action.sa_handler = &outlive_the_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace Mirn::CrashServer;
    outlive_group_signals();
    init_logging();
    // Output already goes to the parent's standard error: there is no console to attach.
    if (argc < 2) {
        log_error(kTargetMain, "Please provide a socket name");
        return 0;
    }
    if (argc < 3) {
        log_error(kTargetMain, "Please provide an application name");
        return 0;
    }
    auto crashInfo = std::make_shared<SharedCrashInfo>();
    crashInfo->info.application_name = argv[2];
    run_crash_server(crashInfo, argv[1]);
    return 0;
}
