// mirn_crash_handler_server <socket name> <application name>: started by the station's crash
// client; serves the crash notification channel until the station leaves or falls silent.
// Exit status 0 after a normal stop or a missing argument, 101 after a fatal error.

#include <memory>
#include <string>

#include "crash_handler_server/app.h"
#include "crash_handler_server/log.h"

int main(int argc, char** argv)
{
    using namespace Mirn::CrashServer;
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
