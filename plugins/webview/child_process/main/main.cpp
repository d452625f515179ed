// webview_child: the off-screen browser of one web view of the station. Started by the web-view
// plug-in with the marker, the link port, the page-script port and the host's version; any
// other command line ends at once with exit code 0. It connects to the plug-in, waits for its
// first Setup, creates the browser with the pending address, runs the browser loop until Quit
// (or the watchdog ends the process when heartbeats stop) and shuts down with exit code 0.

#include <array>
#include <cstdio>
#include <string>

#include "plugins/webview/child_process/bridge.h"
#include "plugins/webview/child_process/browser_loop.h"
#include "plugins/webview/child_process/command_line.h"
#include "plugins/webview/child_process/link.h"
#include "plugins/webview/child_process/render_handler.h"
#include "plugins/webview/child_process/stand_in_engine.h"

int main(int argc, char** argv) {
    using namespace Mirn;
    using namespace Mirn::Webview;
    const ChildArguments arguments = parse_child_arguments(argc, argv);
    if (arguments.linkPort == 0 || arguments.pageScriptPort == 0) return 0;

    std::string error;
    if (!child_process::start(arguments.linkPort, &error)) {
        std::fprintf(stderr, "Failed to start the link to the web view: %s\n", error.c_str());
        child_process::shutdown();
        return 0;
    }

    Bridge& bridge = Bridge::process();
    StandInEngine engine(bridge);
    RenderHandler handler(bridge);
    handler.setEngine(&engine);
    std::array<char, kAddressBytes> address{};
    bridge.takeNavigateAddress(address.data(), kAddressBytes);  // stays empty without a pending one
    if (!engine.createBrowser(address.data(), handler)) {
        std::fprintf(stderr, "Failed to create the browser\n");
        child_process::shutdown();
        return 0;
    }
    engine.setFocus(false);
    BrowserLoop loop(bridge, engine, address.data(), child_process::now_nanos);
    loop.run();

    engine.closeBrowser();
    child_process::shutdown();
    return 0;
}
