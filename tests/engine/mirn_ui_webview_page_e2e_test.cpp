// A real web page in the web view of the real mirn_ui on an X server of the test's own, with
// libwebview.so and webview_child (its browser engine, WebKitGTK) in a plug-in folder and the
// page served by the test on 127.0.0.1: the window shows the page's colours exactly; typing
// (xdotool's XTEST keys) fills a field; the wheel scrolls; Ctrl+= zooms the page to 1.2; an
// open <select> list is drawn over the page; the page's console.warn reaches the station's log
// as a warning with its address and line; the pointer's shape changes over the field and over
// the link; window.open of an http address reaches the desktop's opener (an xdg-open stub on
// PATH), once for a click that asks twenty times, of a file address never; the page, of a
// trusted origin, has the layout client, which connects to the station's WebSocket. A page that
// prints, alerts, asks for confirmation and prompts from a timer shows no window on the display,
// its script goes on with Cancel for answers, and each kind is one line in the station's log. Without multisampling, so the frames are drawn on the
// window itself. Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "web_view_project.h"
#include "plugins/webview/support/page_server.h"
#include "plugins/webview/support/test_pages.h"
#include "support/x_windows.h"
#include "services/plugin_manager/plugin_options.h"
#include "utils/file.h"
#include "utils/path.h"

// Xlib's macros (Bool, None, Status) clash with the program's names: after its headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using TestUtil::log_text;
using TestUtil::wait_for;

// The X server's cursor image as width, height and pixels; empty when it cannot be read.
std::vector<uint32_t> x_cursor_image(const std::string& displayName) {
    std::vector<uint32_t> out;
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) return out;
    int eventBase = 0, errorBase = 0;
    if (XFixesQueryExtension(display, &eventBase, &errorBase)) {
        if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
            out.push_back(image->width);
            out.push_back(image->height);
            const size_t count = static_cast<size_t>(image->width) * image->height;
            for (size_t i = 0; i < count; ++i) out.push_back(static_cast<uint32_t>(image->pixels[i]));
            XFree(image);
        }
    }
    XCloseDisplay(display);
    return out;
}

// Line 10 holds the console.warn.
constexpr const char* kPage = R"HTML(<html><head><style>
body { margin: 0; background: rgb(12, 34, 56); height: 5000px; }
#box { position: absolute; left: 0; top: 0; width: 100px; height: 50px; background: rgb(200, 100, 50); }
#field { position: absolute; left: 20px; top: 100px; width: 200px; height: 30px; }
#link { position: absolute; left: 20px; top: 160px; font-size: 30px; color: white; }
#open { position: absolute; left: 300px; top: 100px; width: 100px; height: 40px; background: rgb(0, 200, 0); }
#local { position: absolute; left: 300px; top: 200px; width: 100px; height: 40px; background: rgb(0, 0, 200); }
select { position: absolute; left: 500px; top: 100px; width: 150px; height: 24px; }
</style></head><body><div id="box"></div><input id="field"><a id="link" href="/other">a link</a>
<script>const warned = true; console.warn('page warning');</script>
<div id="open" onclick="for (let i = 0; i < 20; ++i) window.open('http://example.invalid/opened'); console.log('web asked')"></div>
<div id="local" onclick="window.open('file:///etc/hostname'); console.log('file asked')"></div>
<select id="s"><option>first</option><option>second</option><option>third</option></select>
<script>
const field = document.getElementById('field');
field.addEventListener('focus', () => console.log('field focused'));
field.addEventListener('input', () => console.log('value ' + field.value));
window.addEventListener('scroll', () => console.log('scrolled ' + (window.scrollY > 0 ? 'down' : 'top')));
document.getElementById('s').addEventListener('change', (e) => console.log('picked ' + e.target.value));
if (window.MirnLayoutClient) {
  const layout = new MirnLayoutClient();
  const wait = setInterval(() => {
    if (layout.ws.readyState === WebSocket.OPEN) { console.log('layout connected'); clearInterval(wait); }
  }, 100);
}
console.log('loaded');
</script></body></html>)HTML";

class MirnUiWebViewPage : public TestUtil::MirnUi {
protected:
    bool clickAt(int32_t x, int32_t y) const {
        return pointAt(x, y) && xdotool("sleep 0.2 mousedown 1 sleep 0.2 mouseup 1");
    }
    bool logged(const std::string& text, double seconds = 60) const {
        return wait_for([&] { return log_text(data_).find(text) != std::string::npos; }, seconds);
    }
    // The window's pixel at (x, y) as R, G, B.
    bool pixelIs(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) const {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || x >= image.width || y >= image.height) return false;
        const uint8_t* p = image.at(x, y);
        return p[0] == r && p[1] == g && p[2] == b;
    }
    std::string pixelText(int32_t x, int32_t y) const {
        TestUtil::WindowPixels image;
        return grabWindow(image) ? TestUtil::pixel_text(image, x, y) : "none";
    }
};

TEST_F(MirnUiWebViewPage, ARealPageIsShownExactlyAndTakesTheStationsInput) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    TestUtil::PageServer server;
    server.serveHtml("/page", kPage);

    // The plug-in folder, the desktop's opener as a stub that writes what it gets, and settings
    // that load the plug-in with the interface hidden (the view is the whole window).
    const std::string plugins = root_ + "/plugins/", opened = root_ + "/opened.txt";
    ASSERT_TRUE(create_directories(plugins));
    TestUtil::install_web_view(plugins);
    spawnOptions_.env = {TestUtil::opener_stub(root_ + "/bin", "printf '%s\\n' \"$*\" >> '" + opened + "'"),
                         "XDG_CACHE_HOME=" + root_ + "/cache"};
    // The other web view test keeps the off-screen target of multisampling.
    ASSERT_TRUE(TestUtil::save_whole_window_settings(conf(), plugins));

    const Config::ProjectSettings project = TestUtil::web_view_project(
        {TestUtil::text_option("url", server.url("/page")), TestUtil::text_option("trusted_origins", server.origin())});
    const std::string projectPath = root_ + "/web.tproj";
    ASSERT_TRUE(project.save(projectPath.c_str(), false));
    if (!startOnOwnDisplay({projectPath})) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(logged("Web view console: loaded")) << log_text(data_);
    // The page's origin is trusted: its layout client reaches the station's WebSocket.
    EXPECT_TRUE(logged("Web view console: layout connected")) << log_text(data_);

    // The page's colours, exactly, where the page puts them.
    EXPECT_TRUE(wait_for([&] { return pixelIs(10, 10, 200, 100, 50) && pixelIs(450, 300, 12, 34, 56); }, 60))
        << pixelText(10, 10) << " " << pixelText(450, 300);

    // The warning: the station's log at warning level, with the page's address and line.
    const std::string warning = "Web view console: page warning (" + server.url("/page") + ":10)";
    ASSERT_TRUE(logged(warning)) << log_text(data_);
    {
        const std::string log = log_text(data_);
        const size_t at = log.find(warning), lineStart = log.rfind('\n', at) + 1;
        EXPECT_NE(log.substr(lineStart, at - lineStart).find("[warning]"), std::string::npos) << log.substr(lineStart, 200);
    }

    // The pointer's shape: one over the plain page, another over the field, a third over the link.
    ASSERT_TRUE(pointAt(450, 300));
    std::vector<uint32_t> plain, field, link;
    EXPECT_TRUE(wait_for([&] { return !(plain = x_cursor_image(ownDisplay_->display())).empty(); }, 10));
    ASSERT_TRUE(pointAt(100, 115));
    EXPECT_TRUE(wait_for([&] { return (field = x_cursor_image(ownDisplay_->display())) != plain; }, 30));
    ASSERT_TRUE(pointAt(40, 180));
    EXPECT_TRUE(wait_for([&] { return (link = x_cursor_image(ownDisplay_->display())) != field && link != plain; }, 30));

    // Typing into the field.
    ASSERT_TRUE(clickAt(100, 115));
    ASSERT_TRUE(logged("Web view console: field focused")) << log_text(data_);
    ASSERT_TRUE(xdotool("type --delay 150 'hi!'"));
    EXPECT_TRUE(logged("Web view console: value hi!")) << log_text(data_);

    // The wheel over the page scrolls it; back up again.
    ASSERT_TRUE(pointAt(450, 300));
    ASSERT_TRUE(xdotool("click 5"));
    EXPECT_TRUE(logged("Web view console: scrolled down")) << log_text(data_);
    ASSERT_TRUE(xdotool("click --repeat 10 --delay 50 4"));
    EXPECT_TRUE(logged("Web view console: scrolled top")) << log_text(data_);

    // window.open: the web address goes to the desktop's opener, the file address nowhere.
    ASSERT_TRUE(clickAt(350, 220));
    ASSERT_TRUE(logged("Web view console: file asked")) << log_text(data_);
    ASSERT_TRUE(clickAt(350, 120));
    ASSERT_TRUE(logged("Web view console: web asked")) << log_text(data_);
    EXPECT_TRUE(wait_for([&] { return read_entire_text_file(opened) == "http://example.invalid/opened\n"; }, 30))
        << read_entire_text_file(opened);
    // The click asked for 20: one window for the one press, and no more later.
    wait_for([] { return false; }, 2);
    EXPECT_EQ(read_entire_text_file(opened), "http://example.invalid/opened\n");

    // An open list is drawn over the page below its element; a click on its second row picks it.
    ASSERT_TRUE(clickAt(575, 112));
    EXPECT_TRUE(wait_for([&] { return !pixelIs(575, 150, 12, 34, 56); }, 30)) << pixelText(575, 150);
    ASSERT_TRUE(clickAt(575, 124 + 1 + 20 + 10));
    EXPECT_TRUE(logged("Web view console: picked second")) << log_text(data_);
    EXPECT_TRUE(wait_for([&] { return pixelIs(575, 150, 12, 34, 56); }, 30)) << "the list closed";

    // Ctrl+= with the page focused zooms it: the scale 1.2, the box 1.2 times larger.
    ASSERT_TRUE(clickAt(450, 300));
    ASSERT_TRUE(xdotool("key ctrl+equal"));
    EXPECT_TRUE(logged("Web view scale 1.2")) << log_text(data_);
    EXPECT_TRUE(wait_for([&] { return pixelIs(110, 55, 200, 100, 50) && pixelIs(125, 65, 12, 34, 56); }, 30))
        << pixelText(110, 55);

    EXPECT_EQ(terminate(), 0);
}

TEST_F(MirnUiWebViewPage, APagesPrintAlertConfirmAndPromptFromATimerShowNoWindowAndAreLoggedOncePerKind) {
    TestUtil::PageServer server;
    server.serveHtml("/dialogs", TestUtil::kDialogsPage);
    const std::string plugins = root_ + "/plugins/";
    ASSERT_TRUE(create_directories(plugins));
    TestUtil::install_web_view(plugins);
    spawnOptions_.env = {"XDG_CACHE_HOME=" + root_ + "/cache"};
    ASSERT_TRUE(TestUtil::save_whole_window_settings(conf(), plugins));
    const Config::ProjectSettings project = TestUtil::web_view_project({TestUtil::text_option("url", server.url("/dialogs"))});
    const std::string projectPath = root_ + "/web.tproj";
    ASSERT_TRUE(project.save(projectPath.c_str(), false));
    if (!startOnOwnDisplay({projectPath})) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(logged("Web view console: loaded")) << log_text(data_);

    // The display shows the station's window alone while the page asks, and the page's script
    // goes on with its answers.
    std::vector<TestUtil::XTopLevelWindow> others;
    EXPECT_TRUE(wait_for([&] {
        for (const TestUtil::XTopLevelWindow& w : TestUtil::x_viewable_windows(ownDisplay_->display())) {
            if (w.pid != proc_.pid && std::find(others.begin(), others.end(), w) == others.end()) others.push_back(w);
        }
        const std::string log = log_text(data_);
        return log.find("Web view console: answers false null") != std::string::npos &&
               log.find("Web view console: tick 20 ") != std::string::npos;
    }, 60))
        << log_text(data_);
    EXPECT_EQ(others.size(), 0u) << "a window of " << (others.empty() ? 0 : others[0].width) << " x "
                                 << (others.empty() ? 0 : others[0].height) << " of process "
                                 << (others.empty() ? 0 : others[0].pid);

    // One line in the station's log per kind, with the page's origin.
    const std::string page = "The web view's page " + server.origin() + " asked for ";
    for (const std::string& line : {page + "a print dialog: refused", page + "an alert: dismissed",
                                    page + "a confirmation: answered Cancel", page + "a prompt: answered Cancel"}) {
        EXPECT_EQ(TestUtil::count_of(log_text(data_), line), 1u) << line << "\n" << log_text(data_);
    }
    EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
