// Project and scene files that outside parties hand the real mirn_ui, which must hold neither its
// frames, nor the requests after them, nor the quit: a FIFO (on the command line and through a
// plug-in's load_project), a file whose reads the kernel holds as a stalled share would (a
// fanotify listener of the test), a large scene file that a quit or a newer project makes moot,
// and a large scene file imported through File > Import > Scene as an operator does it; and the
// settings file's write, which the disk's flush may hold after a large download. The
// file-calls test plug-in (file_calls.c) makes the plug-in's calls at the times the test gives
// and logs its frames; times are taken from the station's own log stamps.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "graphics/log_capture.h"
#include "engine/engine_config.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "platform/platform.h"
#include "support/media_tools.h"
#include "config/log_capture.h"
#include "config/project_paths.h"
#include "services/plugin_manager/plugin_options.h"
#include "services/plugin_manager/plugins/test_plugin.h"
#include "support/held_file.h"
#include "support/no_chmod_mount.h"
#include "support/x_windows.h"
#include "utils/file.h"
#include "utils/path.h"
#include "x11_close.h"

namespace Mirn {
namespace project_files_test {

using TestUtil::log_text;
using TestUtil::wait_for;

// The stamp of the log line holding `what` after `from` ("2026-01-02T03:04:05.678Z [info] ..."),
// in seconds of the day; negative when there is none. `at` gets where the line is.
double stamp_of(const std::string& log, const std::string& what, size_t from = 0, size_t* at = nullptr) {
    const size_t found = log.find(what, from);
    if (found == std::string::npos) return -1;
    const size_t line = log.rfind('\n', found);
    const size_t start = line == std::string::npos ? 0 : line + 1;
    int h = 0, m = 0;
    double s = 0;
    if (std::sscanf(log.c_str() + start + 11, "%d:%d:%lfZ", &h, &m, &s) != 3) return -1;
    if (at != nullptr) *at = found;
    return h * 3600.0 + m * 60.0 + s;
}

// Frames as the plug-in counted them, over its windows after `from`: the longest, and the most
// time the render thread itself ran in one.
struct FrameFigures {
    double longestMs = 0;
    double mostCpuMs = 0;
};
FrameFigures frame_figures(const std::string& log, size_t from) {
    FrameFigures figures;
    const std::string marker = "file calls: ";
    for (size_t at = log.find(marker, from); at != std::string::npos; at = log.find(marker, at + 1)) {
        int frames = 0;
        double ms = 0, frame = 0, cpu = 0;
        if (std::sscanf(log.c_str() + at + marker.size(), "%d frames in %lf ms, longest %lf ms, most CPU %lf ms", &frames,
                        &ms, &frame, &cpu) == 4) {
            figures.longestMs = std::max(figures.longestMs, frame);
            figures.mostCpuMs = std::max(figures.mostCpuMs, cpu);
        }
    }
    return figures;
}
double longest_frame_ms(const std::string& log, size_t from) { return frame_figures(log, from).longestMs; }

// A thread of the station named "Project Loader" is running (reading or parsing a file), as
// /proc shows it: the log reaches its file up to 3 s late, too late to time a quit by.
bool loader_running(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    // (/proc files tell no size: read as streams.)
    const auto text = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        if (text(task.path().string() + "/comm") != "Project Loader\n") continue;
        const std::string stat = text(task.path().string() + "/stat");
        const size_t name = stat.rfind(')');
        if (name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'R') return true;
    }
    return false;
}

// The bytes the station's "Project Loader" threads have read so far (the most of them): once a
// thread's count passes a file's size, it has read that file whole and is parsing it.
uint64_t loader_read_bytes(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    uint64_t most = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        if (TestUtil::read_text(task.path().string() + "/comm") != "Project Loader\n") continue;
        const std::string io = TestUtil::read_text(task.path().string() + "/io");
        const size_t at = io.find("rchar: ");
        if (at != std::string::npos) most = std::max<uint64_t>(most, std::strtoull(io.c_str() + at + 7, nullptr, 10));
    }
    return most;
}

// The CPU time in user mode that the station's "Project Loader" threads have used so far, in ms
// (the kernel counts it in clock ticks); -1 when there is none.
double loader_user_ms(pid_t pid) {
    std::error_code ec;
    double ms = -1;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        if (TestUtil::read_text(task.path().string() + "/comm") != "Project Loader\n") continue;
        const std::string stat = TestUtil::read_text(task.path().string() + "/stat");
        const size_t name = stat.rfind(')');
        if (name == std::string::npos) continue;
        const char* at = stat.c_str() + name + 1;  // the blank before field 3; utime is field 14
        for (int field = 3; field < 14 && at != nullptr; ++field) at = std::strchr(at + 1, ' ');
        if (at == nullptr) continue;
        ms = std::max(ms, 0.0) + static_cast<double>(std::strtoll(at + 1, nullptr, 10)) * 1000.0 /
                                     static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return ms;
}

// Sets the file's time back past the age under which the sweep of unfinished writes keeps any
// file, so that only its lock (or none) decides.
bool changed_long_ago(const std::string& path) {
    const time_t when = ::time(nullptr) - Platform::kAbandonedWriteAge.count() - 60;
    const timespec times[2] = {{when, 0}, {when, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The temporary file of a write that its writer left (killed) in `folder`: no lock, long ago.
std::string abandoned_write(const std::string& folder, int counter) {
    const std::string file = folder + ".mirn-write-4194001-" + std::to_string(counter);
    TestUtil::write_text(file, "a project half written\n");
    ::chmod(file.c_str(), 0600);
    changed_long_ago(file);
    return file;
}

// A write under way as its writer holds it: the lock on the open temporary file, while this lives.
class HeldWrite {
public:
    explicit HeldWrite(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~HeldWrite() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldWrite(const HeldWrite&) = delete;
    HeldWrite& operator=(const HeldWrite&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class MirnUiProjectFiles : public TestUtil::MirnUi {
protected:
    void SetUp() override {
        TestUtil::MirnUi::SetUp();
        if (IsSkipped()) return;
        const std::string plugins = root_ + "/plugins/";
        ASSERT_TRUE(create_directories(plugins));
        ASSERT_TRUE(copy_file(std::string(MIRN_TEST_PLUGIN_DIR) + "/test_file_calls/libtest_file_calls.so",
                              plugins + "libtest_file_calls.so"));
        Config::MirnSettings settings;
        settings.additional_plugin_path = plugins;
        // Every frame over a second is logged by the station itself.
        settings.statistics.frame_time_monitor = true;
        settings.statistics.frame_time_monitor_threshold_ms = 1000.0f;
        window_.applyTo(settings, TestUtil::kInterfaceWindow);
        ASSERT_TRUE(create_directories(path_directory(conf())));
        ASSERT_TRUE(settings.save(conf().c_str(), true));
        // File dialogs: the system's, a stand-in that answers the path the test chose.
        const std::string bin = root_ + "/bin";
        ASSERT_TRUE(create_directories(bin));
        spawnOptions_.env = {"PATH=" + bin + ":/usr/bin:/bin"};
    }
    // A project of one scene: the file-calls plug-in with `calls`, and a text entity.
    std::string driverProject(const std::string& name, const std::string& calls, int32_t scenes = 1) {
        Config::ProjectSettings project = TestUtil::project_of_text_scenes(10.0f, scenes);
        project.scene_manager.scenes[0].root_entity.children.push_back(TestUtil::file_calls_entity(calls));
        project.startup_scene = project.scene_manager.scenes[0].uuid;
        const std::string path = root_ + "/" + name;
        EXPECT_TRUE(project.save(path.c_str(), false));
        return path;
    }
    // The window's close (as a window manager asks for it), answered in the "Really quit" popup
    // with Enter; the seconds from the confirmed quit (the station's stamp of its log line) to the
    // process's end (the machine's clock when it was seen gone), negative when it did not end
    // within `seconds`. `status` gets the exit status.
    double confirmedQuit(int* status, double seconds = 30) {
        setenv("DISPLAY", ownDisplay_->display().c_str(), 1);
        const size_t before = log_text(data_).size();
        if (!wait_for([this] { return TestUtil::request_close_of_process_windows(proc_.pid) > 0; }, 30)) return -2;
        // Info lines reach the file within 3 s: the press goes on until the station has quit.
        const bool confirmed = wait_for(
            [&] {
                pointAt(900, 500);
                xdotool("keydown Return sleep 0.3 keyup Return");
                return log_text(data_).find("Quit requested from the interface", before) != std::string::npos ||
                       TestUtil::process_ended(proc_.pid);
            },
            30);
        if (!confirmed) return -3;
        *status = TestUtil::wait_exit(proc_.pid, seconds);
        const double endedAt = utc_seconds_of_day();
        if (*status == -1) return -1;
        proc_.pid = -1;
        const double quitAt = stamp_of(log_text(data_), "Quit requested from the interface", before);
        if (quitAt < 0) return -4;
        return endedAt - quitAt < -43200 ? endedAt - quitAt + 86400 : endedAt - quitAt;  // across midnight
    }
    // Whether the log after `from` holds the plug-in's count of frames ("file calls: <n> frames in
    // ...") stamped at or after `utcSeconds` (seconds of the day).
    static bool framesCountedAfter(const std::string& log, size_t from, double utcSeconds) {
        const std::string marker = "file calls: ";
        for (size_t at = log.find(marker, from); at != std::string::npos; at = log.find(marker, at + 1)) {
            int frames = 0;
            if (std::sscanf(log.c_str() + at + marker.size(), "%d frames in", &frames) != 1) continue;
            const double stamp = stamp_of(log, marker, at);
            if (stamp >= utcSeconds || stamp < utcSeconds - 43200) return true;  // (or after midnight)
        }
        return false;
    }
    // Whether a project of two scenes opened after the log line `asked` (after `from`) in time.
    bool waitOpenedAfter(const std::string& asked, size_t from, double seconds) {
        return wait_for(
            [&] {
                const std::string text = log_text(data_);
                size_t at = 0;
                return stamp_of(text, asked, from, &at) >= 0 &&
                       text.find("Loaded 2 scenes from the project", at) != std::string::npos;
            },
            seconds);
    }
    // The confirmed quit ends the station within 5 s with exit status 0 (log shown from `from`).
    void expectConfirmedQuitEndsTheStation(size_t from) {
        int status = -1;
        const double quit = confirmedQuit(&status);
        std::printf("the confirmed quit ended the station after %.3f s\n", quit);
        EXPECT_GE(quit, 0) << log_text(data_).substr(from);
        EXPECT_LT(quit, 5.0);
        EXPECT_EQ(status, 0);
    }
    static double utc_seconds_of_day() {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        return std::fmod(std::chrono::duration<double>(now).count(), 86400.0);
    }
    // Opens the FIFO for writing once, which lets a reader waiting in its open go.
    static void releaseFifo(const std::string& fifo) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    // The station with a project whose plug-in opens `next` 3 s into its updates, its "Settings
    // Writer" thread held for `seconds` from its start on, as a disk that is slow to flush holds the
    // write that puts `next` on the recently-opened list; returns once `next` is open (the hold goes
    // on in writerHold_, whose result lands in writerHeld_). Until `seconds` after writerStart_, the
    // writer is still held.
    void openWhileTheSettingsWriterIsHeld(const std::string& next, double seconds) {
        const std::string driver = driverProject("driver.tproj", "3000:load_project:" + next);
        writerStart_ = std::chrono::steady_clock::now();
        ASSERT_TRUE(startOnOwnDisplay({driver}));
        // Taken as soon as the engine has made the thread (the log is seconds late to say so).
        writerHold_ = std::thread([this, pid = proc_.pid, seconds] {
            while (!writerHeld_ && seconds_since(writerStart_) < 30) {
                writerHeld_ = TestUtil::hold_thread(pid, "Settings Writer", seconds);
                if (!writerHeld_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        ASSERT_TRUE(waitOpenedAfter("file calls: load_project " + next, 0, 60)) << log_text(data_);
    }
    void TearDown() override {
        if (writerHold_.joinable()) writerHold_.join();
        TestUtil::MirnUi::TearDown();
    }
    std::thread writerHold_;
    bool writerHeld_ = false;
    std::chrono::steady_clock::time_point writerStart_;
    bool settingsNameProject(const std::string& path) const {
        Option<Config::MirnSettings> saved = Config::MirnSettings::New::load(conf().c_str());
        if (!saved) return false;
        for (const Config::RecentlyOpenedProject& recent : saved.value.recently_opened_projects) {
            if (recent.project_path == path) return true;
        }
        return false;
    }
    // A valid scene file of about `mib` MiB whose bulk is long entity names: seconds to parse.
    std::string largeScene(const std::string& name, size_t mib) {
        const std::string path = root_ + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out << "config : {\n    id : \"Large\";\n    children : (\n";
        const std::string filler(4096, 'n');
        for (size_t i = 0, n = (mib << 20) / 4120; i < n; ++i) out << "        { id : \"" << i << filler << "\"; },\n";
        out << "        { id : \"last\"; }\n    );\n};\n";
        return path;
    }
};

TEST_F(MirnUiProjectFiles, AFifoOrAHeldReadHoldsNeitherTheFirstFrameNorTheNextProjectNorTheQuit) {
    const std::string fifo = root_ + "/blocked.tproj";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // On the command line: refused with what it is, and the first frame is drawn.
    ASSERT_TRUE(startOnOwnDisplay({fifo})) << "Xvfb could not be started";
    const bool drawn = wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60);
    if (!drawn) releaseFifo(fifo);
    ASSERT_TRUE(drawn) << log_text(data_);
    std::string log = log_text(data_);
    EXPECT_NE(log.find(fifo + ":0 file I/O error (a FIFO, not a regular file)"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to load project \"" + fifo + "\" asked for by the command line; the open project stays"),
              std::string::npos)
        << log;
    ASSERT_EQ(terminate(), 0);

    // Through a plug-in: the FIFO refused, then a read that the kernel holds, then a project that
    // opens meanwhile; the confirmed quit ends the station with the held read still held.
    const size_t from = log_text(data_).size();
    const std::string held = driverProject("held.tproj", "");
    TestUtil::HeldFile hold(held);
    const std::string next = root_ + "/next.tproj";
    ASSERT_TRUE(TestUtil::project_of_text_scenes(7.0f, 2).save(next.c_str(), false));
    const std::string calls = "1000:load_project:" + fifo + (hold.valid() ? ";1500:load_project:" + held : "") +
                              ";2500:load_project:" + next;
    ASSERT_TRUE(startOnOwnDisplay({driverProject("driver.tproj", calls)}));
    const std::string asked = "file calls: load_project " + next;
    const bool opened = waitOpenedAfter(asked, from, 30);
    if (!opened) releaseFifo(fifo);
    log = log_text(data_);
    ASSERT_TRUE(opened) << log.substr(from);
    size_t at = 0;
    const double askedAt = stamp_of(log, asked, from, &at);
    const double openedAt = stamp_of(log, "Loaded 2 scenes from the project", at);
    std::printf("the project asked next opened %.3f s after it was asked\n", openedAt - askedAt);
    EXPECT_LT(openedAt - askedAt, 1.0);
    EXPECT_NE(log.find("Failed to load project \"" + fifo + "\" asked for by plug-in \"File Calls\"", from),
              std::string::npos)
        << log.substr(from);
    if (hold.valid()) {
        EXPECT_GT(hold.held(), 0) << "the held file was never read";
    }
    expectConfirmedQuitEndsTheStation(from);
    hold.release();
}

TEST_F(MirnUiProjectFiles, AQuitOrANewerProjectDuringALargeParseWaitsForNoneOfIt) {
    const std::string large = largeScene("large.tscene", 96);
    // The project asked 70 ms after the large file opens again asks for it, for the quit.
    const std::string next = driverProject("next.tproj", "1000:load_project:" + large, 2);
    ASSERT_TRUE(startOnOwnDisplay({driverProject("driver.tproj", "1000:load_project:" + large + ";1070:load_project:" + next)}));
    const std::string asked = "file calls: load_project " + next;
    ASSERT_TRUE(waitOpenedAfter(asked, 0, 60)) << log_text(data_);
    std::string log = log_text(data_);
    size_t at = 0;
    const double largeAt = stamp_of(log, "file calls: load_project " + large, 0);
    const double askedAt = stamp_of(log, asked, 0, &at);
    const double openedAt = stamp_of(log, "Loaded 2 scenes from the project", at);
    std::printf("asked %.3f s after the large file; opened %.3f s after it was asked\n", askedAt - largeAt,
                openedAt - askedAt);
    EXPECT_LT(askedAt - largeAt, 0.5);
    EXPECT_LT(openedAt - askedAt, 2.0);

    // The new project's plug-in asks for the large file again; half a second into it, the quit.
    ASSERT_TRUE(wait_for([&] { return loader_running(proc_.pid); }, 30)) << log_text(data_).substr(at);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    expectConfirmedQuitEndsTheStation(at);
    // The large file never opened.
    EXPECT_EQ(log_text(data_).find("large_converted_"), std::string::npos);
}

// A quit while the station parses a scene file of 1 GiB that is one block comment, which the
// settings stream hands the parser as next to nothing (so only the stream's own looks at the
// withdrawal can stop it there), told by SIGTERM as a service manager tells it, or by the
// window's close confirmed in the interface. The file is read whole before the quit (the loader's
// read count in /proc). The parse stops as soon as the quit withdraws it: its thread is gone
// within a second of the render loop's end (the station's stamp; the withdrawal follows it), where
// it ran on through the rest of the comment. The quit then ends the station well within its grace
// period: within a second on an idle machine (printed; a loaded one may take longer over the rest
// of a quit).
TEST_F(MirnUiProjectFiles, AQuitWhileAGibibyteCommentIsParsedEndsTheStationAtOnce) {
    const std::string scene = root_ + "/comment.tscene";
    constexpr size_t kChunk = size_t{64} << 20;
    {
        std::ofstream out(scene, std::ios::binary);
        out << "/*";
        const std::string stars(kChunk, '*');
        for (int i = 0; i < 16; ++i) out.write(stars.data(), static_cast<std::streamsize>(stars.size()));
        out << "*/\nconfig : { id : \"Comment\"; };\n";
        ASSERT_TRUE(out.good()) << "could not write " << scene;
    }
    const uint64_t size = std::filesystem::file_size(scene);
    for (const char* quit : {"SIGTERM", "the window's close"}) {
        SCOPED_TRACE(quit);
        const size_t from = log_text(data_).size();
        ASSERT_TRUE(startOnOwnDisplay({driverProject("driver.tproj", "1000:load_project:" + scene)}));
        const pid_t pid = proc_.pid;
        ASSERT_TRUE(wait_for([&] { return loader_read_bytes(pid) >= size; }, 60))
            << "the file was not read: " << loader_read_bytes(pid) << " of " << size << " bytes\n"
            << log_text(data_).substr(from);
        const bool parsing = loader_running(pid);
        // The loader's user-mode CPU time, with the moment (seconds of the UTC day) it was read,
        // until the station has ended.
        struct Sample {
            double at, userMs;
        };
        std::vector<Sample> samples;
        std::atomic<bool> watching{true};
        std::thread watcher([&] {
            while (watching.load()) {
                const double ms = loader_user_ms(pid);
                if (ms < 0) break;
                samples.push_back({utc_seconds_of_day(), ms});
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        double seconds = -1;
        int status = -1;
        if (std::string(quit) == "SIGTERM") {
            const auto signalled = std::chrono::steady_clock::now();
            signal(SIGTERM);
            EXPECT_TRUE(wait_for([pid] { return TestUtil::main_thread_ended(pid); }, 30));
            seconds = seconds_since(signalled);
            status = TestUtil::wait_exit(pid, 30);
            proc_.pid = -1;
        } else {
            seconds = confirmedQuit(&status);
        }
        watching.store(false);
        watcher.join();
        const std::string log = log_text(data_);
        const double loopEndedAt = stamp_of(log, "Render loop ended", from);
        // What the loader went on parsing after that (the kernel's freeing of the text it read
        // is not user time): from the first reading after the stamp to the last.
        double ranOnMs = 0;
        for (const Sample& sample : samples) {
            const double after = sample.at - loopEndedAt < -43200 ? sample.at + 86400 : sample.at;  // midnight
            if (after >= loopEndedAt) {
                ranOnMs = samples.back().userMs - sample.userMs;
                break;
            }
        }
        std::printf("%s %s the parse ended the station after %.3f s; the parse ran on for %.0f ms of CPU time after "
                    "the render loop ended\n",
                    quit, parsing ? "during" : "after", seconds, ranOnMs);
        EXPECT_GE(loopEndedAt, 0) << log.substr(from);
        EXPECT_LT(ranOnMs, 500.0) << log.substr(from);
        EXPECT_GE(seconds, 0) << log.substr(from);
        // That the quit did not wait for the parse is the parse's CPU time above. The wall clock
        // also holds the station's own shutdown, which on a busy machine took 4.8 s (at a load of
        // 85 on four cores, with no parse left running): there the bound is the grace period's
        // exit, which ends a shutdown that outlasts it.
        EXPECT_LT(seconds, TestUtil::machine_busy() ? 5.5 : 5.0) << log.substr(from);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(log.find("told to stop still ran", from), std::string::npos) << log.substr(from);
    }
}

// A plug-in's load_scenes_from_file and import_template answer in the call, so the frame holds for
// the file's read and parse: once each, not first as a project and then again as a scene file. A
// file that does not parse is reported once; what the calls cost per MiB is logged for the SDK's
// documentation.
TEST_F(MirnUiProjectFiles, APluginsSceneFileAndTemplateCallsParseTheFileOnce) {
    const std::string broken = root_ + "/broken.tscene";
    TestUtil::write_text(broken, "config : { id : \"Broken\"; children : ( { id : ; } ); };\n");
    Config::EntitySettings record;
    record.id = "Padded";
    std::string text;
    ASSERT_TRUE(record.saveToMemory(&text, false));
    const std::string padded = root_ + "/padded.tscene";
    TestUtil::write_text(padded, text + std::string(size_t{64} << 20, ' ') + "\n");
    const std::string templ = root_ + "/padded.ttemplate";
    TestUtil::write_text(templ, "config : { scenes : ( ); };\n" + std::string(size_t{64} << 20, ' ') + "\n");
    const std::string large = largeScene("large.tscene", 16);
    ASSERT_TRUE(startOnOwnDisplay({driverProject("driver.tproj", "1000:load_scenes_from_file:" + broken +
                                                                     ";1500:load_scenes_from_file:" + padded +
                                                                     ";2000:import_template:" + templ +
                                                                     ";2500:load_scenes_from_file:" + large)}));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("file calls: load_scenes_from_file " + large) != std::string::npos; },
                         90))
        << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("file calls: load_scenes_from_file " + broken + " returned 0"), std::string::npos) << log;
    size_t failures = 0;
    for (size_t at = log.find("Failed to load config file: " + broken); at != std::string::npos;
         at = log.find("Failed to load config file: " + broken, at + 1)) {
        failures += 1;
    }
    EXPECT_EQ(failures, 1u) << "the file was parsed more than once";
    for (const std::string& file : {padded, templ, large}) {
        const size_t at = log.find(" " + file + " returned ");
        ASSERT_NE(at, std::string::npos) << log;
        const std::string line = log.substr(at, log.find('\n', at) - at);
        std::printf("%s\n", line.c_str());
        if (file != templ) {
            EXPECT_NE(line.find("returned 1 range"), std::string::npos) << line;
        }
    }
}

// File > Import > Scene as an operator does it, with the system's file dialog (a stand-in that
// answers the file's path): a valid scene file of 300 MiB is read off the frame loop and added at
// a frame's start, no frame doing the file's work (nor taking a second where frames are quick; the
// station's frame-time monitor logs any that does), and the project saved afterwards holds the
// new scene.
TEST_F(MirnUiProjectFiles, FileImportSceneOfALargeFileKeepsEveryFrameUnderASecond) {
    Config::EntitySettings record;
    record.id = "Imported scene";
    Config::EntitySettings text;
    text.type = Config::EntityType::text;
    record.children.push_back(text);
    std::string sceneText;
    ASSERT_TRUE(record.saveToMemory(&sceneText, false));
    const std::string scene = root_ + "/large scene.tscene";
    {
        std::ofstream out(scene, std::ios::binary);
        out << sceneText;
        const std::string blanks(size_t{1} << 20, ' ');
        for (int i = 0; i < 300; ++i) out << blanks;
        out << "\n";
    }
    {
        std::ofstream script(root_ + "/bin/zenity");
        script << "#!/bin/sh\nprintf '%s\\n' '" << scene << "'\n";
    }
    std::filesystem::permissions(root_ + "/bin/zenity", std::filesystem::perms::owner_all);
    const std::string station = driverProject("station.tproj", "");
    ASSERT_TRUE(startOnOwnDisplay({station}));
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("file calls: ") != std::string::npos; }, 60))
        << log_text(data_);
    const size_t from = log_text(data_).size();
    // File, Import (its submenu opens on hover), Scene.
    ASSERT_TRUE(pointAt(23, 13));
    ASSERT_TRUE(xdotool("mousedown 1 sleep 0.3 mouseup 1 sleep 0.5 mousemove 60 162 sleep 0.5 mousemove 200 162 "
                        "sleep 0.3 mousemove 285 162 sleep 0.5 mousedown 1 sleep 0.3 mouseup 1"));
    ASSERT_TRUE(wait_for(
        [&] { return log_text(data_).find("Reading \"" + scene + "\" asked for by the editing interface", from) != std::string::npos; },
        30))
        << log_text(data_).substr(from);
    const auto asked = std::chrono::steady_clock::now();
    // Saved with Ctrl+S once it is in: the project file then holds the scene.
    ASSERT_TRUE(wait_for(
        [&] {
            pointAt(900, 500);
            xdotool("keydown ctrl+s sleep 0.3 keyup ctrl+s");
            return read_entire_text_file(station).find("Imported scene") != std::string::npos;
        },
        120))
        << log_text(data_).substr(from);
    std::printf("the scene was in and saved %.1f s after it was asked for\n", seconds_since(asked));
    // The plug-in's count of a second of frames that began after the save: the log holds every
    // frame of the import and the save (it reaches its file up to 3 s late).
    const double savedAt = utc_seconds_of_day();
    ASSERT_TRUE(wait_for([&] { return framesCountedAfter(log_text(data_), from, savedAt + 1.0); }, 30)) << log_text(data_).substr(from);
    const std::string log = log_text(data_);
    // A parse of the file on the render thread would run it for 1.5 s and more (5 to 6 ms of CPU a
    // MiB of blanks), which a loaded machine stretches to many seconds; what the frame that adds
    // the scene does (a text entity's first draw) takes about 10 ms of it, but at a load of 170 on
    // four cores it took 1.4 s of time. So the render thread's own work in a frame is held to a
    // third of the parse's, whatever the load; and no frame takes a second where the machine is
    // not busy.
    const FrameFigures during = frame_figures(log, from);
    const bool busy = TestUtil::machine_busy();
    std::printf("longest frame the plug-in saw: %.0f ms, most CPU in one: %.0f ms (the machine %s)\n", during.longestMs,
                during.mostCpuMs, busy ? "busy" : "not busy");
    EXPECT_LT(during.mostCpuMs, 500.0) << log.substr(from);
    if (!busy) {
        EXPECT_EQ(log.find("Frame time monitor overrun", from), std::string::npos) << log.substr(from);
        EXPECT_LT(during.longestMs, 1000.0);
    }
    ASSERT_EQ(terminate(), 0);
}

// The settings file is written on a thread of its own. Held there for 20 s, the write holds no
// frame: the project opens and no frame comes near the hold (a frame that waited for the write
// would take most of its 20 s; a loaded machine stretches the frame that takes in the project to
// a second and more, seen at a load of 64); the file names the project once the write goes on.
TEST_F(MirnUiProjectFiles, ASettingsWriteTheDiskHoldsHoldsNoFrame) {
    const std::string next = driverProject("next.tproj", "", 2);
    ASSERT_NO_FATAL_FAILURE(openWhileTheSettingsWriterIsHeld(next, 20.0));
    // Still held: the list with the new project has not reached the file.
    if (seconds_since(writerStart_) < 20.0) {
        EXPECT_FALSE(settingsNameProject(next));
    }
    writerHold_.join();
    EXPECT_TRUE(writerHeld_) << "the settings writer was not held";
    EXPECT_TRUE(wait_for([&] { return settingsNameProject(next); }, 10)) << read_entire_text_file(conf());
    // The frames from the plug-in's second window on (its first holds the start-up's own frames).
    const std::string log = log_text(data_);
    const size_t first = log.find(" frames in ");
    ASSERT_NE(first, std::string::npos) << log;
    const size_t from = log.find('\n', first);
    for (const double overrun : TestUtil::frame_overruns_ms(log, from)) EXPECT_LT(overrun, 5000.0) << log.substr(from);
    std::printf("longest frame the plug-in saw while the write was held: %.0f ms\n", longest_frame_ms(log, from));
    EXPECT_LT(longest_frame_ms(log, from), 5000.0) << log.substr(from);
    EXPECT_EQ(terminate(), 0);
}

// A station killed while it wrote its settings left that write's temporary file beside them: the
// next start removes it and says how many it removed, and keeps the file of a write that another
// writer has under way in the same folder (its lock held, its file as old as the dead one's).
TEST_F(MirnUiProjectFiles, AStartRemovesTheSettingsWritesOfEndedStationsAndNoLiveOne) {
    const std::string folder = path_directory(conf());
    const std::string deadFile = folder + ".mirn-write-4194001-0";
    const std::string liveFile = folder + ".mirn-write-4194002-0";
    for (const std::string& file : {deadFile, liveFile}) {
        TestUtil::write_text(file, read_entire_text_file(conf()));
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        ASSERT_TRUE(changed_long_ago(file));
    }
    const HeldWrite live(liveFile);
    ASSERT_TRUE(live.held());
    ASSERT_TRUE(startOnOwnDisplay({driverProject("driver.tproj", "")}));
    const std::string removed = "Removed 1 unfinished settings write that ended stations left in ";
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(removed) != std::string::npos; }, 60)) << log_text(data_);
    EXPECT_FALSE(std::filesystem::exists(deadFile));
    EXPECT_TRUE(std::filesystem::exists(liveFile));
    const std::string log = log_text(data_);
    const size_t at = log.find(removed);
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find("mirn/"), std::string::npos) << log.substr(at, 300);
    EXPECT_EQ(terminate(), 0);
}

// A station killed while it saved a project left that save's temporary file beside the project
// (often in a checkout of the user's): opening the project removes it, and so does saving it
// (a plug-in's save_project) when another one turned up since, each time saying so; the file of
// a write that another writer has under way there (its lock held) stays, however old.
TEST_F(MirnUiProjectFiles, OpeningAndSavingAProjectRemoveTheSavesOfEndedStationsBesideIt) {
    const std::string folder = root_ + "/";
    const std::string liveFile = folder + ".mirn-write-4194002-0";
    TestUtil::write_text(liveFile, "a write under way\n");
    ASSERT_TRUE(changed_long_ago(liveFile));
    const HeldWrite live(liveFile);
    ASSERT_TRUE(live.held());
    const std::string first = abandoned_write(folder, 0);
    ASSERT_TRUE(startOnOwnDisplay({driverProject("driver.tproj", "12000:save_project:-")}));
    const std::string removed = "Removed 1 unfinished project write that ended stations left in " + folder;
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(removed) != std::string::npos; }, 60)) << log_text(data_);
    EXPECT_FALSE(std::filesystem::exists(first));
    const std::string second = abandoned_write(folder, 1);
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("file calls: save_project") != std::string::npos; }, 60))
        << log_text(data_);
    EXPECT_TRUE(wait_for([&] { return TestUtil::count_of(log_text(data_), removed) >= 2; }, 10)) << log_text(data_);
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_TRUE(std::filesystem::exists(liveFile));
    EXPECT_TRUE(std::filesystem::exists(folder + "driver.tproj"));
    EXPECT_EQ(terminate(), 0);
}

// A project opened through a link is saved beside the file the link names: the saves a killed
// station left there are removed when it opens, and the link's own folder is left alone.
TEST_F(MirnUiProjectFiles, TheSweepLooksBesideTheFileALinkedProjectNames) {
    const std::string real = root_ + "/checkout/", links = root_ + "/desk/";
    ASSERT_TRUE(create_directories(real));
    ASSERT_TRUE(create_directories(links));
    const std::string project = driverProject("checkout/site.tproj", "");
    std::filesystem::create_symlink(project, links + "site.tproj");
    const std::string left = abandoned_write(real, 0);
    const std::string beside = abandoned_write(links, 1);  // no write of this project goes there
    ASSERT_TRUE(startOnOwnDisplay({links + "site.tproj"}));
    const std::string removed = "Removed 1 unfinished project write that ended stations left in " + real;
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(removed) != std::string::npos; }, 60)) << log_text(data_);
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(beside));
    EXPECT_EQ(terminate(), 0);
}

// A writer of ours in a PID namespace of its own (a station in a container that shares the
// project's folder) saves a file beside the project while the station opens the project and
// saves it: the pid in its temporary file's name means nothing here (it is 1 there), and its file
// is made older than the sweep's age bound, so its lock alone tells that the write is under way.
// Both sweeps run (each removes an ended write beside it), and the writer's save succeeds.
TEST_F(MirnUiProjectFiles, AWriterInAnotherPidNamespaceSavesBesideAProjectTheStationOpensAndSaves) {
    if (::geteuid() != 0 || std::system("unshare --pid --fork true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no PID namespace can be made here (unshare --pid needs root)";
    }
    const std::string folder = root_ + "/";
    const std::string target = folder + "other.tproj", go = root_ + "/go", out = root_ + "/writer.out";
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execlp("unshare", "unshare", "--pid", "--fork", MIRN_REPLACING_WRITER, target.c_str(), go.c_str(), nullptr);
        ::_exit(127);
    }
    // Told to go and reaped however the test ends; `status` is its exit status.
    int status = -1;
    const auto finish = [&] {
        if (status != -1) return;
        TestUtil::write_text(go, "go");
        if (::waitpid(writer, &status, 0) != writer) status = -2;
    };
    struct Finally {
        std::function<void()> run;
        ~Finally() { run(); }
    } reaped{finish};
    ASSERT_TRUE(wait_for([&] { return read_entire_text_file(out).find("writing") != std::string::npos; }, 30))
        << read_entire_text_file(out);
    std::string temporary;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".mirn-write-")) temporary = entry.path().string();
    }
    ASSERT_FALSE(temporary.empty());
    std::printf("the writer's temporary file: %s\n", temporary.c_str());
    ASSERT_TRUE(changed_long_ago(temporary));
    abandoned_write(folder, 0);
    ASSERT_TRUE(startOnOwnDisplay({driverProject("driver.tproj", "8000:save_project:-")}));
    const std::string removed = "Removed 1 unfinished project write that ended stations left in " + folder;
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(removed) != std::string::npos; }, 60)) << log_text(data_);
    abandoned_write(folder, 1);
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("file calls: save_project") != std::string::npos; }, 60))
        << log_text(data_);
    EXPECT_TRUE(wait_for([&] { return TestUtil::count_of(log_text(data_), removed) >= 2; }, 10)) << log_text(data_);
    EXPECT_TRUE(std::filesystem::exists(temporary));
    finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_entire_text_file(out);
    EXPECT_EQ(read_entire_text_file(target), "first half\nsecond half\n") << read_entire_text_file(out);
    EXPECT_EQ(terminate(), 0);
}

// A project's folder with 300,000 files (a recording's frames, a checkout): the sweep of
// unfinished writes that each open and save makes reads them all, which held the render thread
// over 200 ms a save. It runs off the render thread: no frame around two saves takes 50 ms of the
// render thread's own time (measured as CPU time, which a loaded machine does not stretch as it
// stretches a frame), and the sweeps still run (each removes an ended write). (The open's sweep
// is the same hand-over; its frame is the start-up's, which the plug-in does not see alone.)
TEST_F(MirnUiProjectFiles, ThreeHundredThousandFilesBesideAProjectHoldNoFrame) {
    const std::string folder = root_ + "/many/";
    ASSERT_TRUE(create_directories(folder));
    struct Removed {
        std::string folder;
        ~Removed() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } removedAtEnd{folder};
    for (int i = 0; i < 300000; ++i) {
        const int fd = ::open((folder + "f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ::close(fd);
    }
    abandoned_write(folder, 0);
    const std::string project = driverProject("many/driver.tproj", "6000:save_project:-;10000:save_project:-");
    ASSERT_TRUE(startOnOwnDisplay({project}));
    const std::string removed = "Removed 1 unfinished project write that ended stations left in " + folder;
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(removed) != std::string::npos; }, 60)) << log_text(data_);
    abandoned_write(folder, 1);
    // Both saves made, and a count of frames after the second.
    ASSERT_TRUE(wait_for(
        [&] {
            const std::string log = log_text(data_);
            const size_t second = log.find("file calls: save_project", log.find("file calls: save_project") + 1);
            return second != std::string::npos && log.find(" frames in ", second) != std::string::npos;
        },
        90))
        << log_text(data_);
    EXPECT_TRUE(wait_for([&] { return TestUtil::count_of(log_text(data_), removed) >= 2; }, 20)) << log_text(data_);
    // The frames from the plug-in's second window on (its first holds the start-up's own frames).
    const std::string log = log_text(data_);
    const size_t from = log.find('\n', log.find(" frames in "));
    const FrameFigures figures = frame_figures(log, from);
    std::printf("with 300,000 files beside the project: longest frame %.0f ms, most render-thread time in a frame %.0f ms\n",
                figures.longestMs, figures.mostCpuMs);
    EXPECT_LT(figures.mostCpuMs, 50.0) << log.substr(from);
    EXPECT_EQ(terminate(), 0);
}

// Save As into a folder reached through a symbolic link ("link" -> "deep/x"), then from there into
// one where the way back climbs out of that link: the system climbs ".." from where a link leads,
// so the rewritten paths are built from the folders it resolves. Each time, every picture the
// station shows loads from the new folder, the log's count of rewritten paths is what the file
// holds, and each path names its file (the same inode); the plug-in folder, written with
// backslashes as on Windows, is rewritten as the plug-in host reads it. Opened again, each saved
// project loads its three pictures and the plug-in, as the original did.
TEST_F(MirnUiProjectFiles, SaveAsThroughLinkedFoldersKeepsEveryPictureAndThePlugin) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    namespace fs = std::filesystem;
    for (const char* dir : {"/a/plugins/marker", "/deep/x", "/b"}) ASSERT_TRUE(create_directories(root_ + dir));
    fs::create_directory_symlink("deep/x", root_ + "/link");
    ASSERT_TRUE(copy_file(std::string(MIRN_TEST_PLUGIN_DIR) + "/test_marker/libtest_marker.so",
                          root_ + "/a/plugins/marker/libtest_marker.so"));
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(TestUtil::ffmpeg_make({"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1"},
                                          root_ + "/a/cam" + std::to_string(i) + ".png"));
    }
    {
        Option<Config::MirnSettings> settings = Config::MirnSettings::New::load(conf().c_str());
        ASSERT_TRUE(settings.hasValue());
        settings.value.allowed_plugin_paths = {root_ + "/a/plugins/"};
        ASSERT_TRUE(settings.value.save(conf().c_str(), true));
    }
    Config::ProjectSettings project = TestUtil::project_of_text_scenes(10.0f, 1);
    Config::EntitySettings video;
    video.id = "Pictures";
    video.type = Config::EntityType::panorama_video;
    video.position = Vec3{0, 0, -8};
    Config::PanoramaVideoSettings& pv = video.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    for (int32_t i = 1; i <= 3; ++i) pv.streams.push_back(TestUtil::picture_stream(i, "cam" + std::to_string(i) + ".png"));
    project.scene_manager.scenes[0].root_entity.children.push_back(video);
    project.scene_manager.scenes[0].root_entity.children.push_back(TestUtil::file_calls_entity(""));  // counts the frames
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    project.plugin_dll_paths = {"plugins\\marker"};
    const std::string original = root_ + "/a/scene.tproj";
    ASSERT_TRUE(project.save(original.c_str(), false));
    // The system's save dialog: a stand-in that answers the path the test wrote last.
    const std::string answer = root_ + "/answer.txt";
    {
        std::ofstream script(root_ + "/bin/zenity");
        script << "#!/bin/sh\ncat '" << answer << "'\n";
    }
    fs::permissions(root_ + "/bin/zenity", fs::perms::owner_all);
    // Frames counted by the file-calls plug-in (a program plug-in here) after the log's offset `from`.
    const auto frames_counted_after = [&](size_t from, size_t windows) {
        return wait_for([&] { return TestUtil::count_of(log_text(data_).substr(from), " frames in ") >= windows; }, 60);
    };
    // Every path of the saved file names the file the original named, from the new folder as the
    // station reads it.
    const auto expect_names_the_same_files = [&](const std::string& saved) {
        Option<Config::ProjectSettings> back = Config::ProjectSettings::New::load(saved.c_str());
        ASSERT_TRUE(back.hasValue());
        const std::string folder = path_directory(saved);
        const auto& children = back.value.scene_manager.scenes.at(0).root_entity.children;
        ASSERT_GE(children.size(), 2u);
        const auto& streams = children[children.size() - 2].typeData.panorama_video().pv.streams;
        ASSERT_EQ(streams.size(), 3u);
        for (int i = 1; i <= 3; ++i) {
            const std::string& path = streams[static_cast<size_t>(i - 1)].typeData.video.capture.implData.image().image_path;
            std::error_code error;
            EXPECT_TRUE(fs::equivalent(path_resolve(path, folder), root_ + "/a/cam" + std::to_string(i) + ".png", error))
                << path << " from " << folder;
        }
        ASSERT_EQ(back.value.plugin_dll_paths.size(), 1u);
        std::error_code error;
        EXPECT_TRUE(fs::equivalent(Config::resolved_plugin_folder(back.value.plugin_dll_paths[0], folder),
                                   root_ + "/a/plugins/marker", error))
            << back.value.plugin_dll_paths[0] << " from " << folder;
    };
    // Ctrl+Shift+S into `target`: the file, the log's count of rewritten paths (`rewritten`),
    // and no picture the station fails to load from there (its pictures reload from the new
    // folder at the next frame; two of the plug-in's counts of frames after the save are waited
    // for).
    const auto save_as = [&](const std::string& target, int rewritten) {
        TestUtil::write_text(answer, target + "\n");
        const size_t before = log_text(data_).size();
        ASSERT_TRUE(pointAt(900, 500) && xdotool("sleep 0.3 keydown ctrl+shift+s sleep 0.3 keyup ctrl+shift+s"));
        const std::string count = "The project was saved into another folder: " + std::to_string(rewritten) +
                                  " of its paths now name the same files from " + path_directory(target);
        ASSERT_TRUE(wait_for([&] { return log_text(data_).find(count, before) != std::string::npos; }, 60))
            << log_text(data_).substr(before) << "\nthe keyboard's focus and the station's windows:\n"
            << TestUtil::shell_output("DISPLAY=" + ownDisplay_->display() +
                                      " sh -c 'xdotool getwindowfocus getwindowname getwindowgeometry; xdotool search --pid " +
                                      std::to_string(proc_.pid) + " \"\" getwindowgeometry %@' 2>&1");
        ASSERT_TRUE(file_exists(target));
        expect_names_the_same_files(target);
        ASSERT_TRUE(frames_counted_after(log_text(data_).find(count, before), 2)) << log_text(data_).substr(before);
        EXPECT_EQ(log_text(data_).find("Failed to load image", before), std::string::npos) << log_text(data_).substr(before);
    };
    // Opened by a station of its own: the three pictures load, and the plug-in once.
    const auto open_and_check = [&](const std::string& path) {
        const size_t before = log_text(data_).size();
        ASSERT_TRUE(startOnOwnDisplay({path}));
        ASSERT_TRUE(wait_for([&] { return log_text(data_).find("Loaded 1 scenes from the project", before) != std::string::npos; },
                             60))
            << log_text(data_).substr(before);
        ASSERT_TRUE(frames_counted_after(before, 2)) << log_text(data_).substr(before);
        const std::string log = log_text(data_).substr(before);
        EXPECT_EQ(log.find("Failed to load image"), std::string::npos) << log;
        EXPECT_EQ(TestUtil::count_of(log, "Loaded plugin "), 2u) << log;  // the program's, and the project's
        EXPECT_EQ(TestUtil::count_of(log, "/libtest_marker.so"), 1u) << log;
        EXPECT_EQ(terminate(), 0);
    };

    ASSERT_NO_FATAL_FAILURE(open_and_check(original));
    const size_t second = log_text(data_).size();  // the first station's lines are there already
    ASSERT_TRUE(startOnOwnDisplay({original}));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("First frame presented", second) != std::string::npos; }, 60))
        << log_text(data_).substr(second);
    // The three pictures and the plug-in folder; the plug-in host normalises "link/../.." as
    // text, so from link/ the folder is named by its absolute path, which the next save keeps.
    ASSERT_NO_FATAL_FAILURE(save_as(root_ + "/link/moved.tproj", 4));
    ASSERT_NO_FATAL_FAILURE(save_as(root_ + "/b/again.tproj", 3));
    EXPECT_EQ(terminate(), 0);
    ASSERT_NO_FATAL_FAILURE(open_and_check(root_ + "/link/moved.tproj"));
    ASSERT_NO_FATAL_FAILURE(open_and_check(root_ + "/b/again.tproj"));
}

// Adds to the first scene of `project` a 2D video "Clip" of media/clip.mp4 read from the project's
// folder (Live Source off) at `position`, and the recording-steps entity that records the project
// for `recordMs` into a folder of its own under `recordings`, with the plug-ins of "plugins".
void add_clip_that_steps_record(Config::ProjectSettings& project, Vec3 position, int32_t recordMs,
                                const std::string& recordings) {
    Config::PanoramaVideoStream clip;
    clip.id = 1;
    clip.type = Config::PanoramaVideoStreamType::video;
    clip.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::ffmpeg;
    auto& ffmpeg = clip.typeData.video.capture.implData.ffmpeg();
    ffmpeg.file = "media/clip.mp4";
    ffmpeg.live = false;
    ffmpeg.decode_hw_acceleration = false;
    auto& children = project.scene_manager.scenes[0].root_entity.children;
    children.push_back(TestUtil::flat_video_of(clip, "Clip", position));
    Config::EntitySettings steps;
    steps.id = "Steps";
    steps.type = Config::EntityType::plugin_entity;
    steps.typeData.plugin_entity().type_id = TEST_RECORDING_STEPS_ENTITY;
    steps.typeData.plugin_entity().options = {TestUtil::int_option("record_ms", recordMs),
                                              TestUtil::text_option("wait_for", "Clip")};
    children.push_back(steps);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    project.plugin_dll_paths = {"plugins"};
    project.default_recording_path = recordings;
    project.raw_rec_create_new_folder = true;
}

// A project whose files lie beside it, each named by a relative path: a picture, a file clip
// (Live Source off, so read from the project's folder) and the plug-in folder of the
// recording-steps plug-in, whose entity records the project for 1.5 s into a folder elsewhere.
// A station on the recording shows the picture (its red read back from the window), plays the
// clip's recording and loads the plug-in's copy. Converted to a live project in a third folder,
// and with a bare name beside the recording, the project names the original files and plug-in
// folder; a new station on it shows the picture, plays the clip and loads the plug-in from its
// own folder, and its Ctrl+S keeps every name.
TEST_F(MirnUiProjectFiles, ARecordingAndItsLiveProjectKeepThePictureClipAndPluginOfTheProject) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    namespace fs = std::filesystem;
    const std::string project = root_ + "/a/";
    const std::string recordings = root_ + "/rec/";
    for (const std::string& dir : {project + "pics", project + "media", project + "plugins", recordings, root_ + "/b"}) {
        ASSERT_TRUE(create_directories(dir));
    }
    ASSERT_TRUE(copy_file(std::string(MIRN_TEST_PLUGIN_DIR) + "/test_recording_steps/libtest_recording_steps.so",
                          project + "plugins/libtest_recording_steps.so"));
    ASSERT_TRUE(TestUtil::ffmpeg_make({"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1"},
                                      project + "pics/red.png"));
    ASSERT_TRUE(TestUtil::ffmpeg_make({"-f", "lavfi", "-i", "color=c=blue:s=64x48:r=10:d=3", "-c:v", "libx264",
                                       "-pix_fmt", "yuv420p"},
                                      project + "media/clip.mp4"));
    {
        Option<Config::MirnSettings> settings = Config::MirnSettings::New::load(conf().c_str());
        ASSERT_TRUE(settings.hasValue());
        // The plug-in's own folder, and the recordings' copies of it.
        settings.value.allowed_plugin_paths = {project + "plugins/", recordings};
        ASSERT_TRUE(settings.value.save(conf().c_str(), true));
    }
    Config::ProjectSettings original = TestUtil::project_of_text_scenes(10.0f, 1);
    auto& children = original.scene_manager.scenes[0].root_entity.children;
    children.push_back(TestUtil::flat_video_of(TestUtil::picture_stream(1, "pics/red.png"), "Picture", Vec3{0, 0, -8}));
    add_clip_that_steps_record(original, Vec3{6, 0, -8}, 1500, recordings);
    ASSERT_TRUE(original.save((project + "scene.tproj").c_str(), false));

    // A station on `path`: the picture shown (red pixels in its window), the clip played (its
    // entity counts frames), the plug-in loaded from `pluginFolder`, nothing that failed to load.
    // It runs on until `done` (when given) says so.
    const auto openWithAllThree = [&](const std::string& path, const std::string& pluginFolder,
                                      const std::function<void()>& done) {
        SCOPED_TRACE(path);
        const size_t before = log_text(data_).size();
        ASSERT_TRUE(startOnOwnDisplay({path}));
        ASSERT_TRUE(wait_for(
            [&] { return log_text(data_).find("Loaded 1 scenes from the project", before) != std::string::npos; }, 60))
            << log_text(data_).substr(before);
        int32_t red = 0;
        const bool shown = wait_for(
            [&] {
                TestUtil::WindowPixels image;
                if (!grabWindow(image)) return false;
                red = 0;
                for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
                    if (image.rgb[i] > 200 && image.rgb[i + 1] < 60 && image.rgb[i + 2] < 60) ++red;
                }
                return red >= 400;
            },
            60);
        EXPECT_TRUE(shown) << red << " red pixels\n" << log_text(data_).substr(before);
        if (done) done();
        const std::string loaded =
            "Loaded plugin " + path_normalize(pluginFolder.c_str()) + "/libtest_recording_steps.so";
        EXPECT_TRUE(wait_for([&] { return log_text(data_).find(loaded, before) != std::string::npos; }, 30))
            << loaded << "\n" << log_text(data_).substr(before);
        EXPECT_EQ(terminate(), 0);
        const std::string log = log_text(data_).substr(before);
        EXPECT_EQ(log.find("Failed to load image"), std::string::npos) << log;
        EXPECT_EQ(log.find("Failed to open ffmpeg input"), std::string::npos) << log;
        EXPECT_EQ(log.find("which no loaded plugin offers"), std::string::npos) << log;
    };
    // The project file names the picture, the clip and the plug-in folder of the original.
    const auto namesTheOriginalFiles = [&](const std::string& path) {
        SCOPED_TRACE(path);
        Option<Config::ProjectSettings> loaded = Config::ProjectSettings::New::load(path.c_str());
        ASSERT_TRUE(loaded.hasValue());
        const std::string folder = path_directory(path);
        const auto& entities = loaded.value.scene_manager.scenes.at(0).root_entity.children;
        ASSERT_GE(entities.size(), 3u);
        const auto& picture = entities[entities.size() - 3].typeData.panorama_video().pv.streams.at(0).typeData.video;
        const auto& played = entities[entities.size() - 2].typeData.panorama_video().pv.streams.at(0).typeData.video;
        std::error_code error;
        const std::string& image = picture.capture.implData.image().image_path;
        EXPECT_TRUE(fs::equivalent(path_resolve(image, folder), project + "pics/red.png", error)) << image;
        ASSERT_EQ(played.capture.impl, Config::PanoramaVideoStreamCaptureVideoType::ffmpeg);
        const std::string& file = played.capture.implData.ffmpeg().file;
        EXPECT_TRUE(fs::equivalent(path_resolve(file, folder), project + "media/clip.mp4", error)) << file;
        ASSERT_EQ(loaded.value.plugin_dll_paths.size(), 1u);
        EXPECT_TRUE(fs::equivalent(Config::resolved_plugin_folder(loaded.value.plugin_dll_paths[0], folder),
                                   project + "plugins", error))
            << loaded.value.plugin_dll_paths[0];
    };

    ASSERT_NO_FATAL_FAILURE(openWithAllThree(project + "scene.tproj", project + "plugins", [&] {
        EXPECT_TRUE(wait_for([&] { return log_text(data_).find("recording steps: recorded ") != std::string::npos; }, 90))
            << log_text(data_);
    }));
    std::string folder;
    for (const auto& entry : fs::directory_iterator(recordings)) folder = entry.path().string();
    ASSERT_EQ(path_file_name(folder).rfind("raw_recording_", 0), 0u) << folder;
    const std::string recording = folder + "/raw_recording.tproj";
    ASSERT_NO_FATAL_FAILURE(openWithAllThree(recording, folder + "/bin", nullptr));

    // Convert to Live of the recording's project, into another folder and by a bare name (the
    // dialog's default folder is the recording's).
    {
        Option<Config::ProjectSettings> recorded = Config::ProjectSettings::New::load(recording.c_str());
        ASSERT_TRUE(recorded.hasValue());
        Engine engine = Engine::New::createWith(EngineConfig());
        engine.projectSettings() = recorded.value;
        engine.setProjectPath(recording);
        engine.convertRecordingToLive(root_ + "/b/live");
        engine.convertRecordingToLive("beside");
    }
    ASSERT_NO_FATAL_FAILURE(namesTheOriginalFiles(root_ + "/b/live.tproj"));
    ASSERT_NO_FATAL_FAILURE(namesTheOriginalFiles(folder + "/beside.tproj"));
    // The plug-in starts a recording once the clip shows frames (the station started after the
    // log's offset `from`).
    const auto clipPlays = [&](size_t from) {
        EXPECT_TRUE(wait_for(
            [&] { return log_text(data_).find("recording steps: recording", from) != std::string::npos; }, 60))
            << log_text(data_).substr(from);
    };
    size_t from = log_text(data_).size();
    ASSERT_NO_FATAL_FAILURE(openWithAllThree(folder + "/beside.tproj", project + "plugins", [&] { clipPlays(from); }));
    const std::string live = root_ + "/b/live.tproj";
    const auto written = fs::last_write_time(live);
    from = log_text(data_).size();
    ASSERT_NO_FATAL_FAILURE(openWithAllThree(live, project + "plugins", [&] {
        clipPlays(from);
        ASSERT_TRUE(xdotool("mousemove 900 500 sleep 0.3 keydown ctrl+s sleep 0.3 keyup ctrl+s"));
        EXPECT_TRUE(wait_for([&] { return fs::last_write_time(live) != written; }, 30)) << log_text(data_).substr(from);
    }));
    ASSERT_NO_FATAL_FAILURE(namesTheOriginalFiles(live));
}

// A recording copied to another layout (its project's plug-in folder, named relative to it, is
// not there from the copy) and converted to Live by a bare name, beside the copy: the live project
// keeps the copy's plug-ins in its "bin" instead of a folder that is not there, says once which
// recorded folder is missing, and a station on it loads the plug-in from there. Converted in the
// original recording's folder, where the plug-in folder is there, the live project names that
// folder alone.
TEST_F(MirnUiProjectFiles, ACopiedRecordingConvertedByABareNameLoadsItsPluginFromItsCopy) {
    namespace fs = std::filesystem;
    const std::string project = root_ + "/a/";
    const std::string recordings = root_ + "/rec/";
    const std::string stick = root_ + "/stick/deeper/";
    for (const std::string& dir : {project + "plugins", project + "media", recordings, stick}) {
        ASSERT_TRUE(create_directories(dir));
    }
    ASSERT_TRUE(copy_file(std::string(MIRN_TEST_PLUGIN_DIR) + "/test_recording_steps/libtest_recording_steps.so",
                          project + "plugins/libtest_recording_steps.so"));
    ASSERT_TRUE(TestUtil::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=10:d=3", "-c:v", "libx264",
                                       "-pix_fmt", "yuv420p"},
                                      project + "media/clip.mp4"));
    {
        Option<Config::MirnSettings> settings = Config::MirnSettings::New::load(conf().c_str());
        ASSERT_TRUE(settings.hasValue());
        settings.value.allowed_plugin_paths = {project + "plugins/", recordings, stick};
        ASSERT_TRUE(settings.value.save(conf().c_str(), true));
    }
    Config::ProjectSettings original = TestUtil::project_of_text_scenes(10.0f, 1);
    add_clip_that_steps_record(original, Vec3{0, 0, -8}, 1000, recordings);
    ASSERT_TRUE(original.save((project + "scene.tproj").c_str(), false));

    ASSERT_TRUE(startOnOwnDisplay({project + "scene.tproj"}));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("recording steps: recorded ") != std::string::npos; }, 90))
        << log_text(data_);
    EXPECT_EQ(terminate(), 0);
    std::string folder;
    for (const auto& entry : fs::directory_iterator(recordings)) folder = entry.path().string();
    ASSERT_EQ(path_file_name(folder).rfind("raw_recording_", 0), 0u) << folder;
    ASSERT_TRUE(fs::exists(folder + "/bin/libtest_recording_steps.so"));
    const std::string copy = stick + path_file_name(folder);
    fs::copy(folder, copy, fs::copy_options::recursive);

    // Converted as the dialog's default does: a bare name, beside the recording played.
    const auto convert = [&](const std::string& recording) {
        Option<Config::ProjectSettings> recorded = Config::ProjectSettings::New::load(recording.c_str());
        EXPECT_TRUE(recorded.hasValue());
        if (!recorded.hasValue()) return;
        Engine engine = Engine::New::createWith(EngineConfig());
        engine.projectSettings() = recorded.value;
        engine.setProjectPath(recording);
        engine.convertRecordingToLive("beside");
    };
    const auto pluginFolders = [&](const std::string& path) {
        std::vector<std::string> out;
        Option<Config::ProjectSettings> loaded = Config::ProjectSettings::New::load(path.c_str());
        EXPECT_TRUE(loaded.hasValue()) << path;
        if (!loaded.hasValue()) return out;
        for (const std::string& f : loaded.value.plugin_dll_paths) {
            std::error_code error;
            const std::string resolved = Config::resolved_plugin_folder(f, path_directory(path));
            out.push_back(fs::weakly_canonical(resolved, error).string());
        }
        return out;
    };
    {
        TestUtil::CountingLogCapture log;
        convert(copy + "/raw_recording.tproj");
        EXPECT_EQ(log.count("Convert to Live: no plug-in folder "), 1) << log.all();
        EXPECT_EQ(log.count("the live project loads the recording's copies in bin"), 1) << log.all();
        convert(folder + "/raw_recording.tproj");
        EXPECT_EQ(log.count("Convert to Live: no plug-in folder "), 1) << log.all();
    }
    std::error_code error;
    EXPECT_EQ(pluginFolders(copy + "/beside.tproj"),
              std::vector<std::string>{fs::weakly_canonical(copy + "/bin", error)});
    EXPECT_EQ(pluginFolders(folder + "/beside.tproj"),
              std::vector<std::string>{fs::weakly_canonical(project + "plugins", error)});

    const size_t before = log_text(data_).size();
    ASSERT_TRUE(startOnOwnDisplay({copy + "/beside.tproj"}));
    const std::string loaded =
        "Loaded plugin " + path_normalize((copy + "/bin").c_str()) + "/libtest_recording_steps.so";
    EXPECT_TRUE(wait_for([&] { return log_text(data_).find(loaded, before) != std::string::npos; }, 60))
        << loaded << "\n" << log_text(data_).substr(before);
    EXPECT_EQ(terminate(), 0);
    const std::string log = log_text(data_).substr(before);
    EXPECT_EQ(log.find("which no loaded plugin offers"), std::string::npos) << log;
}

// Two stations (two real mirn_ui, each on an X server of its own so that each has the keyboard)
// open one project on a share whose flush takes 1.5 s. B pastes a copy of the picture under it;
// A deletes the picture and saves with Ctrl+S; B saves with Ctrl+S 0.4 s into A's save, while A's
// copy is still being flushed and the file still holds the bytes both read. The two edits cannot
// both be in one file, so one station asks ("Project Changed on Disk") and the file holds the
// other's edit; a save that replaces the other's without a question is the loss.
TEST_F(MirnUiProjectFiles, TwoStationsSavingOneProjectOnASlowShareNeverLoseOneSaveInSilence) {
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    setenv("NO_CHMOD_FS_FSYNC_DELAY_MS", "1500", 1);
    const TestUtil::NoChmodMount share(MIRN_NO_CHMOD_FS, root_ + "/backing", root_ + "/share");
    unsetenv("NO_CHMOD_FS_FSYNC_DELAY_MS");
    if (!share.mounted()) GTEST_SKIP() << share.skipReason();
    const std::string picture = root_ + "/cam.png";
    ASSERT_TRUE(TestUtil::ffmpeg_make({"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1"}, picture));
    // The picture is the only entity: the selection once the project is loaded.
    const std::string path = root_ + "/share/site.tproj";
    ASSERT_TRUE(TestUtil::project_of_entities({TestUtil::flat_video_of(TestUtil::picture_stream(1, picture), "Picture",
                                                                       Vec3{0, 0, -8})})
                    .save(path.c_str(), false));

    const std::string dataB = root_ + "/station_b";
    ASSERT_TRUE(create_directories(dataB + "/mirn"));
    ASSERT_TRUE(copy_file(conf(), dataB + "/mirn/mirn.conf"));
    const TestUtil::PrivateXServer displayB("1920x1080x24");
    ASSERT_FALSE(displayB.display().empty()) << "Xvfb could not be started";
    ASSERT_TRUE(startOnOwnDisplay({path}));
    struct Station {
        TestUtil::Process process;
        ~Station() {
            if (TestUtil::signal_process(process, SIGTERM)) TestUtil::wait_exit(process.pid, 30);
        }
    } b{TestUtil::spawn_mirn_ui({path}, dataB, "", displayB.display(), spawnOptions_)};
    ASSERT_GT(b.process.pid, 0);
    const auto loaded = [](const std::string& data) {
        return wait_for([&] { return log_text(data).find("Loaded 1 scenes from the project") != std::string::npos; }, 60);
    };
    ASSERT_TRUE(loaded(data_)) << TestUtil::station_evidence(data_, proc_.output);
    ASSERT_TRUE(loaded(dataB)) << TestUtil::station_evidence(dataB, b.process.output);
    // A chord held over a few frames (a key counts when a frame sees it down), on one station's
    // display with the pointer in its window (the keyboard follows the pointer without a window
    // manager). The keys are a command of their own: after a search, xdotool sends them to the
    // window found, as an event the station does not take, instead of typing them.
    const auto keys = [&](const std::string& display, pid_t pid, const std::string& chord) {
        const std::string xdotool = "DISPLAY=" + display + " xdotool ";
        const unsigned long window = TestUtil::x_wait_for_window_of(pid, display, 60);
        if (window == 0) return false;
        const std::string point = xdotool + "mousemove --window " + std::to_string(window) + " 60 700";
        const std::string press = xdotool + "sleep 0.2 keydown " + chord + " sleep 0.3 keyup " + chord;
        return std::system((point + " >/dev/null 2>&1 && " + press + " >/dev/null 2>&1").c_str()) == 0;
    };
    const std::string displayA = ownDisplay_->display();
    ASSERT_TRUE(keys(displayB.display(), b.process.pid, "ctrl+c"));
    ASSERT_TRUE(keys(displayB.display(), b.process.pid, "ctrl+v"));  // B's edit
    ASSERT_TRUE(keys(displayA, proc_.pid, "Delete"));                // A's edit
    std::this_thread::sleep_for(700ms);  // the frames that carry both out

    // A's save under way: its copy beside the project, in the share's backing folder.
    const auto copyThere = [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(root_ + "/backing", error)) {
            if (entry.path().filename().string().rfind(".mirn-write-", 0) == 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(keys(displayA, proc_.pid, "ctrl+s"));
    ASSERT_TRUE(wait_for(copyThere, 30)) << TestUtil::station_evidence(data_, proc_.output);
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(copyThere()) << "station A's save ended within 0.4 s: the share's flush did not hold it";
    ASSERT_TRUE(keys(displayB.display(), b.process.pid, "ctrl+s"));

    // Both saves over: B asked, or its rename came (after A's, and without a copy left behind).
    const std::string asked = "The project file " + path + " changed on disk since it was read or saved here";
    const auto askedBy = [&](const std::string& data) { return log_text(data).find(asked) != std::string::npos; };
    const auto hasPaste = [&] {
        Option<Config::ProjectSettings> saved = Config::ProjectSettings::New::load(path.c_str());
        if (!saved) return false;
        for (const Config::EntitySettings& e : saved.value.scene_manager.scenes.at(0).root_entity.children) {
            if (e.id == "Picture" && !e.children.empty()) return true;
        }
        return false;
    };
    EXPECT_TRUE(wait_for([&] { return (askedBy(dataB) || hasPaste()) && !copyThere(); }, 30))
        << TestUtil::station_evidence(dataB, b.process.output);
    Option<Config::ProjectSettings> saved = Config::ProjectSettings::New::load(path.c_str());
    ASSERT_TRUE(saved.hasValue()) << read_entire_text_file(path);
    const auto& entities = saved.value.scene_manager.scenes.at(0).root_entity.children;
    const bool deleted = std::none_of(entities.begin(), entities.end(), [](const auto& e) { return e.id == "Picture"; });
    const bool pasted = hasPaste();
    const bool askedA = askedBy(data_), askedB = askedBy(dataB);
    EXPECT_TRUE(askedA || askedB) << "neither station asked; A's edit (the picture deleted) in the file: " << deleted
                                  << ", B's (its copy pasted): " << pasted << "\n"
                                  << read_entire_text_file(path);
    if (askedB) {
        EXPECT_TRUE(deleted) << read_entire_text_file(path);  // A's save, not written over by B's
    }
    if (askedA) {
        EXPECT_TRUE(pasted) << read_entire_text_file(path);
    }
    EXPECT_EQ(terminate(), 0);
    ASSERT_TRUE(TestUtil::signal_process(b.process, SIGTERM));
    EXPECT_EQ(TestUtil::wait_exit(b.process.pid, 30), 0);
}

// A quit while that write is held waits its bound (3 s) and no longer: the station ends with
// status 0 and says the settings' last change may be lost; the file it had stays whole.
TEST_F(MirnUiProjectFiles, AQuitWhileTheSettingsWriteIsHeldEndsWithinItsBound) {
    const std::string next = driverProject("next.tproj", "", 2);
    ASSERT_NO_FATAL_FAILURE(openWhileTheSettingsWriterIsHeld(next, 25.0));
    const size_t from = log_text(data_).size();
    int status = -1;
    const double quit = confirmedQuit(&status);
    writerHold_.join();
    std::printf("the confirmed quit ended the station after %.3f s\n", quit);
    EXPECT_TRUE(writerHeld_) << "the settings writer was not held";
    EXPECT_GE(quit, 2.5) << log_text(data_).substr(from);
    EXPECT_LT(quit, 8.0) << log_text(data_).substr(from);
    EXPECT_EQ(status, 0);
    EXPECT_NE(log_text(data_).find("The settings were not written after 3000 ms", from), std::string::npos)
        << log_text(data_).substr(from);
    EXPECT_TRUE(Config::MirnSettings::New::load(conf().c_str()).hasValue()) << read_entire_text_file(conf());
    EXPECT_FALSE(settingsNameProject(next));
}

}  // namespace project_files_test
}  // namespace Mirn
