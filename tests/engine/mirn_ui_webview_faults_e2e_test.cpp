// What a web page can do to the real mirn_ui and what the station does when a page or its
// process dies, on an X server of the test's own, with libwebview.so, webview_child and its
// console extension in a plug-in folder and the pages served by the test on 127.0.0.1:
//  - a page that grows without end is stopped at the view's memory limit, logged with its
//    address, shown as a notice over the view (read back from the window) and reloaded; a killed
//    web process and a killed webview_child are each logged when they end, the page reloaded or
//    the child started again at once, and the page back;
//  - a console line with line breaks and a page's attempt at posting its own record each give
//    one written-out line of the station's log, a flood of lines is cut to the view's allowance;
//  - a child that stops answering its heartbeats is logged within seconds, ended and started
//    again, and the page is back;
//  - a key held on the station's keyboard is one keydown, repeats marked as such, one keyup;
//  - two views get data folders of their own; the desktop's opener of a pop-up gets the
//    standard streams only, and the station's and the children's sockets are close-on-exec.
// Without multisampling, so the frames are drawn on the window itself. Generous waits for what
// the test waits on; the bounds are on what the product does at once (see an end, start a
// reload or a child), timed by the station's own log, not on WebKit's start-up and load.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "support/process_descriptors.h"
#include "plugins/webview/support/page_server.h"
#include "plugins/webview/support/test_pages.h"
#include "services/plugin_manager/plugin_options.h"
#include "utils/file.h"
#include "utils/path.h"
#include "web_view_project.h"

// A namespace of its own: the engine tests are built in unity batches, where the helpers of
// other files' anonymous namespaces share this one's.
namespace Mirn::WebViewFaultsTest {
namespace {

using namespace std::chrono_literals;
using TestUtil::count_of;
using TestUtil::log_text;
using TestUtil::PageServer;
using TestUtil::kGrowingPage;
using TestUtil::kPlainPage;
using TestUtil::wait_for;

// The notice band's colour, over the top 36 rows of the view.
constexpr uint8_t kBand[3] = {140, 20, 20};

bool near(const uint8_t* p, const uint8_t* rgb, int tolerance = 6) {
    return std::abs(p[0] - rgb[0]) <= tolerance && std::abs(p[1] - rgb[1]) <= tolerance &&
           std::abs(p[2] - rgb[2]) <= tolerance;
}

// Whether another process holds the lock of a view's data folder.
bool folder_held(const std::string& folder) {
    const int fd = open((folder + "/lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

std::string environment_value(pid_t pid, const std::string& name) {
    const std::string all = TestUtil::read_text("/proc/" + std::to_string(pid) + "/environ");
    std::istringstream entries(all);
    for (std::string entry; std::getline(entries, entry, '\0');) {
        if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
    }
    return "(unset)";
}

class MirnUiWebViewFaults : public TestUtil::MirnUi {
protected:
    // The plug-in folder, settings that load it with the interface hidden (the view is the
    // whole window) and without multisampling, and the desktop's opener as a stub that lists its
    // descriptors.
    void install() {
        const std::string plugins = root_ + "/plugins/";
        ASSERT_TRUE(create_directories(plugins));
        TestUtil::install_web_view(plugins);
        spawnOptions_.env = {TestUtil::opener_stub(root_ + "/bin", "ls -l /proc/self/fd > '" + fds() + ".part'\nmv '" +
                                                                         fds() + ".part' '" + fds() + "'"),
                             "XDG_CACHE_HOME=" + cache()};
        ASSERT_TRUE(TestUtil::save_whole_window_settings(conf(), plugins));
    }
    bool startProject(const Config::ProjectSettings& project) {
        const std::string path = root_ + "/web.tproj";
        return project.save(path.c_str(), false) && startOnOwnDisplay({path});
    }
    std::string cache() const { return root_ + "/cache"; }
    std::string fds() const { return root_ + "/opener_fds.txt"; }
    bool logged(const std::string& text, double seconds = 60, size_t times = 1) const {
        return wait_for([&] { return count_of(log_text(data_), text) >= times; }, seconds);
    }
    // When the station logged the `nth` line holding `text` (the epoch when there is none).
    std::chrono::system_clock::time_point logged_at(const std::string& text, size_t nth) const {
        const std::string log = log_text(data_);
        size_t at = std::string::npos;
        for (size_t i = 0, from = 0; i < nth; ++i, from = at + 1) {
            at = log.find(text, from);
            if (at == std::string::npos) return {};
        }
        const size_t start = log.rfind('\n', at) + 1;  // "2026-12-28T09:11:39.460Z [info] ..."
        std::tm tm{};
        const char* rest = strptime(log.c_str() + start, "%Y-%m-%dT%H:%M:%S", &tm);
        if (rest == nullptr || *rest != '.') return {};
        return std::chrono::system_clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(std::atoi(rest + 1));
    }
    // The children the plug-in said it started, in order.
    std::vector<pid_t> children() const {
        std::vector<pid_t> out;
        const std::regex started("Web view process (\\d+) started");
        const std::string log = log_text(data_);
        for (auto it = std::sregex_iterator(log.begin(), log.end(), started); it != std::sregex_iterator(); ++it) {
            out.push_back(static_cast<pid_t>(std::stoi((*it)[1])));
        }
        return out;
    }
    bool pixelNear(int32_t x, int32_t y, const uint8_t* rgb) const {
        TestUtil::WindowPixels image;
        return grabWindow(image) && x < image.width && y < image.height && near(image.at(x, y), rgb);
    }
    std::string pixelText(int32_t x, int32_t y) const {
        TestUtil::WindowPixels image;
        return grabWindow(image) ? TestUtil::pixel_text(image, x, y) : "none";
    }
};

TEST_F(MirnUiWebViewFaults, APageOrProcessThatDiesIsLoggedShownOverTheViewAndBackSoon) {
    install();
    PageServer server;
    // Plain for the first load and its reload after the crash, then growing twice (the second
    // reload waits a second: the notice stays that long), then plain.
    const PageServer::Reply plainReply{"text/html", kPlainPage}, growing{"text/html", kGrowingPage};
    server.serveInTurn("/page", {plainReply, plainReply, growing, growing, plainReply});
    const std::string page = server.url("/page");
    if (!startProject(TestUtil::web_view_project(
            {TestUtil::text_option("url", page), TestUtil::text_option("memory_limit_mb", "300")}))) {
        GTEST_SKIP() << "Xvfb could not be started";
    }
    const uint8_t plain[3] = {12, 34, 56};
    const std::string shown = "The web view's page " + page + " is shown again";
    ASSERT_TRUE(logged("Web view console: loaded again")) << log_text(data_);
    EXPECT_TRUE(wait_for([&] { return pixelNear(4, 4, plain) && pixelNear(400, 300, plain); }, 20))
        << pixelText(4, 4) << " " << pixelText(400, 300);

    // A killed web process: logged when it ends, by the station's own time of the line, the page
    // reloaded at once (the child's word on its standard error: "now", not after a back-off) and
    // back. Timed from the end, not the signal: both processes run Mesa's shader-cache thread at
    // nice 19, and on a saturated machine a killed process whose last thread is that one takes
    // seconds to tear down its memory before its sockets close and it can be reaped (3 s seen
    // beside twice as many busy processes as cores). Nobody can see the end before that. A report
    // that waited for the page's unanswered probe instead would come 5 s or more after the end
    // (and say that the page does not answer). The page's return is WebKit's own work (a new web
    // process, the load), which a saturated machine stretches (6.3 s from the end at a load of
    // 100): it is waited for, and its time printed.
    const std::vector<pid_t> started = children();
    ASSERT_EQ(started.size(), 1u) << log_text(data_);
    const std::vector<pid_t> web = TestUtil::descendants_named(started[0], "WebKitWebProcess");
    ASSERT_EQ(web.size(), 1u);
    // The page's returns are counted from here: a page that did not answer for a while on a
    // saturated machine and answered again was shown again too.
    const size_t shownBefore = count_of(log_text(data_), shown);
    ASSERT_EQ(kill(web[0], SIGKILL), 0);
    ASSERT_TRUE(wait_for([&] { return TestUtil::process_ended(web[0]); }, 60));
    auto ended = std::chrono::system_clock::now();
    const std::string crashed = "The web view's page " + page + " stopped: its web process crashed; it is reloaded";
    EXPECT_TRUE(logged(crashed, 30)) << log_text(data_);
    EXPECT_LT(logged_at(crashed, 1) - ended, 4s) << log_text(data_);
    EXPECT_NE(TestUtil::read_text(proc_.output)
                  .find("The page " + page + " stopped: its web process crashed; it is reloaded now"),
              std::string::npos)
        << TestUtil::read_text(proc_.output);
    ASSERT_TRUE(logged(shown, 60, shownBefore + 1)) << log_text(data_);
    std::printf("[ web view ] the crash was logged %.2f s after the web process ended, the page shown again %.2f s after that\n",
                std::chrono::duration<double>(logged_at(crashed, 1) - ended).count(),
                std::chrono::duration<double>(logged_at(shown, shownBefore + 1) - logged_at(crashed, 1)).count());

    // A killed child: its end logged within a second of it, the notice over the view, a new
    // child started at once (its first end: no wait), by the station's own times, and the page
    // in it (that page grows, below). The new child's start-up and the page's load in it are
    // WebKit's own work, which a saturated machine stretches (6.6 s from the end to the page at a
    // load of 150): they are waited for, and their time printed.
    ASSERT_EQ(kill(started[0], SIGKILL), 0);
    ASSERT_TRUE(wait_for([&] { return TestUtil::process_ended(started[0]); }, 60));
    ended = std::chrono::system_clock::now();
    const std::string childEnded = "The web view's process " + std::to_string(started[0]) +
                                   " ended (killed by signal 9); it is started again in 0.0 s";
    EXPECT_TRUE(logged(childEnded, 30)) << log_text(data_);
    EXPECT_LT(logged_at(childEnded, 1) - ended, 1s) << log_text(data_);
    ASSERT_TRUE(logged(" started again on link port ", 30)) << log_text(data_);
    EXPECT_LT(logged_at(" started again on link port ", 1) - logged_at(childEnded, 1), 1s) << log_text(data_);
    EXPECT_TRUE(wait_for([&] { return pixelNear(4, 4, kBand); }, 10)) << pixelText(4, 4);
    ASSERT_TRUE(logged("Web view console: growing", 30)) << log_text(data_);
    std::printf("[ web view ] the page came %.2f s after the new process started, %.2f s after the old one ended\n",
                std::chrono::duration<double>(logged_at("Web view console: growing", 1) -
                                              logged_at(" started again on link port ", 1)).count(),
                std::chrono::duration<double>(logged_at("Web view console: growing", 1) - ended).count());

    // The page that grows without end: stopped at the limit twice, logged with its address, the
    // notice over the view while it is away, then the page back and the notice gone.
    const std::string stopped = "The web view's page " + page + " stopped: it used more than its memory limit of 300 MiB";
    ASSERT_TRUE(logged(stopped, 60, 2)) << log_text(data_);
    EXPECT_TRUE(wait_for([&] { return pixelNear(4, 4, kBand); }, 20)) << pixelText(4, 4);
    ASSERT_TRUE(logged("Web view console: loaded again", 60, 3)) << log_text(data_);
    EXPECT_TRUE(logged(shown, 20, shownBefore + 3)) << log_text(data_);
    EXPECT_TRUE(wait_for([&] { return pixelNear(4, 4, plain) && pixelNear(400, 300, plain); }, 20))
        << pixelText(4, 4) << " " << pixelText(400, 300);
    EXPECT_EQ(terminate(), 0);
}

// A child that hangs (stopped here, and not let go) is noticed by
// its unanswered heartbeats within seconds, logged, ended and started again as a child that
// died is, and the page comes back in the new one. Timed by the station's own log from the stop.
TEST_F(MirnUiWebViewFaults, AChildThatStopsAnsweringIsLoggedEndedAndStartedAgain) {
    install();
    PageServer server;
    server.serveHtml("/page", kPlainPage);
    const std::string page = server.url("/page");
    if (!startProject(TestUtil::web_view_project({TestUtil::text_option("url", page)}))) {
        GTEST_SKIP() << "Xvfb could not be started";
    }
    const uint8_t plain[3] = {12, 34, 56};
    ASSERT_TRUE(logged("Web view console: loaded again")) << log_text(data_);
    ASSERT_TRUE(wait_for([&] { return pixelNear(400, 300, plain); }, 20)) << pixelText(400, 300);
    const std::vector<pid_t> started = children();
    ASSERT_EQ(started.size(), 1u) << log_text(data_);
    // Its loop has answered by now: the page is shown.
    ASSERT_EQ(kill(started[0], SIGSTOP), 0);
    const auto stopped = std::chrono::system_clock::now();
    const std::string silent = "The web view's process " + std::to_string(started[0]) + " did not answer for ";
    const bool noticed = logged(silent, 30);
    if (!noticed) kill(started[0], SIGCONT);  // the station's to end, else it would stay stopped
    ASSERT_TRUE(noticed) << log_text(data_);
    EXPECT_LT(logged_at(silent, 1) - stopped, 10s) << log_text(data_);
    const std::string ended = "The web view's process " + std::to_string(started[0]) + " ended (killed by signal 9)";
    EXPECT_TRUE(logged(ended, 30)) << log_text(data_);
    ASSERT_TRUE(logged(" started again on link port ", 30)) << log_text(data_);
    EXPECT_TRUE(logged("Web view console: loaded again", 60, 2)) << log_text(data_);
    EXPECT_TRUE(wait_for([&] { return pixelNear(400, 300, plain); }, 20)) << pixelText(400, 300);
    std::printf("[ web view ] the hang was logged %.2f s after the stop\n",
                std::chrono::duration<double>(logged_at(silent, 1) - stopped).count());
    EXPECT_EQ(terminate(), 0);
}

// A child that hangs before it ever answers (stopped right at its start, before it connected) was
// never noticed: the page stayed dead and nothing said so. Here the first child stops itself as
// it starts (a script in the child's place that then runs the real child in the same process);
// it is logged, ended and started again, and the next child shows the page.
TEST_F(MirnUiWebViewFaults, AChildThatHangsAtItsStartIsLoggedEndedAndStartedAgain) {
    install();
    const std::string plugins = root_ + "/plugins/";
    std::filesystem::rename(plugins + "webview_child", plugins + "webview_child.real");
    const std::string once = root_ + "/stopped_once";
    ASSERT_TRUE(write_entire_file((plugins + "webview_child").c_str(),
                                  "#!/bin/sh\nif mkdir '" + once + "' 2>/dev/null; then kill -STOP $$; fi\nexec '" +
                                      plugins + "webview_child.real' \"$@\"\n"));
    ASSERT_EQ(::chmod((plugins + "webview_child").c_str(), 0755), 0);
    PageServer server;
    server.serveHtml("/page", kPlainPage);
    if (!startProject(TestUtil::web_view_project({TestUtil::text_option("url", server.url("/page"))}))) {
        GTEST_SKIP() << "Xvfb could not be started";
    }
    ASSERT_TRUE(wait_for([&] { return !children().empty(); }, 60)) << log_text(data_);
    const pid_t first = children()[0];
    const std::string hung = "The web view's process " + std::to_string(first) + " gave no answer in the ";
    const bool noticed = logged(hung, 60);
    if (!noticed) kill(first, SIGCONT);  // the station's to end, else it would stay stopped
    ASSERT_TRUE(noticed) << log_text(data_);
    // Noticed within the start-up bound and a few seconds of a loaded machine.
    EXPECT_LT(logged_at(hung, 1) - logged_at("Web view process " + std::to_string(first) + " started", 1), 15s)
        << log_text(data_);
    EXPECT_TRUE(logged("The web view's process " + std::to_string(first) + " ended (killed by signal 9)", 30))
        << log_text(data_);
    ASSERT_TRUE(logged(" started again on link port ", 30)) << log_text(data_);
    const uint8_t plain[3] = {12, 34, 56};
    EXPECT_TRUE(wait_for([&] { return pixelNear(400, 300, plain); }, 60)) << pixelText(400, 300);
    EXPECT_EQ(count_of(log_text(data_), "gave no answer in the "), 1u) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
}

// A web view saved hidden (the entity's eye off: `disabled`) is never drawn, so its child is asked
// for nothing and only waits, with no CPU time. It was ended as hung at its start again and again
// (the first time some 11 s after its start); it is left alone.
TEST_F(MirnUiWebViewFaults, TheChildOfAViewSavedHiddenIsLeftAlone) {
    install();
    PageServer server;
    server.serveHtml("/page", kPlainPage);
    Config::ProjectSettings project = TestUtil::web_view_project({TestUtil::text_option("url", server.url("/page"))});
    project.scene_manager.scenes[0].root_entity.children[0].disabled = true;
    if (!startProject(project)) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([&] { return !children().empty(); }, 60)) << log_text(data_);
    const pid_t child = children()[0];
    // Past the first start bound, its idle time and a loaded machine's seconds.
    for (const auto end = std::chrono::steady_clock::now() + 40s; std::chrono::steady_clock::now() < end;) {
        ASSERT_TRUE(std::filesystem::exists("/proc/" + std::to_string(child))) << log_text(data_);
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(count_of(log_text(data_), "gave no answer in the "), 0u) << log_text(data_);
    EXPECT_EQ(children().size(), 1u) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
}

// The frame-set objects in /dev/shm that the station `pid` made (five a view: images, locks,
// counter).
std::vector<std::string> frame_objects_of(pid_t pid) {
    std::vector<std::string> out;
    const std::string prefix = "mirn_webview_" + std::to_string(pid) + "_";
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path().filename().string());
    }
    return out;
}

// A station with two web views that is killed (SIGKILL), and one that crashes (SIGSEGV, dumped
// by the crash handler), leave their views' frame sets in /dev/shm: only a set's own end removes
// it. The next station's start removes them, and makes its own.
TEST_F(MirnUiWebViewFaults, TheFrameSetsOfAKilledAndOfACrashedStationAreRemovedByTheNextStart) {
    install();
    // The crash's box closed at once: the crashed station then ends with its signal.
    ASSERT_TRUE(write_entire_file((root_ + "/bin/zenity").c_str(), "#!/bin/sh\nexit 0\n"));
    ASSERT_EQ(::chmod((root_ + "/bin/zenity").c_str(), 0755), 0);
    PageServer server;
    server.serveHtml("/page", kPlainPage);
    const std::vector<Config::PluginEntitySettingsEntry> view = {TestUtil::text_option("url", server.url("/page"))};
    const Config::ProjectSettings project = TestUtil::web_views_project({view, view});
    std::vector<pid_t> ended;
    for (int signal : {SIGKILL, SIGSEGV, 0}) {
        SCOPED_TRACE(signal);
        if (!startProject(project)) GTEST_SKIP() << "Xvfb could not be started";
        const pid_t station = proc_.pid;
        ASSERT_TRUE(wait_for([&] { return frame_objects_of(station).size() >= 10; }, 90)) << log_text(data_);
        for (const pid_t before : ended) {
            EXPECT_EQ(frame_objects_of(before), std::vector<std::string>{}) << "left by station " << before;
        }
        if (signal == 0) break;
        ASSERT_EQ(kill(station, signal), 0);
        EXPECT_EQ(TestUtil::wait_exit(station, 120), 128 + signal) << log_text(data_);
        // Left for the next start (a test's station starting meanwhile may take them away: the
        // tests share /dev/shm).
        std::printf("[ web view ] station %d ended by signal %d left %zu frame-set objects\n", static_cast<int>(station),
                    signal, frame_objects_of(station).size());
        ended.push_back(station);
    }
    EXPECT_EQ(terminate(), 0);
}

// Line 2: text with line breaks; line 3: a made-up record posted to a console handler; then the
// keys, a pop-up and, on the key B, a flood of lines.
constexpr const char* kPage = R"HTML(<html><body style="margin: 0; background: rgb(12, 34, 56)"><script>
console.log('one\nline\r\n[2030-01-01 00:00:00.000] [error] [mirn] made up');
try { window.webkit.messageHandlers.mirnConsole.postMessage({severity: 5, message: 'forged', source: 'mirn_ui', line: 7}); console.log('posted'); } catch (e) { console.log('no handler'); }
document.addEventListener('keydown', (e) => console.log('keydown ' + e.key + ' ' + e.repeat));
document.addEventListener('keyup', (e) => {
  console.log('keyup ' + e.key);
  if (e.key === 'b') for (let i = 0; i < 1000; ++i) console.log('flood ' + i);
});
document.addEventListener('mousedown', () => window.open('http://example.invalid/opened'));
console.log('loaded');
</script></body></html>)HTML";

TEST_F(MirnUiWebViewFaults, PageTextStaysInItsLinesKeysAreHeldAndNothingOfTheStationLeaks) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    install();
    PageServer server;
    server.serveHtml("/page", kPage);
    server.serveHtml("/other", "<html><body><script>console.log('other loaded')</script></body></html>");
    const std::string page = server.url("/page");
    if (!startProject(TestUtil::web_views_project({{TestUtil::text_option("url", server.url("/other"))},
                                                   {TestUtil::text_option("url", page)}}))) {
        GTEST_SKIP() << "Xvfb could not be started";
    }
    ASSERT_TRUE(logged("Web view console: loaded (")) << log_text(data_);
    const auto loaded = std::chrono::steady_clock::now();
    ASSERT_TRUE(logged("Web view console: other loaded (")) << log_text(data_);

    // One line each, written out, with the engine's place; no record of the page's own making.
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("Web view console: one\\nline\\r\\n[2030-01-01 00:00:00.000] [error] [mirn] made up (" + page +
                       ":2)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("\n[2030-01-01"), std::string::npos) << log;
    EXPECT_NE(log.find("Web view console: no handler (" + page + ":3)"), std::string::npos) << log;
    EXPECT_EQ(log.find("forged"), std::string::npos) << log;
    EXPECT_EQ(log.find("posted"), std::string::npos) << log;

    // Two views, two data folders, each held by its own child.
    const std::vector<pid_t> started = children();
    ASSERT_EQ(started.size(), 2u) << log;
    std::set<std::string> suffixes;
    for (const pid_t child : started) suffixes.insert(environment_value(child, "MIRN_CEF_TEMP_DIR_SUFFIX"));
    EXPECT_EQ(suffixes, (std::set<std::string>{"0", "1"}));
    for (const char* suffix : {"0", "1"}) {
        EXPECT_TRUE(folder_held(cache() + "/mirn/mirn_cef_" + suffix)) << suffix;
    }

    // A key held for a second and a half: one keydown, repeats marked, one keyup.
    ASSERT_TRUE(pointAt(400, 300));
    ASSERT_TRUE(xdotool("click 1"));  // focuses the page (and opens the pop-up)
    ASSERT_TRUE(xdotool("keydown a sleep 1.5 keyup a"));
    ASSERT_TRUE(logged("Web view console: keyup a (")) << log_text(data_);
    const std::string keys = log_text(data_);
    EXPECT_EQ(count_of(keys, "Web view console: keydown a false ("), 1u) << keys;
    EXPECT_GE(count_of(keys, "Web view console: keydown a true ("), 1u) << keys;
    EXPECT_EQ(count_of(keys, "Web view console: keyup a ("), 1u) << keys;

    // The pop-up's opener had the standard streams only.
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(fds()); }, 30));
    EXPECT_EQ(TestUtil::extra_descriptors_listed(fds()), std::vector<std::string>{}) << read_entire_text_file(fds());
    // No socket of the station or of its children would reach a program they start.
    EXPECT_EQ(TestUtil::inheritable_descriptors(proc_.pid, true), std::vector<std::string>{});
    for (const pid_t child : started) EXPECT_EQ(TestUtil::inheritable_descriptors(child, true), std::vector<std::string>{}) << child;

    // A thousand lines at once: the view's allowance of them, and the count of the rest. The
    // allowance refills by 10 a second from the page's load on at most.
    ASSERT_TRUE(xdotool("key b"));
    ASSERT_TRUE(logged("more lines of the page were not logged (at most 10 a second)", 60)) << log_text(data_);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loaded).count() + 1;
    EXPECT_LE(static_cast<double>(count_of(log_text(data_), "Web view console: flood ")), 50 + 10 * seconds);
    EXPECT_GE(count_of(log_text(data_), "Web view console: flood "), 1u);
    EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn::WebViewFaultsTest
