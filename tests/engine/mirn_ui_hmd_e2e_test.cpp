// mirn_ui with a head-mounted display: the real program opens the OpenXR headset that the tests'
// runtime offers (selected through XR_RUNTIME_JSON, as an installed runtime's manifest would
// be), draws both eyes into the runtime's swapchains frame after frame (the runtime reports what
// it received to a file), and ends its session cleanly on SIGTERM; the same with the OpenVR
// headset of the tests' OpenVR client library (selected through OPENVR_API_PATH), whose
// compositor gets both eyes with the controllers drawn, and with the tests' Oculus runtime
// (LIBOVR_DLL_DIR). Without any headset runtime, a selection of "any" starts on the desktop
// camera alone.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "utils/file.h"
#include "utils/path.h"
#include "mirn_ui_process.h"
#include "support/x_windows.h"
#include "x11_close.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_for;

// The id of the largest viewable window of the process on the display, or "" (xdotool's own
// search by pid lists the root window too, which is larger than any).
std::string largest_window(const std::string& display, pid_t pid) {
    std::string best;
    long bestArea = -1;
    for (const TestUtil::XTopLevelWindow& window : TestUtil::x_viewable_windows(display)) {
        const long area = static_cast<long>(window.width) * window.height;
        if (window.pid == pid && area > bestArea) {
            bestArea = area;
            best = std::to_string(window.id);
        }
    }
    return best;
}

class MirnUiHeadset : public MirnUi {
protected:
    void TearDown() override {
        MirnUi::TearDown();
        unsetenv("XR_RUNTIME_JSON");
        unsetenv("MIRN_TEST_XR_REPORT");
        unsetenv("OPENVR_API_PATH");
        unsetenv("MIRN_TEST_VR_REPORT");
        unsetenv("LIBOVR_DLL_DIR");
        unsetenv("MIRN_TEST_OVR_REPORT");
    }
    void writeSettings(Config::HmdSelection selection) {
        std::filesystem::create_directories(path_directory(conf()));
        Config::MirnSettings settings;
        settings.window.hmd_selection = selection;
        ASSERT_TRUE(settings.save(conf().c_str(), false));
    }
    // The runtime's newest report line, empty before the first frame.
    std::string report() const { return file_exists(report_) ? read_entire_text_file(report_) : std::string(); }
    int32_t reported(const char* key) const {
        std::smatch m;
        const std::string text = report();
        if (!std::regex_search(text, m, std::regex(std::string(key) + "=(\\d+)"))) return -1;
        return std::stoi(m[1]);
    }
    std::string report_;
};

TEST_F(MirnUiHeadset, OpenXrHeadsetGetsBothEyesEveryFrame) {
    writeSettings(Config::HmdSelection::open_xr);
    report_ = root_ + "/xr_report.txt";
    setenv("XR_RUNTIME_JSON", MIRN_TEST_XR_MANIFEST, 1);
    setenv("MIRN_TEST_XR_REPORT", report_.c_str(), 1);
    start({});
    ASSERT_TRUE(wait_for([this] { return reported("layers") >= 10; }, 60)) << report() << log_text(data_);
    EXPECT_EQ(reported("errors"), 0) << report();
    EXPECT_EQ(reported("sessions"), 1);
    EXPECT_EQ(reported("begun"), 1);
    // Every frame the runtime waited for was ended, each with both views drawn.
    EXPECT_EQ(reported("frames"), reported("layers")) << report();
    ASSERT_EQ(terminate(), 0);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("OpenXR session started"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not open"), std::string::npos) << log;
    EXPECT_NE(log.find("Engine services shut down"), std::string::npos) << log;
}

TEST_F(MirnUiHeadset, OpenVrHeadsetGetsBothEyesWithTheControllersEveryFrame) {
    writeSettings(Config::HmdSelection::open_vr);
    report_ = root_ + "/vr_report.txt";
    setenv("OPENVR_API_PATH", MIRN_TEST_VR_RUNTIME, 1);
    setenv("MIRN_TEST_VR_REPORT", report_.c_str(), 1);
    start({});
    // The controllers' models take a few frames to load; then both eyes show them.
    ASSERT_TRUE(wait_for([this] { return reported("frames") >= 10 && reported("magenta1") > 0; }, 60))
        << report() << log_text(data_);
    EXPECT_EQ(reported("errors"), 0) << report();
    EXPECT_EQ(reported("inits"), 1);
    // Every frame handed both eyes to the compositor, at the runtime's recommended size.
    EXPECT_EQ(reported("left"), reported("frames")) << report();
    EXPECT_EQ(reported("right"), reported("frames")) << report();
    EXPECT_NE(report().find("size=64x48"), std::string::npos) << report();
    EXPECT_GT(reported("magenta0"), 0) << report();
    ASSERT_EQ(terminate(), 0);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("OpenVR headset opened"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not open"), std::string::npos) << log;
    EXPECT_NE(log.find("Engine services shut down"), std::string::npos) << log;
}

// The Oculus runtime found through LIBOVR_DLL_DIR, as an installation would be: the engine starts
// it, the render thread opens the headset and submits both eyes every frame (the tests' runtime
// checks each frame's layer and reads the texture back).
TEST_F(MirnUiHeadset, OculusHeadsetGetsBothEyesEveryFrame) {
    writeSettings(Config::HmdSelection::oculus);
    report_ = root_ + "/ovr_report.txt";
    setenv("LIBOVR_DLL_DIR", MIRN_TEST_OVR_DIR, 1);
    setenv("MIRN_TEST_OVR_REPORT", report_.c_str(), 1);
    start({});
    ASSERT_TRUE(wait_for([this] { return reported("frames") >= 10; }, 60)) << report() << log_text(data_);
    EXPECT_EQ(reported("errors"), 0) << report();
    EXPECT_EQ(reported("sessions"), 1);
    EXPECT_EQ(reported("uncovered"), 0) << report();
    EXPECT_EQ(reported("recenters"), 1);
    ASSERT_EQ(terminate(), 0);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("Oculus headset opened: Mirn Test Rift"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not open"), std::string::npos) << log;
    EXPECT_EQ(log.find("Oculus Rift disconnected"), std::string::npos) << log;
    EXPECT_NE(log.find("Engine services shut down"), std::string::npos) << log;
}

TEST_F(MirnUiHeadset, AnyWithoutRuntimesStartsOnTheDesktopCamera) {
    writeSettings(Config::HmdSelection::any);
    setenv("XR_RUNTIME_JSON", "/nonexistent/openxr_runtime.json", 1);
    start({});
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << log_text(data_);
    ASSERT_EQ(terminate(), 0);
    const std::string log = log_text(data_);
    // One line for each runtime that is not there; none of them was the one asked for.
    EXPECT_NE(log.find("Please install SteamVR to use OpenVR based HMDs"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to init OpenXR"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not open"), std::string::npos) << log;
    EXPECT_EQ(log.find("Oculus"), std::string::npos) << log;
}

// Each runtime asked for alone and missing: its own reason and the render thread's line, once.
TEST_F(MirnUiHeadset, EachMissingRuntimeSaysSoOnce) {
    struct Case {
        Config::HmdSelection selection;
        const char* reason;
        const char* line;
    };
    const Case cases[] = {
        {Config::HmdSelection::oculus, "Oculus initialization failed (the Oculus runtime is not installed)",
         "Could not open Oculus HMD"},
        {Config::HmdSelection::open_vr, "Please install SteamVR to use OpenVR based HMDs", "Could not open OpenVR HMD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::filesystem::remove_all(data_);
        std::filesystem::create_directories(data_);
        writeSettings(c.selection);
        start({});
        ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
            << log_text(data_);
        ASSERT_EQ(terminate(), 0);
        const std::string log = log_text(data_);
        auto count = [&log](const std::string& text) {
            int32_t n = 0;
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count(c.reason), 1) << log;
        EXPECT_EQ(count(c.line), 1) << log;
        EXPECT_EQ(count("Could not open"), 1) << log;
    }
}


// The output's stereo layout follows the headset every frame; that is no edit of the project. A
// saved project stays clean while the headset runs, and closing the window asks only whether to
// quit (Enter: quit), not whether to save (where Enter would save and quit): the project file is
// not written.
TEST_F(MirnUiHeadset, ARunningHeadsetLeavesASavedProjectClean) {
    std::filesystem::create_directories(path_directory(conf()));
    Config::MirnSettings settings;  // the interface shown
    settings.window.hmd_selection = Config::HmdSelection::open_xr;
    ASSERT_TRUE(settings.save(conf().c_str(), false));
    const std::string site = root_ + "/site.tproj";
    ASSERT_TRUE(TestUtil::project_of_text_scenes(42.0f, 1).save(site.c_str(), false));
    struct stat before {};
    ASSERT_EQ(stat(site.c_str(), &before), 0);
    report_ = root_ + "/xr_report.txt";
    setenv("XR_RUNTIME_JSON", MIRN_TEST_XR_MANIFEST, 1);
    setenv("MIRN_TEST_XR_REPORT", report_.c_str(), 1);
    if (!startOnOwnDisplay({site})) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Loaded 1 scenes from the project") != std::string::npos; },
                         60))
        << log_text(data_);
    // Every frame writes the layout, from the first after the project was read on: one written
    // as an edit would leave the project changed from then on. What counts is the frames that
    // follow the load, not how many there were in all (at a load of 100 the runtime saw about one
    // a second, 131 in two minutes): 30 after the load's line reached the log, which is later
    // than the load, cover the session's first frames (its state going to focused) as well.
    const int32_t atLoad = reported("frames");
    ASSERT_TRUE(wait_for([&] { return reported("frames") >= atLoad + 30; }, 120))
        << "at the load: " << atLoad << "\n" << report() << log_text(data_);
    EXPECT_EQ(reported("errors"), 0) << report();

    // The window manager's close, then Enter on the question that shows.
    const std::string display = ownDisplay_->display();
    const char* testDisplay = std::getenv("DISPLAY");
    const std::string previous = testDisplay != nullptr ? testDisplay : "";
    setenv("DISPLAY", display.c_str(), 1);
    const bool closed = wait_for([this] { return TestUtil::request_close_of_process_windows(proc_.pid) > 0; }, 30);
    setenv("DISPLAY", previous.c_str(), 1);
    ASSERT_TRUE(closed) << "no window of the process lists WM_DELETE_WINDOW";
    // Enter on the program's main window, the largest it shows (the headset's side may show more),
    // until the question that opens has taken it and the program ends itself.
    const std::string window = largest_window(display, proc_.pid);
    ASSERT_FALSE(window.empty());
    const std::string enter = "DISPLAY=" + display + " xdotool mousemove --window " + window +
                              " 600 400 keydown Return sleep 0.3 keyup Return >/dev/null 2>&1";
    EXPECT_TRUE(wait_for([&] {
        if (TestUtil::main_thread_ended(proc_.pid)) return true;
        if (std::system(enter.c_str()) != 0) return false;  // the window gone: the end is near
        return TestUtil::main_thread_ended(proc_.pid);
    }, 60)) << "the program did not end on Enter\n" << log_text(data_);
    const int rc = TestUtil::wait_exit(proc_.pid, 60);
    proc_.pid = -1;
    ASSERT_EQ(rc, 0) << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("Quit requested from the interface"), std::string::npos) << log;
    struct stat after {};
    ASSERT_EQ(stat(site.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the project was saved on quitting: it counted as changed";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

}  // namespace
}  // namespace Mirn
