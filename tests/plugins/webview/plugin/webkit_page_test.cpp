// The real webview_child with its browser engine (WebKitGTK) on an X server of the test's own,
// driven by the test in the plug-in's place with the station's own frame set: pages served by
// the test on 127.0.0.1 arrive in the shared images with their exact colours; clicks, keys,
// characters and the wheel reach the page; zoom is reported as the scale; console lines come
// back with their level, source address and line; the cursor shape follows the element under
// the pointer; an open <select> list is laid over the page and picked by a click; what a page
// may not do (local files, downloads) it cannot do, and a click that asks for 400 new windows
// opens one (five a minute at most, with no thread per opener); printing, script dialogs, the
// colour chooser, full screen, the right click's menu and a field's suggestions open no window
// on the display, each request the child answers told once per kind and page, and the page's
// script goes on; the child listens on no socket and
// its engine's processes end with it. Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/canned_https_server.h"
#include "support/private_x_server.h"
#include "support/process_descriptors.h"
#include "support/test_support.h"
#include "support/x_windows.h"

#include <nlohmann/json.hpp>

#include "plugins/webview/child_process/pop_up_gate.h"
#include "plugins/webview/plugin/host_frame_set.h"
#include "plugins/webview/plugin/page_script_service.h"
#include "plugins/webview/plugin/peer_check.h"
#include "plugins/webview/support/connect_proxy.h"
#include "plugins/webview/support/fake_plugin.h"
#include "plugins/webview/support/page_server.h"
#include "plugins/webview/support/test_pages.h"

namespace Mirn::Webview {
namespace {

using namespace std::chrono_literals;
using TestUtil::FakePlugin;
using TestUtil::PageServer;
using TestUtil::read_text;
using TestUtil::kGrowingPage;
using TestUtil::kPlainPage;
using TestUtil::kDialogsPage;
using TestUtil::descendants_named;
using TestUtil::descendants_of;
using TestUtil::extra_descriptors_listed;
using TestUtil::inheritable_descriptors;

constexpr int32_t kWidth = 640, kHeight = 400;

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rgba& c) {
    return o << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

// Socket inodes of the process's descriptors.
std::set<std::string> socket_inodes(pid_t pid) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (target.rfind("socket:[", 0) == 0) out.insert(target.substr(8, target.size() - 9));
    }
    return out;
}

// Inodes of listening TCP sockets (state 0A) and listening Unix sockets of the machine.
std::set<std::string> listening_inodes() {
    std::set<std::string> out;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
            f >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
            if (state == "0A") out.insert(inode);
        }
    }
    std::ifstream unix("/proc/net/unix");
    std::string line;
    std::getline(unix, line);
    while (std::getline(unix, line)) {
        std::istringstream f(line);
        std::string num, refs, protocol, flags, type, st, inode;
        f >> num >> refs >> protocol >> flags >> type >> st >> inode;
        if (flags == "00010000") out.insert(inode);  // __SO_ACCEPTCON: listening
    }
    return out;
}

class WebviewWebKitPage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(MIRN_WEBVIEW_CHILD)) GTEST_SKIP() << "no webview_child";
        x_ = std::make_unique<TestUtil::PrivateXServer>("1280x800x24");
        if (x_->display().empty()) GTEST_SKIP() << "Xvfb could not be started";
        folder_ = TestUtil::make_temp_dir("webview_page");
        folder_.pop_back();
        setenv("DISPLAY", x_->display().c_str(), 1);
        setenv("XDG_CACHE_HOME", (folder_ + "/cache").c_str(), 1);
        setenv("HOME", folder_.c_str(), 1);
        setenv("MIRN_CEF_TEMP_DIR_SUFFIX", "0", 1);
        unsetenv("MIRN_WEBVIEW_ENGINE");
        unsetenv("MIRN_CEF_CLEAR_SESSION_COOKIES");
        unsetenv("MIRN_WEBVIEW_TRUSTED_ORIGINS");
        unsetenv("MIRN_WEBVIEW_MEMORY_LIMIT_MB");
        unsetProxies();
    }
    void TearDown() override {
        if (plugin_) {
            plugin_->send(Quit{});
            plugin_->waitExit(10);
        }
        plugin_.reset();
        unsetProxies();
        if (path_) setenv("PATH", path_->c_str(), 1);
        if (!folder_.empty()) removeFolder();
    }
    // The engine's own processes (network, web) end after the child, on their own time: while
    // they clear their storage a removal can meet files that vanish under it. Tried again until
    // the folder is gone.
    void removeFolder() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
            if (!ec && !std::filesystem::exists(folder_, ec)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "could not remove " << folder_;
    }

    static void unsetProxies() {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"}) {
            unsetenv(name);
        }
    }
    // The number of times the child's standard error holds `text`.
    size_t stderrCount(const std::string& text) const {
        const std::string all = plugin_->stderrText();
        size_t count = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
        return count;
    }

    // The desktop's opener as a stand-in first on PATH: `bin`/xdg-open running the shell lines
    // `script` (PATH is restored after the test).
    void openerStub(const std::string& script) {
        const std::string bin = folder_ + "/bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\n" << script << "\n";
        std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        if (!path_) path_ = path != nullptr ? path : "/usr/bin:/bin";
        setenv("PATH", (bin + ":" + *path_).c_str(), 1);
    }
    // The lines of a file the stand-in wrote.
    static std::vector<std::string> file_lines(const std::string& file) {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Starts the child (page-script port `scriptPort`), gives it a frame set and the address.
    void open(const std::string& address, uint16_t scriptPort = 1) {
        plugin_ = std::make_unique<FakePlugin>();
        ASSERT_TRUE(plugin_->start(MIRN_WEBVIEW_CHILD, {"MIRN_CEF_CHILD_PROCESS", "{port}", std::to_string(scriptPort), "test 1.0"}));
        ASSERT_TRUE(plugin_->accept(30)) << plugin_->stderrText();
        std::string error;
        frames_ = HostFrameSet::New::create(kWidth, kHeight, &error);
        ASSERT_TRUE(frames_) << error;
        ASSERT_TRUE(plugin_->send(Navigate{address}));
        ASSERT_TRUE(plugin_->send(frames_->setup()));
        ASSERT_TRUE(plugin_->send(Heartbeat{}));
    }
    // Whether a reply line (of those so far, kept, or those within `seconds`) is `wanted`, or
    // with `prefix` true begins with it (the line into `found`).
    bool replyComes(const std::string& wanted, double seconds = 30, bool prefix = false, std::string* found = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            for (const std::string& line : lines_) {
                if (prefix ? line.rfind(wanted, 0) == 0 : line == wanted) {
                    if (found) *found = line;
                    return true;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            plugin_->send(Heartbeat{});
            if (std::optional<std::string> line = plugin_->readLine(0.2)) lines_.push_back(*line);
        }
    }
    bool replyStartsWith(const std::string& prefix, std::string* found, double seconds = 30) {
        return replyComes(prefix, seconds, true, found);
    }
    // Waits for a frame where `test` holds; reads replies meanwhile.
    bool frameWhere(const std::function<bool()>& test, double seconds = 30) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (frames_->takeNewest(pixels_) && test()) return true;
            plugin_->send(Heartbeat{});
            if (std::optional<std::string> line = plugin_->readLine(0.02)) lines_.push_back(*line);
        }
        return false;
    }
    // Whether `done` holds within `seconds`, the child's replies read meanwhile. No frame is
    // needed: a page that does not change draws none.
    bool within(const std::function<bool()>& done, double seconds = 30) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            plugin_->send(Heartbeat{});
            if (std::optional<std::string> line = plugin_->readLine(0.02)) lines_.push_back(*line);
        }
    }
    // The page's pixel at (x, y), top-left origin, of the last frame taken.
    Rgba at(int32_t x, int32_t y) const {
        const size_t i = (static_cast<size_t>(kHeight - 1 - y) * kWidth + static_cast<size_t>(x)) * 4;
        if (pixels_.size() < i + 4) return {0, 0, 0, 0};
        return Rgba{pixels_[i], pixels_[i + 1], pixels_[i + 2], pixels_[i + 3]};
    }
    // The replies so far, for failure messages.
    std::string seen() const {
        std::string out;
        for (const std::string& line : lines_) out += line + "\n";
        return out;
    }
    void events(std::vector<WebviewEvent> list) { ASSERT_TRUE(plugin_->send(Events{std::move(list)})); }
    void click(int32_t x, int32_t y) {
        ASSERT_TRUE(plugin_->send(MouseState{x, y}));
        events({MouseButtonEvent{0, 1, 0}});
        events({MouseButtonEvent{0, 0, 0}});
    }
    // A key as the station's window reports it: press, the character it types, release.
    void type(int32_t glfwKey, uint32_t character, int32_t mods = 0) {
        events({KeyEvent{glfwKey, 0, 1, mods}, CharEvent{character}, KeyEvent{glfwKey, 0, 0, mods}});
    }
    bool logged(const std::string& message, double seconds = 30) {
        std::string found;
        return replyStartsWith("{\"Log\":{\"level\":2,\"message\":\"" + message + "\"", &found, seconds);
    }
    // The PageState reply of `condition` for `address`.
    bool pageState(const std::string& condition, const std::string& address, double seconds = 30) {
        return replyComes("{\"PageState\":{\"condition\":\"" + condition + "\",\"address\":\"" + address + "\"}}",
                          seconds);
    }
    // The console lines of the page so far (their message texts, as JSON writes them).
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const std::string& line : lines_) {
            const size_t at = line.find("\"message\":\"");
            if (line.rfind("{\"Log\"", 0) != 0 || at == std::string::npos) continue;
            const size_t start = at + 11;
            out.push_back(line.substr(start, line.find("\",\"source\"", start) - start));
        }
        return out;
    }

    std::unique_ptr<TestUtil::PrivateXServer> x_;
    std::string folder_;
    std::unique_ptr<FakePlugin> plugin_;
    std::unique_ptr<HostFrameSet> frames_;
    std::vector<uint8_t> pixels_;
    std::vector<std::string> lines_;
    std::optional<std::string> path_;  // PATH before openerStub
};

// Line 9 of the page holds its console.warn.
constexpr const char* kInputPage = R"(<html><head><style>
body { margin: 0; background: rgb(12, 34, 56); }
#box { position: absolute; left: 0; top: 0; width: 100px; height: 50px; background: rgb(200, 100, 50); }
#field { position: absolute; left: 20px; top: 100px; width: 200px; height: 30px; }
#link { position: absolute; left: 20px; top: 160px; font-size: 30px; color: white; }
#tall { position: absolute; left: 0; top: 0; width: 10px; height: 4000px; }
</style></head><body><div id="box"></div><input id="field"><a id="link" href="/other">a link</a><div id="tall"></div>
<script>
console.warn('page warning');
document.getElementById('field').addEventListener('input', (e) => console.log('value ' + e.target.value));
document.getElementById('field').addEventListener('focus', () => console.log('field focused'));
window.addEventListener('scroll', () => console.log('scrolled ' + (window.scrollY > 0 ? 'down' : 'top')));
console.log('loaded');
</script></body></html>)";

TEST_F(WebviewWebKitPage, ShowsThePageExactlyAndTakesInputZoomAndCursor) {
    PageServer server;
    server.serveHtml("/page", kInputPage);
    open(server.url("/page"));
    ASSERT_TRUE(frameWhere([&] { return at(10, 10) == Rgba{200, 100, 50, 255} && at(400, 300) == Rgba{12, 34, 56, 255}; }))
        << at(10, 10) << " " << at(400, 300) << "\n" << plugin_->stderrText();

    // The warning with its level, address and line.
    EXPECT_TRUE(replyComes("{\"Log\":{\"level\":3,\"message\":\"page warning\",\"source\":\"" + server.url("/page") +
                           "\",\"line\":9}}"))
        << seen();
    ASSERT_TRUE(logged("loaded"));

    // Cursor shapes: the I-beam over the field, the hand over the link.
    ASSERT_TRUE(plugin_->send(MouseState{100, 115}));
    EXPECT_TRUE(replyComes("{\"SetMouseCursor\":3}"));
    ASSERT_TRUE(plugin_->send(MouseState{40, 180}));
    EXPECT_TRUE(replyComes("{\"SetMouseCursor\":2}"));

    // A click into the field, then "hi!" typed as the station's keyboard sends it.
    ASSERT_TRUE(plugin_->send(Focused{true}));
    click(100, 115);
    ASSERT_TRUE(logged("field focused")) << seen();
    type(72, 'h');
    type(73, 'i');
    type(49, '!', 0x01);  // Shift+1
    EXPECT_TRUE(logged("value hi!")) << seen() << plugin_->stderrText();

    // The wheel scrolls the page.
    ASSERT_TRUE(plugin_->send(MouseState{400, 300}));
    events({ScrollEvent{0, -2}});
    EXPECT_TRUE(logged("scrolled down"));
    events({ScrollEvent{0, 40}});
    EXPECT_TRUE(logged("scrolled top"));

    // Zoom in: the scale 1.2 is reported and the box is drawn 1.2 times larger.
    ASSERT_TRUE(plugin_->send(ZoomIn{}));
    EXPECT_TRUE(replyComes("{\"CurrentScale\":1.2}"));
    EXPECT_TRUE(frameWhere([&] { return at(110, 55) == Rgba{200, 100, 50, 255} && at(125, 65) == Rgba{12, 34, 56, 255}; }))
        << at(110, 55);
}

constexpr const char* kSelectPage = R"(<html><head><style>
body { margin: 0; background: rgb(12, 34, 56); }
select { position: absolute; left: 50px; top: 40px; width: 150px; height: 24px; }
</style></head><body><select id="s"><option>first</option><option>second</option><option>third</option></select>
<script>
document.getElementById('s').addEventListener('change', (e) => console.log('picked ' + e.target.value));
console.log('loaded');
</script></body></html>)";

TEST_F(WebviewWebKitPage, AnOpenSelectListIsLaidOverThePageAndPickedByAClick) {
    PageServer server;
    server.serveHtml("/select", kSelectPage);
    open(server.url("/select"));
    ASSERT_TRUE(logged("loaded"));
    ASSERT_TRUE(frameWhere([&] { return at(100, 100) == Rgba{12, 34, 56, 255}; }));
    click(100, 52);
    // The list under the element: its rows are drawn where the page's background was.
    ASSERT_TRUE(frameWhere([&] { return at(100, 80) != Rgba{12, 34, 56, 255} && at(100, 90) != Rgba{12, 34, 56, 255}; }))
        << at(100, 80) << "\n" << seen() << plugin_->stderrText();
    EXPECT_EQ(at(400, 300), (Rgba{12, 34, 56, 255})) << "the page beside the list";
    // The second row of the list (rows of 20 pixels below the element's bottom at 64).
    click(100, 64 + 1 + 20 + 10);
    EXPECT_TRUE(logged("picked second"));
    EXPECT_TRUE(frameWhere([&] { return at(100, 90) == Rgba{12, 34, 56, 255}; })) << "the list closed";
}

TEST_F(WebviewWebKitPage, APageReachesNoLocalFileStartsNoDownloadAndTheChildListensOnNoSocket) {
    const std::string secret = folder_ + "/secret.txt";
    { std::ofstream(secret) << "local secret"; }
    PageServer server;
    server.serve("/file.bin", PageServer::Reply{"application/octet-stream", std::string(4096, 'x'),
                                                "Content-Disposition: attachment; filename=\"file.bin\"\r\n"});
    server.serveHtml("/page", std::string(R"(<html><body>
<iframe id="frame" src="file://)") + secret + R"("></iframe>
<a id="local" href="file://)" + secret + R"(">local</a>
<script>
fetch('file://)" + secret + R"(').then((r) => r.text()).then((t) => console.log('fetched ' + t),
                                      () => console.log('fetch refused'));
const x = new XMLHttpRequest();
try { x.open('GET', 'file://)" + secret + R"(', false); x.send(); console.log('xhr ' + x.responseText); }
catch (e) { console.log('xhr refused'); }
window.addEventListener('load', () => {
  let text = 'none';
  try { text = document.getElementById('frame').contentDocument.body.innerText; } catch (e) { text = 'blocked'; }
  console.log('frame ' + (text.indexOf('local secret') >= 0 ? 'read' : 'unread'));
  console.log('loaded');
});
</script></body></html>)");
    open(server.url("/page"));
    ASSERT_TRUE(logged("loaded")) << plugin_->stderrText();
    EXPECT_TRUE(logged("fetch refused"));
    EXPECT_TRUE(logged("xhr refused"));
    EXPECT_TRUE(logged("frame unread"));
    for (const std::string& line : lines_) {
        EXPECT_EQ(line.find("local secret"), std::string::npos) << line;
    }

    // The child itself listens on no socket.
    const std::set<std::string> listening = listening_inodes();
    for (const std::string& inode : socket_inodes(plugin_->pid())) {
        EXPECT_EQ(listening.count(inode), 0u) << "socket " << inode << " listens";
    }

    // A download is refused: nothing is written anywhere under the test's home.
    ASSERT_TRUE(plugin_->send(Navigate{server.url("/file.bin")}));
    ASSERT_TRUE(TestUtil::wait_for([&] { return server.requested("/file.bin"); }, 30));
    ASSERT_TRUE(TestUtil::wait_for([&] { return plugin_->stderrText().find("A download from the page was refused") !=
                                               std::string::npos; },
                                   30))
        << plugin_->stderrText();
    std::this_thread::sleep_for(1s);  // room for a file that the refused download must not write
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
        EXPECT_EQ(entry.path().filename().string().find("file.bin"), std::string::npos) << entry.path();
    }
}

TEST_F(WebviewWebKitPage, ALinkToALocalFileIsNotFollowed) {
    const std::string secret = folder_ + "/secret.html";
    { std::ofstream(secret) << "<html><body><script>console.log('local page shown')</script></body></html>"; }
    PageServer server;
    server.serveHtml("/page", std::string(R"(<html><head><style>body { margin: 0 }
a { position: absolute; left: 0; top: 0; width: 300px; height: 100px; display: block; background: red; }
</style></head><body><a href="file://)") + secret + R"(">local</a>
<script>
document.querySelector('a').addEventListener('click', () => console.log('link clicked'));
console.log('loaded');
</script></body></html>)");
    open(server.url("/page"));
    ASSERT_TRUE(logged("loaded"));
    click(50, 50);
    ASSERT_TRUE(logged("link clicked")) << seen();
    EXPECT_FALSE(logged("local page shown", 3)) << seen();
    EXPECT_TRUE(frameWhere([&] { return at(50, 50) == Rgba{255, 0, 0, 255}; })) << "the page stays";
    // The plug-in's own navigation to a local page is carried out.
    ASSERT_TRUE(plugin_->send(Navigate{"file://" + secret}));
    EXPECT_TRUE(logged("local page shown"));
}

TEST_F(WebviewWebKitPage, PopUpsOfWebAddressesGoToTheDesktopsBrowserWithTheStandardStreamsOnlyAndNoOtherOpens) {
    // xdg-open as the desktop's opener: it writes what it was given and the descriptors it has.
    const std::string opened = folder_ + "/opened.txt", fds = folder_ + "/fds.txt";
    openerStub("printf '%s\\n' \"$*\" >> '" + opened + "'\nls -l /proc/self/fd >> '" + fds + "'");

    PageServer server;
    server.serveHtml("/page", R"HTML(<html><head><style>body { margin: 0 }
div, a { position: absolute; left: 0; width: 200px; height: 50px; display: block; }
#web { top: 0; } #file { top: 100px; } #blank { top: 200px; }
</style></head><body>
<div id="web" onclick="window.open('http://example.invalid/web?a=1&b=2'); console.log('web asked')"></div>
<div id="file" onclick="window.open('file:///etc/hostname'); console.log('file asked')"></div>
<a id="blank" href="https://example.invalid/blank" target="_blank">new window</a>
<script>console.log('loaded')</script></body></html>)HTML");
    open(server.url("/page"));
    ASSERT_TRUE(logged("loaded"));
    click(50, 120);
    ASSERT_TRUE(logged("file asked")) << seen() << plugin_->stderrText();
    click(50, 20);
    ASSERT_TRUE(logged("web asked")) << seen() << plugin_->stderrText() << read_text(opened);
    click(50, 210);
    const auto opened_lines = [&] { return file_lines(opened); };
    EXPECT_TRUE(within([&] { return opened_lines().size() >= 2; }));
    within([] { return false; }, 0.5);
    EXPECT_EQ(opened_lines(), (std::vector<std::string>{"http://example.invalid/web?a=1&b=2", "https://example.invalid/blank"}));
    // Neither got the child's link (nor anything else of it): the browser it would start outlives
    // the child, and a link it held would stay open for good.
    EXPECT_EQ(extra_descriptors_listed(fds), std::vector<std::string>{}) << read_text(fds);
    EXPECT_NE(read_text(fds).find(" 0 -> "), std::string::npos) << read_text(fds);
    // Nor would any other program the child starts: every socket and file it holds is
    // close-on-exec, but for what the engine's libraries open without it, which the spawn above
    // leaves out too: the random source (JavaScriptCore's allocator, GLib's random numbers) and
    // the memory figures its memory-pressure monitor reads now and then (/proc, the cgroup's).
    std::vector<std::string> inheritable = inheritable_descriptors(plugin_->pid());
    std::erase_if(inheritable, [](const std::string& fd) {
        for (const char* engines : {" -> /dev/urandom", " -> /proc/", " -> /sys/fs/cgroup/"}) {
            if (fd.find(engines) != std::string::npos) return true;
        }
        return false;
    });
    EXPECT_EQ(inheritable, std::vector<std::string>{});
}

// A page whose click handler asks for 400 new windows (200 window.open, 200 clicks on links
// with a new-window target), and that asks at load and from a timer 2 s after its first click.
constexpr const char* kBurstPage = R"HTML(<html><head><style>body { margin: 0 }
#burst { position: absolute; left: 0; top: 0; width: 300px; height: 100px; background: red; }
</style></head><body><div id="burst"></div><script>
const links = [];
for (let i = 0; i < 200; ++i) {
  const a = document.createElement('a');
  a.href = 'https://example.invalid/link/' + i;
  a.target = '_blank';
  document.body.appendChild(a);
  links.push(a);
}
let clicks = 0;
document.getElementById('burst').addEventListener('click', () => {
  ++clicks;
  for (let i = 0; i < 200; ++i) {
    window.open('https://example.invalid/open/' + clicks + '/' + i);
    links[i].click();
  }
  console.log('asked ' + clicks);
  if (clicks === 1) setTimeout(() => { window.open('https://example.invalid/late'); console.log('late asked'); }, 2000);
});
for (let i = 0; i < 20; ++i) {
  window.open('https://example.invalid/load/' + i);
  links[i].click();
}
console.log('loaded');
</script></body></html>)HTML";

// The counts of the child's "Refused N pop-ups" lines so far.
std::vector<int> refusal_counts(const std::string& stderrText) {
    std::vector<int> out;
    std::istringstream in(stderrText);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Refused ", 0) == 0 && line.find(" pop-up") != std::string::npos) out.push_back(std::stoi(line.substr(8)));
    }
    return out;
}

TEST_F(WebviewWebKitPage, OnePressOpensOneNewWindowAtMostFiveAMinuteAndNoneWithoutAPress) {
    // The opener writes its address and stays three seconds, as a real one handing over may.
    const std::string opened = folder_ + "/opened.txt";
    openerStub("printf '%s\\n' \"$1\" >> '" + opened + "'\nsleep 3");
    PageServer server;
    server.serveHtml("/burst", kBurstPage);
    open(server.url("/burst"));
    ASSERT_TRUE(logged("loaded")) << seen() << plugin_->stderrText();
    const pid_t child = plugin_->pid();
    // At load, without a press: nothing.
    within([] { return false; }, 1.0);
    EXPECT_EQ(file_lines(opened), std::vector<std::string>{});
    const int threadsBefore = TestUtil::thread_count(child);

    // Presses, each asking for 400: one window each, five in the minute; the child's threads
    // counted all along. The sixth press is made only while the minute of the first is young
    // enough that its burst is surely inside it (any machine that gets through a press in 10 s).
    const auto firstPress = std::chrono::steady_clock::now();
    int threadsMost = threadsBefore;
    const auto refused = [&] {
        int sum = 0;
        for (const int n : refusal_counts(plugin_->stderrText())) sum += n;
        return sum;
    };
    std::vector<size_t> openedAfter;
    for (int press = 1; press <= 6; ++press) {
        SCOPED_TRACE(press);
        if (press == 6 && std::chrono::steady_clock::now() - firstPress > 50s) {
            std::printf("The sixth press is left out: five took more than 50 s on this machine\n");
            break;
        }
        const int refusedBefore = refused();
        click(150, 50);
        ASSERT_TRUE(logged("asked " + std::to_string(press))) << seen() << plugin_->stderrText();
        // The burst is over when its refusals are told: 399 of the 400 (all 400 for the sixth).
        const int expected = press <= PopUpGate::kPerMinute ? 399 : 400;
        EXPECT_TRUE(within([&] {
            threadsMost = std::max(threadsMost, TestUtil::thread_count(child));
            return refused() - refusedBefore >= expected;
        }))
            << plugin_->stderrText();
        EXPECT_EQ(refused() - refusedBefore, expected) << plugin_->stderrText();
        within([&] {
            threadsMost = std::max(threadsMost, TestUtil::thread_count(child));
            return file_lines(opened).size() >= static_cast<size_t>(std::min(press, 5));
        }, 10);
        if (press == 1) {
            // The page's timer, 2 s after the press: no window.
            EXPECT_TRUE(logged("late asked")) << seen();
            within([&] { return false; }, 0.5);
            EXPECT_EQ(file_lines(opened).size(), 1u);
        }
        openedAfter.push_back(file_lines(opened).size());
    }
    std::vector<std::string> expected;
    for (int press = 1; press <= 5; ++press) expected.push_back("https://example.invalid/open/" + std::to_string(press) + "/0");
    EXPECT_EQ(file_lines(opened), expected) << plugin_->stderrText();
    std::vector<size_t> counts{1, 2, 3, 4, 5, 5};
    counts.resize(openedAfter.size());
    EXPECT_EQ(openedAfter, counts);
    // Told per burst, not per refusal: one line per press (two if a loaded machine paused a
    // press's burst for a second).
    const std::vector<int> lines = refusal_counts(plugin_->stderrText());
    EXPECT_GE(lines.size(), openedAfter.size());
    EXPECT_LE(lines.size(), 2 * openedAfter.size()) << plugin_->stderrText();
    EXPECT_NE(plugin_->stderrText().find("Refused 399 pop-ups of the page " + server.url("/burst") +
                                         ": a page opens one per press of the operator's, at most 5 a minute"),
              std::string::npos)
        << plugin_->stderrText();

    // No thread per program started (one reaper for the child, a few of the engine's own that
    // come and go), and every opener collected once it ended.
    EXPECT_LE(threadsMost, threadsBefore + 4) << "threads before the presses: " << threadsBefore;
    EXPECT_TRUE(within([&] { return descendants_named(child, "xdg-open").empty(); }, 20));
    EXPECT_TRUE(within([&] { return TestUtil::zombie_children_of(child).empty(); }, 20));
}

// The PageRequest reply of `kind` for `origin` with `repeats`.
std::string page_request(const std::string& kind, const std::string& origin, uint32_t repeats) {
    return "{\"PageRequest\":{\"kind\":\"" + kind + "\",\"origin\":\"" + origin + "\",\"repeats\":" +
           std::to_string(repeats) + "}}";
}

// The PageRequest replies so far.
std::vector<std::string> page_requests(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.rfind("{\"PageRequest\"", 0) == 0) out.push_back(line);
    }
    return out;
}

// The repeats of the PageRequest reply of `kind` for `origin` that told repeats; 0 when none did.
uint32_t repeats_told(const std::vector<std::string>& lines, const std::string& kind, const std::string& origin) {
    const std::string prefix = page_request(kind, origin, 0);
    const std::string head = prefix.substr(0, prefix.size() - 3);  // up to "repeats":
    for (const std::string& line : page_requests(lines)) {
        if (line.rfind(head, 0) == 0 && line != prefix) return static_cast<uint32_t>(std::stoul(line.substr(head.size())));
    }
    return 0;
}

TEST_F(WebviewWebKitPage, APagesPrintAlertConfirmAndPromptFromATimerOpenNoWindowAndItsScriptGoesOn) {
    PageServer server, other;
    server.serveHtml("/dialogs", kDialogsPage);
    other.serveHtml("/other", "<html><body><script>console.log('other loaded')</script></body></html>");
    const std::vector<TestUtil::XTopLevelWindow> before = TestUtil::x_viewable_windows(x_->display());
    std::vector<TestUtil::XTopLevelWindow> appeared;
    const auto watchWindows = [&] {
        for (const TestUtil::XTopLevelWindow& w : TestUtil::x_viewable_windows(x_->display())) {
            if (std::find(before.begin(), before.end(), w) == before.end() &&
                std::find(appeared.begin(), appeared.end(), w) == appeared.end()) {
                appeared.push_back(w);
            }
        }
    };
    open(server.url("/dialogs"));
    ASSERT_TRUE(logged("loaded")) << seen() << plugin_->stderrText();
    // The script has its answers at once (Cancel, no text) and goes on asking.
    EXPECT_TRUE(logged("answers false null")) << seen() << plugin_->stderrText();
    EXPECT_TRUE(within([&] {
        watchWindows();
        const std::vector<std::string> said = messages();
        return std::find(said.begin(), said.end(), "tick 30") != said.end() || !appeared.empty();
    }))
        << seen() << plugin_->stderrText();
    const std::vector<std::string> kinds = {"PrintDialog", "AlertDialog", "ConfirmDialog", "PromptDialog"};
    std::vector<std::string> firsts;
    for (const std::string& kind : kinds) firsts.push_back(page_request(kind, server.origin(), 0));
    EXPECT_TRUE(within([&] {
        watchWindows();
        return page_requests(lines_).size() >= kinds.size();
    }, 10));
    // One of each kind, told once however often the page asks.
    std::vector<std::string> told = page_requests(lines_);
    std::sort(told.begin(), told.end());
    std::sort(firsts.begin(), firsts.end());
    EXPECT_EQ(told, firsts) << plugin_->stderrText();
    EXPECT_EQ(appeared.size(), 0u) << "a window of " << (appeared.empty() ? 0 : appeared[0].width) << " x "
                                   << (appeared.empty() ? 0 : appeared[0].height) << " appeared";
    EXPECT_NE(plugin_->stderrText().find("The web view's page " + server.origin() +
                                         " asked for a print dialog: refused (a web view opens no window of its own; "
                                         "repeats are counted)"),
              std::string::npos)
        << plugin_->stderrText();

    // Once the page is left for another origin's, the repeats of each kind are told: at least
    // one per tick after the first.
    ASSERT_TRUE(plugin_->send(Navigate{other.url("/other")}));
    ASSERT_TRUE(logged("other loaded")) << seen();
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(within([&] { return repeats_told(lines_, kind, server.origin()) > 0; }, 10)) << seen();
        EXPECT_GE(repeats_told(lines_, kind, server.origin()), 29u) << seen();
    }
    watchWindows();
    EXPECT_EQ(appeared.size(), 0u);
}

// A colour field, an element that asks for full screen when clicked, a link, a field with a
// list of suggestions, and a handler that asks before the page is left.
constexpr const char* kAskingPage = R"HTML(<html><head><style>body { margin: 0 }
#colour { position: absolute; left: 0; top: 0; width: 100px; height: 50px; }
#full { position: absolute; left: 0; top: 100px; width: 100px; height: 50px; background: red; }
#leave { position: absolute; left: 0; top: 200px; width: 100px; height: 50px; background: blue; display: block; }
#suggested { position: absolute; left: 0; top: 300px; width: 150px; height: 30px; }
</style></head><body><input id="colour" type="color"><div id="full"></div><a id="leave" href="/away">leave</a>
<input id="suggested" list="names"><datalist id="names"><option value="alpha"><option value="alpine"></datalist><script>
window.addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = 'stay?'; });
document.getElementById('colour').addEventListener('click', () => console.log('colour clicked'));
let asks = 0;
document.getElementById('full').addEventListener('click', () => {
  const n = ++asks;
  try {
    document.getElementById('full').requestFullscreen().then(() => console.log('full screen ' + n + ' entered'),
                                                             () => console.log('full screen ' + n + ' refused'));
  } catch (e) {
    console.log('full screen ' + n + ' refused');
  }
});
document.getElementById('leave').addEventListener('click', () => console.log('leave clicked'));
document.getElementById('suggested').addEventListener('focus', () => console.log('suggested focused'));
document.getElementById('suggested').addEventListener('input', (e) => console.log('suggested ' + e.target.value));
document.addEventListener('contextmenu', () => console.log('context menu'));
console.log('loaded');
</script></body></html>)HTML";

TEST_F(WebviewWebKitPage, ColourChooserFullScreenContextMenuSuggestionsAndTheQuestionBeforeLeavingOpenNoWindow) {
    PageServer server;
    server.serveHtml("/asking", kAskingPage);
    server.serveHtml("/away", "<html><body><script>console.log('away loaded')</script></body></html>");
    server.serveHtml("/station", "<html><body><script>console.log('station page loaded')</script></body></html>");
    const std::vector<TestUtil::XTopLevelWindow> before = TestUtil::x_viewable_windows(x_->display());
    const auto noNewWindow = [&](double seconds) {
        bool none = true;
        within([&] {
            for (const TestUtil::XTopLevelWindow& w : TestUtil::x_viewable_windows(x_->display())) {
                none = none && std::find(before.begin(), before.end(), w) != before.end();
            }
            return !none;
        }, seconds);
        return none;
    };
    open(server.url("/asking"));
    ASSERT_TRUE(logged("loaded")) << seen() << plugin_->stderrText();
    ASSERT_TRUE(frameWhere([&] { return at(50, 125) == Rgba{255, 0, 0, 255}; })) << at(50, 125);

    click(50, 25);
    ASSERT_TRUE(logged("colour clicked")) << seen();
    EXPECT_TRUE(replyComes(page_request("ColorChooser", server.origin(), 0), 10)) << seen() << plugin_->stderrText();
    EXPECT_TRUE(noNewWindow(1.0)) << "after the colour field's click";

    // Full screen fails in the page itself.
    click(50, 125);
    EXPECT_TRUE(logged("full screen 1 refused")) << seen() << plugin_->stderrText();
    EXPECT_TRUE(noNewWindow(0.5)) << "after the request for full screen";

    // The operator's right click reaches the page, and the engine's menu does not open.
    ASSERT_TRUE(plugin_->send(MouseState{400, 150}));
    events({MouseButtonEvent{1, 1, 0}});
    events({MouseButtonEvent{1, 0, 0}});
    ASSERT_TRUE(logged("context menu")) << seen();
    EXPECT_TRUE(noNewWindow(1.0)) << "after a right click";

    // Typing into a field with suggestions types; no list of them opens.
    click(50, 315);
    ASSERT_TRUE(logged("suggested focused")) << seen();
    type(65, 'a');
    type(76, 'l');
    ASSERT_TRUE(logged("suggested al")) << seen();
    EXPECT_TRUE(noNewWindow(1.0)) << "after typing into a field with suggestions";

    // The page's own link: its question is answered Stay, and the page stays (it still answers
    // a click, and the other page never loads).
    click(50, 225);
    ASSERT_TRUE(logged("leave clicked")) << seen();
    EXPECT_TRUE(replyComes(page_request("BeforeUnloadDialog", server.origin(), 0), 10)) << seen() << plugin_->stderrText();
    click(50, 125);
    EXPECT_TRUE(logged("full screen 2 refused")) << seen();
    EXPECT_FALSE(logged("away loaded", 1)) << seen();
    EXPECT_TRUE(noNewWindow(0.5)) << "after the question before leaving";

    // The station's own navigation leaves the page all the same, with no question told.
    ASSERT_TRUE(plugin_->send(Navigate{server.url("/station")}));
    EXPECT_TRUE(logged("station page loaded")) << seen() << plugin_->stderrText();
    EXPECT_EQ(page_requests(lines_),
              (std::vector<std::string>{page_request("ColorChooser", server.origin(), 0),
                                        page_request("BeforeUnloadDialog", server.origin(), 0)}));
}

// The names of the page's cookies, as the page sees them, sorted and joined by blanks.
constexpr const char* kCookiesPage = R"(<html><body><script>
console.log('cookies ' + document.cookie.split('; ').filter((c) => c).map((c) => c.split('=')[0]).sort().join(' '));
</script></body></html>)";

TEST_F(WebviewWebKitPage, SessionCookieCleanUpKeepsOnlyTheFourNamesAtStartForSuffixZeroAndAtShutdown) {
    PageServer server;
    std::string setCookies;
    for (const char* name : {"__Host-GAPS", "SMSV", "auth0-mf_compat", "auth0-mf", "smsv", "other"}) {
        setCookies += std::string("Set-Cookie: ") + name + "=1; Max-Age=3600; Path=/\r\n";
    }
    server.serve("/set", PageServer::Reply{"text/html", kCookiesPage, setCookies, 200});
    server.serveHtml("/show", kCookiesPage);
    constexpr const char* kAll = "cookies SMSV __Host-GAPS auth0-mf auth0-mf_compat other smsv";
    constexpr const char* kKept = "cookies SMSV __Host-GAPS auth0-mf auth0-mf_compat";
    // One run of the child: the page's cookie names, then Quit (the shutdown clean-up with it).
    // With `stallStore` the engine's network process, which holds the cookie store, is stopped
    // before the Quit, so that the shutdown's clean-up runs into its deadline.
    const auto run = [&](const std::string& path, const char* suffix, bool clear, bool stallStore = false) {
        setenv("MIRN_CEF_TEMP_DIR_SUFFIX", suffix, 1);
        if (clear) {
            setenv("MIRN_CEF_CLEAR_SESSION_COOKIES", "", 1);
        } else {
            unsetenv("MIRN_CEF_CLEAR_SESSION_COOKIES");
        }
        lines_.clear();
        open(server.url(path));
        std::string found;
        EXPECT_TRUE(replyStartsWith("{\"Log\":{\"level\":2,\"message\":\"cookies", &found)) << seen();
        const std::vector<pid_t> store =
            stallStore ? descendants_named(plugin_->pid(), "WebKitNetworkProcess") : std::vector<pid_t>{};
        EXPECT_EQ(store.empty(), !stallStore);
        for (const pid_t p : store) kill(p, SIGSTOP);
        plugin_->send(Quit{});
        EXPECT_EQ(plugin_->waitExit(10), 0) << plugin_->stderrText();
        // Said by the clean-up itself, or by the watchdog that ends the child at the same deadline.
        if (stallStore) {
            EXPECT_NE(plugin_->stderrText().find("cut short"), std::string::npos) << plugin_->stderrText();
        }
        for (const pid_t p : store) kill(p, SIGKILL);
        plugin_.reset();
        const size_t start = found.find("cookies"), end = found.find('"', start);
        return start == std::string::npos ? std::string() : found.substr(start, end - start);
    };
    for (const char* suffix : {"0", "3"}) {
        SCOPED_TRACE(suffix);
        // Set without the variable: all stay, also over a restart.
        run("/set", suffix, false);
        EXPECT_EQ(run("/show", suffix, false), kAll);
        // With the variable: suffix 0 cleans before the page starts, any suffix at shutdown.
        EXPECT_EQ(run("/show", suffix, true), std::string(suffix) == "0" ? kKept : kAll);
        EXPECT_EQ(run("/show", suffix, false), kKept);
    }
    // A shutdown clean-up cut short at its deadline is finished by the next child in the folder
    // before its page loads, also without the variable; the one after that has nothing to do.
    run("/set", "3", false);
    EXPECT_EQ(run("/show", "3", true, true), kAll);
    EXPECT_EQ(run("/show", "3", false), kKept);
    run("/set", "3", false);
    EXPECT_EQ(run("/show", "3", false), kAll);
}

// The layout client's page: 20 named messages before the connection, one registered video,
// moves asked for by the test's "move" messages, the host's video list and vehicle feedback.
constexpr const char* kLayoutPage = R"HTML(<html><head><style>
body { margin: 0; }
#video1 { position: absolute; left: 100px; top: 50px; width: 320px; height: 180px; background: black; }
</style></head><body><div id="video1" scale-x="2" z="3"></div><script>
console.log('version ' + window.mirn_version);
const client = new MirnLayoutClient();
for (let i = 0; i < 20; ++i) client.sendNamedUserMessage('queued', { i: i });
const video = document.getElementById('video1');
client.registerVideo('video1', video);
client.registerUserMessageCallback('move', (px) => {
  video.style.left = (100 + px) + 'px';
  requestAnimationFrame(() => requestAnimationFrame(() => console.log('moved ' + px)));
});
client.registerCallback((videos) => console.log('videos ' + JSON.stringify(videos.video1)));
console.log('loaded');
</script></body></html>)HTML";

constexpr const char* kForeignPage = R"HTML(<html><body><script>
console.log('client ' + typeof window.MirnLayoutClient + ' version ' + typeof window.mirn_version);
const ws = new WebSocket('ws://localhost:' + location.hash.substring(1), 'mirn_layout');
ws.onopen = () => console.log('socket open');
ws.onclose = () => console.log('socket closed');
</script></body></html>)HTML";

TEST_F(WebviewWebKitPage, TheLayoutClientOfATrustedPageTalksToTheStationsWebSocket) {
    PageServer server;
    server.serveHtml("/layout", kLayoutPage);
    server.serveHtml("/foreign", kForeignPage);
    setenv("MIRN_WEBVIEW_TRUSTED_ORIGINS", server.origin().c_str(), 1);
    auto childPid = std::make_shared<std::atomic<pid_t>>(-1);
    PageScriptService::Options options;
    options.trustedOrigins = {server.origin()};
    std::unique_ptr<PageScriptService> service;
    options.acceptPeer = [childPid, &service](uint16_t peerPort) {
        return connection_is_from_process_tree(childPid->load(), service->port(), peerPort);
    };
    std::string error;
    service = PageScriptService::New::start(options, &error);
    ASSERT_TRUE(service) << error;
    open(server.url("/layout"), service->port());
    *childPid = plugin_->pid();
    ASSERT_TRUE(logged("version test 1.0")) << seen();
    ASSERT_TRUE(logged("loaded")) << seen();

    std::vector<nlohmann::json> messages;
    const auto pump = [&](double seconds, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& text : service->takeMessages()) messages.push_back(nlohmann::json::parse(text));
            if (done && done()) return true;
            plugin_->send(Heartbeat{});
            if (std::optional<std::string> line = plugin_->readLine(0.02)) lines_.push_back(*line);
        }
        return false;
    };
    const auto count = [&](const std::function<bool(const nlohmann::json&)>& test) {
        return static_cast<int>(std::count_if(messages.begin(), messages.end(), test));
    };
    const auto is_queued = [](const nlohmann::json& m) {
        return m.value("type", "") == "UserMessage" && m["data"]["name"] == "queued";
    };
    const auto is_position = [](const nlohmann::json& m) { return m.contains("videos"); };

    // The first 17 of 20 named messages wait for the connection, then the position update.
    ASSERT_TRUE(pump(30, [&] { return count(is_queued) >= 17 && count(is_position) >= 1; })) << seen();
    pump(1, nullptr);
    ASSERT_EQ(count(is_queued), 17);
    for (int i = 0; i < 17; ++i) {
        const nlohmann::json& m = *std::find_if(messages.begin(), messages.end(), [&](const nlohmann::json& x) {
            return is_queued(x) && x["data"]["payload"]["i"] == i;
        });
        EXPECT_EQ(m["data"]["payload"]["i"], i);
    }
    const nlohmann::json first = *std::find_if(messages.begin(), messages.end(), is_position);
    EXPECT_EQ(first, nlohmann::json::parse(R"({"videos": [{"name": "video1", "position": {"x": 100, "y": 50},
        "size": {"width": 320, "height": 180}, "scale": {"x": 2.0, "y": 1.0}, "rotation": 0.0,
        "crop": {"left": 0.0, "right": 0.0, "top": 0.0, "bottom": 0.0}, "z": 3}]})"));

    // Half a pixel: no update; two pixels: one.
    const auto move = [&](double px) {
        service->broadcast(nlohmann::json{{"type", "UserMessage"}, {"data", {{"name", "move"}, {"payload", px}}}}.dump());
    };
    messages.clear();
    move(0.5);
    ASSERT_TRUE(pump(30, [&] { return lines_.back().find("moved 0.5") != std::string::npos; })) << seen();
    pump(0.5, nullptr);
    EXPECT_EQ(count(is_position), 0);
    move(2);
    ASSERT_TRUE(pump(30, [&] { return lines_.back().find("moved 2") != std::string::npos; })) << seen();
    pump(0.5, nullptr);
    ASSERT_EQ(count(is_position), 1);
    EXPECT_EQ((*std::find_if(messages.begin(), messages.end(), is_position))["videos"][0]["position"]["x"], 102);

    // The host's video list: the callbacks get it, and the dropped rectangle makes one update.
    messages.clear();
    service->broadcast(R"({"type": "VideoInfos", "data": {"videos": [{"name": "video1", "width": 640, "height": 480}]}})");
    EXPECT_TRUE(logged("videos {\\\"width\\\":640,\\\"height\\\":480}")) << seen();
    pump(1, nullptr);
    EXPECT_EQ(count(is_position), 1);

    // Vehicle feedback before the page sent client data: one answer per vehicle, user data null.
    messages.clear();
    service->broadcast(R"({"type": "UserMessage", "data": {"name": "mcp_vehicle_user_data", "payload":
        {"vehicle_feedback": {"car1": {"ack_time": 11, "ack_time_mac": "m1"}, "car2": {"ack_time": 22, "ack_time_mac": "m2"}}}}})");
    const auto is_client_data = [](const nlohmann::json& m) {
        return m.value("type", "") == "UserMessage" && m["data"]["name"] == "mcp_client_user_data";
    };
    ASSERT_TRUE(pump(30, [&] { return count(is_client_data) >= 2; })) << seen();
    pump(0.5, nullptr);
    std::vector<nlohmann::json> answers;
    for (const nlohmann::json& m : messages) {
        if (is_client_data(m)) answers.push_back(m["data"]["payload"]["client_user_data"]);
    }
    EXPECT_EQ(answers, (std::vector<nlohmann::json>{
                           nlohmann::json::parse(R"({"car1": {"ack_time_returned": 11, "ack_time_mac_returned": "m1", "user_data": null}})"),
                           nlohmann::json::parse(R"({"car2": {"ack_time_returned": 22, "ack_time_mac_returned": "m2", "user_data": null}})")}));

    // A page of another origin (localhost is not 127.0.0.1) gets no client, and its own socket
    // to the service is refused.
    lines_.clear();
    const uint32_t refusedBefore = service->refusedConnections();
    ASSERT_TRUE(plugin_->send(Navigate{"http://localhost:" + std::to_string(server.port()) + "/foreign#" +
                                       std::to_string(service->port())}));
    EXPECT_TRUE(logged("client undefined version undefined")) << seen();
    EXPECT_TRUE(logged("socket closed")) << seen();
    EXPECT_GT(service->refusedConnections(), refusedBefore);
    EXPECT_FALSE(logged("socket open", 0.5));
}

TEST_F(WebviewWebKitPage, ACertificateNoAuthorityVouchesForIsAcceptedOnThisMachineOnly) {
    // The test's own authority: no root of the system knows it.
    const TestUtil::TestPki& pki = TestUtil::test_pki("webview");
    ASSERT_TRUE(pki.ok);
    TestUtil::CannedHttpsServer https(pki);
    ASSERT_TRUE(https.running());
    https.serve("/page", TestUtil::http_reply(200, "<html><body><script>console.log('secure loaded')</script></body></html>",
                                              "Content-Type: text/html\r\n"));
    open("https://" + https.host() + "/page");
    EXPECT_TRUE(logged("secure loaded")) << seen() << plugin_->stderrText();
    EXPECT_NE(plugin_->stderrText().find("Accepted the certificate of " + https.host() + " on this machine"),
              std::string::npos)
        << plugin_->stderrText();
}

// Before a page's load the engine opens a connection to its host in advance, and the page's
// request takes that connection over while it is still being opened. A server whose first
// handshake takes longer than the advance connection waits (10 s) made the page fail with
// "Operation was cancelled", no certificate question asked; on a busy machine a certificate
// not yet accepted did the same at once. The page is loaded again, on a connection of its own,
// once its certificate is accepted: every load's advance connection stopped at the certificate
// before, which on a busy machine cut the loads again off too.
TEST_F(WebviewWebKitPage, APageWhoseFirstConnectionStallsPastTheAdvanceConnectionsWaitStillLoads) {
    const TestUtil::TestPki& pki = TestUtil::test_pki("webview");
    ASSERT_TRUE(pki.ok);
    TestUtil::CannedHttpsServer https(pki);
    ASSERT_TRUE(https.running());
    https.delayHandshakes({12.0});
    https.serve("/page", TestUtil::http_reply(200, "<html><body><script>console.log('stalled loaded')</script></body></html>",
                                              "Content-Type: text/html\r\n"));
    const std::string page = "https://" + https.host() + "/page";
    open(page);
    // Step by step, each waited for with a bound only a hang misses: on a busy machine the
    // child's start, the advance connection's 10 s, the certificate's fetch and the load again
    // add up to more than any one bound for the whole would allow.
    const auto said = [&](const std::string& text) { return plugin_->stderrText().find(text) != std::string::npos; };
    EXPECT_TRUE(within([&] { return said("The load of " + page + " was cut off by the engine's advance connection; it is loaded again"); },
                       120))
        << plugin_->stderrText();
    EXPECT_TRUE(within([&] { return said("Accepted the certificate of " + https.host() + " on this machine"); }, 120))
        << plugin_->stderrText();
    EXPECT_TRUE(logged("stalled loaded", 120)) << seen() << plugin_->stderrText();
    // The first connection, given up on, fails as it wakes; any other that stopped at the
    // certificate could have cut its load off.
    for (const TestUtil::CannedHttpsServer::Handshake& handshake : https.handshakes()) {
        if (handshake.connection > 1) {
            EXPECT_TRUE(handshake.done) << "connection " << handshake.connection << ": " << handshake.error;
        }
    }
}

// The station's own navigation while a cut-off page's certificate is still being fetched wins:
// the fetch (held here past its own 10 s) ends unheard, and the cut-off page is not loaded over
// the one the station asked for.
TEST_F(WebviewWebKitPage, ANavigationWhileACutOffPagesCertificateIsFetchedIsNotUndone) {
    const TestUtil::TestPki& pki = TestUtil::test_pki("webview");
    ASSERT_TRUE(pki.ok);
    TestUtil::CannedHttpsServer https(pki);
    ASSERT_TRUE(https.running());
    https.delayHandshakes({12.0, 12.0});  // the advance connection's, then the fetch's
    https.serve("/page", TestUtil::http_reply(200, "<html><body><script>console.log('stalled loaded')</script></body></html>",
                                              "Content-Type: text/html\r\n"));
    PageServer server;
    server.serveHtml("/other", "<html><body><script>console.log('other loaded')</script></body></html>");
    open("https://" + https.host() + "/page");
    // Once the fetch's connection waits at the server.
    ASSERT_TRUE(within([&] { return https.connections() >= 2; }, 60)) << plugin_->stderrText();
    ASSERT_NE(plugin_->stderrText().find("was cut off by the engine's advance connection"), std::string::npos)
        << plugin_->stderrText();
    ASSERT_TRUE(plugin_->send(Navigate{server.url("/other")}));
    EXPECT_TRUE(logged("other loaded")) << seen() << plugin_->stderrText();
    // The fetch's connection ends at the server 12 s in, 2 s after the fetch would have given up.
    const auto fetchEnded = [&] {
        for (const TestUtil::CannedHttpsServer::Handshake& handshake : https.handshakes()) {
            if (handshake.connection == 2) return true;
        }
        return false;
    };
    EXPECT_TRUE(within(fetchEnded, 60)) << https.handshakes().size();
    EXPECT_EQ(plugin_->stderrText().find("Could not fetch the certificate"), std::string::npos) << plugin_->stderrText();
    EXPECT_TRUE(https.requests().empty());
    EXPECT_EQ(seen().find("stalled loaded"), std::string::npos) << seen();
}

// With a proxy in the environment for every host (no no_proxy), the pages of this machine still
// come from its own server: the proxy here is on another loopback address and takes each
// CONNECT to a server of its own with a certificate of another authority, which must never be
// accepted in the name of this machine.
TEST_F(WebviewWebKitPage, ThisMachinesPagesGoStraightToItsServerWhateverProxyTheEnvironmentNames) {
    const TestUtil::TestPki& pki = TestUtil::test_pki("webview");
    const TestUtil::TestPki& elsewhere = TestUtil::test_pki("webview_elsewhere");
    ASSERT_TRUE(pki.ok && elsewhere.ok);
    TestUtil::CannedHttpsServer https(pki), far(elsewhere);
    ASSERT_TRUE(https.running() && far.running());
    const std::string body = "<html><body><script>console.log('loaded from ' + location.host)</script></body></html>";
    https.serve("/page", TestUtil::http_reply(200, body, "Content-Type: text/html\r\n"));
    far.serve("/page", TestUtil::http_reply(200, "<html><body><script>console.log('loaded elsewhere')</script></body></html>",
                                            "Content-Type: text/html\r\n"));
    TestUtil::ConnectProxy proxy("127.0.0.2", static_cast<uint16_t>(far.port()));
    ASSERT_TRUE(proxy.running());
    for (const char* name : {"https_proxy", "http_proxy", "all_proxy"}) setenv(name, proxy.url().c_str(), 1);

    const std::string port = std::to_string(https.port());
    open("https://127.0.0.1:" + port + "/page");
    EXPECT_TRUE(logged("loaded from 127.0.0.1:" + port)) << seen() << plugin_->stderrText();
    ASSERT_TRUE(plugin_->send(Navigate{"https://localhost:" + port + "/page"}));
    EXPECT_TRUE(logged("loaded from localhost:" + port)) << seen() << plugin_->stderrText();

    EXPECT_EQ(proxy.targets(), std::vector<std::string>{});
    EXPECT_EQ(far.connections(), 0);
    EXPECT_EQ(seen().find("loaded elsewhere"), std::string::npos) << seen();
    size_t pageRequests = 0;
    for (const TestUtil::CannedHttpsServer::Request& request : https.requests()) pageRequests += request.target == "/page";
    EXPECT_EQ(pageRequests, 2u);
    EXPECT_EQ(stderrCount("Accepted the certificate of 127.0.0.1:" + port + " on this machine"), 1u)
        << plugin_->stderrText();
    EXPECT_EQ(stderrCount("Accepted the certificate of localhost:" + port + " on this machine"), 1u)
        << plugin_->stderrText();
}

// A server of this machine that presents a new certificate at each connection: one certificate
// is accepted for the navigation, the next question fails the load, and the view says why in
// place of the page (its background is the failed page's, rgb(40, 40, 48)).
TEST_F(WebviewWebKitPage, AServerThatPresentsANewCertificateAtEachConnectionIsAcceptedOnceAndThePageSaysWhy) {
    const TestUtil::TestPki& pki = TestUtil::test_pki("webview");
    ASSERT_TRUE(pki.ok);
    TestUtil::CannedHttpsServer https(pki);
    ASSERT_TRUE(https.running());
    https.freshCertificates();
    https.serve("/page", TestUtil::http_reply(200, "<html><body><script>console.log('fresh loaded')</script></body></html>",
                                              "Content-Type: text/html\r\n"));
    const std::string page = "https://" + https.host() + "/page";
    open(page);
    const std::string failed = "The server at " + https.host() +
                               " presented another certificate than the one accepted for it a moment ago, so the page "
                               "is not loaded: " + page;
    EXPECT_TRUE(within([&] { return stderrCount(failed) == 1; }, 60)) << plugin_->stderrText();
    EXPECT_TRUE(frameWhere([&] { return at(kWidth / 2, kHeight - 10) == Rgba{40, 40, 48, 255}; }))
        << at(kWidth / 2, kHeight - 10);
    // No acceptance and load again after that.
    const int connections = https.connections();
    within([] { return false; }, 3);
    EXPECT_EQ(stderrCount("Accepted the certificate of " + https.host() + " on this machine"), 1u)
        << plugin_->stderrText();
    EXPECT_EQ(stderrCount(failed), 1u) << plugin_->stderrText();
    EXPECT_EQ(https.connections(), connections);
    EXPECT_EQ(seen().find("fresh loaded"), std::string::npos) << seen();
}

// Two services of this machine on one host, each with a certificate of its own that no authority
// vouches for, the first redirecting to the second: two servers, two acceptances, and the second
// page loads. The acceptance was kept by host alone, so the second server's certificate was taken
// for the first server presenting another one, and the load failed saying so.
TEST_F(WebviewWebKitPage, ARedirectBetweenTwoServicesOfThisMachineAcceptsEachOnesCertificate) {
    const TestUtil::TestPki& pki = TestUtil::test_pki("webview");
    const TestUtil::TestPki& other = TestUtil::test_pki("webview_elsewhere");
    ASSERT_TRUE(pki.ok && other.ok);
    TestUtil::CannedHttpsServer first(pki), second(other);
    ASSERT_TRUE(first.running() && second.running());
    second.serve("/page", TestUtil::http_reply(200, "<html><body><script>console.log('second loaded')</script></body></html>",
                                               "Content-Type: text/html\r\n"));
    first.serve("/page", TestUtil::http_reply(302, "", "Location: https://" + second.host() + "/page\r\n"));
    open("https://" + first.host() + "/page");
    EXPECT_TRUE(logged("second loaded", 60)) << seen() << plugin_->stderrText();
    EXPECT_EQ(stderrCount("Accepted the certificate of " + first.host() + " on this machine"), 1u)
        << plugin_->stderrText();
    EXPECT_EQ(stderrCount("Accepted the certificate of " + second.host() + " on this machine"), 1u)
        << plugin_->stderrText();
    EXPECT_EQ(plugin_->stderrText().find("presented another certificate"), std::string::npos) << plugin_->stderrText();
}

TEST_F(WebviewWebKitPage, AnyOtherCommandLineEndsAtOnceWithZero) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"MIRN_CEF_CHILD_PROCESS", "{port}", "5001"},
          std::vector<std::string>{"MIRN_CEF_CHILD_PROCESS", "{port}", "5001", "v", "x"},
          std::vector<std::string>{"mirn_cef_child_process", "{port}", "5001", "v"},
          std::vector<std::string>{"MIRN_CEF_CHILD_PROCESS", "abc", "5001", "v"},
          std::vector<std::string>{"MIRN_CEF_CHILD_PROCESS", "{port}", "abc", "v"}}) {
        FakePlugin plugin;
        ASSERT_TRUE(plugin.start(MIRN_WEBVIEW_CHILD, args));
        EXPECT_EQ(plugin.waitExit(10), 0) << args[0] << " " << args[2];
        EXPECT_FALSE(plugin.accept(0.2)) << "no link was made";
    }
}

TEST_F(WebviewWebKitPage, AfterQuitTheEnginesProcessesAreGoneWithinTwoSeconds) {
    PageServer server;
    server.serveHtml("/page", "<html><body><script>console.log('loaded')</script></body></html>");
    open(server.url("/page"));
    ASSERT_TRUE(logged("loaded"));
    const pid_t child = plugin_->pid();
    const std::set<pid_t> engine = descendants_of(child);
    EXPECT_FALSE(engine.empty()) << "the engine's web and network processes";
    ASSERT_TRUE(plugin_->send(Quit{}));
    const auto quit = std::chrono::steady_clock::now();
    EXPECT_EQ(plugin_->waitExit(10), 0) << plugin_->stderrText();
    bool gone = false;
    while (!gone && std::chrono::steady_clock::now() - quit < 10s) {
        gone = true;
        for (const pid_t p : engine) gone = gone && TestUtil::main_thread_ended(p);
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - quit).count();
    EXPECT_TRUE(gone);
    EXPECT_LE(seconds, 2.0);
    plugin_.reset();
}

// Line 2 logs text with line breaks; line 3 tries to post a made-up record to a handler of the
// kind a console shim would have.
constexpr const char* kConsolePage = R"HTML(<html><body><script>
console.log('one\nline\r\nend');
try { window.webkit.messageHandlers.mirnConsole.postMessage({severity: 5, message: 'forged', source: 'mirn_ui', line: 7}); console.log('posted'); } catch (e) { console.log('no handler'); }
console.log('loaded');
</script></body></html>)HTML";

TEST_F(WebviewWebKitPage, ConsoleLinesComeFromTheEngineWithItsPlaceAndAPageCannotPostRecords) {
    PageServer server;
    server.serveHtml("/console", kConsolePage);
    open(server.url("/console"));
    ASSERT_TRUE(logged("loaded")) << seen() << plugin_->stderrText();
    // The line breaks travel escaped in one reply; the place is the engine's.
    EXPECT_TRUE(replyComes("{\"Log\":{\"level\":2,\"message\":\"one\\nline\\r\\nend\",\"source\":\"" +
                           server.url("/console") + "\",\"line\":2}}"))
        << seen();
    EXPECT_TRUE(logged("no handler")) << seen();
    for (const std::string& line : lines_) {
        EXPECT_EQ(line.find("forged"), std::string::npos) << line;
        EXPECT_EQ(line.find("mirn_ui"), std::string::npos) << line;
        EXPECT_EQ(line.find("posted"), std::string::npos) << line;
    }
}

// Keys as the page sees them: each keydown with whether it repeats, each keyup, the field's text.
constexpr const char* kKeysPage = R"HTML(<html><body><input id="f"><script>
const f = document.getElementById('f');
f.focus();
document.addEventListener('keydown', (e) => console.log('keydown ' + e.key + ' ' + e.repeat));
document.addEventListener('keyup', (e) => console.log('keyup ' + e.key + ' ' + f.value));
console.log('loaded');
</script></body></html>)HTML";

TEST_F(WebviewWebKitPage, AHeldKeyIsOneKeydownRepeatsMarkedAsSuchAndOneKeyupWhenReleased) {
    PageServer server;
    server.serveHtml("/keys", kKeysPage);
    open(server.url("/keys"));
    ASSERT_TRUE(logged("loaded")) << seen();
    ASSERT_TRUE(plugin_->send(Focused{true}));
    // The station's key press of A with its character; the release comes a second later.
    events({KeyEvent{65, 38, 1, 0}, CharEvent{'a'}});
    ASSERT_TRUE(logged("keydown a false")) << seen();
    EXPECT_FALSE(replyStartsWith("{\"Log\":{\"level\":2,\"message\":\"keyup", nullptr, 1.0)) << "held, not released";
    for (int i = 0; i < 3; ++i) events({KeyEvent{65, 38, 2, 0}, CharEvent{'a'}});
    events({KeyEvent{65, 38, 0, 0}});
    ASSERT_TRUE(logged("keyup a aaaa")) << seen();
    replyComes("", 0.5);  // what else came
    std::vector<std::string> keys;
    for (const std::string& m : messages()) {
        if (m.rfind("key", 0) == 0) keys.push_back(m);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"keydown a false", "keydown a true", "keydown a true", "keydown a true",
                                              "keyup a aaaa"}))
        << seen();
}

// The growing page the first time it is served, the plain one after.

TEST_F(WebviewWebKitPage, APageThatGrowsWithoutEndIsStoppedAtTheLimitReportedAndReloaded) {
    PageServer server;
    server.serveInTurn("/grow", {PageServer::Reply{"text/html", kGrowingPage, "", 200}, PageServer::Reply{"text/html", kPlainPage, "", 200}});
    setenv("MIRN_WEBVIEW_MEMORY_LIMIT_MB", "300", 1);
    open(server.url("/grow"));
    ASSERT_TRUE(logged("growing")) << seen();
    EXPECT_TRUE(pageState("PageOverMemoryLimit", server.url("/grow"), 60)) << seen() << plugin_->stderrText();
    EXPECT_NE(plugin_->stderrText().find("The page " + server.url("/grow") +
                                         " stopped: its web process used more than its limit of 300 MiB"),
              std::string::npos)
        << plugin_->stderrText();
    // Reloaded: the page is back and reported so.
    EXPECT_TRUE(pageState("PageShown", server.url("/grow"))) << seen();
    EXPECT_TRUE(logged("loaded again")) << seen();
    EXPECT_TRUE(frameWhere([&] { return at(300, 200) == Rgba{12, 34, 56, 255}; })) << at(300, 200);
    // The web process of the page that is shown stays below the limit.
    for (const pid_t p : descendants_named(plugin_->pid(), "WebKitWebProcess")) {
        std::ifstream status("/proc/" + std::to_string(p) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) {
                EXPECT_LT(std::stol(line.substr(6)), 300L * 1024) << line;
            }
        }
    }
}

// A killed web process: reported when it ends, the page reloaded at once (the child's own word:
// "now", not after a back-off) and back. Timed from the process's end, not from the signal: its
// last thread (Mesa's shader-cache thread, nice 19) tears down its memory before its sockets
// close, seconds on a saturated machine, and nobody can see the end before that. The engine sees
// it by the closed socket; a report that waited for the page's unanswered probe instead would
// come 5 s or more after the end, and say that the page does not answer. The page's return is
// the engine's own work (a new web process, the load), which a saturated machine stretches: it
// is waited for and its time printed.
TEST_F(WebviewWebKitPage, AKilledWebProcessIsReportedAtItsEndAndThePageReloadedAtOnce) {
    PageServer server;
    server.serveHtml("/page", kPlainPage);
    open(server.url("/page"));
    ASSERT_TRUE(logged("loaded again")) << seen();
    const std::vector<pid_t> web = descendants_named(plugin_->pid(), "WebKitWebProcess");
    ASSERT_EQ(web.size(), 1u);
    lines_.clear();
    ASSERT_EQ(kill(web[0], SIGKILL), 0);
    ASSERT_TRUE(within([&] { return TestUtil::process_ended(web[0]); }, 60)) << seen();
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_TRUE(pageState("PageCrashed", server.url("/page"), 30)) << seen();
    const auto reported = std::chrono::steady_clock::now();
    EXPECT_LT(reported - ended, 4s) << seen();
    EXPECT_NE(plugin_->stderrText().find("The page " + server.url("/page") +
                                         " stopped: its web process crashed; it is reloaded now"),
              std::string::npos)
        << plugin_->stderrText();
    ASSERT_TRUE(pageState("PageShown", server.url("/page"), 60)) << seen() << plugin_->stderrText();
    std::printf("[ web view ] reported %.2f s after the web process ended, the page shown again %.2f s after that\n",
                std::chrono::duration<double>(reported - ended).count(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - reported).count());
    EXPECT_TRUE(logged("loaded again")) << seen();
}

// A page that stops answering half a second after it loaded, the first time it is served.
constexpr const char* kBusyPage = R"HTML(<html><body><script>
console.log('loaded');
setTimeout(() => { console.log('looping'); for (;;) {} }, 500);
</script></body></html>)HTML";

TEST_F(WebviewWebKitPage, APageThatStopsAnsweringIsReportedItsProcessEndedAndThePageReloaded) {
    PageServer server;
    server.serveInTurn("/busy", {PageServer::Reply{"text/html", kBusyPage, "", 200}, PageServer::Reply{"text/html", kPlainPage, "", 200}});
    open(server.url("/busy"));
    ASSERT_TRUE(logged("looping")) << seen();
    const auto looping = std::chrono::steady_clock::now();
    ASSERT_TRUE(pageState("PageUnresponsive", server.url("/busy"), 30)) << seen() << plugin_->stderrText();
    EXPECT_LT(std::chrono::steady_clock::now() - looping, 12s) << "a probe every 2 s, unanswered for 5 s";
    EXPECT_TRUE(pageState("PageShown", server.url("/busy"), 30)) << seen() << plugin_->stderrText();
    EXPECT_TRUE(logged("loaded again")) << seen();
    EXPECT_NE(plugin_->stderrText().find("The page " + server.url("/busy") + " does not answer"), std::string::npos)
        << plugin_->stderrText();
}

// A burst of cookies: 150 set by the reply's headers and 150 by the page's script at once, all
// named after the view ("one_...", "two_..."); then how many of each the page sees.
std::string burst_page(const std::string& prefix) {
    return "<html><body><script>\nfor (let i = 0; i < 150; ++i) document.cookie = '" + prefix +
           "s' + i + '=1; Max-Age=3600; Path=/';\n"
           "const names = document.cookie.split('; ').filter((c) => c).map((c) => c.split('=')[0]);\n"
           "const of = (p) => names.filter((n) => n.startsWith(p)).length;\n"
           "console.log('cookies one ' + of('one_') + ' two ' + of('two_') + ' later ' + of('later_'));\n"
           "</script></body></html>";
}

TEST_F(WebviewWebKitPage, TwoViewsKeepCookieStoresOfTheirOwnAndLoseNoWriteInABurst) {
    PageServer server;
    for (const char* view : {"one", "two"}) {
        std::string headers;
        for (int i = 0; i < 150; ++i) headers += "Set-Cookie: " + std::string(view) + "_h" + std::to_string(i) + "=1; Max-Age=3600; Path=/\r\n";
        server.serve(std::string("/") + view, PageServer::Reply{"text/html", burst_page(std::string(view) + "_"), headers, 200});
    }
    server.serveHtml("/show", burst_page("later_"));
    // Both views at once, each with its own data folder, writing in the same moment.
    std::string error;
    std::vector<std::unique_ptr<FakePlugin>> views;
    std::vector<std::unique_ptr<HostFrameSet>> sets;
    // Each running child ends itself after 5 s without a heartbeat, as with a station that fell
    // silent: every wait below keeps them coming, as the plug-in's own second's beat does. The
    // start of a child is such a wait too: at a load of 100 one takes longer than those 5 s to
    // load the engine's libraries and connect, and the views already running must outlive it.
    const auto beat = [&] {
        for (auto& v : views) v->send(Heartbeat{});
    };
    const auto start = [&](const char* suffix, const std::string& address) {
        setenv("MIRN_CEF_TEMP_DIR_SUFFIX", suffix, 1);
        auto plugin = std::make_unique<FakePlugin>();
        EXPECT_TRUE(plugin->start(MIRN_WEBVIEW_CHILD, {"MIRN_CEF_CHILD_PROCESS", "{port}", "1", "test 1.0"}));
        bool accepted = false;
        for (const auto deadline = std::chrono::steady_clock::now() + 60s;
             !accepted && std::chrono::steady_clock::now() < deadline;) {
            beat();
            accepted = plugin->accept(0.2);
        }
        EXPECT_TRUE(accepted) << plugin->stderrText();
        sets.push_back(HostFrameSet::New::create(kWidth, kHeight, &error));
        plugin->send(Navigate{address});
        plugin->send(sets.back()->setup());
        plugin->send(Heartbeat{});
        views.push_back(std::move(plugin));
    };
    // The page's "cookies one N two M later K" line of view `i`.
    const auto count_line = [&](size_t i) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            beat();
            if (std::optional<std::string> line = views[i]->readLine(0.2)) {
                const size_t at = line->find("\"message\":\"cookies ");
                if (at != std::string::npos) return line->substr(at + 11, line->find('"', at + 11) - at - 11);
            }
        }
        return std::string("none");
    };
    const auto quit_all = [&] {
        for (auto& v : views) v->send(Quit{});
        for (auto& v : views) EXPECT_EQ(v->waitExit(10), 0) << v->stderrText();
    };
    start("1", server.url("/one"));
    start("2", server.url("/two"));
    EXPECT_EQ(count_line(0), "cookies one 300 two 0 later 0");
    EXPECT_EQ(count_line(1), "cookies one 0 two 300 later 0");
    // A third process given the folder a live view holds keeps nothing on disk (and the engine
    // reports no console for such a page: it shows its frames only).
    start("1", server.url("/show"));
    ASSERT_TRUE(TestUtil::wait_for(
        [&] {
            beat();
            return views[2]->stderrText().find("is another web view's: the page keeps nothing on disk") !=
                   std::string::npos;
        },
        30))
        << views[2]->stderrText();
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(TestUtil::wait_for(
        [&] {
            beat();
            return sets[2]->takeNewest(pixels);
        },
        30));
    quit_all();
    for (auto& v : views) EXPECT_EQ(v->stderrText().find("database is locked"), std::string::npos) << v->stderrText();
    views.clear();
    sets.clear();

    // Started again (asked to clean cookies at shutdown, which for views other than that of
    // suffix 0 is the only clean-up): each view finds its own 300 and none of the other's.
    setenv("MIRN_CEF_CLEAR_SESSION_COOKIES", "", 1);
    start("1", server.url("/show"));
    start("2", server.url("/show"));
    EXPECT_EQ(count_line(0), "cookies one 300 two 0 later 150");
    EXPECT_EQ(count_line(1), "cookies one 0 two 300 later 150");
    // The shutdown clean-up of 450 cookies ends within the plug-in's 2 s after Quit, and is
    // complete or said to be cut short. Timed to the end of the child's main thread: the end of
    // the whole process can wait on a low-priority thread's teardown (see waitMainThreadEnded).
    std::vector<std::chrono::steady_clock::duration> ends;
    const auto quit = std::chrono::steady_clock::now();
    for (auto& v : views) v->send(Quit{});
    for (auto& v : views) {
        EXPECT_TRUE(v->waitMainThreadEnded(10)) << v->stderrText();
        ends.push_back(std::chrono::steady_clock::now() - quit);
    }
    for (auto& v : views) EXPECT_EQ(v->waitExit(60), 0) << v->stderrText();
    for (size_t i = 0; i < ends.size(); ++i) EXPECT_LT(ends[i], 2s) << views[i]->stderrText();
    const bool cut = views[0]->stderrText().find("cut short") != std::string::npos;
    unsetenv("MIRN_CEF_CLEAR_SESSION_COOKIES");
    views.clear();
    sets.clear();
    start("1", server.url("/show"));
    const std::string afterClear = count_line(0);
    EXPECT_TRUE(cut || afterClear == "cookies one 0 two 0 later 150") << afterClear;
    quit_all();
}

}  // namespace
}  // namespace Mirn::Webview
