// The real mirn_ui process under the test command's X display: options, the settings file and
// the log it writes, frames, a project from the command line, a settings edit on disk, and the
// orderly end on SIGTERM within the grace period. Generous waits: CI may have 2 loaded cores.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "support/private_x_server.h"
#include "support/test_support.h"
#include "support/x_screen_saver.h"
#include "utils/file.h"
#include "utils/path.h"
#include "utils/timer.h"
#include "flat_video_records.h"
#include "mirn_ui_process.h"
#include "x11_close.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;

using TestUtil::count_of;
using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_exit;
using TestUtil::wait_for;

TEST_F(MirnUi, HelpAndVersionPrintAndExitWithoutStarting) {
    TestUtil::Process help = TestUtil::spawn_mirn_ui({"--help"}, data_, "");
    EXPECT_EQ(wait_exit(help.pid, 30), 0);
    const std::string usage = read_entire_text_file(help.output);
    for (const char* flag : {"--windowless", "--configurator", "--project", "--plugin-param", "--version", "--help"}) {
        EXPECT_NE(usage.find(std::string("\t") + flag + " "), std::string::npos) << flag << "\n" << usage;
    }
    for (const char* positional : {"\t[project] ", "\t[settings] "}) {
        EXPECT_NE(usage.find(positional), std::string::npos) << positional << "\n" << usage;
    }
    TestUtil::Process version = TestUtil::spawn_mirn_ui({"--version"}, data_, "");
    EXPECT_EQ(wait_exit(version.pid, 30), 0);
    const std::string text = read_entire_text_file(version.output);
    EXPECT_TRUE(std::regex_match(text, std::regex("Version: [0-9.]+\nGitHash: [0-9a-f]{40}\n"))) << text;
    EXPECT_FALSE(file_exists(conf()));  // no engine, no settings file
}

TEST_F(MirnUi, RunsFramesWritesSettingsAndLogAndEndsOnSigterm) {
    start({"unknown-word"});  // a word that is no flag (and does not begin with "--") is positional, never fatal
    // Frames run; on a loaded machine the first one can take a while.
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << log_text(data_);
    std::this_thread::sleep_for(500ms);  // frames run a while before the signal
    ASSERT_EQ(terminate(), 0);

    std::string full;
    ASSERT_TRUE(Config::MirnSettings().saveToMemory(&full, true));
    EXPECT_EQ(read_entire_text_file(conf()), full);  // every field, defaults

    const std::string log = log_text(data_);
    std::istringstream lines(log);
    std::string line;
    const std::regex pattern(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z \[(trace|debug|info|warning|error|critical)\] .*)");
    int count = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        EXPECT_TRUE(std::regex_match(line, pattern)) << line;
        ++count;
    }
    EXPECT_GT(count, 3);
    std::smatch frames;
    ASSERT_TRUE(std::regex_search(log, frames, std::regex("Render loop ended after (\\d+) frames"))) << log;
    EXPECT_GT(std::stoi(frames[1]), 0);
    EXPECT_NE(log.find("Engine services shut down"), std::string::npos);
    // The signal's sender is named, as /proc names it: a station ended by a signal that nobody
    // meant for it says where it came from.
    std::string self = TestUtil::read_text("/proc/self/comm");
    while (!self.empty() && self.back() == '\n') self.pop_back();
    EXPECT_NE(log.find("Signal 15 from process " + std::to_string(::getpid()) + " (" + self + ") asks the station to end"),
              std::string::npos)
        << log;
}

// The lines of `log` from `from` on that do not begin with the log's time stamp and level, and
// those whose time stamp lies before the one of the line above: none in a log whose every line is
// whole and in time order.
std::vector<std::string> torn_or_out_of_order(const std::string& log, size_t from) {
    const std::regex stamped(R"((\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z) \[(trace|debug|info|warning|error|critical)\] .*)");
    std::istringstream lines(log.substr(from));
    std::vector<std::string> wrong;
    std::string line, last;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, stamped)) {
            wrong.push_back("not a whole line: " + line);
            continue;
        }
        if (m[1].str() < last) wrong.push_back("before " + last + ": " + line);
        last = m[1].str();
    }
    return wrong;
}

// A station stopped by SIGTERM while its log is busy (its frame-time monitor logs every frame, at
// debug level), with crash reporting on and off (a copy of the program without the crash handler
// server beside it), the signal as soon as the station is made or after it drew a while: the stop
// line is in the log's file each time, and every line of the file stands whole and in time order.
TEST_F(MirnUi, TheStopLineStandsWholeAndInTimeOrderInABusyLog) {
    Config::MirnSettings settings;
    settings.statistics.frame_time_monitor = true;
    settings.statistics.frame_time_monitor_threshold_ms = 0.0f;
    settings.log.level = LogLevel::debug;
    TestUtil::kUnseenWindow.applyTo(settings, TestUtil::kUnseenWindow);
    std::filesystem::create_directories(path_directory(conf()));
    ASSERT_TRUE(settings.save(conf().c_str(), false));
    const std::string alone = root_ + "/bin/mirn_ui";  // no mirn_crash_handler_server beside it
    std::filesystem::create_directories(root_ + "/bin");
    std::error_code ec;
    std::filesystem::create_hard_link(MIRN_UI_BINARY, alone, ec);
    if (ec) std::filesystem::copy_file(MIRN_UI_BINARY, alone, ec);
    ASSERT_FALSE(ec) << ec.message();
    std::string self = TestUtil::read_text("/proc/self/comm");
    while (!self.empty() && self.back() == '\n') self.pop_back();
    const std::string stop = "Signal 15 from process " + std::to_string(::getpid()) + " (" + self + ") asks the station to end";
    struct Case {
        const char* what;
        bool crashReporting;
        bool drawn;  // signalled once frames are drawn, else as soon as the station is made
    };
    for (const Case c : {Case{"crash reporting, at once", true, false}, Case{"crash reporting, drawing", true, true},
                         Case{"no crash reporting, at once", false, false},
                         Case{"no crash reporting, drawing", false, true}}) {
        SCOPED_TRACE(c.what);
        spawnOptions_.binary = c.crashReporting ? "" : alone;
        const size_t from = log_text(data_).size();
        start({});
        if (c.drawn) {
            ASSERT_TRUE(wait_for([&] { return log_text(data_).find("Frame time monitor overrun", from) != std::string::npos; }, 60))
                << TestUtil::station_evidence(data_, proc_.output);
        }
        ASSERT_EQ(terminate(), 0) << TestUtil::station_evidence(data_, proc_.output);
        const std::string log = log_text(data_);
        EXPECT_EQ(count_of(log.substr(from), stop), 1u) << log.substr(from);
        EXPECT_EQ(count_of(log.substr(from), "This station runs without crash reporting"), c.crashReporting ? 0u : 1u);
        EXPECT_EQ(torn_or_out_of_order(log, from), std::vector<std::string>{});
        EXPECT_LT(log.find(stop, from), log.find("Engine services shut down", from));
    }
}

// A project whose paths hold an escape sequence and a line feed that would forge a line of their
// own (its file name, and a clip of its FFmpeg source that is not there): every line of the log is
// whole and printable, the paths written out.
TEST_F(MirnUi, PathsWithControlBytesLeaveEveryLogLineWholeAndPrintable) {
    const std::string forged = "\n2027-01-01T00:00:00.000Z [error] forged";
    Config::ProjectSettings project = TestUtil::project_of_text_scenes(10.0f, 1);
    project.scene_manager.scenes[0].root_entity.children.push_back(
        TestUtil::flat_video("Clip", Config::PanoramaVideoStreamCaptureVideoType::ffmpeg, [&](auto& capture) {
            capture.ffmpeg().file = root_ + "/missing\x1b[31m" + forged + ".mp4";
        }));
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    ASSERT_TRUE(startWithProject(project, "scene\x1b]0;title\x07" + forged + ".tproj", true));
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Failed to open ffmpeg input") != std::string::npos; }, 60))
        << TestUtil::station_evidence(data_, proc_.output);
    ASSERT_EQ(terminate(), 0);
    const std::string log = log_text(data_);
    EXPECT_EQ(torn_or_out_of_order(log, 0), std::vector<std::string>{});
    for (const char c : log) {
        const auto byte = static_cast<unsigned char>(c);
        ASSERT_FALSE(byte < 0x20 && c != '\t' && c != '\n' && c != '\r') << "a control byte " << int{byte} << " in\n" << log;
    }
    EXPECT_EQ(log.find("\n2027-01-01T00:00:00.000Z [error] forged"), std::string::npos) << log;
    EXPECT_NE(log.find("scene\\x1b]0;title\\x07\\n2027-01-01T00:00:00.000Z [error] forged.tproj"), std::string::npos) << log;
    EXPECT_NE(log.find("missing\\x1b[31m\\n2027-01-01T00:00:00.000Z [error] forged.mp4"), std::string::npos) << log;
}

// A station in a pid namespace of its own that reads the host's /proc (unshare --pid without
// --mount-proc), stopped by SIGTERM from that namespace's pid 1: the sender's number is the one
// the station sees, and its name is not read from the host's /proc, where that number is another
// process (the host's init); the line says why it gives the number alone.
TEST_F(MirnUi, InAPidNamespaceWithoutItsOwnProcTheSenderIsNotNamed) {
    const std::string go = root_ + "/go";
    const std::string launcher = root_ + "/launch.sh";
    {
        std::ofstream out(launcher);
        // The namespace's pid 1 is the inner shell: it starts the station, and signals it once the
        // test says so.
        out << "#!/bin/sh\nexec unshare --pid --fork /bin/sh -c '\"$0\" \"$@\" & station=$!; "
               "while [ ! -e \"" << go << "\" ]; do sleep 0.1; done; kill -TERM $station; wait $station' "
            << MIRN_UI_BINARY << " \"$@\"\n";
    }
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    spawnOptions_.binary = launcher;
    start({});
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << TestUtil::station_evidence(data_, proc_.output);
    std::ofstream(go).put('\n');
    ASSERT_EQ(wait_exit(proc_.pid, 30), 0) << TestUtil::station_evidence(data_, proc_.output);
    proc_.pid = -1;
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("Signal 15 from process 1 (not named: /proc shows another pid namespace than the station's) "
                       "asks the station to end"),
              std::string::npos)
        << log;
    std::string init = TestUtil::read_text("/proc/1/comm");
    while (!init.empty() && init.back() == '\n') init.pop_back();
    EXPECT_EQ(log.find("Signal 15 from process 1 (" + init + ")"), std::string::npos) << log;
}

// The signals of /proc/<pid>/status's SigIgn mask (bit n - 1 for signal n). Read to its end:
// /proc files say their size is 0.
bool signal_ignored(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// A signal that the starter left ignored stays ignored: nohup's SIGHUP, and the SIGINT that a
// script's background job (`mirn_ui &`) has ignored, as `trap '' INT` leaves it across exec.
// The station lives through that signal and still ends in order on SIGTERM.
TEST_F(MirnUi, ASignalIgnoredAtTheStartStaysIgnored) {
    struct Case {
        const char* name;
        std::string launch;  // the shell line that starts the station
        int signal;
    };
    const Case cases[] = {
        {"nohup", "exec nohup " + std::string(MIRN_UI_BINARY) + " \"$@\"", SIGHUP},
        {"background job", "trap '' INT; exec " + std::string(MIRN_UI_BINARY) + " \"$@\"", SIGINT},
    };
    size_t ended = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string launcher = root_ + "/launch.sh";
        {
            std::ofstream out(launcher);
            out << "#!/bin/sh\n" << c.launch << "\n";
        }
        std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
        spawnOptions_.binary = launcher;
        start({});
        ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
            << log_text(data_);
        EXPECT_TRUE(signal_ignored(proc_.pid, c.signal));
        ASSERT_TRUE(signal(c.signal));
        // A handled signal would end it within its 5 s grace period.
        EXPECT_EQ(wait_exit(proc_.pid, 6), -1) << "the station ended of the signal it was started ignoring";
        ASSERT_EQ(terminate(), 0);
        // (The second station writes on in the first one's log.)
        const std::string log = log_text(data_);
        EXPECT_EQ(count_of(log, "Render loop ended"), ++ended) << log;
    }
}

TEST_F(MirnUi, AWindowCloseEndsTheProgramCleanly) {
    start({});
    // The window manager's close: WM_DELETE_WINDOW to the program's window (no signal).
    ASSERT_TRUE(wait_for([this] { return TestUtil::request_close_of_process_windows(proc_.pid) > 0; }, 30))
        << "no window of the process lists WM_DELETE_WINDOW";
    // No grace period applies here: the program ends when its shutdown is done.
    const int rc = wait_exit(proc_.pid, 60);
    proc_.pid = -1;
    ASSERT_EQ(rc, 0) << read_entire_text_file(proc_.output);
    const std::string log = log_text(data_);
    EXPECT_TRUE(std::regex_search(log, std::regex("Render loop ended after \\d+ frames"))) << log;
    EXPECT_NE(log.find("Engine services shut down"), std::string::npos) << log;
    // The close went through the interface's quit request.
    EXPECT_NE(log.find("Quit requested from the interface"), std::string::npos) << log;
}

// The interface is on screen: the sidebar's menu bar at the top left shows its menu titles in the
// accent colour (orange: red well above blue), over the sidebar's even grey, while the output to
// the right of the sidebar shows neither.
TEST_F(MirnUi, TheSidebarWithItsMenuBarIsDrawnOverTheOutput) {
    std::filesystem::create_directories(path_directory(conf()));
    ASSERT_TRUE(Config::MirnSettings().save(conf().c_str(), false));  // the interface shown
    ASSERT_TRUE(startOnOwnDisplay({})) << "Xvfb could not be started";
    auto orange_pixels = [](const TestUtil::WindowPixels& image, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        int32_t count = 0;
        for (int32_t y = y0; y < std::min(y1, image.height); ++y) {
            for (int32_t x = x0; x < std::min(x1, image.width); ++x) {
                const uint8_t* p = image.at(x, y);
                if (p[0] > p[2] + 80) ++count;
            }
        }
        return count;
    };
    std::string report;
    auto sidebar_shown = [&] {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || image.width < 800 || image.height < 200) return false;
        const int32_t menu = orange_pixels(image, 0, 200, 0, 30);
        const int32_t output = orange_pixels(image, image.width - 300, image.width, 0, 30);
        const uint8_t* side = image.at(20, image.height - 20);
        const uint8_t* out = image.at(image.width - 20, image.height - 20);
        std::ostringstream text;
        text << "menu bar orange pixels " << menu << ", output " << output << "; sidebar (" << int(side[0]) << ","
             << int(side[1]) << "," << int(side[2]) << "), output (" << int(out[0]) << "," << int(out[1]) << ","
             << int(out[2]) << ")";
        report = text.str();
        return menu > 20 && output == 0 && side[0] == side[1] && side[1] == side[2] && std::abs(side[0] - out[0]) > 5;
    };
    EXPECT_TRUE(wait_for(sidebar_shown, 30)) << report << "\n" << log_text(data_);
    ASSERT_EQ(terminate(), 0);
}

// With no project the station has nothing that changes on its own: it sleeps between the frames
// it needs (input, a damaged window, a slow refresh of its statistics). Drawing every frame took
// several cores on the software renderer; idle it stays a small part of one.
TEST_F(MirnUi, AnIdleStationSleepsBetweenTheFramesItNeeds) {
    std::filesystem::create_directories(path_directory(conf()));
    ASSERT_TRUE(Config::MirnSettings().save(conf().c_str(), false));  // the interface shown
    ASSERT_TRUE(startOnOwnDisplay({})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << log_text(data_);
    // Past the start-up's settling frames (the layout settling, shaders compiled on first use):
    // a second in which it kept under the bound. A loaded machine takes longer over them.
    std::vector<double> settling;
    ASSERT_TRUE(wait_for([&] {
        const double start = TestUtil::process_cpu_seconds(proc_.pid);
        Timer second;
        std::this_thread::sleep_for(1s);  // the window of one sample
        settling.push_back((TestUtil::process_cpu_seconds(proc_.pid) - start) / second.elapsed());
        return start >= 0.0 && settling.back() < 0.3;
    }, 60)) << "CPU use per second while it settled: " << ::testing::PrintToString(settling);
    const double before = TestUtil::process_cpu_seconds(proc_.pid);
    Timer wall;
    std::this_thread::sleep_for(4s);  // the idle span measured
    const double used = TestUtil::process_cpu_seconds(proc_.pid) - before;
    ASSERT_GE(before, 0.0);
    EXPECT_LT(used / wall.elapsed(), 0.3) << used << " CPU seconds in " << wall.elapsed() << " s";
    ASSERT_EQ(terminate(), 0);
}

// On an X server of the test's own: its screen-saver timeout is cut to a second, which would
// blank the screen of every other test sharing the test command's display.
TEST_F(MirnUi, KeepsTheDisplayAwakeWhileItRunsAndGivesItBackAtTheEnd) {
    TestUtil::PrivateXServer server("1280x720x24");
    if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    start({}, "", server.display());
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << log_text(data_);
    ASSERT_TRUE(TestUtil::set_screen_saver_timeout(server.display(), 1));
    std::this_thread::sleep_for(2500ms);  // no input all the while: an unheld saver is on by now
    EXPECT_EQ(TestUtil::screen_saver_state(server.display()), TestUtil::ScreenSaverState::off);
    ASSERT_EQ(terminate(), 0);
    EXPECT_EQ(TestUtil::wait_for_screen_saver(server.display(), TestUtil::ScreenSaverState::on, 20),
              TestUtil::ScreenSaverState::on)
        << "the display goes back to the screen saver when the program ends";
}

TEST_F(MirnUi, OpensARelativeProjectAndTakesOverAnEditedSettingsFile) {
    const std::string projectDir = root_ + "/projects";
    ASSERT_TRUE(create_directories(projectDir));
    // Three scenes, each with a text entity.
    Config::ProjectSettings project = TestUtil::project_of_text_scenes(42.0f, 3);
    project.startup_scene = project.scene_manager.scenes[1].uuid;
    ASSERT_TRUE(project.save((projectDir + "/site.tproj").c_str(), false));

    start({"site.tproj"}, projectDir);  // relative to the folder the program started in
    // Opening records the project in the recent list, which the next auto-save writes.
    ASSERT_TRUE(wait_for([this, &projectDir] {
        return read_entire_text_file(conf()).find(projectDir + "/site.tproj") != std::string::npos;
    }, 30));
    EXPECT_TRUE(wait_for([this] { return log_text(data_).find("Loaded 3 scenes from the project") != std::string::npos; }, 30))
        << log_text(data_);

    Option<Config::MirnSettings> current = Config::MirnSettings::New::load(conf().c_str());
    ASSERT_TRUE(current.hasValue());
    current.value.statistics.frame_time_monitor_threshold_ms = 123.5f;
    const std::string edited = root_ + "/edited.conf";
    ASSERT_TRUE(current.value.save(edited.c_str(), true));
    const std::string text = read_entire_text_file(edited);
    // Saved as an editor does: a new file renamed over the old one.
    ASSERT_EQ(std::rename(edited.c_str(), conf().c_str()), 0);
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Settings reloaded from") != std::string::npos; }, 30))
        << log_text(data_);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(read_entire_text_file(conf()), text);  // taken over, not written back
    ASSERT_EQ(terminate(), 0);
}

// A stitched video of four encoder test patterns on a rig of four cameras 90 degrees apart
// around the vertical, seen from the rig centre looking straight up. Each camera's picture is
// tinted by its own colour gain (one camera red only, one green, one blue, one red and green),
// so every screen pixel tells which camera it came from. Looking up, the screen's bottom is
// ahead (-z), its top behind (+z), its left -x and its right +x; each camera owns the quarter
// towards which it looks, the seams run along the diagonals.
TEST_F(MirnUi, AStitchedVideoOfFourTestPatternsShowsEachCameraInItsQuarter) {
    const std::string projectDir = root_ + "/projects";
    ASSERT_TRUE(create_directories(projectDir));
    struct Camera {
        float yawDeg;        // about +y; 0 looks along -z, 90 along -x
        Vec3 gain;           // which channels the camera's picture keeps
        int32_t dx, dy;      // the screen direction of its quarter (y down)
        const char* name;
    };
    const Camera cameras[] = {
        {0.0f, Vec3{1, 0, 0}, 0, 1, "red camera ahead, bottom quarter"},
        {90.0f, Vec3{0, 1, 0}, -1, 0, "green camera to -x, left quarter"},
        {180.0f, Vec3{0, 0, 1}, 0, -1, "blue camera behind, top quarter"},
        {270.0f, Vec3{1, 1, 0}, 1, 0, "yellow camera to +x, right quarter"},
    };

    Config::EntitySettings video;
    video.id = "Rig";
    video.type = Config::EntityType::panorama_video;
    Config::PanoramaVideoSettings& pv = video.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::panorama_video_config;
    pv.basic_color_adjustments = true;  // contrast and brightness 1: the gains alone act
    Config::PanoramaVideoPanoramaVideoConfig& stitched = pv.typeData.panorama_video_config;
    stitched.use_gamma_correction = false;
    stitched.blend_distance = 0.1f;  // only the best camera away from the seams
    int32_t id = 1;
    for (const Camera& c : cameras) {
        Config::PanoramaVideoStream stream;
        stream.id = id;
        stream.type = Config::PanoramaVideoStreamType::video;
        stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::encoder_test;
        stream.typeData.video.capture.implData.encoder_test().size_px = Vec2i{256, 256};
        pv.streams.push_back(stream);
        Config::CameraRigSettingsView view;
        view.no = id;
        view.k = {0.5f, 0, 0, 0, 0};  // r = theta / 2: a square picture sees 2 rad along its axes
        view.rotation = Rotation::fromEulerDegrees(Vec3{0, c.yawDeg, 0});
        view.max_theta = 3.0f;
        view.color_gain = c.gain;
        stitched.camera_rig.views.push_back(view);
        ++id;
    }
    // A seam that leaves the picture as it is (amount 0.5): the program with seams draws, and sets
    // none of the uniforms that program leaves out.
    Config::StitchAdjustment seam;
    seam.cam_id_1 = 1;
    seam.cam_id_2 = 2;
    seam.adjustment = 0.5f;
    stitched.stitch_adjustments.push_back(seam);
    Config::ProjectSettings project;
    project.background_color = Vec3{0, 0, 0};
    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.id = "Scene root";
    scene.root_entity.children.push_back(video);
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    Config::CameraState& view = project.default_camera_state.state;
    view.pitch = 1.5707964f;  // straight up
    view.fov = 100.0f;
    ASSERT_TRUE(project.save((projectDir + "/rig.tproj").c_str(), false));

    ASSERT_TRUE(startOnOwnDisplay({projectDir + "/rig.tproj"})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << log_text(data_);

    // Patches 26 to 44 degrees from the zenith along each quarter's axis and 5 degrees to either
    // side of it (the vertical field of view is 100 degrees: half the height is tan 50 deg). Near
    // the zenith all four cameras meet and blend, so that is left out. A camera's quarter must
    // show nothing of the other cameras' channels; the moving pattern may be dark in places,
    // so only the brightest patch must be clearly lit.
    auto mean_of = [](const TestUtil::WindowPixels& image, int32_t cx, int32_t cy) {
        double sum[3] = {0, 0, 0};
        int32_t n = 0;
        for (int32_t y = cy - 4; y <= cy + 4; ++y) {
            for (int32_t x = cx - 4; x <= cx + 4; ++x) {
                if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
                for (int ch = 0; ch < 3; ++ch) sum[ch] += image.at(x, y)[ch];
                ++n;
            }
        }
        return std::vector<double>{sum[0] / std::max(n, 1), sum[1] / std::max(n, 1), sum[2] / std::max(n, 1)};
    };
    std::string report;
    auto stitched_as_expected = [&] {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || image.width < 64 || image.height < 64) {
            report = "no window to read";
            return false;
        }
        std::ostringstream out;
        bool ok = true;
        const double halfHeight = image.height / 2.0;
        for (const Camera& c : cameras) {
            double brightest = 0;
            for (double degrees = 26.0; degrees <= 44.0; degrees += 6.0) {
                for (double side : {-5.0, 0.0, 5.0}) {
                    auto pixels = [&](double deg) {
                        return std::tan(deg * M_PI / 180.0) / std::tan(50.0 * M_PI / 180.0) * halfHeight;
                    };
                    const double along = pixels(degrees), across = pixels(side);
                    const int32_t x = static_cast<int32_t>(std::lround(image.width / 2.0 + c.dx * along - c.dy * across));
                    const int32_t y = static_cast<int32_t>(std::lround(image.height / 2.0 + c.dy * along + c.dx * across));
                    const std::vector<double> m = mean_of(image, x, y);
                    const float gains[3] = {c.gain.x, c.gain.y, c.gain.z};
                    for (int ch = 0; ch < 3; ++ch) {
                        if (gains[ch] == 0.0f && m[ch] > 6.0) {
                            ok = false;  // another camera's colour
                            out << c.name << " at " << degrees << " deg, " << side << " deg aside (" << x << "," << y
                                << "): " << m[0] << " " << m[1] << " " << m[2] << "\n";
                        }
                        if (gains[ch] != 0.0f) brightest = std::max(brightest, m[ch]);
                    }
                }
            }
            out << c.name << ": brightest " << brightest << "\n";
            if (brightest < 40.0) ok = false;  // not drawn, or drawn black
        }
        out << "window " << image.width << "x" << image.height;
        report = out.str();
        return ok;
    };
    // The patterns need a few frames to appear.
    EXPECT_TRUE(wait_for(stitched_as_expected, 30)) << report << "\n" << log_text(data_);
    EXPECT_EQ(log_text(data_).find("Failed to instantiate stream"), std::string::npos) << log_text(data_);
    EXPECT_EQ(log_text(data_).find("Unable to get uniform location"), std::string::npos) << log_text(data_);
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
