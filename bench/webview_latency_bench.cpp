// Click to changed pixels in the web view: mirn_ui (its web view's webview_child with WebKitGTK,
// frames through the shared frame set and the station's window) against chromium-headless-shell
// driven over its DevTools pipe with a screencast of the same page (Page.startScreencast, JPEG
// frames decoded here), at 1280 x 720 and 1920 x 1080, on a flat page and a detailed one
// (hundreds of styled boxes with text, gradients, shadows and rounded corners). Each round
// presses the mouse over a square that changes colour on mousedown and times until the pixel
// shows the new colour: in mirn_ui the press is an XTEST event on the station's window and the
// pixel is read back from the X server; in Chromium the press is Input.dispatchMouseEvent and
// the pixel is read from the decoded screencast frames. Rounds alternate between the two (both
// run side by side on their own X server / off screen), medians are reported with their ratio.
// The last column is webview_child alone (press sent on its link to the frame in the station's
// shared frame set), the child's share of mirn_ui's time.
//
// usage: mirn_bench_webview_latency [rounds] [--msaa]   (default 15 per page and size)
// The station runs without MSAA unless --msaa is given (its default setting). Another build of
// the station is timed with MIRN_BENCH_UI (its mirn_ui), MIRN_BENCH_WEBVIEW_PLUGIN and
// MIRN_BENCH_WEBVIEW_CHILD set: builds compared in turns against the same anchor.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <stb_image.h>

#include "bench_start.h"
#include "generated_settings/entity_settings.h"
#include "platform/platform.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "plugins/webview/plugin/host_frame_set.h"
#include "plugins/webview/support/fake_plugin.h"
#include "plugins/webview/support/page_server.h"
#include "support/process_descriptors.h"
#include "support/private_x_server.h"
#include "utils/plain/base64.h"

// Xlib's macros clash with the program's names: after its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kWebViewType = "adca7440-d759-4470-a771-86c3088d34a0";
constexpr int kTargetX = 60, kTargetY = 60;  // inside the square, page pixels
// A round's wait for the changed picture (seconds): only a hang misses it.
constexpr double kRoundTimeout = std::chrono::duration<double>(Mirn::BenchUtil::kHangBound).count();

struct Rgb {
    int r = 0, g = 0, b = 0;
};
bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
// The square's two colours: a mousedown swaps them.
constexpr Rgb kFirst{220, 40, 40}, kSecond{40, 40, 220};

std::string page(bool detailed) {
    std::string html = R"(<html><head><style>
body { margin: 0; background: #f4f4f0; font: 13px sans-serif; }
#target { position: absolute; left: 20px; top: 20px; width: 80px; height: 80px; background: rgb(220, 40, 40); z-index: 5; }
.card { display: inline-block; width: 150px; height: 70px; margin: 6px; padding: 4px; border-radius: 8px;
        background: linear-gradient(135deg, #fdfdfd, #c9d6e8); box-shadow: 2px 3px 6px rgba(0,0,0,0.35);
        overflow: hidden; }
.card b { color: #24456b; } .card i { color: #704; }
</style></head><body><div id="target"></div><div style="padding-top: 120px">)";
    if (detailed) {
        for (int i = 0; i < 300; ++i) {
            html += "<div class=\"card\"><b>Vehicle " + std::to_string(i) + "</b> <i>status</i><br>Speed " +
                    std::to_string(i % 90) + " km/h, heading " + std::to_string((i * 37) % 360) +
                    "&deg;<br><span style=\"opacity:0.7\">lorem ipsum dolor sit amet</span></div>";
        }
    }
    html += R"(</div><script>
const t = document.getElementById('target');
let first = true;
t.addEventListener('mousedown', () => { first = !first; t.style.background = first ? 'rgb(220, 40, 40)' : 'rgb(40, 40, 220)'; });
</script></body></html>)";
    return html;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp.data()) != 0) return -1;
    return pid;
}

void end_process(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The program the variable names, else the one built with this bench.
std::string chosen_program(const char* variable, const char* built) {
    const char* named = std::getenv(variable);
    return named != nullptr && *named != '\0' ? named : built;
}

// ---- mirn_ui with a web view covering its window ----
class MirnSide {
public:
    MirnSide(int width, int height, bool msaa, const std::string& url, const std::string& folder)
        : x_(std::to_string(width + 64) + "x" + std::to_string(height + 64) + "x24") {
        if (x_.display().empty()) return;
        const std::string plugins = folder + "/plugins/";
        std::filesystem::create_directories(plugins);
        std::filesystem::create_directories(folder + "/data/mirn");
        std::filesystem::copy_file(chosen_program("MIRN_BENCH_WEBVIEW_PLUGIN", MIRN_WEBVIEW_PLUGIN), plugins + "libwebview.so",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(chosen_program("MIRN_BENCH_WEBVIEW_CHILD", MIRN_WEBVIEW_CHILD), plugins + "webview_child",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::create_directories(plugins + "webview_extensions");
        std::filesystem::copy_file(MIRN_WEBVIEW_CONSOLE_EXTENSION, plugins + "webview_extensions/libwebview_console.so",
                                   std::filesystem::copy_options::overwrite_existing);
        Mirn::Config::MirnSettings settings;
        settings.additional_plugin_path = plugins;
        settings.window.hide_gui = true;
        settings.window.width = width;
        settings.window.height = height;
        settings.window.msaa = msaa;
        settings.save((folder + "/data/mirn/mirn.conf").c_str(), false);
        Mirn::Config::ProjectSettings project;
        Mirn::Config::SceneSettings scene;
        Mirn::Config::EntitySettings web;
        web.id = "Page";
        web.type = Mirn::Config::EntityType::plugin_entity;
        web.typeData.plugin_entity().type_id = kWebViewType;
        Mirn::Config::PluginEntitySettingsEntry entry;
        entry.key = "url";
        entry.type = Mirn::Config::PluginEntitySettingsValueType::string;
        entry.typeData.string.data = url;
        web.typeData.plugin_entity().options.push_back(entry);
        scene.root_entity.children.push_back(web);
        project.scene_manager.scenes.push_back(scene);
        project.startup_scene = project.scene_manager.scenes[0].uuid;
        const std::string path = folder + "/web.tproj";
        project.save(path.c_str(), false);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_ = spawn({chosen_program("MIRN_BENCH_UI", MIRN_UI_BINARY), path},
                     {"DISPLAY=" + x_.display(), "LOCALAPPDATA=" + folder + "/data", "XDG_CACHE_HOME=" + folder + "/cache"},
                     &actions);
        posix_spawn_file_actions_destroy(&actions);
        display_ = XOpenDisplay(x_.display().c_str());
    }
    ~MirnSide() {
        if (display_ != nullptr) XCloseDisplay(display_);
        end_process(pid_);
    }
    // The station's window once the page's square shows.
    bool ready() {
        const auto deadline = Clock::now() + Mirn::BenchUtil::kHangBound;
        while (Clock::now() < deadline && display_ != nullptr) {
            findWindow();
            const std::optional<Rgb> p = window_ != 0 ? pixel() : std::nullopt;
            if (p && (near(*p, kFirst, 8) || near(*p, kSecond, 8))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // One press: seconds until the square's pixel changed; nothing on a time-out.
    std::optional<double> round() {
        const std::optional<Rgb> before = pixel();
        if (!before) return std::nullopt;
        XWarpPointer(display_, None, window_, 0, 0, 0, 0, kTargetX, kTargetY);
        XSync(display_, False);
        const auto start = Clock::now();
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XFlush(display_);
        std::optional<double> seconds;
        while (Clock::now() - start < std::chrono::duration<double>(kRoundTimeout)) {
            const std::optional<Rgb> now = pixel();
            if (now && !near(*now, *before, 30)) {
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
                break;
            }
        }
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
        return seconds;
    }
    int windowWidth() const { return windowWidth_; }
    int windowHeight() const { return windowHeight_; }

private:
    // The station's window: with no window manager it lies at (0, 0) of the screen, so the
    // screen's pixels are the window's.
    void findWindow() {
        window_ = DefaultRootWindow(display_);
        XWindowAttributes a{};
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, window_, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable && a.x == 0 && a.y == 0) {
                    windowWidth_ = a.width;
                    windowHeight_ = a.height;
                }
            }
            if (children != nullptr) XFree(children);
        }
    }
    std::optional<Rgb> pixel() {
        XImage* image = XGetImage(display_, window_, kTargetX, kTargetY, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return std::nullopt;
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
    }

    Mirn::TestUtil::PrivateXServer x_;
    pid_t pid_ = -1;
    Display* display_ = nullptr;
    Window window_ = 0;
    int windowWidth_ = 0, windowHeight_ = 0;
};

// ---- webview_child alone, with the station's frame set and the test plug-in's link ----
// The child ends itself when its link has brought no heartbeat for a few seconds, as it does when
// its station hangs. The station's plug-in sends one a second from a thread of its own; so does
// this side, since the station and Chromium are waited for meanwhile, which takes longer than that
// on a busy machine. A child that ended is said, and its waits end at once.
class ChildSide {
public:
    ChildSide(int width, int height, const std::string& url, const std::string& display, const std::string& folder)
        : width_(width), height_(height) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
        unsetenv("MIRN_WEBVIEW_ENGINE");
        const std::string childProgram = chosen_program("MIRN_BENCH_WEBVIEW_CHILD", MIRN_WEBVIEW_CHILD);
        if (!plugin_.start(childProgram, {"MIRN_CEF_CHILD_PROCESS", "{port}", "1", "bench"}) || !plugin_.accept(30)) return;
        std::string error;
        frames_ = Mirn::Webview::HostFrameSet::New::create(width, height, &error);
        if (!frames_) return;
        plugin_.send(Mirn::Webview::Navigate{url});
        plugin_.send(frames_->setup());
        plugin_.send(Mirn::Webview::MouseState{kTargetX, kTargetY});
        heartbeats_ = std::thread([this] { sendHeartbeats(); });
    }
    ~ChildSide() {
        {
            std::lock_guard<std::mutex> lock(linkMutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        if (heartbeats_.joinable()) heartbeats_.join();
    }
    bool ready() {
        const auto deadline = Clock::now() + Mirn::BenchUtil::kHangBound;
        while (frames_ && !ended() && Clock::now() < deadline) {
            if (std::optional<Rgb> p = newPixel(0.2); p && (near(*p, kFirst, 8) || near(*p, kSecond, 8))) {
                last_ = *p;
                return true;
            }
        }
        return false;
    }
    std::optional<double> round() {
        const auto start = Clock::now();
        send(Mirn::Webview::Events{{Mirn::Webview::MouseButtonEvent{0, 1, 0}}});
        std::optional<double> seconds;
        while (!ended() && Clock::now() - start < std::chrono::duration<double>(kRoundTimeout)) {
            const std::optional<Rgb> p = newPixel(0.001);
            if (p && !near(*p, last_, 30)) {
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
                last_ = *p;
                break;
            }
        }
        send(Mirn::Webview::Events{{Mirn::Webview::MouseButtonEvent{0, 0, 0}}});
        return seconds;
    }
    // Whether the child has ended (its main thread has exited): it draws no more frames.
    bool ended() const { return plugin_.pid() <= 0 || Mirn::TestUtil::main_thread_ended(plugin_.pid()); }

private:
    void send(const Mirn::Webview::WebviewCommand& command) {
        std::lock_guard<std::mutex> lock(linkMutex_);
        plugin_.send(command);
    }
    // The heartbeat thread: one a second, and the replies read (none is needed) so that the
    // child's writes never wait for this side.
    void sendHeartbeats() {
        std::unique_lock<std::mutex> lock(linkMutex_);
        while (!stopping_) {
            plugin_.send(Mirn::Webview::Heartbeat{});
            while (plugin_.readLine(0)) {
            }
            stop_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
        }
    }
    std::optional<Rgb> newPixel(double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        do {
            if (frames_->takeNewest(pixels_)) {
                const size_t i = (static_cast<size_t>(height_ - 1 - kTargetY) * width_ + kTargetX) * 4;
                return Rgb{pixels_[i], pixels_[i + 1], pixels_[i + 2]};
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } while (Clock::now() < deadline);
        return std::nullopt;
    }

    int width_, height_;
    Mirn::TestUtil::FakePlugin plugin_;
    std::unique_ptr<Mirn::Webview::HostFrameSet> frames_;
    std::vector<uint8_t> pixels_;
    Rgb last_;
    std::mutex linkMutex_;  // the link's sends and reads: the heartbeat thread's and the rounds'
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread heartbeats_;
};

// ---- chromium-headless-shell over --remote-debugging-pipe with a screencast ----
class ChromiumSide {
public:
    ChromiumSide(int width, int height, const std::string& url, const std::string& folder) : width_(width), height_(height) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 3);   // commands to the browser
        posix_spawn_file_actions_adddup2(&actions, out[1], 4);  // its replies and events
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The browser itself: Debian's /usr/bin name is a shell script that does not exec it.
        const std::string program = std::filesystem::exists("/usr/lib/chromium/chromium-headless-shell")
                                        ? "/usr/lib/chromium/chromium-headless-shell"
                                        : "chromium-headless-shell";
        pid_ = spawn({program, "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
                      "--user-data-dir=" + folder + "/chromium", "--window-size=" + std::to_string(width) + "," +
                      std::to_string(height), "--hide-scrollbars", "about:blank"},
                     {}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toBrowser_ = in[1];
        fromBrowser_ = out[0];
        const nlohmann::json target = call("Target.createTarget", {{"url", url}});
        if (!target.contains("targetId")) return;
        const nlohmann::json attached = call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
        session_ = attached.value("sessionId", "");
        call("Emulation.setDeviceMetricsOverride",
             {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, true);
        call("Page.enable", nlohmann::json::object(), true);
        call("Page.startScreencast",
             {{"format", "jpeg"}, {"quality", 90}, {"maxWidth", width}, {"maxHeight", height}, {"everyNthFrame", 1}}, true);
    }
    ~ChromiumSide() {
        if (toBrowser_ >= 0) close(toBrowser_);
        if (fromBrowser_ >= 0) close(fromBrowser_);
        end_process(pid_);
    }
    // The screencast sends a frame when the page changes: the last one seen counts.
    bool ready() {
        const auto deadline = Clock::now() + Mirn::BenchUtil::kHangBound;
        while (Clock::now() < deadline) {
            if (haveFrame_ && (near(last_, kFirst, 30) || near(last_, kSecond, 30))) return true;
            nextFramePixel(1.0);
        }
        return false;
    }
    std::optional<double> round() {
        const Rgb before = last_;
        const auto start = Clock::now();
        send("Input.dispatchMouseEvent",
             {{"type", "mousePressed"}, {"x", kTargetX}, {"y", kTargetY}, {"button", "left"}, {"clickCount", 1}}, true);
        std::optional<double> seconds;
        while (Clock::now() - start < std::chrono::duration<double>(kRoundTimeout)) {
            const std::optional<Rgb> p = nextFramePixel(kRoundTimeout);
            if (!p) break;
            if (!near(*p, before, 30)) {
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
                break;
            }
        }
        send("Input.dispatchMouseEvent",
             {{"type", "mouseReleased"}, {"x", kTargetX}, {"y", kTargetY}, {"button", "left"}, {"clickCount", 1}}, true);
        return seconds;
    }

private:
    void send(const std::string& method, const nlohmann::json& params, bool inSession = false) {
        nlohmann::json message = {{"id", ++id_}, {"method", method}, {"params", params}};
        if (inSession && !session_.empty()) message["sessionId"] = session_;
        std::string text = message.dump();
        text.push_back('\0');
        size_t at = 0;
        while (at < text.size()) {
            const ssize_t n = write(toBrowser_, text.data() + at, text.size() - at);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    }
    std::optional<nlohmann::json> readMessage(double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const size_t end = pending_.find('\0');
            if (end != std::string::npos) {
                nlohmann::json m = nlohmann::json::parse(pending_.substr(0, end), nullptr, false);
                pending_.erase(0, end + 1);
                return m;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{fromBrowser_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) != 1) return std::nullopt;
            char buffer[65536];
            const ssize_t n = read(fromBrowser_, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }
    // The result of a call (events in between are handled: frames acknowledged and kept). The
    // first ones wait for the browser's start, which a busy machine makes slow; the events that
    // come meanwhile do not extend the wait.
    nlohmann::json call(const std::string& method, const nlohmann::json& params, bool inSession = false) {
        send(method, params, inSession);
        const int wanted = id_;
        const auto deadline = Clock::now() + Mirn::BenchUtil::kHangBound;
        while (std::optional<nlohmann::json> m =
                   readMessage(std::chrono::duration<double>(deadline - Clock::now()).count())) {
            if (m->value("id", -1) == wanted) return m->value("result", nlohmann::json::object());
            handleEvent(*m);
        }
        return nlohmann::json::object();
    }
    // A screencast frame's pixel at the target; other events pass.
    std::optional<Rgb> handleEvent(const nlohmann::json& m) {
        if (m.value("method", "") != "Page.screencastFrame") return std::nullopt;
        const nlohmann::json& params = m["params"];
        send("Page.screencastFrameAck", {{"sessionId", params["sessionId"]}}, true);
        const std::string data = params.value("data", "");
        const std::vector<unsigned char> bytes = Mirn::base64_decode_text(data.data(), data.size(), Mirn::Base64Alphabet::StandardPadded);
        int w = 0, h = 0, channels = 0;
        unsigned char* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 3);
        if (pixels == nullptr) return std::nullopt;
        std::optional<Rgb> out;
        if (kTargetX < w && kTargetY < h) {
            const unsigned char* p = pixels + (static_cast<size_t>(kTargetY) * w + kTargetX) * 3;
            out = Rgb{p[0], p[1], p[2]};
            last_ = *out;
            haveFrame_ = true;
        }
        stbi_image_free(pixels);
        return out;
    }
    std::optional<Rgb> nextFramePixel(double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
            std::optional<nlohmann::json> m = readMessage(left);
            if (!m) return std::nullopt;
            if (std::optional<Rgb> p = handleEvent(*m)) return p;
        }
        return std::nullopt;
    }

    int width_, height_;
    pid_t pid_ = -1;
    int toBrowser_ = -1, fromBrowser_ = -1;
    int id_ = 0;
    std::string session_;
    std::string pending_;
    Rgb last_;
    bool haveFrame_ = false;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    bool msaa = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--msaa") msaa = true;
        else rounds = std::max(3, std::atoi(argv[i]));
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A window that went between listing and asking (the station's helpers) is no reason to end.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Mirn::TestUtil::PageServer server;
    server.serveHtml("/flat", page(false));
    server.serveHtml("/detailed", page(true));
    std::string folderPattern = Mirn::Platform::temp_dir() + "mirn_bench_webview_XXXXXX";
    char* folder = mkdtemp(folderPattern.data());
    if (folder == nullptr) return 1;
    std::printf("%-10s %-9s %8s %10s %11s %12s %7s %16s\n", "size", "page", "rounds", "window", "mirn_ui ms", "chromium ms",
                "ratio", "webview_child ms");
    // The child alone draws on an X server of its own.
    Mirn::TestUtil::PrivateXServer childDisplay("640x480x24");
    int status = 0;
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1280, 720}, {1920, 1080}}) {
        for (const char* name : {"flat", "detailed"}) {
            const std::string url = server.url(std::string("/") + name);
            const std::string run = std::string(folder) + "/" + std::to_string(w) + "_" + name;
            MirnSide mirn(w, h, msaa, url, run + "_mirn");
            ChromiumSide chromium(w, h, url, run + "_chromium");
            ChildSide child(w, h, url, childDisplay.display(), run + "_child");
            const bool mirnReady = mirn.ready(), chromiumReady = chromium.ready();
            if (!mirnReady || !chromiumReady) {
                std::printf("%dx%d %s: %s did not show the page\n", w, h, name, mirnReady ? "chromium" : "mirn_ui");
                status = 1;
                continue;
            }
            std::vector<double> mirnTimes, chromiumTimes, childTimes;
            const bool childReady = child.ready();
            if (!childReady) {
                std::printf("%dx%d %s: webview_child %s\n", w, h, name,
                            child.ended() ? "ended before it showed the page" : "did not show the page");
                status = 1;
            }
            for (int i = 0; i < rounds; ++i) {
                // Alternating which goes first; a pause between presses lets both settle.
                for (int side = 0; side < 2; ++side) {
                    const bool mirnNow = (side == 0) == (i % 2 == 0);
                    const std::optional<double> t = mirnNow ? mirn.round() : chromium.round();
                    if (t) (mirnNow ? mirnTimes : chromiumTimes).push_back(*t);
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                }
                if (childReady) {
                    if (const std::optional<double> t = child.round()) childTimes.push_back(*t);
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                }
            }
            if (childReady && childTimes.empty()) {
                std::printf("%dx%d %s: no round of webview_child came back%s\n", w, h, name,
                            child.ended() ? " (it ended)" : "");
                status = 1;
            }
            if (mirnTimes.empty() || chromiumTimes.empty()) {
                // No round came back: no figure to give, and a run that measured nothing failed.
                std::printf("%dx%d %s: no round of %s came back\n", w, h, name,
                            mirnTimes.empty() ? "mirn_ui" : "chromium");
                status = 1;
                continue;
            }
            const double m = median(mirnTimes) * 1e3, c = median(chromiumTimes) * 1e3;
            // The child's column is empty when it measured nothing (said above).
            char childMs[32] = "-";
            if (!childTimes.empty()) std::snprintf(childMs, sizeof childMs, "%.1f", median(childTimes) * 1e3);
            std::printf("%4dx%-5d %-9s %4zu/%-3zu %4dx%-4d %11.1f %12.1f %7.2f %16s\n", w, h, name, mirnTimes.size(),
                        chromiumTimes.size(), mirn.windowWidth(), mirn.windowHeight(), m, c, c > 0 ? m / c : 0.0,
                        childMs);
            std::fflush(stdout);
        }
    }
    std::filesystem::remove_all(folder);
    return status;
}
