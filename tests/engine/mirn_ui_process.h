#pragma once
// The real mirn_ui process under the test command's X display, for the end-to-end tests: started
// with its own per-user data folder, its log read back, waited for and ended as an operator or a
// service manager would (SIGTERM within the 5 s grace period). Generous waits: CI may have two
// loaded cores.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/private_x_server.h"
#include "support/process_handle.h"
#include "support/process_descriptors.h"  // thread_named, process_ended, main_thread_ended, cpu seconds
#include "support/test_support.h"  // wait_for
#include "x11_close.h"

namespace Mirn::Config {
struct ProjectSettings;
struct EntitySettings;
struct MirnSettings;
struct PanoramaVideoStream;
}

namespace Mirn::TestUtil {

// A project of `scenes` scenes ("Scene root <i>"), each holding one text entity, with its fog
// starting at `fogStart`.
Config::ProjectSettings project_of_text_scenes(float fogStart, int32_t scenes);
// A project of one scene ("Scene root", the one it starts with) holding `entities`.
Config::ProjectSettings project_of_entities(std::vector<Config::EntitySettings> entities);
// A video stream of a panorama video with the id `id` that shows the picture file `path`.
Config::PanoramaVideoStream picture_stream(int32_t id, const std::string& path);
// A 2D video of `stream` at `position`.
Config::EntitySettings flat_video_of(const Config::PanoramaVideoStream& stream, const char* id, const Vec3& position);
// The test plug-in's file-calls entity (id "calls"), making the file calls `calls` (none when empty).
Config::EntitySettings file_calls_entity(const std::string& calls);

struct Process {
    pid_t pid = -1;
    std::string output;  // file with stdout and stderr
    // Taken at the spawn: the signals of signal_process reach this station or nothing, also
    // once `pid` has been reaped (by wait_exit) and its number given to another process.
    std::shared_ptr<const ProcessHandle> handle;
};
// `sig` to the station started as `process`; false, sending nothing, once it has been reaped
// (or when `pid` is no longer the one spawned).
bool signal_process(const Process& process, int sig);

// What a test may change about the started program: entries "NAME=value" added to (or replacing
// those of) the test's environment, "NAME" alone taken out of it, and another copy of the
// program to run (empty: station_program()).
struct SpawnOptions {
    std::vector<std::string> env;
    std::string binary;
    // A process group of the station's own: one that a test stops is then not in the group of
    // the test runner's other processes, whose ends would orphan that group and have the kernel
    // send its stopped members SIGHUP and SIGCONT.
    bool ownProcessGroup = false;
};

// The station the end-to-end tests start: the build's (MIRN_UI_BINARY), or the mirn_ui of the
// station folder that the environment's MIRN_TEST_STATION_DIR names, that of another build folder
// of this tree (scripts/test.sh runs a few cases against one built with AddressSanitizer).
std::string station_program();
// The library of the test plug-in `name` (a target of tests/CMakeLists.txt): of the build's test
// plug-in folder, or of the one the environment's MIRN_TEST_PLUGIN_DIR names, which goes with that
// station (a plug-in built with a sanitizer loads only into a program built with it).
std::string test_plugin_library(const std::string& name);

// The folders a station started on `dataDir` gets (made here): LOCALAPPDATA is dataDir, HOME,
// the XDG folders, ProgramData and the temporary folder its own, beside it; SpawnOptions::env
// may replace any of them. station_folder: the one of them named `name` ("XDG_RUNTIME_DIR").
EnvVars station_folders(const std::string& dataDir);
std::string station_folder(const std::string& dataDir, const std::string& name);

// Starts mirn_ui with `args`, the folders of station_folders(dataDir) and, when given, the working
// folder cwd and the X display (empty keeps the test command's).
Process spawn_mirn_ui(const std::vector<std::string>& args, const std::string& dataDir, const std::string& cwd,
                      const std::string& display = "", const SpawnOptions& options = {});
// The exit status, or -1 when the process still ran after `seconds`.
int wait_exit(pid_t pid, double seconds);
// The text of the program's daily log in dataDir, empty before it exists.
std::string log_text(const std::string& dataDir);
// What a failed test prints of a station it started: the last `lines` lines of its log (in
// dataDir) and of its standard output and error (the file `output`), each under a heading that
// names it. A wait on the station that fails then shows what the station was doing, whatever the
// assertion printed.
std::string station_evidence(const std::string& dataDir, const std::string& output, size_t lines = 150);
// The frames the station's frame-time monitor reported as over its threshold in `log` from the
// offset `from` on, in ms.
std::vector<double> frame_overruns_ms(const std::string& log, size_t from);
// The thread of `pid` named `name` (its first 15 bytes: what /proc keeps, "Mirn Render") stopped
// for `seconds` while the others run on, as a step of that thread that takes so long would hold
// it (ptrace stops one thread, where SIGSTOP stops them all); false, with nothing held, when
// there is no such thread or it could not be stopped. Returns once the thread runs again, or once
// its process ended.
bool hold_thread(pid_t pid, const std::string& name, double seconds);

// The window written into the settings of a station that the test harness configures. Stations
// run beside other tests' on a loaded machine and draw as often as they can there: a picture that
// is read back needs no multisampling (its checks allow for edges) nor the full window, an
// interface that is clicked keeps its full layout, and a test that never looks at the window
// draws into a small one. applyTo turns multisampling off and sets this size, or `fallback`'s
// when this one is 0 (a size of 0 keeps the program's).
struct TestWindow {
    int32_t width = 0, height = 0;
    void applyTo(Config::MirnSettings& settings, const TestWindow& fallback) const;
};
inline constexpr TestWindow kPictureWindow{960, 540};
inline constexpr TestWindow kInterfaceWindow{0, 0};  // the program's own size
inline constexpr TestWindow kUnseenWindow{480, 270};

class MirnUi : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string conf() const { return data_ + "/mirn/mirn.conf"; }
    // Starts the program and waits until it has run frames (the log says so at the end, so
    // the first frames are seen as the settings file and log existing plus time).
    void start(const std::vector<std::string>& args, const std::string& cwd = "", const std::string& display = "");
    // The same on an X server of the test's own (1920 x 1080), so that no other test's window
    // lies over this one when its pixels are read back; false when Xvfb could not start.
    bool startOnOwnDisplay(const std::vector<std::string>& args);
    // Saves `project` as root_/`name`, writes the default settings (interface shown unless
    // `hideGui`), starts the program with it on the test's own X server and waits until its scene
    // is loaded; false (with the failure recorded) when a step fails.
    bool startWithProject(const Config::ProjectSettings& project, const std::string& name, bool hideGui = false);
    // The program's window as the X server shows it (on the test's own server after startOnOwnDisplay).
    bool grabWindow(WindowPixels& out) const;
    // `sig` to the station started last (signal_process); false once it has been reaped.
    bool signal(int sig) const { return signal_process(proc_, sig); }
    // SIGTERM, then the exit code; the program must end within the 5 s grace period, counted to
    // the end of its main thread (main_thread_ended). The grace period's forced end (128 +
    // SIGTERM) is taken for 0 only where the machine is busy (machine_busy).
    int terminate();
    // xdotool with `args` on the test's own X server; false when it failed.
    bool xdotool(const std::string& args) const;
    // The program's own window once it is mapped (x_wait_for_window_of), as xdotool names it; empty
    // when it is not within 60 s. The pointer and the keys of a test go to it only from then on.
    std::string stationWindow() const;
    // The pointer to (x, y) of the program's window (xdotool on the test's own X server), once it
    // is mapped: the keys sent then reach it too (no window manager: the keyboard goes to the
    // window the program focuses as it maps it, or else to the one under the pointer).
    bool pointAt(int32_t x, int32_t y) const;
    // A left click at (x, y) of the program's window, held for a few frames.
    bool click(int32_t x, int32_t y) const;
    // The row of a line of text (the interface's font, window_text.h) in the columns x0 ... x1
    // once the window shows it; nothing after `seconds`.
    std::optional<int32_t> lineOf(const std::string& text, int32_t x0, int32_t x1, double seconds = 30) const;

    std::string root_, data_;
    SpawnOptions spawnOptions_;  // for the starts that follow
    Process proc_;
    std::unique_ptr<PrivateXServer> ownDisplay_;
    bool ownDisplayAutoRepeat_ = true;  // false: the own X server repeats no held key (PrivateXServer)
    // Positive: the own X server repeats a held key after this many milliseconds, then every
    // ownDisplayRepeatIntervalMs_ (whatever ownDisplayAutoRepeat_ says).
    int32_t ownDisplayRepeatDelayMs_ = 0, ownDisplayRepeatIntervalMs_ = 0;
    TestWindow window_;  // for the settings written here; a test may set it before it starts
    // Changes to the settings that startWithProject writes, set before it starts.
    std::function<void(Config::MirnSettings&)> adjustSettings_;
};

}  // namespace Mirn::TestUtil
