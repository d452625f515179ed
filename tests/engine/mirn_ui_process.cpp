#include "mirn_ui_process.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <cstdlib>
#include <thread>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "services/plugin_manager/plugin_options.h"
#include "services/plugin_manager/plugins/test_plugin.h"
#include "support/child_of_test.h"
#include "support/test_support.h"
#include "support/x_windows.h"
#include "utils/file.h"
#include "utils/path.h"
#include "utils/timer.h"
#include "window_text.h"

namespace Mirn::TestUtil {

Config::PanoramaVideoStream picture_stream(int32_t id, const std::string& path) {
    Config::PanoramaVideoStream stream;
    stream.id = id;
    stream.type = Config::PanoramaVideoStreamType::video;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::image;
    stream.typeData.video.capture.implData.image().image_path = path;
    return stream;
}

Config::EntitySettings flat_video_of(const Config::PanoramaVideoStream& stream, const char* id, const Vec3& position) {
    Config::EntitySettings video;
    video.id = id;
    video.type = Config::EntityType::panorama_video;
    video.position = position;
    Config::PanoramaVideoSettings& pv = video.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    pv.streams.push_back(stream);
    return video;
}

Config::EntitySettings file_calls_entity(const std::string& calls) {
    Config::EntitySettings plugin;
    plugin.id = "calls";
    plugin.type = Config::EntityType::plugin_entity;
    plugin.typeData.plugin_entity().type_id = TEST_FILE_CALLS_ENTITY;
    if (!calls.empty()) plugin.typeData.plugin_entity().options = {text_option("calls", calls)};
    return plugin;
}

Config::ProjectSettings project_of_text_scenes(float fogStart, int32_t scenes) {
    Config::ProjectSettings project;
    project.fog_start = fogStart;
    for (int32_t id = 0; id < scenes; ++id) {
        Config::SceneSettings scene;
        scene.scene_id = id;
        scene.root_entity.id = "Scene root " + std::to_string(id);
        Config::EntitySettings text;
        text.type = Config::EntityType::text;
        scene.root_entity.children.push_back(text);
        project.scene_manager.scenes.push_back(scene);
    }
    return project;
}

Config::ProjectSettings project_of_entities(std::vector<Config::EntitySettings> entities) {
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.id = "Scene root";
    scene.root_entity.children = std::move(entities);
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    return project;
}

using namespace std::chrono_literals;

EnvVars station_folders(const std::string& dataDir) {
    // Beside the data folder: two stations of one test share nothing, and a station started again
    // on the same data finds what it left.
    std::string folder = dataDir;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    EnvVars folders = private_user_folders(folder + "_user");
    // Socket paths hold at most 107 bytes, and the station's crash socket is a UUID two folders
    // below the runtime folder: that one sits at the top of the test's root, with a short name
    // that stays the same for the same data folder.
    char runtime[32];
    std::snprintf(runtime, sizeof runtime, "run_%08zx", std::hash<std::string>{}(folder) & 0xffffffffu);
    const std::string runtimeDir = test_root() + runtime;
    std::filesystem::create_directories(runtimeDir);
    ::chmod(runtimeDir.c_str(), 0700);
    for (auto& [name, value] : folders) {
        if (name == "LOCALAPPDATA") value = dataDir;
        if (name == "XDG_RUNTIME_DIR") value = runtimeDir;
    }
    return folders;
}

namespace {

// The folder the environment's `variable` names, else `built`.
std::string chosen_folder(const char* variable, const char* built) {
    const char* named = std::getenv(variable);
    return named != nullptr && *named != '\0' ? named : built;
}

}  // namespace

std::string station_program() {
    const std::string folder = chosen_folder("MIRN_TEST_STATION_DIR", "");
    return folder.empty() ? std::string(MIRN_UI_BINARY) : folder + "/mirn_ui";
}

std::string test_plugin_library(const std::string& name) {
    return chosen_folder("MIRN_TEST_PLUGIN_DIR", MIRN_TEST_PLUGIN_DIR) + "/" + name + "/lib" + name + ".so";
}

std::string station_folder(const std::string& dataDir, const std::string& name) {
    for (const auto& [var, value] : station_folders(dataDir)) {
        if (var == name) return value;
    }
    return {};
}

Process spawn_mirn_ui(const std::vector<std::string>& args, const std::string& dataDir, const std::string& cwd,
                      const std::string& display, const SpawnOptions& options) {
    Process p;
    p.output = dataDir + "/../mirn_ui_output.txt";
    const EnvVars folders = station_folders(dataDir);
    const TestUtil::DieWithParent dieWithParent;
    p.pid = fork();
    if (p.pid == 0) {
        dieWithParent.apply();
        if (options.ownProcessGroup) setpgid(0, 0);
        set_env(folders);
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
        for (const std::string& entry : options.env) {
            const size_t eq = entry.find('=');
            if (eq != std::string::npos) setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
            else unsetenv(entry.c_str());
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        int fd = open(p.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> argv;
        std::string bin = options.binary.empty() ? station_program() : options.binary;
        argv.push_back(bin.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    if (p.pid > 0) p.handle = std::make_shared<const ProcessHandle>(p.pid);  // not reaped yet: certainly ours
    return p;
}

bool signal_process(const Process& process, int sig) {
    return process.pid > 0 && process.handle && process.handle->pid() == process.pid && process.handle->signal(sig);
}

int wait_exit(pid_t pid, double seconds) {
    Timer t;
    while (t.elapsed() < seconds) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}


std::vector<double> frame_overruns_ms(const std::string& log, size_t from) {
    const std::string key = "Frame time monitor overrun: frame time ";
    std::vector<double> out;
    for (size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + key.size())) {
        out.push_back(std::atof(log.c_str() + at + key.size()));
    }
    return out;
}

bool hold_thread(pid_t pid, const std::string& name, double seconds) {
    const pid_t thread = thread_named(pid, name);
    if (thread < 0) return false;
    // SEIZE and INTERRUPT stop the thread without a signal the program could see.
    if (::ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0) return false;
    int status = 0;
    const bool stopped = ::ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) == 0 &&
                         ::waitpid(thread, &status, __WALL) == thread && WIFSTOPPED(status);
    if (!stopped) {
        ::ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
        return false;
    }
    // A process that ends meanwhile takes the held thread with it; its end is ours to collect
    // (as its tracer), or the process would count as running until the hold is over.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(thread, &status, __WALL | WNOHANG) == thread && (WIFEXITED(status) || WIFSIGNALED(status))) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
    return true;
}

std::string log_text(const std::string& dataDir) {
    // The log is a file a day: a station that runs across midnight writes on in the next day's.
    // The names hold the date, so in name order the files are in time order.
    std::vector<std::string> paths;
    for (const std::string& path : list_directory((dataDir + "/mirn/").c_str(), false)) {
        if (path_file_name(path).rfind("log_mirnvr_", 0) == 0) paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    std::string text;
    for (const std::string& path : paths) {
        // An empty log is not read: the reader would say so in the test's output at every poll.
        std::error_code ec;
        if (std::filesystem::file_size(path, ec) > 0 && !ec) text += read_entire_text_file(path);
    }
    return text;
}

namespace {

// The last `lines` lines of `text`.
std::string last_lines(const std::string& text, size_t lines) {
    size_t at = text.size();
    if (at > 0 && text[at - 1] == '\n') --at;
    for (size_t n = 0; n < lines && at > 0 && at != std::string::npos; ++n) at = text.rfind('\n', at - 1);
    return at == std::string::npos || at == 0 ? text : text.substr(at + 1);
}

}  // namespace

std::string station_evidence(const std::string& dataDir, const std::string& output, size_t lines) {
    const std::string n = std::to_string(lines);
    return "---- the last " + n + " lines of the station's log (" + dataDir + "/mirn/) ----\n" +
           last_lines(log_text(dataDir), lines) + "\n---- the last " + n + " lines of its output (" + output + ") ----\n" +
           last_lines(read_text(output), lines) + "\n---- end of the station's evidence ----\n";
}

void TestWindow::applyTo(Config::MirnSettings& settings, const TestWindow& fallback) const {
    const TestWindow& size = width > 0 ? *this : fallback;
    settings.window.msaa = false;
    if (size.width > 0) {
        settings.window.width = size.width;
        settings.window.height = size.height;
    }
}

void MirnUi::SetUp() {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    root_ = make_temp_dir("mirn_ui");
    if (root_.back() == '/') root_.pop_back();
    data_ = root_ + "/data";
    ASSERT_TRUE(create_directories(data_));
}

void MirnUi::TearDown() {
    // A station built with AddressSanitizer (MIRN_TEST_STATION_DIR) writes its report to standard
    // error and ends with the sanitizer's exit status: a case that never asks for the status, or
    // whose report came from a program the station started, fails on the report all the same
    // (the report itself is in the station's output that follows).
    const std::string output = proc_.output.empty() ? std::string() : read_text(proc_.output);
    const size_t report = output.find("ERROR: AddressSanitizer");
    if (report != std::string::npos) {
        const auto lineAt = [&output](size_t at) { return output.substr(at, output.find('\n', at) - at); };
        const size_t summary = output.find("SUMMARY: AddressSanitizer", report);
        ADD_FAILURE() << "the station's AddressSanitizer report: " << lineAt(report) << "\n"
                      << (summary == std::string::npos ? std::string() : lineAt(summary));
    }
    if (HasFailure() && !proc_.output.empty()) std::printf("%s", station_evidence(data_, proc_.output).c_str());
    // A station that a test's wait already reaped is not signalled: its pid may be another's now.
    if (proc_.pid > 0 && wait_exit(proc_.pid, 0) < 0 && signal(SIGKILL)) wait_exit(proc_.pid, 10);
    ownDisplay_.reset();  // after the program that used it
}

void MirnUi::start(const std::vector<std::string>& args, const std::string& cwd, const std::string& display) {
    // A station started again on the same data writes on in the log of the one before: this
    // start is done once a line more says the program was made (its signal handlers are in place
    // by then, so a SIGTERM that follows ends it in order).
    const auto made = [this] { return count_of(log_text(data_), "GitHash:"); };
    const size_t before = made();
    proc_ = spawn_mirn_ui(args, data_, cwd, display, spawnOptions_);
    ASSERT_GT(proc_.pid, 0);
    ASSERT_TRUE(wait_for([&] { return made() > before; }, 60)) << read_entire_text_file(proc_.output);
}

bool MirnUi::startOnOwnDisplay(const std::vector<std::string>& args) {
    ownDisplay_ = ownDisplayRepeatDelayMs_ > 0
                      ? std::make_unique<PrivateXServer>("1920x1080x24", ownDisplayRepeatDelayMs_, ownDisplayRepeatIntervalMs_)
                      : std::make_unique<PrivateXServer>("1920x1080x24", ownDisplayAutoRepeat_);
    if (ownDisplay_->display().empty()) return false;
    // These tests read the rendered output back: the interface is hidden, as an operator hides
    // it for a clean output (a settings file the test wrote itself stays as it is).
    if (!file_exists(conf())) {
        Config::MirnSettings settings;
        settings.window.hide_gui = true;
        window_.applyTo(settings, kPictureWindow);
        std::filesystem::create_directories(path_directory(conf()));
        if (!settings.save(conf().c_str(), false)) ADD_FAILURE() << "cannot write " << conf();
    }
    start(args, "", ownDisplay_->display());
    return !::testing::Test::HasFatalFailure();
}

bool MirnUi::startWithProject(const Config::ProjectSettings& project, const std::string& name, bool hideGui) {
    const std::string path = root_ + "/" + name;
    if (!project.save(path.c_str(), false)) {
        ADD_FAILURE() << "cannot write " << path;
        return false;
    }
    std::filesystem::create_directories(path_directory(conf()));
    Config::MirnSettings settings;
    settings.window.hide_gui = hideGui;
    window_.applyTo(settings, hideGui ? kPictureWindow : kInterfaceWindow);
    if (adjustSettings_) adjustSettings_(settings);
    if (!settings.save(conf().c_str(), false)) {
        ADD_FAILURE() << "cannot write " << conf();
        return false;
    }
    if (!startOnOwnDisplay({path})) {
        ADD_FAILURE() << "Xvfb could not be started";
        return false;
    }
    if (!wait_for([this] { return log_text(data_).find("Loaded 1 scenes from the project") != std::string::npos; }, 60)) {
        ADD_FAILURE() << log_text(data_);
        return false;
    }
    return true;
}

bool MirnUi::grabWindow(WindowPixels& out) const {
    return grab_process_window(proc_.pid, out, ownDisplay_ ? ownDisplay_->display() : std::string());
}

bool MirnUi::xdotool(const std::string& args) const {
    const std::string display = ownDisplay_ ? ownDisplay_->display() : std::string();
    const std::string command = (display.empty() ? std::string() : "DISPLAY=" + display + " ") + "xdotool " + args +
                                " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string MirnUi::stationWindow() const {
    const unsigned long window =
        x_wait_for_window_of(proc_.pid, ownDisplay_ ? ownDisplay_->display() : std::string(), 60);
    return window != 0 ? std::to_string(window) : std::string();
}

bool MirnUi::pointAt(int32_t x, int32_t y) const {
    const std::string window = stationWindow();
    return !window.empty() && xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
}

bool MirnUi::click(int32_t x, int32_t y) const {
    return pointAt(x, y) && xdotool("sleep 0.3 mousedown 1 sleep 0.3 mouseup 1 sleep 0.5");
}

std::optional<int32_t> MirnUi::lineOf(const std::string& text, int32_t x0, int32_t x1, double seconds) const {
    std::optional<int32_t> row;
    wait_for(
        [&] {
            WindowPixels image;
            if (!grabWindow(image) || image.width < 400) return false;
            row = find_text_line(image, x0, x1, text, MIRN_GUI_TEXT_TTF);
            return row.has_value();
        },
        seconds);
    return row;
}

int MirnUi::terminate() {
    if (!signal(SIGTERM)) {
        ADD_FAILURE() << "the station had already ended (and was reaped)";
        proc_.pid = -1;
        return -1;
    }
    Timer t;
    // Timed to the program's own end (its grace period ends in an exit at 5 s): on a saturated
    // machine the teardown that follows, whose last thread (Mesa's shader-cache thread at nice
    // 19) frees the memory, holds the exit status back (5.57 s after the signal at a load of 150).
    const pid_t pid = proc_.pid;
    EXPECT_TRUE(wait_for([pid] { return main_thread_ended(pid); }, 30));
    EXPECT_LT(t.elapsed(), 5.5) << "the grace period is 5 s";
    int rc = wait_exit(proc_.pid, 30);
    proc_.pid = -1;
    // The grace period's forced end is a failure (128 + SIGTERM), and on a busy machine the
    // orderly end can outlast it as an operator's station there would; the 5 s bound above still
    // holds. Where the machine is not busy, the orderly end must make it.
    if (rc == 128 + SIGTERM && machine_busy() &&
        read_entire_text_file(proc_.output).find("The orderly shutdown did not end within") != std::string::npos) {
        std::printf("note: the station's orderly end outlasted its grace period on this busy machine\n");
        rc = 0;
    }
    return rc;
}

}  // namespace Mirn::TestUtil
