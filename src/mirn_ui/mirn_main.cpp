#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <thread>

#include "config/application_settings.h"
#include "engine/assembly/crash_reporting.h"
#include "engine/engine.h"
#include "init/command_line.h"
#include "mirn_ui/mirn_ui.h"
#include "utils/own_stall.h"
#include "utils/path.h"
#include "utils/thread.h"
#include "window/window.h"

namespace Mirn {

std::string absolute_from_start_directory(const std::string& path) {
    if (path.empty()) return path;
    return path_normalize(path_resolve(path, current_directory()).c_str());
}

}  // namespace Mirn

int mirn_main(int argc, const char* const* argv) {
    using namespace Mirn;
    const std::vector<std::string> args(argv, argv + argc);
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
    set_thread_info("MirnVR", 0);

    CommandLineSwitches switches;
    int exitCode = 0;
    if (!parse_command_line(ApplicationType::Player, args, switches, exitCode)) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::exit(exitCode);
    }
    const std::string settingsPath = absolute_from_start_directory(settings_file_path(args));
    // A file named as the settings file is taken only when it reads as settings or is not there
    // yet: a notes file, a picture or a folder given there by mistake (`mirn_ui *`) stays as it is.
    if (!named_settings_file(args).empty() && !Config::may_use_settings_file(settingsPath, true)) {
        std::fflush(stdout);
        std::fflush(stderr);
        return 1;
    }
    RenderThreadStart start;
    start.startupProject = absolute_from_start_directory(
        !switches.project.empty() ? switches.project : positional_argument(args, 0));

    Engine engine = Engine::New::create(settingsPath, "MirnVR", ApplicationType::Player, switches);
    if (!engine) {
        // Said in the log by what failed; a station that never ran must not end as a success.
        stop_crash_handling();
        return 1;
    }
    engine.window().releaseContext();

    std::atomic<bool> running{true};
    start.engine = &engine;
    start.switches = &switches;
    start.args = &args;
    start.running = &running;
    // Its stand-stills are known to every part of the station, and what their catch-up leaves
    // in the allocator is given back (own_stall.h).
    own_stall_watch_start();
    std::thread renderThread([&start] { render_thread(start); });
    while (running.load()) engine.window().pumpEvents();
    renderThread.join();
    engine = Engine();
    // Last: the crash-handler server ends now, not once the kernel has torn this process down.
    stop_crash_handling();
    return engine_exit_status();
}
