// Whether a project has unsaved changes, in the real mirn_ui on an X server of the test's own,
// driven as an operator drives it (xdotool clicks and keys) and read back from its window and log:
// - a project opened and not touched has nothing unsaved, although the station fills in what its
//   file leaves open (a source's picture size, generated ids): the menu bar never shows the mark
//   "*", and File > Exit asks only "Really quit" (Enter quits without writing the file). Its start,
//   with a sound server there, logs nothing at warning level or above;
// - an edit right after the load marks the project at once, and undoing it clears the mark;
// - File > Open and File > Recent over an unsaved edit ask first: Escape (Cancel) keeps the open
//   project with its edit, Enter ("Save and open") saves it and opens the other;
// - Help > Manual and a panel's "?" show the page at its section in the station's help window.
// The mark is the only white text of the menu bar (its titles are orange). The file dialog is the
// system one, a stand-in for zenity on the station's PATH that answers with the file the operator
// picks. Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "support/pulse_server.h"
#include "utils/file.h"
#include "utils/path.h"
#include "utils/timer.h"
#include "window_text.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using TestUtil::log_text;
using TestUtil::wait_for;

std::string examples_dir() { return std::string(MIRN_SOURCE_ROOT) + "/examples/projects"; }

// The sidebar's menu bar at scale 1: the titles "File" to "Help" end at x 150, the mark follows
// them, the sidebar ends at 400.
constexpr int32_t kMenuBarY0 = 2, kMenuBarY1 = 22, kMarkX0 = 150, kMarkX1 = 395;
constexpr int32_t kFileMenuX = 24, kFileMenuY = 12, kHelpMenuX = 146;
// The File menu's labels (their shortcuts stand right of 150); Recent's submenu opens right of it.
constexpr int32_t kMenuLabelX0 = 8, kMenuLabelX1 = 140, kSubmenuX0 = 270, kSubmenuX1 = 395;
// The Help menu opens below its title, its labels from x 130 to 340 (the entity tree's eye icons
// stand right of it).
constexpr int32_t kHelpLabelX0 = 130, kHelpLabelX1 = 340;

// The first text, selected once the project loads, shows in the entity tree (Del acts on it).
constexpr const char* kSelectedRow = "Text: First words";
constexpr int32_t kTreeX0 = 70, kTreeX1 = 330;

// Lines of the log at warning level or above.
std::vector<std::string> warnings_in(const std::string& log) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("[warning]") != std::string::npos || line.find("[error]") != std::string::npos ||
            line.find("[critical]") != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

class MirnUiProjectState : public TestUtil::MirnUi {
protected:
    void SetUp() override {
        TestUtil::MirnUi::SetUp();
        if (IsSkipped()) return;
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    }

    // The settings of an operator's station: the interface shown at the program's own size.
    void writeSettings(const Config::MirnSettings& settings) {
        Config::MirnSettings s = settings;
        window_.applyTo(s, TestUtil::kInterfaceWindow);
        std::filesystem::create_directories(path_directory(conf()));
        ASSERT_TRUE(s.save(conf().c_str(), false));
    }

    // Whether the menu bar shows the unsaved mark: light grey to white pixels right of its titles
    // (the small glyph, smoothed, covers some 11 pixels brighter than 150 in every channel).
    bool unsavedMarkShown() const {
        TestUtil::WindowPixels image;
        if (!grabWindow(image) || image.width < kMarkX1 || image.height < kMenuBarY1) return false;
        int32_t white = 0;
        for (int32_t y = kMenuBarY0; y < kMenuBarY1; ++y) {
            for (int32_t x = kMarkX0; x < kMarkX1; ++x) {
                const uint8_t* p = image.at(x, y);
                if (p[0] > 150 && p[1] > 150 && p[2] > 150) ++white;
            }
        }
        return white >= 6;
    }
    // Polls the mark for `seconds`: whether it showed at any look.
    bool markShowsWithin(double seconds) const {
        Timer t;
        while (t.elapsed() < seconds) {
            if (unsavedMarkShown()) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    // Opens Help and chooses Manual...
    void chooseManual() {
        ASSERT_TRUE(click(kHelpMenuX, kFileMenuY));
        const std::optional<int32_t> row = lineOf("Manual...", kHelpLabelX0, kHelpLabelX1);
        ASSERT_TRUE(row) << "no \"Manual...\" in the Help menu";
        ASSERT_TRUE(click(kHelpMenuX + 10, *row));
    }

    // Opens File and chooses the item whose label is `label`.
    void chooseFileItem(const std::string& label) {
        ASSERT_TRUE(click(kFileMenuX, kFileMenuY));
        const std::optional<int32_t> row = lineOf(label, kMenuLabelX0, kMenuLabelX1);
        ASSERT_TRUE(row) << "no \"" << label << "\" in the File menu";
        ASSERT_TRUE(click(kMenuLabelX0 + 20, *row));
    }

    // Keys to the program's window with the pointer over its output (the keyboard is the
    // shortcuts', not a text field's). Typed as a keyboard does, not sent to the window found (a
    // key command that follows a search in one xdotool call is sent as an event of its own).
    bool keys(const std::string& chord) const {
        return pointAt(900, 500) && xdotool("sleep 0.3 keydown " + chord + " sleep 0.3 keyup " + chord);
    }

    // The first frames have drawn the selected entity in the tree.
    bool waitForTheSelection() const { return lineOf(kSelectedRow, kTreeX0, kTreeX1, 60).has_value(); }
    void startWithAnUnsavedEdit(const std::string& path, std::string& before);

    // File > Exit, answered with Enter until the program has ended; its exit code.
    int exitWithEnter() {
        chooseFileItem("Exit");
        if (::testing::Test::HasFatalFailure()) return -1;
        int rc = -1;
        for (int attempt = 0; attempt < 30 && rc < 0; ++attempt) {
            xdotool("key Return");
            rc = TestUtil::wait_exit(proc_.pid, 2);
        }
        if (rc >= 0) proc_.pid = -1;
        return rc;
    }

    // A stand-in for zenity first on the station's PATH: every file dialog answers `path`.
    void pickWithTheFileDialog(const std::string& path) {
        standIn("zenity", "#!/bin/sh\nprintf '%s\\n' '" + path + "'\n");
    }
    // A program of the test's own, `script`, first on the station's PATH as `name`.
    void standIn(const std::string& name, const std::string& script) {
        const std::string bin = root_ + "/bin";
        std::filesystem::create_directories(bin);
        const std::string program = bin + "/" + name;
        ASSERT_TRUE(write_entire_file(program.c_str(), script));
        ::chmod(program.c_str(), 0755);
        const std::string entry = "PATH=" + bin + ":";
        for (const std::string& set : spawnOptions_.env) {
            if (set.rfind(entry, 0) == 0) return;  // the folder is on the PATH already
        }
        const char* path_env = std::getenv("PATH");
        spawnOptions_.env.push_back(entry + (path_env != nullptr ? path_env : "/usr/bin:/bin"));
    }
};

// ---- An untouched project ----------------------------------------------------------------------

struct Untouched {
    const char* name;
    const char* sample;   // a file of examples/projects/, copied beside the test
    const char* written;  // else the project as an operator writes it by hand
};
void PrintTo(const Untouched& c, std::ostream* out) { *out << c.name; }

// Only the fields the docs name: no ids, sizes or defaults. A stitched video of two cameras, a 2D
// video of a GStreamer test source, a 2D Image whose file is not picked yet, a text, a streamer.
constexpr const char* kHandWritten = R"(config : {
    scene_manager : {
        scenes : ( {
                scene_id : 0;
                root_entity : {
                    id : "Scene root";
                    children : ( {
                            id : "Two cameras";
                            type : "panorama_video";
                            pv : {
                                camera_rig : { views : ( { no : 1; }, { no : 2; } ); };
                                streams : ( { id : 1; type : "video"; capture : { impl : "encoder_test"; }; },
                                            { id : 2; type : "video"; capture : { impl : "encoder_test"; }; } );
                            };
                        }, {
                            id : "Gst clip";
                            type : "panorama_video";
                            position : [ 0.0, 0.0, -3.0 ];
                            pv : {
                                type : "flat_video_config";
                                streams : ( { id : 1; type : "video"; capture : { impl : "gstreamer";
                                    pipeline : "videotestsrc pattern=ball ! video/x-raw,format=I420,width=320,height=240"; }; } );
                            };
                        }, {
                            id : "Picture";
                            type : "image";
                        }, {
                            id : "Words";
                            type : "text";
                        }, {
                            id : "Streamer";
                            type : "remote_streamer";
                        } );
                };
            } );
    };
};
)";

class MirnUiUntouchedProject : public MirnUiProjectState, public ::testing::WithParamInterface<Untouched> {};

TEST_P(MirnUiUntouchedProject, HasNothingUnsavedAndItsStartSaysNothingUntrue) {
    if (!TestUtil::PulseServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
    const Untouched c = GetParam();
    const std::string project = root_ + "/" + c.name + ".tproj";
    if (c.sample != nullptr) {
        std::filesystem::copy_file(examples_dir() + "/" + c.sample, project);
    } else {
        ASSERT_TRUE(write_entire_file(project.c_str(), std::string(c.written)));
    }
    const std::string file = read_entire_text_file(project);
    writeSettings(Config::MirnSettings());
    // A machine with a sound server: the station connects to it as to a desktop's.
    TestUtil::PulseServer server({{"station", 48000, 2, "Station"}});
    ASSERT_TRUE(server.started()) << server.folder();
    server.useInThisProcess();
    unsetenv("MIRN_AUDIO_BACKEND");

    ASSERT_TRUE(startOnOwnDisplay({project}));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << log_text(data_);
    // The sources deliver their first pictures (and the station notes their sizes) in these seconds.
    EXPECT_FALSE(markShowsWithin(10)) << "the untouched project shows \"*\"\n" << log_text(data_);
    const std::string log = log_text(data_);

    // "Are you sure you want to quit?": its Enter quits. ("Save and quit" would write the file.)
    EXPECT_EQ(exitWithEnter(), 0);
    EXPECT_EQ(read_entire_text_file(project), file) << "the untouched project was written on the way out";

    // Nothing of a normal start is a fault: a 2D video's first picture still on its way included.
    const std::vector<std::string> untrue = warnings_in(log);
    EXPECT_TRUE(untrue.empty()) << ::testing::PrintToString(untrue);
    // The station's own write of mirn.conf, read back by its watcher, is no reload.
    EXPECT_EQ(log.find("Settings reloaded from"), std::string::npos) << log;
    EXPECT_NE(log.find("Audio system connected to PulseAudio"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Projects, MirnUiUntouchedProject,
                         ::testing::Values(Untouched{"testpattern", "test_pattern.tproj", nullptr},
                                           Untouched{"twosources", "two_sources.tproj", nullptr},
                                           Untouched{"handwritten", nullptr, kHandWritten}),
                         [](const ::testing::TestParamInfo<Untouched>& info) { return std::string(info.param.name); });

// ---- Edits --------------------------------------------------------------------------------------

// Two text entities, the first selected once the project is loaded.
Config::ProjectSettings two_texts() {
    std::vector<Config::EntitySettings> entities(2);
    entities[0].id = "First words";
    entities[1].id = "Second words";
    for (Config::EntitySettings& e : entities) e.type = Config::EntityType::text;
    return TestUtil::project_of_entities(entities);
}

// Two texts saved as `path` (its bytes in `before`), opened, and the first deleted: the project has
// an unsaved edit, which the menu bar's mark shows.
void MirnUiProjectState::startWithAnUnsavedEdit(const std::string& path, std::string& before) {
    ASSERT_TRUE(startWithProject(two_texts(), path_file_name(path)));
    before = read_entire_text_file(path);
    ASSERT_TRUE(waitForTheSelection());
    ASSERT_TRUE(keys("Delete"));
    ASSERT_TRUE(wait_for([&] { return unsavedMarkShown(); }, 20)) << "the deletion shows no \"*\"\n" << log_text(data_);
}

// The edit comes as soon as the interface shows the project, while the station would still be
// filling in what the file left open: it is the operator's all the same.
TEST_F(MirnUiProjectState, AnEditRightAfterTheLoadMarksTheProjectAndUndoingItClearsTheMark) {
    ASSERT_TRUE(startWithProject(two_texts(), "edited.tproj"));
    ASSERT_TRUE(waitForTheSelection());
    ASSERT_TRUE(keys("Delete"));
    EXPECT_TRUE(wait_for([&] { return unsavedMarkShown(); }, 20)) << "the deletion shows no \"*\"\n" << log_text(data_);
    ASSERT_TRUE(keys("ctrl+z"));
    EXPECT_TRUE(wait_for([&] { return !unsavedMarkShown(); }, 20)) << "the undone deletion still shows \"*\"";
    EXPECT_EQ(terminate(), 0);
}

// SIGTERM asks nobody (no "Really quit"): an edit that was not saved is lost, and the log says
// so, naming the project; the project on disk stays as it was.
TEST_F(MirnUiProjectState, AQuitBySignalOverAnUnsavedEditSaysInTheLogThatTheEditIsDropped) {
    const std::string path = root_ + "/edited.tproj";
    std::string before;
    ASSERT_NO_FATAL_FAILURE(startWithAnUnsavedEdit(path, before));
    EXPECT_EQ(terminate(), 0);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("Ended by SIGTERM with unsaved changes to the project \"" + path + "\": they are dropped"),
              std::string::npos)
        << log;
    EXPECT_EQ(read_entire_text_file(path), before);
}

// The X display goes away under the station (its X server ends, as a dropped remote desktop's
// does): the same orderly end as a signal's, said in the log file, not Xlib's exit(1) with a line
// on standard error only. The log names the display, has the shutdown's lines and the unsaved
// edit that is dropped, and the station exits with the status docs/running.md gives.
TEST_F(MirnUiProjectState, ALostDisplayIsSaidAndEndsInOrderDroppingTheUnsavedEdit) {
    const std::string path = root_ + "/edited.tproj";
    std::string before;
    ASSERT_NO_FATAL_FAILURE(startWithAnUnsavedEdit(path, before));
    const std::string display = ownDisplay_->display();
    ownDisplay_.reset();  // Xvfb ends (SIGTERM, waited for)
    const int status = TestUtil::wait_exit(proc_.pid, 30);
    proc_.pid = -1;
    EXPECT_EQ(status, 3);
    // Each line once it is in the file: the log takes its lines in blocks.
    const std::vector<std::string> said = {
        "The X display \"" + display + "\" went away: the station shuts down and ends with exit status 3",
        "Render loop ended after",
        "Ended by the loss of the X display \"" + display + "\" with unsaved changes to the project \"" + path +
            "\": they are dropped",
        "Engine services shut down",
    };
    for (const std::string& line : said) {
        EXPECT_TRUE(wait_for([&] { return log_text(data_).find(line) != std::string::npos; }, 5))
            << "no \"" << line << "\" in the log file";
    }
    EXPECT_EQ(read_entire_text_file(path), before);
}

// Help > Manual... shows the manual's contents page (docs/README.md beside the program; in a
// build, the source tree's) in the station's own help window: the desktop's opener is not asked,
// here a stand-in that notes being run. Before, the item handed the folder to the opener, which on
// this set-up (root, Xvfb, no desktop) opened nothing useful.
TEST_F(MirnUiProjectState, HelpManualShowsTheManualInTheStationsHelpWindow) {
    const std::string ran = root_ + "/ran.txt";
    standIn("xdg-open", "#!/bin/sh\n: > '" + ran + "'\nexit 3\n");
    ASSERT_TRUE(startWithProject(two_texts(), "help.tproj"));
    ASSERT_TRUE(waitForTheSelection());
    chooseManual();
    const std::string shown = std::filesystem::weakly_canonical(std::string(MIRN_SOURCE_ROOT) + "/docs").string() +
                              "/README.md is shown in the help window";
    const auto said = [&] {
        const std::string log = log_text(data_);
        return log.find("README.md is shown in the help window") != std::string::npos;
    };
    EXPECT_TRUE(wait_for(said, 30)) << shown << "\n" << log_text(data_);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(file_exists(ran)) << "the desktop's opener was run";
    EXPECT_EQ(log_text(data_).find("Could not open"), std::string::npos) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
}

// The same with the machine's own opener on the PATH (xdg-open, which hands a folder to a browser
// that refuses to run as root and prints screens of errors): the help window shows the manual,
// and the station's terminal gets nothing of a browser.
TEST_F(MirnUiProjectState, HelpManualWithTheMachinesOwnOpenerPutsNoBrowserOnTheTerminal) {
    ASSERT_TRUE(startWithProject(two_texts(), "help.tproj"));
    ASSERT_TRUE(waitForTheSelection());
    chooseManual();
    EXPECT_TRUE(wait_for([&] { return log_text(data_).find("README.md is shown in the help window") != std::string::npos; },
                         30))
        << log_text(data_);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(terminate(), 0);
    const std::string output = read_entire_text_file(data_ + "/../mirn_ui_output.txt");
    for (const char* browser : {"chromium", "Chromium", "--no-sandbox", "xdg-open", "firefox"}) {
        EXPECT_EQ(output.find(browser), std::string::npos) << browser << "\n" << output;
    }
}

// The column of a panel header's "?" on the header's line at `row`: the first of the two
// glyph buttons at the sidebar's right end ("?" then the detach button), each a run of the
// accent's columns right of the header's title.
std::optional<int32_t> help_marker_column(const TestUtil::WindowPixels& image, int32_t row) {
    constexpr int32_t kFrom = 300, kTo = 399;
    std::vector<int32_t> runs;  // first and last column of each run
    bool inRun = false;
    for (int32_t x = kFrom; x <= kTo && x < image.width; ++x) {
        bool accent = false;
        for (int32_t y = std::max(0, row - 8); y <= row + 8 && y < image.height && !accent; ++y) {
            const uint8_t* p = image.at(x, y);
            accent = p[0] > 200 && p[1] > 60 && p[1] < 200 && p[2] < 90;
        }
        if (accent && !inRun) runs.push_back(x), runs.push_back(x);
        if (accent) runs.back() = x;
        inRun = accent;
    }
    if (runs.size() < 4) return std::nullopt;
    return (runs[0] + runs[1]) / 2;
}

// A panel's "?" shows that panel's own section in the station's help window, for three panels
// of the sidebar: the log names the page and section the window opened at. Before, the "?"
// handed the docs folder to the desktop's opener (a listing of the pages, never the section).
TEST_F(MirnUiProjectState, APanelsHelpMarkerShowsItsSectionInTheHelpWindow) {
    ASSERT_TRUE(startWithProject(two_texts(), "help.tproj"));
    ASSERT_TRUE(waitForTheSelection());
    struct Case {
        const char* title;     // the header's title as drawn
        const char* shown;     // the log's words for the page at its section
    };
    for (const Case& c : {Case{"Raw Recording", "recording.md, section #recording is shown in the help window"},
                          Case{"Statistics", "interface.md, section #statistics is shown in the help window"},
                          Case{"Project Settings", "interface.md, section #project-settings is shown in the help window"}}) {
        SCOPED_TRACE(c.title);
        const std::optional<int32_t> row = lineOf(c.title, 40, 240);
        ASSERT_TRUE(row) << "no header \"" << c.title << "\" in the sidebar";
        TestUtil::WindowPixels image;
        ASSERT_TRUE(grabWindow(image));
        const std::optional<int32_t> column = help_marker_column(image, *row);
        ASSERT_TRUE(column) << "no \"?\" on the header's line " << *row;
        const size_t before = TestUtil::count_of(log_text(data_), c.shown);
        ASSERT_TRUE(click(*column, *row));
        EXPECT_TRUE(wait_for([&] { return TestUtil::count_of(log_text(data_), c.shown) > before; }, 20))
            << c.shown << "\n" << log_text(data_);
    }
    EXPECT_EQ(log_text(data_).find("is opened"), std::string::npos) << "no folder is handed to the desktop\n"
                                                                     << log_text(data_);
    EXPECT_EQ(terminate(), 0);
}

// Lines of the log that contain `text`.
size_t count_in(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

TEST_F(MirnUiProjectState, OpenAndRecentOverAnUnsavedEditAskFirstAndCancelKeepsTheEdit) {
    const std::string other = root_ + "/other.tproj";
    ASSERT_TRUE(TestUtil::project_of_text_scenes(10.0f, 1).save(other.c_str(), false));
    Config::MirnSettings settings;
    Config::RecentlyOpenedProject recent;
    recent.project_path = other;
    recent.last_open_time = "2026-01-02T00:00:00";
    settings.recently_opened_projects = {recent};
    const std::string edited = root_ + "/edited.tproj";
    ASSERT_TRUE(two_texts().save(edited.c_str(), false));
    writeSettings(settings);
    pickWithTheFileDialog(other);
    ASSERT_TRUE(startOnOwnDisplay({edited}));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("Loaded 1 scenes") != std::string::npos; }, 60));
    ASSERT_TRUE(waitForTheSelection());
    ASSERT_TRUE(keys("Delete"));
    ASSERT_TRUE(wait_for([&] { return unsavedMarkShown(); }, 20)) << log_text(data_);

    const std::string asked = "Asking before opening \"" + other + "\"";
    const std::string kept = "Did not open \"" + other + "\"";
    const std::string reading = "Reading \"" + other + "\"";
    // File > Recent, the other project: the second entry (the open one came first when it opened).
    ASSERT_TRUE(click(kFileMenuX, kFileMenuY));
    const std::optional<int32_t> recentRow = lineOf("Recent", kMenuLabelX0, kMenuLabelX1);
    ASSERT_TRUE(recentRow) << "no Recent in the File menu";
    ASSERT_TRUE(click(kMenuLabelX0 + 20, *recentRow));
    std::vector<int32_t> entries;
    ASSERT_TRUE(wait_for(
        [&] {
            TestUtil::WindowPixels image;
            if (!grabWindow(image)) return false;
            entries.clear();
            for (int32_t row : TestUtil::text_lines(image, kSubmenuX0, kSubmenuX1, true)) {
                if (row >= *recentRow - 10) entries.push_back(row);
            }
            return entries.size() >= 3;  // the two projects and "Clear recent projects list"
        },
        20))
        << entries.size() << " lines in the Recent submenu";
    ASSERT_TRUE(click(kSubmenuX0 + 100, entries[1]));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(asked) != std::string::npos; }, 20)) << log_text(data_);
    ASSERT_TRUE(xdotool("key Escape"));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(kept) != std::string::npos; }, 20)) << log_text(data_);

    // File > Open..., the dialog picks the other project.
    chooseFileItem("Open...");
    ASSERT_TRUE(wait_for([&] { return count_in(log_text(data_), asked) == 2; }, 20)) << log_text(data_);
    ASSERT_TRUE(xdotool("key Escape"));
    ASSERT_TRUE(wait_for([&] { return count_in(log_text(data_), kept) == 2; }, 20)) << log_text(data_);
    std::this_thread::sleep_for(1s);  // a change of project would be on its way by now
    EXPECT_EQ(log_text(data_).find(reading), std::string::npos) << log_text(data_);
    EXPECT_TRUE(unsavedMarkShown()) << "the edit is gone";

    // Ctrl+O and "Save and open" (Enter): the edit is written, then the other project opens.
    ASSERT_TRUE(keys("ctrl+o"));
    ASSERT_TRUE(wait_for([&] { return count_in(log_text(data_), asked) == 3; }, 20)) << log_text(data_);
    ASSERT_TRUE(xdotool("key Return"));
    ASSERT_TRUE(wait_for([&] { return count_in(log_text(data_), "Loaded 1 scenes") == 2; }, 30)) << log_text(data_);
    EXPECT_NE(log_text(data_).find(reading), std::string::npos);
    Option<Config::ProjectSettings> saved = Config::ProjectSettings::New::load(edited.c_str());
    ASSERT_TRUE(saved.hasValue());
    ASSERT_EQ(saved.value.scene_manager.scenes.size(), 1u);
    EXPECT_EQ(saved.value.scene_manager.scenes[0].root_entity.children.size(), 1u) << "the deletion was not saved";
    EXPECT_FALSE(markShowsWithin(3)) << "the other project, just opened, shows \"*\"";
    EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
