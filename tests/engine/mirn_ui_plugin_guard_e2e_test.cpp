// The real mirn_ui process with plug-in files that would have ended it: a truncated copy of a
// plug-in and a plug-in that faults in its registration lie in the plug-in folder beside a good
// one; the station runs, the good plug-in's entity draws in the window, both bad files are named
// in the log and SIGTERM ends the program normally. With hot reload, an interrupted copy written
// over the running plug-in is refused while the running build keeps drawing, and the finished
// build then takes over with the state the old one saved.
//
// Plug-ins that crash while they load: one whose static constructor faults, one whose
// registration calls abort() and one whose registration throws lie beside the good one; the
// station runs, the good one draws, each bad one is named once in the log and in the Plugins
// panel (read back from the window). The same at a hot reload: each such build written over the
// running plug-in is refused once, named under the plug-in in the panel, while the running build
// keeps drawing, and the next good build takes over.
//
// Plug-ins slow to open: a build whose static constructor never returns, written over a running
// plug-in with hot reload, is opened in its probe while the station goes on drawing (no frame of
// the frame-time monitor over 1 s), refused once at the probe's time limit while the old build
// keeps drawing, and the next good build takes over; the station ends in order while such a
// probe runs, and the probe goes with it. At start two plug-ins that take 2 s each to open are
// probed side by side and then opened by the station in their folder order.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "services/plugin_manager/plugins/test_plugin.h"
#include "support/process_descriptors.h"
#include "services/plugin_manager/truncated_library.h"
#include "utils/file.h"
#include "utils/path.h"
#include "window_text.h"
#include "x11_close.h"

namespace Mirn {
namespace {

using TestUtil::descendants_named;
using TestUtil::find_text_line;
using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::process_ended;
using TestUtil::wait_for;

std::string built(const std::string& target) {
    return TestUtil::test_plugin_library(target);
}

bool write_truncated(const std::string& target, const std::string& path) {
    return TestUtil::write_truncated_library(built(target), path);
}

using TestUtil::count_of;

// The number that follows the first `text` in the log; -1 when there is none.
int32_t number_after(const std::string& log, const std::string& text) {
    const size_t at = log.find(text);
    if (at == std::string::npos) return -1;
    return std::atoi(log.c_str() + at + text.size());
}

// The largest of `values`, 0 for none.
double longest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

class MirnUiPluginGuard : public MirnUi {
protected:
    // Starts the station on `project` on a display of its own and waits until the marker
    // plug-in's first build draws.
    ::testing::AssertionResult startUntilTheMarkerDraws(const std::string& project) {
        if (!startOnOwnDisplay({project})) return ::testing::AssertionFailure() << "Xvfb could not be started";
        if (!wait_for([this] { return log_text(data_).find("marker build 1 draws") != std::string::npos; }, 60)) {
            return ::testing::AssertionFailure() << "the marker plug-in never drew:\n" << log_text(data_);
        }
        return ::testing::AssertionSuccess();
    }
    // The settings (plug-in folder, hot reload, interface hidden for a clean picture unless
    // `withGui`, then what `adjust` changes) and a project with one marker entity; the project's
    // path.
    std::string prepare(bool hotReload, bool withGui = false,
                        const std::function<void(Config::MirnSettings&)>& adjust = {}) {
        plugins_ = root_ + "/plugins/";
        EXPECT_TRUE(create_directories(plugins_));
        Config::MirnSettings settings;
        settings.additional_plugin_path = plugins_;
        settings.hot_reloading_enabled = hotReload;
        settings.window.hide_gui = !withGui;
        if (adjust) adjust(settings);
        EXPECT_TRUE(create_directories(path_directory(conf())));
        EXPECT_TRUE(settings.save(conf().c_str(), true));

        Config::ProjectSettings project;
        project.background_color = Vec3{0.25f, 0.25f, 0.25f};
        project.background_behaviour = Config::CameraBackgroundBehaviour::hide;
        Config::SceneSettings scene;
        scene.scene_id = 0;
        Config::EntitySettings entity;
        entity.id = "marker";
        entity.type = Config::EntityType::plugin_entity;
        entity.typeData.plugin_entity().type_id = TEST_MARKER_ENTITY;
        scene.root_entity.children.push_back(entity);
        project.scene_manager.scenes.push_back(scene);
        project.startup_scene = project.scene_manager.scenes[0].uuid;
        const std::string path = root_ + "/marker.tproj";
        EXPECT_TRUE(project.save(path.c_str(), false));
        return path;
    }

    // Samples of the window (every 4th pixel each way) in the colour, within a tolerance.
    int32_t countColour(uint8_t r, uint8_t g, uint8_t b) {
        TestUtil::WindowPixels image;
        if (!grabWindow(image)) return -1;
        int32_t count = 0;
        for (int32_t y = 0; y < image.height; y += 4) {
            for (int32_t x = 0; x < image.width; x += 4) {
                const uint8_t* p = image.at(x, y);
                count += std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
            }
        }
        return count;
    }
    // The marker's rectangle covers a fifth of the view: far more samples than any other
    // element of the picture could give.
    bool showsColour(uint8_t r, uint8_t g, uint8_t b, double seconds) {
        return wait_for([&] { return countColour(r, g, b) > 5000; }, seconds);
    }
    bool running() { return TestUtil::wait_exit(proc_.pid, 0.1) == -1; }

    // The row of a line of text in the sidebar's columns x0 ... x1 once the window shows it.
    std::optional<int32_t> sidebarLine(const std::string& text, int32_t x0, int32_t x1, double seconds = 30) {
        std::optional<int32_t> row;
        wait_for(
            [&] {
                TestUtil::WindowPixels image;
                if (!grabWindow(image) || image.width < 400) return false;
                row = find_text_line(image, x0, x1, text, MIRN_GUI_TEXT_TTF);
                return row.has_value();
            },
            seconds);
        return row;
    }
    // Opens the sidebar's Plugins panel (a click on its header) and returns where the panel's
    // `row` (its text from `x0`) is. The sections above the header may still change while the
    // plug-ins load (late on a loaded machine), so a click may find another header where this
    // one was seen: then it is clicked again where it is now. A header clicked where it still is
    // must open.
    std::optional<int32_t> openPluginsPanel(const std::string& row, int32_t x0) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::optional<int32_t> header = sidebarLine("Plugins", kIconHeaderTextX0, kHeaderTextX1);
            if (!header || !click(kIconHeaderTextX0 + 10, *header)) return std::nullopt;
            if (const std::optional<int32_t> shown = sidebarLine(row, x0, kRowX1, 20)) return shown;
            if (sidebarLine("Plugins", kIconHeaderTextX0, kHeaderTextX1) == header) break;
        }
        return std::nullopt;
    }

    // The sidebar at scale 1: a header's title from x 66 (after its arrow and icon) to its help
    // button; the rows of a section from x 20 up to the sidebar's edge, the title of a tree node
    // of the section from x 36 (after its arrow), of a node inside it from x 48.
    static constexpr int32_t kIconHeaderTextX0 = 66, kHeaderTextX1 = 330, kRowX0 = 20, kNodeTextX0 = 36,
                             kInnerNodeTextX0 = 48, kRowX1 = 390;

    std::string plugins_;
};

constexpr uint8_t kMagenta[3] = {255, 0, 255};  // marker build 1
constexpr uint8_t kYellow[3] = {255, 255, 0};   // marker build 2

TEST_F(MirnUiPluginGuard, ATruncatedPluginAndOneThatFaultsInRegistrationAreNamedAndTheGoodOneDraws) {
    const std::string project = prepare(false);
    const std::string truncated = plugins_ + "libbroken_copy.so";
    const std::string faulty = plugins_ + "libfaulty.so";
    ASSERT_TRUE(write_truncated("test_full", truncated));
    ASSERT_TRUE(copy_file(built("test_fault_register"), faulty));
    ASSERT_TRUE(copy_file(built("test_marker"), plugins_ + "libmarker.so"));

    ASSERT_TRUE(startUntilTheMarkerDraws(project));
    EXPECT_TRUE(showsColour(kMagenta[0], kMagenta[1], kMagenta[2], 40))
        << "magenta samples: " << countColour(kMagenta[0], kMagenta[1], kMagenta[2]) << "\n"
        << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find(truncated + " load failure: segment "), std::string::npos) << log;
    EXPECT_NE(log.find("Plugin " + faulty + " crashed in mirn_plugin_register (ACCESS_VIOLATION); it is not loaded"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Loaded plugin " + plugins_ + "libmarker.so"), std::string::npos) << log;
    EXPECT_TRUE(running());
    // The fault stayed with the guard: the crash-handler server beside the station was asked
    // for no dump.
    EXPECT_EQ(read_entire_text_file(proc_.output).find("Dump request"), std::string::npos)
        << read_entire_text_file(proc_.output);

    ASSERT_EQ(terminate(), 0);
    const std::string end = log_text(data_);
    EXPECT_NE(end.find("marker build 1 shuts down"), std::string::npos) << end;
    EXPECT_NE(end.find("Engine services shut down"), std::string::npos) << end;
}

TEST_F(MirnUiPluginGuard, WithHotReloadAnInterruptedCopyIsRefusedAndTheFinishedBuildTakesOverWithItsState) {
    const std::string project = prepare(true);
    const std::string marker = plugins_ + "libmarker.so";
    ASSERT_TRUE(copy_file(built("test_marker"), marker));
    ASSERT_TRUE(startUntilTheMarkerDraws(project));
    ASSERT_TRUE(showsColour(kMagenta[0], kMagenta[1], kMagenta[2], 40)) << log_text(data_);

    // An interrupted copy over the running plug-in's file.
    ASSERT_TRUE(write_truncated("test_marker_v2", marker));
    const std::string refused = "Hot reload of " + marker + " refused: ";
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(refused) != std::string::npos; }, 30)) << log_text(data_);
    // The station lives and the old build keeps drawing, frames later.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(running());
    EXPECT_TRUE(showsColour(kMagenta[0], kMagenta[1], kMagenta[2], 20))
        << "magenta samples: " << countColour(kMagenta[0], kMagenta[1], kMagenta[2]);
    EXPECT_EQ(log_text(data_).find("marker build 1 shuts down"), std::string::npos);

    // The finished build: it loads, takes over the saved state and draws in its own colour.
    ASSERT_TRUE(copy_file(built("test_marker_v2"), marker));
    ASSERT_TRUE(wait_for(
        [this] { return log_text(data_).find("marker build 2 loads the state of build 1 after") != std::string::npos; },
        30))
        << log_text(data_);
    EXPECT_TRUE(showsColour(kYellow[0], kYellow[1], kYellow[2], 30))
        << "yellow samples: " << countColour(kYellow[0], kYellow[1], kYellow[2]);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("Reloaded: " + marker), std::string::npos) << log;
    // The count the old build saved is the one the new build was given.
    const int32_t saved = number_after(log, "marker build 1 saves its state after ");
    EXPECT_GT(saved, 0) << log;
    EXPECT_EQ(number_after(log, "marker build 2 loads the state of build 1 after "), saved) << log;
    size_t at = 0;
    int32_t refusals = 0;
    while ((at = log.find(refused, at)) != std::string::npos) {
        refusals += 1;
        at += refused.size();
    }
    EXPECT_EQ(refusals, 1) << log;

    ASSERT_EQ(terminate(), 0);
    EXPECT_NE(log_text(data_).find("marker build 2 shuts down"), std::string::npos);
}

// Builds that crash while they load, as the file names a user would give them.
struct CrashingBuild {
    const char* target;
    const char* file;
    const char* what;  // what the program says it did
};
constexpr CrashingBuild kCrashingBuilds[] = {
    {"test_fault_open", "libctor_fault.so", "crashed while it was opened (ACCESS_VIOLATION)"},
    {"test_abort_register", "libregister_abort.so", "crashed in mirn_plugin_register (ABORT)"},
    {"test_throw_register", "libregister_throw.so",
     "crashed in mirn_plugin_register (CPP_EXCEPTION: registration of the throwing plugin failed)"},
};

TEST_F(MirnUiPluginGuard, PluginsThatCrashWhileTheyLoadAreNamedOnceInTheLogAndThePanelAndTheGoodOneDraws) {
    const std::string project = prepare(false, true);
    for (const CrashingBuild& bad : kCrashingBuilds) ASSERT_TRUE(copy_file(built(bad.target), plugins_ + bad.file));
    ASSERT_TRUE(copy_file(built("test_marker"), plugins_ + "libmarker.so"));

    ASSERT_TRUE(startUntilTheMarkerDraws(project));
    EXPECT_TRUE(showsColour(kMagenta[0], kMagenta[1], kMagenta[2], 40))
        << "magenta samples: " << countColour(kMagenta[0], kMagenta[1], kMagenta[2]) << "\n"
        << log_text(data_);
    const std::string log = log_text(data_);
    for (const CrashingBuild& bad : kCrashingBuilds) {
        const std::string path = plugins_ + bad.file;
        EXPECT_NE(log.find("Plugin " + path + " " + bad.what + "; it is not loaded"), std::string::npos) << log;
        EXPECT_EQ(count_of(log, path), 1u) << path << "\n" << log;
    }
    EXPECT_NE(log.find("Loaded plugin " + plugins_ + "libmarker.so"), std::string::npos) << log;
    EXPECT_TRUE(running());
    EXPECT_EQ(read_entire_text_file(proc_.output).find("Dump request"), std::string::npos)
        << read_entire_text_file(proc_.output);

    // The Plugins panel lists each refused file by name (in red) under "Refused Plugins".
    const std::optional<int32_t> refused = openPluginsPanel("Refused Plugins", kNodeTextX0);
    ASSERT_TRUE(refused) << "the Plugins panel shows no refused plug-ins";
    int32_t previous = *refused;
    for (const CrashingBuild& bad : kCrashingBuilds) {
        const std::optional<int32_t> row = sidebarLine(bad.file, kRowX0, kRowX1, 10);
        ASSERT_TRUE(row) << bad.file << " is not named in the Plugins panel";
        EXPECT_GT(*row, previous) << bad.file;  // in folder order below the title
        previous = *row;
    }
    // The good plug-in still draws with the panel open.
    EXPECT_TRUE(showsColour(kMagenta[0], kMagenta[1], kMagenta[2], 20));

    ASSERT_EQ(terminate(), 0);
    EXPECT_NE(log_text(data_).find("marker build 1 shuts down"), std::string::npos);
}

TEST_F(MirnUiPluginGuard, AtAHotReloadBuildsThatCrashWhileTheyLoadAreRefusedOnceAndTheRunningOneDraws) {
    const std::string project = prepare(true, true);
    const std::string marker = plugins_ + "libmarker.so";
    ASSERT_TRUE(copy_file(built("test_marker"), marker));
    ASSERT_TRUE(startUntilTheMarkerDraws(project));
    ASSERT_TRUE(showsColour(kMagenta[0], kMagenta[1], kMagenta[2], 40)) << log_text(data_);
    ASSERT_TRUE(openPluginsPanel("libmarker.so", kInnerNodeTextX0)) << "the marker is not listed in the Plugins panel";

    const std::string refused = "Hot reload of " + marker + " refused: it ";
    int32_t build = 1;
    size_t reloads = 0;
    for (const CrashingBuild& bad : kCrashingBuilds) {
        SCOPED_TRACE(bad.target);
        const uint8_t* colour = build == 1 ? kMagenta : kYellow;
        ASSERT_TRUE(copy_file(built(bad.target), marker));
        const std::string line = refused + bad.what + "; the loaded plugin keeps running";
        ASSERT_TRUE(wait_for([&] { return log_text(data_).find(line) != std::string::npos; }, 30)) << log_text(data_);
        EXPECT_TRUE(running());
        // Named under the running plug-in in the panel; the running build keeps drawing.
        EXPECT_TRUE(sidebarLine("Reload refused:", kRowX0, kRowX1, 20)) << "no refused reload in the Plugins panel";
        EXPECT_TRUE(showsColour(colour[0], colour[1], colour[2], 20))
            << "samples of build " << build << ": " << countColour(colour[0], colour[1], colour[2]);

        // The next good build (the other of the two) takes over and the note goes.
        build = build == 1 ? 2 : 1;
        ASSERT_TRUE(copy_file(built(build == 2 ? "test_marker_v2" : "test_marker"), marker));
        reloads += 1;
        ASSERT_TRUE(wait_for([&] { return count_of(log_text(data_), "Reloaded: " + marker) == reloads; }, 30))
            << log_text(data_);
        const uint8_t* now = build == 1 ? kMagenta : kYellow;
        EXPECT_TRUE(showsColour(now[0], now[1], now[2], 30))
            << "samples of build " << build << ": " << countColour(now[0], now[1], now[2]);
        EXPECT_TRUE(wait_for(
            [&] {
                TestUtil::WindowPixels image;
                return grabWindow(image) &&
                       !find_text_line(image, kRowX0, kRowX1, "Reload refused:", MIRN_GUI_TEXT_TTF);
            },
            20))
            << "the refused reload is still shown after a build loaded";
    }
    const std::string log = log_text(data_);
    // Each refused build once, with what it did.
    EXPECT_EQ(count_of(log, refused), std::size(kCrashingBuilds)) << log;
    for (const CrashingBuild& bad : kCrashingBuilds) EXPECT_EQ(count_of(log, refused + bad.what), 1u) << log;
    EXPECT_EQ(read_entire_text_file(proc_.output).find("Dump request"), std::string::npos);
    ASSERT_EQ(terminate(), 0);
}

// Frames longer than this are reported by the frame-time monitor: well above what a loaded
// machine's frames take here, far below the probe's time limit.
constexpr float kMonitorMs = 200.0f;
void monitor_frames(Config::MirnSettings& settings) {
    settings.statistics.frame_time_monitor = true;
    settings.statistics.frame_time_monitor_threshold_ms = kMonitorMs;
}

TEST_F(MirnUiPluginGuard, AtAHotReloadABuildThatNeverFinishesOpeningIsRefusedOnceWhileTheStationKeepsDrawing) {
    const std::string project = prepare(true, false, monitor_frames);
    const std::string marker = plugins_ + "libmarker.so";
    ASSERT_TRUE(copy_file(built("test_marker"), marker));
    ASSERT_TRUE(startUntilTheMarkerDraws(project));
    ASSERT_TRUE(showsColour(kMagenta[0], kMagenta[1], kMagenta[2], 40)) << log_text(data_);

    // A build whose static constructor never returns lands over the running plug-in.
    const size_t from = log_text(data_).size();
    ASSERT_TRUE(copy_file(built("test_hang_open"), marker));
    // Its probe runs (up to its 15 s limit) while the station draws: the old build is still seen.
    ASSERT_TRUE(wait_for([this] { return !descendants_named(proc_.pid, "plugin_probe").empty(); }, 30))
        << log_text(data_);
    EXPECT_TRUE(showsColour(kMagenta[0], kMagenta[1], kMagenta[2], 10));
    const std::string refused = "Hot reload of " + marker + " refused: ";
    const std::string line = refused + "it did not finish opening within 15 s; the loaded plugin keeps running";
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(line, from) != std::string::npos; }, 60))
        << log_text(data_).substr(from);
    // Frames after the refusal: one the probe would have held up would be reported by now.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(running());
    EXPECT_TRUE(showsColour(kMagenta[0], kMagenta[1], kMagenta[2], 20))
        << "magenta samples: " << countColour(kMagenta[0], kMagenta[1], kMagenta[2]);
    std::string log = log_text(data_);
    const std::vector<double> whileProbed = TestUtil::frame_overruns_ms(log, from);
    std::printf("longest frame while the hanging build was probed: %s%.1f ms (%zu frames over %.0f ms)\n",
                whileProbed.empty() ? "under " : "", whileProbed.empty() ? kMonitorMs : longest(whileProbed),
                whileProbed.size(), kMonitorMs);
    EXPECT_LT(longest(whileProbed), 1000.0) << log.substr(from);
    EXPECT_EQ(count_of(log.substr(from), refused), 1u) << log.substr(from);
    EXPECT_EQ(log.find("marker build 1 shuts down"), std::string::npos);

    // The next good build is swapped in with the old build's state, again without a long frame.
    const size_t swap = log.size();
    ASSERT_TRUE(copy_file(built("test_marker_v2"), marker));
    ASSERT_TRUE(wait_for(
        [this] { return log_text(data_).find("marker build 2 loads the state of build 1 after") != std::string::npos; },
        30))
        << log_text(data_).substr(from);
    EXPECT_TRUE(showsColour(kYellow[0], kYellow[1], kYellow[2], 30))
        << "yellow samples: " << countColour(kYellow[0], kYellow[1], kYellow[2]);
    log = log_text(data_);
    EXPECT_NE(log.find("Reloaded: " + marker, swap), std::string::npos) << log.substr(swap);
    EXPECT_LT(longest(TestUtil::frame_overruns_ms(log, swap)), 1000.0) << log.substr(swap);
    EXPECT_EQ(count_of(log.substr(from), refused), 1u) << log.substr(from);

    ASSERT_EQ(terminate(), 0);
    EXPECT_NE(log_text(data_).find("marker build 2 shuts down"), std::string::npos);
}

TEST_F(MirnUiPluginGuard, TheStationEndsInOrderWhileAHotReloadProbeRunsAndTheProbeGoesWithIt) {
    const std::string project = prepare(true);
    const std::string marker = plugins_ + "libmarker.so";
    ASSERT_TRUE(copy_file(built("test_marker"), marker));
    ASSERT_TRUE(startUntilTheMarkerDraws(project));

    ASSERT_TRUE(copy_file(built("test_hang_open"), marker));
    std::vector<pid_t> probes;
    ASSERT_TRUE(wait_for(
        [&] {
            probes = descendants_named(proc_.pid, "plugin_probe");
            return !probes.empty();
        },
        30))
        << log_text(data_);

    // SIGTERM while the probe runs: the orderly end (not the grace period's cut) within 5 s.
    ASSERT_EQ(terminate(), 0);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("marker build 1 shuts down"), std::string::npos) << log;
    EXPECT_NE(log.find("Engine services shut down"), std::string::npos) << log;
    for (const pid_t probe : probes) EXPECT_TRUE(wait_for([&] { return process_ended(probe); }, 5)) << probe;
}

// The openings that test_slow_open noted: "<pid> <start ns> <end ns> <library path>".
struct Opening {
    pid_t pid = 0;
    int64_t start = 0, end = 0;
    std::string library;
};
std::vector<Opening> read_openings(const std::string& file) {
    std::vector<Opening> out;
    std::istringstream lines(read_entire_text_file(file));
    for (std::string text; std::getline(lines, text);) {
        std::istringstream words(text);
        Opening o;
        long long start = 0, end = 0;
        if (words >> o.pid >> start >> end >> o.library) {
            o.start = start;
            o.end = end;
            out.push_back(o);
        }
    }
    return out;
}

TEST_F(MirnUiPluginGuard, PluginsSlowToOpenAreProbedSideBySideAndThenOpenedInTheirOrder) {
    const std::string project = prepare(false);
    const std::string notes = root_ + "/openings.txt";
    spawnOptions_.env.push_back("MIRN_TEST_OPEN_NOTES=" + notes);
    const std::string first = plugins_ + "libslow_a.so", second = plugins_ + "libslow_b.so";
    ASSERT_TRUE(copy_file(built("test_slow_open"), first));
    ASSERT_TRUE(copy_file(built("test_slow_open"), second));
    ASSERT_TRUE(copy_file(built("test_marker"), plugins_ + "libmarker.so"));
    ASSERT_TRUE(startOnOwnDisplay({project})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("marker build 1 draws") != std::string::npos; }, 90))
        << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("Loaded plugin " + first), std::string::npos) << log;
    EXPECT_NE(log.find("Loaded plugin " + second), std::string::npos) << log;
    EXPECT_LT(log.find("Loaded plugin " + first), log.find("Loaded plugin " + second)) << log;

    // Each file was opened twice: once in a probe process of its own, once by the station.
    const std::vector<Opening> openings = read_openings(notes);
    std::vector<Opening> probed, opened;
    for (const Opening& o : openings) (o.pid == proc_.pid ? opened : probed).push_back(o);
    ASSERT_EQ(probed.size(), 2u) << read_entire_text_file(notes);
    ASSERT_EQ(opened.size(), 2u) << read_entire_text_file(notes);
    EXPECT_NE(probed[0].pid, probed[1].pid);
    // The probes ran at the same time: each began before the other ended.
    EXPECT_LT(std::max(probed[0].start, probed[1].start), std::min(probed[0].end, probed[1].end))
        << read_entire_text_file(notes);
    // The station opened them in folder order, one after the other.
    EXPECT_EQ(opened[0].library, first);
    EXPECT_EQ(opened[1].library, second);
    EXPECT_LE(opened[0].end, opened[1].start);
    const int64_t begin = std::min(probed[0].start, probed[1].start);
    std::printf("two plug-ins of 2 s each: probed in %.2f s, loaded %.2f s after the first probe began\n",
                static_cast<double>(std::max(probed[0].end, probed[1].end) - begin) * 1e-9,
                static_cast<double>(opened[1].end - begin) * 1e-9);
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
