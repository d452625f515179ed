// The files the real mirn_ui writes are only those it was asked to, and no edit of someone else's
// is lost to one of its writes:
// - a misspelt flag, or a second project where the settings file goes, starts nothing and writes
//   nothing, and says why; a file named like a flag is still given as "./--name";
// - a hand edit of mirn.conf that does not read is kept aside before the next settings write;
// - a project file and a mirn.conf that their owner made read-only are not replaced;
// - Ctrl+S over a project file that another program changed since the open asks first;
// - Ctrl+S on a share that refuses a rename over a name writes the project in place.
// The file-calls test plug-in (file_calls.c) makes the station's project calls at the times the
// test gives. Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "support/file_sharing.h"
#include "support/no_chmod_mount.h"
#include "support/private_x_server.h"
#include "support/shared_temp_folder.h"
#include "services/plugin_manager/plugins/test_plugin.h"
#include "utils/file.h"
#include "utils/path.h"
#include "utils/timer.h"

namespace Mirn {
namespace written_files_test {

using TestUtil::count_of;
using TestUtil::log_text;
using TestUtil::wait_for;

// The bytes and the mode of a file, to tell that nothing wrote over it.
struct FileState {
    std::string bytes;
    mode_t mode = 0;
    bool operator==(const FileState&) const = default;
};
FileState state_of(const std::string& path) {
    struct stat st {};
    FileState state;
    if (::stat(path.c_str(), &st) == 0) state.mode = st.st_mode & 07777;
    state.bytes = read_entire_text_file(path);
    return state;
}

class MirnUiWrittenFiles : public TestUtil::MirnUi {
protected:
    void SetUp() override {
        TestUtil::MirnUi::SetUp();
        if (IsSkipped()) return;
        const std::string plugins = root_ + "/plugins/";
        ASSERT_TRUE(create_directories(plugins));
        ASSERT_TRUE(copy_file(std::string(MIRN_TEST_PLUGIN_DIR) + "/test_file_calls/libtest_file_calls.so",
                              plugins + "libtest_file_calls.so"));
        settings_.additional_plugin_path = plugins;
        window_.applyTo(settings_, TestUtil::kInterfaceWindow);
    }
    void writeSettings() {
        ASSERT_TRUE(create_directories(path_directory(conf())));
        ASSERT_TRUE(settings_.save(conf().c_str(), true));
    }
    // A project of one scene holding a text entity and, when `calls` is given, the file-calls
    // plug-in making them.
    std::string project(const std::string& name, const std::string& calls, float fogStart = 10.0f) {
        Config::ProjectSettings project = TestUtil::project_of_text_scenes(fogStart, 1);
        if (!calls.empty()) project.scene_manager.scenes[0].root_entity.children.push_back(TestUtil::file_calls_entity(calls));
        project.startup_scene = project.scene_manager.scenes[0].uuid;
        const std::string path = root_ + "/" + name;
        EXPECT_TRUE(project.save(path.c_str(), false));
        return path;
    }
    // A hand edit of mirn.conf that does not read (a typo in a number), then the file made
    // read-only by its owner (0444); the edit's text, or empty where it could not be made.
    std::string breakAndLockSettings() const {
        std::string edit = read_entire_text_file(conf());
        const size_t width = edit.find("width : ");
        if (width == std::string::npos) return {};
        edit.insert(width + 8, "12x");
        TestUtil::write_text(conf(), edit);
        return ::chmod(conf().c_str(), 0444) == 0 ? edit : std::string();
    }
    bool settingsNameProject(const std::string& path) const { return settingsNameProject(path, conf()); }
    bool settingsNameProject(const std::string& path, const std::string& settingsFile) const {
        Option<Config::MirnSettings> saved = Config::MirnSettings::New::load(settingsFile.c_str());
        if (!saved) return false;
        for (const Config::RecentlyOpenedProject& recent : saved.value.recently_opened_projects) {
            if (recent.project_path == path) return true;
        }
        return false;
    }
    // The station started on `args` from root_ ends by itself within 30 s; its exit status
    // (-1: it still ran) and what it printed.
    int startRefused(const std::vector<std::string>& args, std::string* printed) {
        proc_ = TestUtil::spawn_mirn_ui(args, data_, root_);
        const int status = TestUtil::wait_exit(proc_.pid, 30);
        if (status == -1) {
            ::kill(proc_.pid, SIGKILL);
            TestUtil::wait_exit(proc_.pid, 10);
        }
        proc_.pid = -1;
        *printed = read_entire_text_file(proc_.output);
        return status;
    }
    // Keys to the window with the pointer over the output, held for a few frames.
    bool keys(const std::string& chord) const {
        return pointAt(900, 500) && xdotool("sleep 0.3 keydown " + chord + " sleep 0.3 keyup " + chord);
    }
    // `chord` pressed every 3 s until the log holds `line` `count` times; false after `seconds`.
    bool pressUntil(const std::string& chord, const std::string& line, size_t count, double seconds = 60) {
        Timer since;
        bool pressed = false;
        return wait_for(
            [&] {
                if (count_of(log_text(data_), line) >= count) return true;
                if (!pressed || since.elapsed() > 3) {
                    keys(chord);
                    pressed = true;
                    since.reset();
                }
                return false;
            },
            seconds);
    }
    Config::MirnSettings settings_;
};

// `mirn_ui --windowles site.tproj` (one letter short) once took "--windowles" for the project and
// site.tproj for the settings file, and the first settings write replaced the project; so did
// `mirn_ui a_site.tproj b_backup.tproj` with the second. Now neither starts: the projects and
// mirn.conf stay byte for byte, and the station says why, with a failure status.
TEST_F(MirnUiWrittenFiles, AMisspeltFlagOrASecondProjectStartsNothingAndWritesNothing) {
    const std::string site = project("site.tproj", "");
    const std::string backup = project("b_backup.tproj", "", 7.0f);
    const std::string first = project("a_site.tproj", "", 8.0f);
    ASSERT_NO_FATAL_FAILURE(writeSettings());
    const FileState siteBefore = state_of(site), backupBefore = state_of(backup), firstBefore = state_of(first);
    const FileState settingsBefore = state_of(conf());
    for (const char* flag : {"--windowles", "--bogus"}) {
        SCOPED_TRACE(flag);
        std::string printed;
        const int status = startRefused({flag, "site.tproj"}, &printed);
        EXPECT_EQ(status, 2) << printed;
        EXPECT_NE(printed.find("Unknown flag \"" + std::string(flag) + "\": --help lists the flags"), std::string::npos)
            << printed;
    }
    std::string printed;
    const int status = startRefused({"a_site.tproj", "b_backup.tproj"}, &printed);
    EXPECT_EQ(status, 1) << printed;
    EXPECT_NE(printed.find("Not starting: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("/b_backup.tproj is not a settings file"), std::string::npos) << printed;
    EXPECT_TRUE(state_of(site) == siteBefore);
    EXPECT_TRUE(state_of(backup) == backupBefore);
    EXPECT_TRUE(state_of(first) == firstBefore);
    EXPECT_TRUE(state_of(conf()) == settingsBefore);
    EXPECT_EQ(log_text(data_), "");

    // A project whose name begins with "--", given as "./--name": opened, the settings file its own.
    const std::string odd = project("--odd.tproj", "");
    start({"./--odd.tproj"}, root_);
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Loaded 1 scenes from the project") != std::string::npos; },
                         60))
        << log_text(data_);
    ASSERT_TRUE(wait_for([&] { return settingsNameProject(odd); }, 30)) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
}

// Every entry under `dir` whose name begins with `prefix`, with its mode and a hash of its
// bytes, but the station's standard output and the folders each start makes for it.
std::vector<std::string> tree_state(const std::string& dir, const std::string& prefix = "") {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        const std::string name = it->path().filename().string();
        if (name == "mirn_ui_output.txt" || path.find("/data_user") != std::string::npos) continue;
        if (name.rfind(prefix, 0) != 0) continue;
        struct stat st {};
        ::lstat(path.c_str(), &st);
        const FileContent content = S_ISREG(st.st_mode) ? file_content(path) : FileContent();
        files.push_back(path + " mode " + std::to_string(st.st_mode) + " size " + std::to_string(content.size) +
                        " hash " + std::to_string(content.hash));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// `mirn_ui a.tproj notes.txt` once moved the notes aside and wrote the settings under their
// name, and so with an empty file or a picture (`mirn_ui *` in a folder with a picture);
// `mirn_ui a.tproj -windowless` wrote the settings into a new file "-windowless". Now none of
// them starts: every file under the test's folder stays byte for byte, and the station names
// the word it refused, with a failure status.
TEST_F(MirnUiWrittenFiles, ASecondWordThatIsNoSettingsFileAOneDashWordOrAThirdWordWritesNothing) {
    project("a.tproj", "");
    TestUtil::write_text(root_ + "/notes.txt", "call the site at 9\n");
    TestUtil::write_text(root_ + "/empty.txt", "");
    TestUtil::write_text(root_ + "/cam1.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    ASSERT_NO_FATAL_FAILURE(writeSettings());
    const std::vector<std::string> before = tree_state(root_);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {{"a.tproj", "notes.txt"}, 1, "/notes.txt does not read as settings"},
        {{"a.tproj", "empty.txt"}, 1, "/empty.txt does not read as settings"},
        {{"a.tproj", "cam1.png"}, 1, "/cam1.png does not read as settings"},
        {{"a.tproj", "-windowless"}, 2, "Unknown flag \"-windowless\""},
        {{"-windowless", "a.tproj"}, 2, "Unknown flag \"-windowless\""},
        {{"a.tproj", "cam1.png", "notes.txt"}, 2, "Unexpected word \"notes.txt\""},
        {{"--project", "a.tproj", "b.tproj"}, 2, "Unexpected word \"b.tproj\": the project is given with --project"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::string printed;
        EXPECT_EQ(startRefused(c.args, &printed), c.status) << printed;
        EXPECT_NE(printed.find(c.said), std::string::npos) << printed;
        EXPECT_EQ(tree_state(root_), before);
    }
    EXPECT_EQ(log_text(data_), "");
}

// A flag after the project is a flag: `mirn_ui a.tproj --windowless` opens a.tproj without a
// window, on the usual mirn.conf, and makes no file named after the flag.
TEST_F(MirnUiWrittenFiles, AFlagAfterTheProjectIsTakenAsAFlag) {
    const std::string site = project("a.tproj", "");
    ASSERT_NO_FATAL_FAILURE(writeSettings());
    start({"a.tproj", "--windowless"}, root_);
    ASSERT_TRUE(wait_for([&] { return settingsNameProject(site); }, 60)) << log_text(data_);
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Loaded 1 scenes from the project") != std::string::npos; },
                         30))
        << log_text(data_);
    EXPECT_EQ(terminate(), 0);
    for (const std::string& folder : {root_, data_, data_ + "/mirn", path_directory(conf())}) {
        EXPECT_FALSE(std::filesystem::exists(folder + "/--windowless")) << folder;
    }
}

// `mirn_ui --project a.tproj site.conf` starts on site.conf: the project's open is written there,
// and the usual mirn.conf is not touched. (The word was passed over, and the run was on the usual
// file.)
TEST_F(MirnUiWrittenFiles, ASettingsFileBesideTheProjectOptionIsTheSettingsFile) {
    const std::string site = project("a.tproj", "");
    ASSERT_NO_FATAL_FAILURE(writeSettings());
    const std::string named = root_ + "/site.conf";
    ASSERT_TRUE(settings_.save(named.c_str(), true));
    const FileState usual = state_of(conf());
    start({"--project", "a.tproj", "site.conf"}, root_);
    ASSERT_TRUE(wait_for([&] { return settingsNameProject(site, named); }, 60)) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
    EXPECT_TRUE(state_of(conf()) == usual);
}

// mirn.conf is read before the log starts: the line that names a misspelt setting in it reaches
// the daily log file too, not standard error alone.
TEST_F(MirnUiWrittenFiles, TheSettingsFilesOwnLinesReachTheLogFile) {
    const std::string site = project("a.tproj", "");
    ASSERT_NO_FATAL_FAILURE(writeSettings());
    std::string edit = read_entire_text_file(conf());
    const size_t at = edit.find("use_syslog : false;");
    ASSERT_NE(at, std::string::npos);
    edit.replace(at, std::string("use_syslog : false;").size(), "use_syslogg : true;");
    TestUtil::write_text(conf(), edit);
    start({"a.tproj"}, root_);
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("Loaded 1 scenes from the project") != std::string::npos; }, 60))
        << log_text(data_);
    EXPECT_EQ(terminate(), 0);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find(conf() + ":"), std::string::npos) << log;
    EXPECT_NE(log.find(": \"log.use_syslogg\" is not a setting (misspelt?) and is passed over; the file is kept as "),
              std::string::npos)
        << log;
}

// A project on a share or a stick that is not mounted at the start stays in the recent list
// through the run's settings writes (it was dropped for good, unsaid).
TEST_F(MirnUiWrittenFiles, TheRecentListKeepsAProjectThatIsNotReachableAtTheStart) {
    const std::string site = project("a.tproj", "");
    const std::string away = "/media/mirn-share-not-mounted/site.tproj";
    Config::RecentlyOpenedProject entry;
    entry.project_path = away;
    entry.last_open_time = "2026-12-30T09:00:00";
    settings_.recently_opened_projects.push_back(entry);
    ASSERT_NO_FATAL_FAILURE(writeSettings());
    start({"a.tproj"}, root_);
    ASSERT_TRUE(wait_for([&] { return settingsNameProject(site); }, 60)) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
    EXPECT_TRUE(settingsNameProject(away));
}

// mirn.conf is a link to a file in a folder that does not exist yet (a synced folder not made on
// this machine yet): the start makes that folder and writes the settings through the link, the
// project's open lands there, and no line says that settings were reset or left as they were.
// (Every write of the run failed, and the start said "resetting to default" with no file there.)
TEST_F(MirnUiWrittenFiles, ASettingsLinkIntoAMissingFolderIsWrittenThroughOnceTheFolderIsMade) {
    const std::string site = project("a.tproj", "");
    ASSERT_TRUE(create_directories(path_directory(conf())));
    const std::string target = root_ + "/synced/mirn/mirn.conf";
    std::filesystem::create_symlink(target, conf());
    start({"--windowless", "a.tproj"}, root_);
    ASSERT_TRUE(wait_for([&] { return settingsNameProject(site, target); }, 60)) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(conf()));
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("The settings file " + conf() + " is a link to " + target + ": its folder "), std::string::npos)
        << log;
    EXPECT_EQ(log.find("resetting to default"), std::string::npos) << log;
    EXPECT_EQ(log.find("is left as it was"), std::string::npos) << log;
}

// A mirn.conf that its owner made read-only, with a broken hand edit, stays as it is through a
// run that opens a project (which would add it to the recent list): no copy is kept, no new file
// is written, and the log says that the run's settings are not written.
TEST_F(MirnUiWrittenFiles, AReadOnlySettingsFileWithABrokenEditStaysAsItIs) {
    const std::string site = project("a.tproj", "");
    ASSERT_NO_FATAL_FAILURE(writeSettings());
    const std::string edit = breakAndLockSettings();
    ASSERT_FALSE(edit.empty());
    const std::vector<std::string> before = tree_state(path_directory(conf()), "mirn.conf");
    start({"a.tproj"}, root_);
    const std::string said = "The settings file " + conf() + " stays as it is (its owner made it read-only (mode 0444)): "
                             "the settings of this run are not written";
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("Loaded 1 scenes from the project") != std::string::npos; }, 60))
        << log_text(data_);
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(said) != std::string::npos; }, 30)) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(tree_state(path_directory(conf()), "mirn.conf"), before);
    EXPECT_EQ(read_entire_text_file(conf()), edit);
}

// A hand edit of mirn.conf made while the station runs: a typo in a number, refused by the
// reload, a misspelt name ("use_syslogg") or choice value ("monochrom"), which the reload would
// pass over unsaid and the next write would drop, or a comment beside an edit. The reload says which (the name with its line); the next settings write (the
// project the plug-in opens joins the recently-opened list) keeps the edit's text as
// mirn.conf.bad-<stamp> first, and the log says where.
TEST_F(MirnUiWrittenFiles, ABrokenHandEditOfTheSettingsIsKeptBeforeTheNextWrite) {
    struct Case {
        std::string from, to;  // the edit: the first `from` becomes `to`
        std::string reloadSays;
        std::string keptSays;
    };
    const Case cases[] = {
        {"width : ", "width : 12x", "Failed to load config file: " + conf(), "The unreadable settings file is kept as "},
        {"use_syslog : false;", "use_syslogg : true;", ": \"log.use_syslogg\" is not a setting",
         "The settings file with settings the station does not know is kept as "},
        // A misspelt or newer choice value, read as its default, which the write would put there.
        {"gui_color_mode : \"mirn\";", "gui_color_mode : \"monochrom\";",
         ": \"monochrom\" is no value of the setting \"gui_color_mode\"",
         "The settings file with settings the station does not know is kept as "},
        // A note beside an edit, which no write of the station's keeps.
        {"last_file_path : \"\";", "last_file_path : \"/srv\"; # the site's projects",
         "Settings reloaded from " + conf(),
         "The settings file with comments, which the station's writes do not keep, is kept as "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        ASSERT_NO_FATAL_FAILURE(writeSettings());
        const std::string next = project("next.tproj", "");
        const std::string driver = project("driver.tproj", "8000:load_project:" + next);
        const size_t logBefore = log_text(data_).size();
        const auto logSince = [&] { return log_text(data_).substr(std::min(logBefore, log_text(data_).size())); };
        ASSERT_TRUE(startOnOwnDisplay({driver}));
        // The open from the command line is written first: the edit comes after it.
        ASSERT_TRUE(wait_for([&] { return settingsNameProject(driver); }, 60)) << logSince();
        std::string edit = read_entire_text_file(conf());
        const size_t at = edit.find(c.from);
        ASSERT_NE(at, std::string::npos);
        edit.replace(at, c.from.size(), c.to);
        TestUtil::write_text(conf(), edit);
        ASSERT_TRUE(wait_for([&] { return logSince().find(c.reloadSays) != std::string::npos; }, 30)) << logSince();
        ASSERT_TRUE(wait_for([&] { return settingsNameProject(next); }, 60)) << logSince();
        // (The log's file gets its lines a few seconds late.)
        ASSERT_TRUE(wait_for([&] { return logSince().find(c.keptSays) != std::string::npos; }, 30)) << logSince();
        const std::string log = logSince();
        const size_t said = log.find(c.keptSays);
        const std::string kept = log.substr(said + c.keptSays.size(), log.find(';', said) - said - c.keptSays.size());
        EXPECT_EQ(kept.rfind(conf() + ".bad-", 0), 0u) << kept;
        EXPECT_EQ(read_entire_text_file(kept), edit);
        EXPECT_NE(log.find("; the settings in use are written to " + conf(), said), std::string::npos) << log;
        EXPECT_EQ(terminate(), 0);
        std::filesystem::remove(kept);
    }
}

// A broken hand edit made while the station runs, after which its owner made mirn.conf read-only
// (0444; the station here runs as root, whose write access(2) would allow): the next settings write
// (the project the plug-in opens joins the recent list) neither keeps the file aside nor writes a
// new mirn.conf in its place. It stays byte for byte and 0444, and the log says why.
TEST_F(MirnUiWrittenFiles, ABrokenEditMadeReadOnlyWhileTheStationRunsStaysAsItIs) {
    ASSERT_NO_FATAL_FAILURE(writeSettings());
    const std::string next = project("next.tproj", "");
    const std::string driver = project("driver.tproj", "8000:load_project:" + next);
    ASSERT_TRUE(startOnOwnDisplay({driver}));
    ASSERT_TRUE(wait_for([&] { return settingsNameProject(driver); }, 60)) << log_text(data_);
    const std::string edit = breakAndLockSettings();
    ASSERT_FALSE(edit.empty());
    const std::vector<std::string> before = tree_state(path_directory(conf()), "mirn.conf");
    const std::string said = "The settings file " + conf() + " stays as it is (its owner made it read-only (mode 0444)): "
                             "the settings in use are not written";
    ASSERT_TRUE(wait_for([&] { return count_of(log_text(data_), "Loaded 1 scenes from the project") >= 2; }, 60))
        << log_text(data_);
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(said) != std::string::npos; }, 30)) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(tree_state(path_directory(conf()), "mirn.conf"), before);
    EXPECT_EQ(read_entire_text_file(conf()), edit);
    EXPECT_EQ(log_text(data_).find("is kept as"), std::string::npos) << log_text(data_);
}

// A project file and a mirn.conf that their owner made read-only (0444; the test may run as root,
// who could write them) are not replaced: the plug-in's save of the project and the settings
// write of the project it opens next fail with lines that name them, and both files keep their
// bytes and their mode.
TEST_F(MirnUiWrittenFiles, AReadOnlyProjectAndAReadOnlySettingsFileAreNotReplaced) {
    ASSERT_NO_FATAL_FAILURE(writeSettings());
    const std::string next = project("next.tproj", "");
    const std::string driver = project("driver.tproj", "6000:save_project:x;9000:load_project:" + next);
    ASSERT_TRUE(startOnOwnDisplay({driver}));
    ASSERT_TRUE(wait_for([&] { return settingsNameProject(driver); }, 60)) << log_text(data_);
    ASSERT_EQ(::chmod(driver.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(conf().c_str(), 0444), 0);
    const FileState projectBefore = state_of(driver), settingsBefore = state_of(conf());
    const auto logged = [this](const std::string& line) { return log_text(data_).find(line) != std::string::npos; };
    // Every line of both refusals: the log file takes its lines in blocks, so the line after one
    // waited for may reach it a moment later.
    ASSERT_TRUE(wait_for([&] {
        return logged("Failed to save project file to path " + driver) && logged(driver + " is left as it was: ") &&
               logged("Failed to save config to file: " + conf()) && logged(conf() + " is left as it was: ");
    }, 60)) << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("Failed to save project file to path " + driver), std::string::npos) << log;
    EXPECT_NE(log.find(driver + " is left as it was: permission denied"), std::string::npos) << log;
    EXPECT_NE(log.find(conf() + " is left as it was: permission denied"), std::string::npos) << log;
    EXPECT_TRUE(state_of(driver) == projectBefore);
    EXPECT_TRUE(state_of(conf()) == settingsBefore);
    EXPECT_EQ(terminate(), 0);
    EXPECT_TRUE(state_of(conf()) == settingsBefore);
}

// A station run by an ordinary user (nobody, uid 65534, through setpriv; `groups`: setpriv's
// --groups list beside its own group, or empty for none) on `project`, from `shared`. Everything
// it reads and writes but the project is in `shared`/`name`, which that user owns: its data
// folder (returned), its run folder, the file-calls plug-in. Empty where it could not be set up.
std::string start_as_nobody(TestUtil::Process* proc, const Config::MirnSettings& base,
                            const std::string& shared, const std::string& name, const std::string& project,
                            const std::string& display, const std::string& groups = "") {
    const std::string user = shared + "/" + name, data = user + "/data", run = user + "/run";
    if (!create_directories(data + "/mirn/") || !create_directories(run)) return {};
    TestUtil::station_folders(data);  // made now, to be given to the user
    if (!copy_file(std::string(MIRN_TEST_PLUGIN_DIR) + "/test_file_calls/libtest_file_calls.so",
                   user + "/libtest_file_calls.so")) {
        return {};
    }
    Config::MirnSettings settings = base;
    settings.additional_plugin_path = user + "/";
    if (!settings.save((data + "/mirn/mirn.conf").c_str(), true)) return {};
    const std::string give = "chown -R 65534:65534 '" + user + "' '" + data + "_user'";
    if (std::system(give.c_str()) != 0 || ::chmod(run.c_str(), 0700) != 0) return {};
    const std::string wrapper = user + "/as_nobody.sh";
    const std::string groupArgs = groups.empty() ? std::string("--clear-groups") : "--groups=" + groups;
    TestUtil::write_text(wrapper, "#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 " + groupArgs + " " +
                                      std::string(MIRN_UI_BINARY) + " \"$@\"\n");
    if (::chmod(wrapper.c_str(), 0755) != 0) return {};
    TestUtil::SpawnOptions options;
    options.binary = wrapper;
    options.env = {"XDG_RUNTIME_DIR=" + run};
    *proc = TestUtil::spawn_mirn_ui({project}, data, shared, display, options);
    return data;
}

// A station run by an ordinary user (nobody, through setpriv) in a 0777 folder that holds root's
// 0644 project: the plug-in's save of the project is refused with lines that name the file, its
// owner and this user, and the file keeps its bytes, owner and mode. (A rename needs no more than
// the folder's write bit: the save once replaced the file and took it over.)
TEST_F(MirnUiWrittenFiles, AStationRunAsAnotherUserDoesNotReplaceRootsProject) {
    if (::geteuid() != 0) GTEST_SKIP() << "making root's project and running as another user needs root";
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv is not installed";
    const TestUtil::PrivateXServer display("1280x720x24");
    if (display.display().empty()) GTEST_SKIP() << "no X server of the test's own";
    const TestUtil::SharedTempFolder shared("mirn-shared");
    ASSERT_FALSE(shared.path.empty());

    Config::ProjectSettings site = TestUtil::project_of_text_scenes(10.0f, 1);
    site.scene_manager.scenes[0].root_entity.children.push_back(TestUtil::file_calls_entity("3000:save_project:-"));
    const std::string path = shared.path + "/site.tproj";
    ASSERT_TRUE(site.save(path.c_str(), false));
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const FileState before = state_of(path);

    const std::string data = start_as_nobody(&proc_, settings_, shared.path, "user", path, display.display());
    ASSERT_FALSE(data.empty());
    const auto logged = [&](const std::string& line) { return log_text(data).find(line) != std::string::npos; };
    ASSERT_TRUE(wait_for([&] { return logged("file calls: save_project"); }, 90))
        << TestUtil::station_evidence(data, proc_.output);
    ASSERT_TRUE(wait_for([&] { return logged("Failed to save project file to path " + path); }, 30))
        << TestUtil::station_evidence(data, proc_.output);
    EXPECT_TRUE(logged(path + " is left as it was: permission denied: it belongs to root (uid 0), mode 0644, and this "
                              "user, "))
        << log_text(data);
    EXPECT_TRUE(logged("(uid 65534), may not write it")) << log_text(data);
    EXPECT_EQ(terminate(), 0);
    EXPECT_TRUE(state_of(path) == before);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    for (const auto& entry : std::filesystem::directory_iterator(shared.path)) {
        EXPECT_EQ(entry.path().filename().string().find(".mirn-write-"), std::string::npos) << entry.path();
    }
}

// A first start under umask 0000 (a kiosk, a container) leaves nothing of the station's open to
// others: its data folder and the dumps' folder are 0700. Where an earlier version left the
// folder open to all, a second user (nobody, through setpriv) moves mirn.conf aside and puts
// their own in its place (0644), naming a plug-in folder of theirs: the next start refuses the
// file with a line that says whose it is, loads no plug-in from it, and closes the folder again.
TEST_F(MirnUiWrittenFiles, UnderUmask0000TheDataFolderIsPrivateAndAnotherUsersSettingsFileIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user's file needs root";
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv is not installed";
    const TestUtil::PrivateXServer display("1280x720x24");
    if (display.display().empty()) GTEST_SKIP() << "no X server of the test's own";
    const TestUtil::SharedTempFolder shared("mirn-umask");
    ASSERT_FALSE(shared.path.empty());
    const std::string data = shared.path + "/data", folder = data + "/mirn";
    TestUtil::station_folders(data);
    ASSERT_TRUE(create_directories(data));
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);  // LOCALAPPDATA itself, there already as a login's usually is
    const auto mode_of = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    const auto logged = [&](const std::string& line) { return log_text(data).find(line) != std::string::npos; };
    int runs = 0;
    const auto run = [&](mode_t mask) {
        const mode_t saved = ::umask(mask);
        proc_ = TestUtil::spawn_mirn_ui({}, data, shared.path, display.display());
        ::umask(saved);
        ++runs;
        EXPECT_TRUE(wait_for([&] { return static_cast<int>(count_of(log_text(data), "First frame presented")) >= runs; }, 90))
            << TestUtil::station_evidence(data, proc_.output);
        EXPECT_EQ(terminate(), 0);
    };

    run(0000);
    EXPECT_EQ(mode_of(folder), 0700);
    EXPECT_EQ(mode_of(folder + "/crashes"), 0700);
    EXPECT_EQ(mode_of(folder + "/mirn.conf"), 0600);
    // The station's other files: the log, the interface's layout, the camera library's log settings.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(mode_of(entry.path().string()) & 077, 0);
    }
    EXPECT_EQ(mode_of(folder + "/imgui.ini"), 0600);
    EXPECT_EQ(mode_of(folder + "/spinnaker_log_settings.txt"), 0600);

    // What an earlier version left: the folder open to all.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const std::string theirs = shared.path + "/theirs";
    ASSERT_TRUE(create_directories(theirs));
    ASSERT_TRUE(copy_file(std::string(MIRN_TEST_PLUGIN_DIR) + "/test_file_calls/libtest_file_calls.so",
                          theirs + "/libtest_file_calls.so"));
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + theirs + "'").c_str()), 0);
    Config::MirnSettings planted = settings_;
    planted.additional_plugin_path = theirs + "/";
    const std::string draft = shared.path + "/planted.conf";
    ASSERT_TRUE(planted.save(draft.c_str(), true));
    ASSERT_EQ(::chmod(draft.c_str(), 0644), 0);
    const std::string swap = "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'umask 022; mv " + folder +
                             "/mirn.conf " + folder + "/mirn.conf.old && cat " + draft + " > " + folder + "/mirn.conf'";
    ASSERT_EQ(std::system(swap.c_str()), 0);

    run(0022);
    EXPECT_TRUE(logged("Refusing the settings file " + folder + "/mirn.conf: it belongs to nobody (uid 65534), not to "
                       "this user, root (uid 0). The station runs on its defaults, loads no plug-in folder named there"))
        << log_text(data);
    EXPECT_FALSE(logged("Loaded plugin " + theirs)) << log_text(data);
    EXPECT_EQ(mode_of(folder), 0700);
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/mirn.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);  // not written over
}

// Another user (nobody) plants a link in a sticky folder that all may write (/tmp's kind), named
// like a project, to a file of root's own; root's station opens the project through it and saves
// it (the plug-in's save). The save is refused with the reason, and root's file keeps its bytes:
// the station follows links itself, so the host's link protection (fs.protected_symlinks) is
// never asked, and the save once replaced root's file with the project.
TEST_F(MirnUiWrittenFiles, ASaveThroughALinkPlantedInAStickyFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting another user's link needs root";
    const TestUtil::SharedTempFolder shared("mirn-shared");
    ASSERT_FALSE(shared.path.empty());
    const std::string sticky = shared.path + "/tmp";
    ASSERT_TRUE(create_directories(sticky));
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    // Root's own file, which reads as a project (so that the open goes ahead as far as the save).
    Config::ProjectSettings site = TestUtil::project_of_text_scenes(10.0f, 1);
    site.scene_manager.scenes[0].root_entity.children.push_back(TestUtil::file_calls_entity("3000:save_project:-"));
    const std::string own = shared.path + "/own.tproj";
    ASSERT_TRUE(site.save(own.c_str(), false));
    ASSERT_EQ(::chmod(own.c_str(), 0600), 0);
    const FileState before = state_of(own);
    const std::string planted = sticky + "/site.tproj";
    std::filesystem::create_symlink(own, planted);
    ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
    ASSERT_NO_FATAL_FAILURE(writeSettings());
    ASSERT_TRUE(startOnOwnDisplay({planted}));
    const auto logged = [&](const std::string& line) { return log_text(data_).find(line) != std::string::npos; };
    ASSERT_TRUE(wait_for([&] { return logged("Failed to save project file to path " + planted); }, 90))
        << log_text(data_);
    EXPECT_TRUE(logged(planted + " is left as it was: permission denied: it is a link in the sticky folder " + sticky +
                       " that others may write, made by nobody (uid 65534), neither this user nor the folder's owner"))
        << log_text(data_);
    EXPECT_EQ(terminate(), 0);
    EXPECT_TRUE(state_of(own) == before);
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
}

// Where a save lands by rename, the inode changes: compared without it.
TestUtil::FileSharing sharing_of(const std::string& path) {
    TestUtil::FileSharing sharing = TestUtil::sharing_of(path);
    sharing.inode = 0;
    return sharing;
}

// A team's project in a 0775 folder without setgid, owned by root and the team's group (100),
// with an ACL that lets a named colleague write and keeps the owning group to reading (mask rw-,
// group r--), and a file manager's comment. A colleague's station (nobody, in the team's group,
// through setpriv) saves it, then the owner's (root's): each save lands, and after each the file
// is shared as before. A save once gave the colleague's own group, dropped the ACL and the
// comment, and widened the owning group to the mask's rw-.
TEST_F(MirnUiWrittenFiles, SavesByAColleagueAndByTheOwnerKeepHowATeamsProjectIsShared) {
    if (::geteuid() != 0) GTEST_SKIP() << "making root's project and running as another user needs root";
    if (std::system("command -v setpriv >/dev/null && command -v setfacl >/dev/null && command -v setfattr "
                    ">/dev/null") != 0) {
        GTEST_SKIP() << "setpriv, setfacl or setfattr is not installed";
    }
    const TestUtil::PrivateXServer display("1280x720x24");
    if (display.display().empty()) GTEST_SKIP() << "no X server of the test's own";
    const TestUtil::SharedTempFolder shared("mirn-shared");
    ASSERT_FALSE(shared.path.empty());
    const std::string team = shared.path + "/team";
    ASSERT_TRUE(create_directories(team));
    ASSERT_EQ(::chown(team.c_str(), 0, 100), 0);
    ASSERT_EQ(::chmod(team.c_str(), 0775), 0);
    Config::ProjectSettings site = TestUtil::project_of_text_scenes(10.0f, 1);
    site.scene_manager.scenes[0].root_entity.children.push_back(TestUtil::file_calls_entity("3000:save_project:-"));
    const std::string path = team + "/site.tproj";
    ASSERT_TRUE(site.save(path.c_str(), false));
    ASSERT_EQ(::chown(path.c_str(), 0, 100), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(std::system(("setfacl -m u:65534:rw,g::r,m::rw '" + path + "'").c_str()), 0);
    ASSERT_EQ(std::system(("setfattr -n user.comment -v 'site plan' '" + path + "'").c_str()), 0);
    const TestUtil::FileSharing before = sharing_of(path);
    ASSERT_FALSE(before.acl.empty());

    // The colleague's save, then the owner's.
    const std::string data = start_as_nobody(&proc_, settings_, shared.path, "colleague", path,
                                             display.display(), "100");
    ASSERT_FALSE(data.empty());
    ASSERT_TRUE(wait_for([&] { return log_text(data).find("file calls: save_project") != std::string::npos; }, 90))
        << TestUtil::station_evidence(data, proc_.output);
    EXPECT_EQ(log_text(data).find("Failed to save project file"), std::string::npos) << log_text(data);
    EXPECT_EQ(terminate(), 0);
    const TestUtil::FileSharing afterColleague = sharing_of(path);
    EXPECT_TRUE(afterColleague == before) << "gid " << afterColleague.gid << " mode " << std::oct
                                          << afterColleague.mode << " comment '" << afterColleague.comment << "'";

    ASSERT_NO_FATAL_FAILURE(writeSettings());
    ASSERT_TRUE(startOnOwnDisplay({path}));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("file calls: save_project") != std::string::npos; }, 90))
        << log_text(data_);
    EXPECT_EQ(log_text(data_).find("Failed to save project file"), std::string::npos) << log_text(data_);
    EXPECT_EQ(terminate(), 0);
    const TestUtil::FileSharing afterOwner = sharing_of(path);
    EXPECT_TRUE(afterOwner == before) << "gid " << afterOwner.gid << " mode " << std::oct << afterOwner.mode
                                      << " comment '" << afterOwner.comment << "'";
    EXPECT_TRUE(Config::ProjectSettings::New::load(path.c_str()).hasValue());
    for (const std::string& folder : {shared.path, team}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
        }
    }
}

// Ctrl+S over a project file that another program changed since the station opened it asks
// first ("Project Changed on Disk"): Escape keeps the other program's file, and Enter at the next
// Ctrl+S writes over it; a later Ctrl+S over the station's own write asks nothing.
TEST_F(MirnUiWrittenFiles, CtrlSOverAProjectChangedOnDiskAsksFirst) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(startWithProject(TestUtil::project_of_text_scenes(10.0f, 1), "site.tproj"));
    const std::string site = root_ + "/site.tproj";
    ASSERT_TRUE(TestUtil::project_of_text_scenes(3.0f, 2).save((root_ + "/other.tproj").c_str(), false));
    const std::string others = read_entire_text_file(root_ + "/other.tproj");
    TestUtil::write_text(site, others);  // another program's edit in place

    const std::string asking = "changed on disk since it was read or saved here: asking before writing over it";
    ASSERT_TRUE(pressUntil("ctrl+s", asking, 1)) << log_text(data_);
    ASSERT_TRUE(pressUntil("Escape", "Did not save over the changed project file " + site, 1)) << log_text(data_);
    EXPECT_EQ(read_entire_text_file(site), others);

    ASSERT_TRUE(pressUntil("ctrl+s", asking, 2)) << log_text(data_);
    EXPECT_EQ(read_entire_text_file(site), others);
    ASSERT_TRUE(pressUntil("Return", "Writing over the changed project file " + site, 1)) << log_text(data_);
    ASSERT_TRUE(wait_for([&] {
        Option<Config::ProjectSettings> saved = Config::ProjectSettings::New::load(site.c_str());
        return saved && saved.value.scene_manager.scenes.size() == 1;
    }, 30)) << log_text(data_);

    // The station's own write is the file it knows now: the next Ctrl+S replaces it (a new
    // file renamed over it) without a question.
    const size_t before = log_text(data_).size();
    struct stat written {};
    ASSERT_EQ(::stat(site.c_str(), &written), 0);
    ASSERT_TRUE(wait_for([&] {
        keys("ctrl+s");
        struct stat now {};
        return ::stat(site.c_str(), &now) == 0 && now.st_ino != written.st_ino;
    }, 30)) << log_text(data_).substr(before);
    EXPECT_EQ(count_of(log_text(data_), asking), 2u) << log_text(data_).substr(before);
    EXPECT_EQ(terminate(), 0);
}

// On a share that refuses a rename onto an existing name (some SMB and SFTP servers), Ctrl+S
// writes the open project in place, save after save: the file on the share holds each save's
// edit, nothing is left beside it, and the station says no failure. Every Ctrl+S of an existing
// project there once failed ("... is left as it was: Operation not permitted").
TEST_F(MirnUiWrittenFiles, CtrlSOnAShareThatRefusesARenameOverANameWritesTheProjectInPlace) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    const TestUtil::NoChmodMount share(MIRN_NO_CHMOD_FS, root_ + "/backing", root_ + "/share", "", true);
    if (!share.mounted()) GTEST_SKIP() << share.skipReason();
    // The rig is the only entity: the selection once the project is loaded.
    Config::EntitySettings rig;
    rig.id = "Rig";
    const std::string path = root_ + "/share/site.tproj";
    ASSERT_TRUE(TestUtil::project_of_entities({rig}).save(path.c_str(), false));
    ASSERT_NO_FATAL_FAILURE(writeSettings());
    ASSERT_TRUE(startOnOwnDisplay({path}));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("Loaded 1 scenes from the project") != std::string::npos; }, 60))
        << TestUtil::station_evidence(data_, proc_.output);
    // The entities under the rig in the file on the share: a paste goes under the selection and
    // is the selection then, so each Ctrl+V nests one more copy.
    const auto copies = [&] {
        Option<Config::ProjectSettings> saved = Config::ProjectSettings::New::load(path.c_str());
        if (!saved || saved.value.scene_manager.scenes.empty()) return -1;
        const auto& top = saved.value.scene_manager.scenes[0].root_entity.children;
        if (top.size() != 1 || top[0].id != "Rig") return -1;
        int count = 0;
        for (const Config::EntitySettings* e = &top[0]; !e->children.empty(); e = &e->children[0]) ++count;
        return count;
    };
    const auto saved = [&](int expected) {
        return wait_for([&] { return copies() == expected || (keys("ctrl+s") && copies() == expected); }, 30);
    };
    ASSERT_TRUE(keys("ctrl+c"));
    ASSERT_TRUE(keys("ctrl+v"));
    EXPECT_TRUE(saved(1)) << read_entire_text_file(path) << TestUtil::station_evidence(data_, proc_.output);
    ASSERT_TRUE(keys("ctrl+v"));
    EXPECT_TRUE(saved(2)) << read_entire_text_file(path) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
    const std::string log = log_text(data_);
    EXPECT_EQ(log.find("Failed to save project file"), std::string::npos) << log;
    EXPECT_EQ(log.find("is left as it was"), std::string::npos) << log;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/backing")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"site.tproj"});
}

}  // namespace written_files_test
}  // namespace Mirn
