// webview_child: the off-screen browser of one web view of the station. Started by the web-view
// plug-in with the marker, the link port, the page-script port and the host's version; any
// other command line ends at once with exit code 0. The browser engine (WebKitGTK; it starts
// processes of its own, this program has no sub-process role) needs a display: without one the
// program says so and ends with 0. It cleans cookies when asked (the instance of suffix 0 also
// before the browser starts; at shutdown within 1.4 s of Quit, or it says it was cut short and
// the next start in its folder finishes it, cookie_clean_up.h),
// connects to the plug-in, waits for its first Setup, creates the browser with the pending
// address, runs the browser loop until Quit (or the watchdog ends the process when heartbeats
// stop) and shuts down with exit code 0.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "plugins/webview/child_process/bridge.h"
#include "plugins/webview/child_process/browser_loop.h"
#include "plugins/webview/child_process/command_line.h"
#include "plugins/webview/child_process/cookie_clean_up.h"
#include "plugins/webview/child_process/environment.h"
#include "plugins/webview/child_process/link.h"
#include "plugins/webview/child_process/page_script.h"
#include "plugins/webview/child_process/render_handler.h"
#include "plugins/webview/child_process/stand_in_engine.h"
#include "plugins/webview/webkit_engine/webkit_engine.h"

namespace {

// How long the cookie store may take to answer the clean-up at start.
constexpr double kCookieSeconds = 5;
// The shutdown's clean-up ends this long after the running flag at the latest: the plug-in waits
// 2 s after Quit before it kills the process, and closing the browser needs a moment after it.
constexpr auto kShutdownCleanUp = std::chrono::milliseconds(1400);

}  // namespace

int main(int argc, char** argv) {
    using namespace Mirn;
    using namespace Mirn::Webview;
    const ChildArguments arguments = parse_child_arguments(argc, argv);
    if (arguments.linkPort == 0 || arguments.pageScriptPort == 0) return 0;
    child_process::set_page_script_inputs(arguments.pageScriptPort, arguments.version);

    Bridge& bridge = Bridge::process();
    std::unique_ptr<BrowserEngine> engine;
    WebKitEngine* webkit = nullptr;
    if (child_process::stand_in_engine_requested()) {
        engine = std::make_unique<StandInEngine>(bridge);
    } else {
        WebKitOptions options;
        options.dataFolder = child_process::cache_directory();
        options.trustedOrigins = child_process::trusted_origins();
        options.layoutClientScript = child_process::page_script();
        options.memoryLimitMb = child_process::memory_limit_mb();
        options.extensionFolder = child_process::extension_folder();
        std::unique_ptr<WebKitEngine> created = WebKitEngine::New::create(bridge, options);
        if (!created) return 0;  // the reason is on standard error
        webkit = created.get();
        engine = std::move(created);
    }
    const bool cleanCookies = webkit != nullptr && child_process::clear_session_cookies_requested();
    const std::string& folder = child_process::cache_directory();
    if (webkit != nullptr && child_process::cookie_clean_up_due_at_start(cleanCookies, child_process::temp_dir_suffix(),
                                                                         folder)) {
        if (webkit->cleanCookies(kCookieSeconds)) child_process::set_cookie_clean_up_pending(folder, false);
    }

    std::string error;
    if (!child_process::start(arguments.linkPort, &error)) {
        std::fprintf(stderr, "Failed to start the link to the web view: %s\n", error.c_str());
        child_process::shutdown();
        return 0;
    }

    RenderHandler handler(bridge);
    handler.setEngine(engine.get());
    std::array<char, kAddressBytes> address{};
    bridge.takeNavigateAddress(address.data(), kAddressBytes);  // stays empty without a pending one
    if (!engine->createBrowser(address.data(), handler)) {
        std::fprintf(stderr, "Failed to create the browser\n");
        child_process::shutdown();
        return 0;
    }
    engine->setFocus(false);
    BrowserLoop loop(bridge, *engine, address.data(), child_process::now_nanos);
    loop.run();

    if (cleanCookies) {
        const auto deadline = bridge.stoppedAt() + kShutdownCleanUp;
        bridge.beginShutdownWork(deadline);
        child_process::set_cookie_clean_up_pending(folder, true);
        const double seconds = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (webkit->cleanCookies(std::max(seconds, 0.0))) {
            child_process::set_cookie_clean_up_pending(folder, false);
        } else {
            std::fprintf(stderr, "The cookie clean-up at shutdown was cut short: the next start in this folder finishes it\n");
        }
        bridge.endShutdownWork();
    }
    engine->closeBrowser();
    engine.reset();
    child_process::shutdown();
    return 0;
}
