// A process with webview_child's link and nothing else of it, for the test of replies made
// before the first connection: it starts the link on the port given, waits until the link has
// queued its first reply, produces `count` console replies ("reply <i>"), says "produced" on
// standard output and then runs until the test's Quit.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "plugins/webview/child_process/bridge.h"
#include "plugins/webview/child_process/command_line.h"
#include "plugins/webview/child_process/link.h"

int main(int argc, char** argv) {
    using namespace Mirn;
    if (argc != 3) return 2;
    const uint16_t port = Webview::port_of(argv[1]);
    const int count = std::atoi(argv[2]);
    std::string error;
    std::thread starter([&] { child_process::start(port, &error); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Webview::Bridge::process().pendingReplies() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < count; ++i) child_process::send_log(2, ("reply " + std::to_string(i)).c_str(), "probe", i);
    std::printf("produced\n");
    std::fflush(stdout);
    starter.join();
    while (child_process::is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    child_process::shutdown();
    return 0;
}
