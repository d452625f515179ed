// A stand-in for a station with web views, for the frame sets it leaves behind: makes COUNT frame
// sets as the plug-in does, writes the name of each set's counter object and then "ready" on its
// own line to standard output, and then waits to be killed ("wait"), or crashes with a fault
// signal at once ("crash"; no core file).
//
//     mirn_webview_frame_set_holder COUNT wait|crash

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "plugins/webview/plugin/host_frame_set.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives its test
    std::vector<std::unique_ptr<Mirn::Webview::HostFrameSet>> sets;
    for (int i = 0; i < std::atoi(argv[1]); ++i) {
        std::string error;
        sets.push_back(Mirn::Webview::HostFrameSet::New::create(64, 32, &error));
        if (!sets.back()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", sets.back()->setup().image_update_counter.c_str());
    }
    std::printf("ready\n");
    std::fflush(stdout);
    if (std::strcmp(argv[2], "crash") == 0) {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        raise(SIGSEGV);
    }
    for (;;) pause();
}
