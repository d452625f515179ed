// The web view in the real mirn_ui on an X server of the test's own, with libwebview.so and
// webview_child (its stand-in engine: these tests are about the station's path, the pages of the
// browser engine are in mirn_ui_webview_page_e2e_test) in a plug-in folder: a "Web View" entity added from the entity tree's Add Child
// menu starts its child, whose stand-in engine's colour bars cover the view area (read back from
// the window, upright, left to right); a click there (xdotool's XTEST events) reaches the engine
// at the view coordinates of the pixel clicked, and its marker is drawn there; a connection
// from another process to the link is refused; closing the project ends and reaps the child. A
// killed station ends its child by the heartbeat watchdog within 6.2 s with exit code 0.
// Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "web_view_project.h"
#include "window_layout.h"
#include "utils/file.h"
#include "utils/path.h"
#include "x11_close.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using TestUtil::log_text;
using TestUtil::sidebar_width;
using TestUtil::text_lines;
using TestUtil::wait_for;

// The stand-in engine's bars, left to right, as R, G, B (the lower quarter holds them the other
// way round).
constexpr uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                 {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

bool near(const uint8_t* p, const uint8_t* rgb, int tolerance = 12) {
    return std::abs(p[0] - rgb[0]) <= tolerance && std::abs(p[1] - rgb[1]) <= tolerance &&
           std::abs(p[2] - rgb[2]) <= tolerance;
}

struct ViewArea {
    int32_t left = 0, top = 0, width = 0, height = 0;
};

// The page's place in the window: right of the sidebar, from the first row of its white bar.
bool find_page(const TestUtil::WindowPixels& image, int32_t sidebar, ViewArea& out) {
    const uint8_t white[3] = {255, 255, 255};
    if (sidebar + 10 >= image.width) return false;
    int32_t top = 0;
    while (top < image.height / 4 && !near(image.at(sidebar + 10, top), white)) ++top;
    int32_t left = sidebar + 10;
    while (left > 0 && near(image.at(left - 1, top + 10), white)) --left;
    if (top >= image.height / 4) return false;
    out = ViewArea{left, top, image.width - left, image.height - top};
    return true;
}

// Every bar where it belongs: the upper three quarters left to right, the lower quarter the other way.
bool bars_shown(const TestUtil::WindowPixels& image, const ViewArea& v, std::string* why) {
    for (int bar = 0; bar < 8; ++bar) {
        const int32_t x = v.left + bar * v.width / 8 + v.width / 16;
        const int32_t upper = v.top + v.height * 3 / 8, lower = v.top + v.height * 7 / 8;
        if (!near(image.at(x, upper), kBars[bar]) || !near(image.at(x, lower), kBars[7 - bar])) {
            if (why) {
                const uint8_t* a = image.at(x, upper);
                *why = "bar " + std::to_string(bar) + " at x " + std::to_string(x) + ": " + std::to_string(a[0]) + "," +
                       std::to_string(a[1]) + "," + std::to_string(a[2]);
            }
            return false;
        }
    }
    return true;
}

bool process_exists(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

class MirnUiWebView : public TestUtil::MirnUi {
protected:
    bool xdotool(const std::string& args) const {
        const std::string command = "DISPLAY=" + ownDisplay_->display() + " xdotool " + args + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    bool clickAt(int32_t x, int32_t y) const {
        return xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 mousedown 1 sleep 0.3 mouseup 1");
    }
    // A plug-in folder with the plug-in and its child, and settings that load it (interface
    // shown, no question when the project closes, Ctrl+W closes it).
    // `pluginFolder` false: a fresh settings file's plug-in folders (the station's own alone).
    void writeSettings(bool pluginFolder = true) {
        Config::MirnSettings settings;
        if (pluginFolder) {
            const std::string plugins = root_ + "/plugins/";
            ASSERT_TRUE(create_directories(plugins));
            TestUtil::install_web_view(plugins);
            settings.additional_plugin_path = plugins;
        }
        settings.window.force_quit_on_exit = true;
        settings.shortcut_settings.close_project.key = Key::key_w;
        settings.shortcut_settings.close_project.ctrl_down = true;
        ASSERT_TRUE(create_directories(path_directory(conf())));
        ASSERT_TRUE(settings.save(conf().c_str(), false));
        spawnOptions_.env.push_back("MIRN_WEBVIEW_ENGINE=stand-in");
    }
    // The child's process and link port, once the plug-in says it started.
    bool childStarted(pid_t& pid, uint16_t& port) {
        const std::regex started("Web view process (\\d+) started on link port (\\d+)");
        return wait_for(
            [&] {
                std::smatch m;
                const std::string log = log_text(data_);
                if (!std::regex_search(log, m, started)) return false;
                pid = static_cast<pid_t>(std::stoi(m[1]));
                port = static_cast<uint16_t>(std::stoi(m[2]));
                return true;
            },
            60);
    }
    std::string output() const { return read_entire_text_file(proc_.output); }
};

TEST_F(MirnUiWebView, AddedFromTheMenuItShowsItsPageTakesClicksAndEndsWithTheProject) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    writeSettings();
    if (!startOnOwnDisplay({})) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60));
    ASSERT_NE(log_text(data_).find("Loaded plugin " + root_ + "/plugins/libwebview.so"), std::string::npos)
        << log_text(data_);

    // Add Child (the entity tree's third line of text, under the menu bar and the root), then
    // the menu's last entry: the plug-in's kind, "Web View". The tree once it has settled over
    // the first frames: the same lines in two grabs.
    TestUtil::WindowPixels image;
    std::vector<int32_t> tree, before;
    ASSERT_TRUE(wait_for([&] {
        if (!grabWindow(image) || image.width <= 800 || image.height <= 500) return false;
        before = std::move(tree);
        tree = text_lines(image, 0, sidebar_width(image), 0, image.height / 3);
        return tree.size() >= 3 && tree == before;
    }, 30)) << tree.size() << " lines in the entity tree";
    const int32_t sidebar = sidebar_width(image);
    ASSERT_GT(sidebar, 200);
    ASSERT_TRUE(clickAt(sidebar / 6, tree[2]));
    std::vector<int32_t> menu;
    ASSERT_TRUE(wait_for(
        [&] {
            menu = grabWindow(image) ? text_lines(image, sidebar * 3 / 8, sidebar * 3 / 4, tree[2] + 10, image.height)
                                     : std::vector<int32_t>{};
            return menu.size() >= 20;
        },
        30))
        << menu.size() << " lines";
    ASSERT_TRUE(clickAt(sidebar / 2, menu.back()));

    pid_t child = -1;
    uint16_t port = 0;
    ASSERT_TRUE(childStarted(child, port)) << log_text(data_);
    ASSERT_GT(child, 0);

    // The page covers the view area, upright and left to right.
    ViewArea view;
    std::string why;
    ASSERT_TRUE(wait_for(
        [&] { return grabWindow(image) && find_page(image, sidebar, view) && bars_shown(image, view, &why); }, 60))
        << why << "\n" << log_text(data_);

    // A click on the page reaches the engine at the pixel's view coordinates; its marker shows there.
    const int32_t px = 300, py = 200;
    ASSERT_TRUE(clickAt(view.left + px, view.top + py));
    const std::string down =
        "Stand-in engine: left button down at (" + std::to_string(px) + ", " + std::to_string(py) + "), click count 1";
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(down) != std::string::npos; }, 30)) << log_text(data_);
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(view.left + view.width - 30) + " " + std::to_string(view.top + 30)));
    const uint8_t grey[3] = {128, 128, 128};
    const int bar = px * 8 / view.width;
    EXPECT_TRUE(wait_for(
        [&] { return grabWindow(image) && near(image.at(view.left + px, view.top + py), grey); }, 30));
    EXPECT_TRUE(near(image.at(view.left + px, view.top + py + 10), kBars[bar])) << "the marker is 9 pixels wide";

    // Another process on the link's port is turned away: closed without a byte.
    const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ASSERT_EQ(connect(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    pollfd p{other, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char byte = 0;
    EXPECT_EQ(recv(other, &byte, 1, 0), 0) << "the connection stays open or carries data";
    close(other);
    EXPECT_TRUE(wait_for([&] { return log_text(data_).find("Refused a connection to the web view's link") != std::string::npos; },
                         10));
    EXPECT_TRUE(process_exists(child));

    // Closing the project removes the entity: its child quits and is reaped (no zombie left).
    ASSERT_TRUE(xdotool("keydown ctrl+w sleep 0.3 keyup ctrl+w"));
    EXPECT_TRUE(wait_for([&] { return !process_exists(child); }, 30)) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(output().find("Panic occurred"), std::string::npos);
}

// The station as the build leaves it (build/src/mirn_ui, as scripts/run.sh starts it) with a
// settings file that names no plug-in folder: it loads the program's four plug-ins from its own
// folder and no test plug-in, its Add Child menu lists "Web View", and the view added from it
// shows its page.
TEST_F(MirnUiWebView, TheBuiltStationLoadsThePluginsOfItsFolderAndAddsAWebView) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    writeSettings(false);
    spawnOptions_.binary = MIRN_UI_BUILT_BINARY;
    if (!startOnOwnDisplay({})) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60));
    const std::string log = log_text(data_);
    std::string station = path_directory(MIRN_UI_BUILT_BINARY);
    if (station.back() != '/') station += '/';
    for (const char* plugin : {"halvo_plugin.so", "libwebview.so", "mcp.so", "mcp_gui.so"}) {
        EXPECT_NE(log.find("Loaded plugin " + station + plugin + "\n"), std::string::npos) << plugin << "\n" << log;
    }
    EXPECT_EQ(TestUtil::count_of(log, "Loaded plugin "), 4u) << log;

    TestUtil::WindowPixels image;
    std::vector<int32_t> tree, before;
    ASSERT_TRUE(wait_for([&] {
        if (!grabWindow(image) || image.width <= 800 || image.height <= 500) return false;
        before = std::move(tree);
        tree = text_lines(image, 0, sidebar_width(image), 0, image.height / 3);
        return tree.size() >= 3 && tree == before;
    }, 30)) << tree.size() << " lines in the entity tree";
    const int32_t sidebar = sidebar_width(image);
    ASSERT_GT(sidebar, 200);
    ASSERT_TRUE(clickAt(sidebar / 6, tree[2]));  // Add Child
    // The plug-ins' kinds end the menu in their load order (the folder's, sorted by name): "Web
    // View" (libwebview.so), then the control pipeline GUI's (mcp_gui.so); Halvo's and the
    // control pipeline's own are global entities, not listed there.
    std::vector<int32_t> menu;
    ASSERT_TRUE(wait_for(
        [&] {
            menu = grabWindow(image) ? text_lines(image, sidebar * 3 / 8, sidebar * 3 / 4, tree[2] + 10, image.height)
                                     : std::vector<int32_t>{};
            return menu.size() >= 21;
        },
        30))
        << menu.size() << " lines";
    ASSERT_TRUE(clickAt(sidebar / 2, menu[menu.size() - 2]));

    pid_t child = -1;
    uint16_t port = 0;
    ASSERT_TRUE(childStarted(child, port)) << log_text(data_);
    ViewArea view;
    std::string why;
    EXPECT_TRUE(wait_for(
        [&] { return grabWindow(image) && find_page(image, sidebar, view) && bars_shown(image, view, &why); }, 60))
        << why << "\n" << log_text(data_);
    EXPECT_EQ(terminate(), 0);
}

// A project's entity whose plug-in type no loaded plug-in offers (here the web view's, on a
// station whose folder holds no plug-in) is named once in the log with its type's id.
TEST_F(MirnUiWebView, AnEntityOfATypeThatIsNotLoadedIsNamedOnceWithItsTypeId) {
    ASSERT_TRUE(startWithProject(TestUtil::web_view_project(), "views.tproj"));
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60));
    ASSERT_EQ(terminate(), 0);
    const std::string log = log_text(data_);
    EXPECT_EQ(TestUtil::count_of(log, std::string("Entity \"Page\" is of the plug-in type ") + TestUtil::kWebViewType +
                                          " (\"\"), which no loaded plugin offers"),
              1u)
        << log;
}

TEST_F(MirnUiWebView, AKilledStationsChildEndsWithinSixSecondsAndIsReaped) {
    writeSettings();
    const Config::ProjectSettings project = TestUtil::web_view_project();
    const std::string path = root_ + "/web.tproj";
    ASSERT_TRUE(project.save(path.c_str(), false));
    // The child, orphaned, comes to this process (not to whatever the machine's first process
    // does with orphans), so that its end and exit status are seen here.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Unreap {
        ~Unreap() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } unreap;
    if (!startOnOwnDisplay({path})) GTEST_SKIP() << "Xvfb could not be started";
    pid_t child = -1;
    uint16_t port = 0;
    ASSERT_TRUE(childStarted(child, port)) << log_text(data_);
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("Stand-in engine: created") != std::string::npos; }, 60))
        << log_text(data_);

    // The child's end is timed by its state: it comes to this process, to be reaped, only once
    // the killed station has ended, which a saturated machine can hold back for seconds.
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(signal(SIGKILL));
    while (!TestUtil::process_ended(child) && std::chrono::steady_clock::now() - killed < 20s) {
        std::this_thread::sleep_for(5ms);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    EXPECT_EQ(TestUtil::wait_exit(proc_.pid, 60), 128 + SIGKILL);
    proc_.pid = -1;
    int status = -1;
    pid_t reaped = 0;
    const auto reaping = std::chrono::steady_clock::now();
    while (reaped == 0 && std::chrono::steady_clock::now() - reaping < 20s) {
        reaped = waitpid(child, &status, WNOHANG);
        if (reaped == 0) std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(reaped, child) << "the child did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LE(seconds, 6.2);
    // The last heartbeat went out about a second or less before the kill.
    EXPECT_GE(seconds, 3.5) << "ended before its heartbeats could have run out";
    EXPECT_FALSE(process_exists(child));
}

}  // namespace
}  // namespace Mirn
