// Where the project dialogs start, in the real mirn_ui on an X server of the test's own, driven
// with xdotool clicks: File > Open... and Save As... in the open project's folder, Open... without
// a project file where file dialogs start (the folder of the last choice, the setting
// last_file_path), and "Convert Recording to Live..." beside the recording, where a name typed and
// Enter puts the live project. Both faces of the dialog:
// - the program's own (where no zenity is found), read back from its window: the folder rows it
//   lists (a sub-folder that only the expected folder holds);
// - the desktop's (zenity), as its command line: a stand-in first on the station's PATH writes
//   its arguments down and cancels, or answers with a typed name.
// Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn::open_dialog_test {
namespace {

using TestUtil::log_text;
using TestUtil::wait_for;

// The sidebar's File menu at scale 1, its labels left of x 140.
constexpr int32_t kFileMenuX = 24, kFileMenuY = 12, kMenuLabelX0 = 8, kMenuLabelX1 = 140;
// The program's own dialog at scale 1: 640 pixels wide from x 420.
constexpr int32_t kDialogX0 = 425, kDialogX1 = 1055;

struct Start {
    const char* name;
    bool withProject;   // a project file is open, else the station started without one
    bool systemDialog;  // zenity (the stand-in), else the program's own dialog
};
void PrintTo(const Start& s, std::ostream* out) { *out << s.name; }

class MirnUiOpenDialog : public TestUtil::MirnUi, public ::testing::WithParamInterface<Start> {
protected:
    void SetUp() override {
        TestUtil::MirnUi::SetUp();
        if (IsSkipped()) return;
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    }

    // A stand-in for zenity first on the station's PATH: writes its arguments, one a line, and
    // cancels.
    void recordTheSystemDialog() {
        const std::string bin = root_ + "/bin";
        std::filesystem::create_directories(bin);
        const std::string zenity = bin + "/zenity";
        ASSERT_TRUE(write_entire_file(zenity.c_str(), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + arguments() + "'\nexit 1\n"));
        ::chmod(zenity.c_str(), 0755);
        const char* path = std::getenv("PATH");
        spawnOptions_.env.push_back("PATH=" + bin + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    }
    // A station that finds no zenity (scripts/deps.sh installs it) shows its own dialog: its PATH
    // is an empty folder. It runs its probes and its crash-handler server from its own folder.
    void hideTheSystemDialog() {
        const std::string bin = root_ + "/empty_bin";
        std::filesystem::create_directories(bin);
        spawnOptions_.env.push_back("PATH=" + bin);
    }
    std::string arguments() const { return root_ + "/zenity_arguments.txt"; }

    void chooseOpen() { choose("Open..."); }
    void choose(const std::string& item) {
        ASSERT_TRUE(click(kFileMenuX, kFileMenuY));
        const std::optional<int32_t> row = lineOf(item, kMenuLabelX0, kMenuLabelX1);
        ASSERT_TRUE(row) << "no \"" << item << "\" in the File menu";
        ASSERT_TRUE(click(kMenuLabelX0 + 20, *row));
    }
    // A stand-in for zenity that writes its arguments down, then answers as the desktop's save
    // dialog does when the user types `name` and presses Enter: the name in the folder that
    // --filename gave, else in the working folder (`work`, the station's working folder as the
    // real dialog would take it, kept inside the test's folder).
    void typeANameInTheSystemDialog(const std::string& name, const std::string& work) {
        recordTheSystemDialog();
        const std::string zenity = root_ + "/bin/zenity";
        ASSERT_TRUE(write_entire_file(zenity.c_str(),
                                      "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + arguments() +
                                          "'\nfolder='" + work + "'\nfor a in \"$@\"; do case \"$a\" in --filename=*) "
                                          "folder=\"${a#--filename=}\";; esac; done\nprintf '%s\\n' \"${folder}" +
                                          name + "\"\nexit 0\n"));
        ::chmod(zenity.c_str(), 0755);
    }
};

TEST_P(MirnUiOpenDialog, StartsInTheOpenProjectsFolderElseInTheLastChoicesFolder) {
    const Start s = GetParam();
    // The project's folder and the folder of an earlier choice, each with a sub-folder of its own.
    const std::string projectFolder = root_ + "/project/";
    const std::string lastChoice = root_ + "/earlier/";
    std::filesystem::create_directories(projectFolder + "beside_the_project");
    std::filesystem::create_directories(lastChoice + "chosen_before");
    adjustSettings_ = [&](Config::MirnSettings& settings) { settings.last_file_path = lastChoice; };
    if (s.systemDialog) {
        recordTheSystemDialog();
    } else {
        hideTheSystemDialog();
    }

    if (s.withProject) {
        ASSERT_TRUE(startWithProject(TestUtil::project_of_entities({}), "project/open_me.tproj"));
    } else {
        Config::MirnSettings settings;
        window_.applyTo(settings, TestUtil::kInterfaceWindow);
        adjustSettings_(settings);
        std::filesystem::create_directories(path_directory(conf()));
        ASSERT_TRUE(settings.save(conf().c_str(), false));
        ASSERT_TRUE(startOnOwnDisplay({}));
        ASSERT_TRUE(wait_for([&] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
            << log_text(data_);
    }
    chooseOpen();
    if (HasFatalFailure()) return;

    if (s.systemDialog) {
        ASSERT_TRUE(wait_for([&] { return read_entire_text_file(arguments()).find("--file-selection\n") == 0; }, 30))
            << "the desktop's dialog was not started\n" << log_text(data_);
        const std::string argv = read_entire_text_file(arguments());
        if (s.withProject) {
            // The folder, ending in '/': the dialog lists it and picks no file there.
            EXPECT_NE(argv.find("\n--filename=" + projectFolder + "\n"), std::string::npos) << argv;
        } else {
            EXPECT_EQ(argv.find("--filename="), std::string::npos) << argv;
        }
    } else {
        const std::string expected = s.withProject ? "beside_the_project/" : "chosen_before/";
        const std::string other = s.withProject ? "chosen_before/" : "beside_the_project/";
        EXPECT_TRUE(lineOf(expected, kDialogX0, kDialogX1, 30))
            << "the dialog does not list " << expected << (lineOf(other, kDialogX0, kDialogX1, 1) ? ", but " + other : "");
    }
    EXPECT_EQ(terminate(), 0);
}

// The save dialogs, which start the same way: with a project open.
class MirnUiSaveDialog : public MirnUiOpenDialog {};

// File > Save As... starts in the open project's folder too, in both faces of the dialog.
TEST_P(MirnUiSaveDialog, SaveAsStartsInTheOpenProjectsFolder) {
    const Start s = GetParam();
    const std::string projectFolder = root_ + "/project/";
    const std::string lastChoice = root_ + "/earlier/";
    std::filesystem::create_directories(projectFolder + "beside_the_project");
    std::filesystem::create_directories(lastChoice + "chosen_before");
    adjustSettings_ = [&](Config::MirnSettings& settings) { settings.last_file_path = lastChoice; };
    if (s.systemDialog) {
        recordTheSystemDialog();
    } else {
        hideTheSystemDialog();
    }
    ASSERT_TRUE(startWithProject(TestUtil::project_of_entities({}), "project/save_me.tproj"));
    choose("Save As...");
    if (HasFatalFailure()) return;
    if (s.systemDialog) {
        ASSERT_TRUE(wait_for([&] { return read_entire_text_file(arguments()).find("--file-selection\n") == 0; }, 30))
            << "the desktop's dialog was not started\n" << log_text(data_);
        const std::string argv = read_entire_text_file(arguments());
        EXPECT_NE(argv.find("\n--save\n"), std::string::npos) << argv;
        EXPECT_NE(argv.find("\n--filename=" + projectFolder + "\n"), std::string::npos) << argv;
    } else {
        EXPECT_TRUE(lineOf("beside_the_project/", kDialogX0, kDialogX1, 30))
            << "the dialog does not list beside_the_project/"
            << (lineOf("chosen_before/", kDialogX0, kDialogX1, 1) ? ", but chosen_before/" : "");
    }
    EXPECT_EQ(terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Starts, MirnUiOpenDialog,
                         ::testing::Values(Start{"OwnDialogWithAProject", true, false},
                                           Start{"OwnDialogWithoutAProject", false, false},
                                           Start{"SystemDialogWithAProject", true, true},
                                           Start{"SystemDialogWithoutAProject", false, true}),
                         [](const ::testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

// File > "Convert Recording to Live..." on a recording, a name typed into the desktop's dialog and
// Enter: the live project is written beside the recording, not into the station's working folder.
class MirnUiConvertDialog : public MirnUiOpenDialog {};

TEST_P(MirnUiConvertDialog, ConvertWritesBesideTheRecording) {
    const std::string work = root_ + "/work/";
    std::filesystem::create_directories(work);
    typeANameInTheSystemDialog("live", work);
    Config::ProjectSettings recorded = TestUtil::project_of_entities({});
    recorded.is_recorded = true;
    std::filesystem::create_directories(root_ + "/raw_recording_2027-01-01_T_12_00_00");
    ASSERT_TRUE(startWithProject(recorded, "raw_recording_2027-01-01_T_12_00_00/raw_recording.tproj"));
    choose("Convert Recording to Live...");
    if (HasFatalFailure()) return;
    const std::string folder = root_ + "/raw_recording_2027-01-01_T_12_00_00/";
    const std::string live = folder + "live.tproj";
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("Converted the recording to the live project ") !=
                                      std::string::npos; },
                         30))
        << read_entire_text_file(arguments()) << "\n" << log_text(data_);
    EXPECT_NE(read_entire_text_file(arguments()).find("\n--filename=" + folder + "\n"), std::string::npos)
        << read_entire_text_file(arguments());
    EXPECT_TRUE(std::filesystem::exists(live)) << log_text(data_);
    EXPECT_FALSE(std::filesystem::exists(work + "live.tproj"));
    EXPECT_FALSE(std::filesystem::exists(work + "live"));
    Option<Config::ProjectSettings> converted = Config::ProjectSettings::New::load(live.c_str());
    ASSERT_TRUE(converted);
    EXPECT_FALSE(converted.value.is_recorded);
    EXPECT_EQ(terminate(), 0);
}

// SIGTERM while the desktop's Save As dialog is up (a stand-in that waits as a user would): the
// dialog's process is ended, then the station, in order, within the grace period and with exit
// status 0, and nothing is saved. The dialog once held the main thread until the grace period
// cut the station short (143), and stayed up after it.
TEST_P(MirnUiSaveDialog, ASignalWhileTheSystemDialogIsUpEndsTheDialogThenTheStation) {
    if (!GetParam().systemDialog) GTEST_SKIP() << "the program's own dialog is drawn by the render thread";
    recordTheSystemDialog();
    const std::string pidFile = root_ + "/zenity.pid";
    const std::string zenity = root_ + "/bin/zenity";
    ASSERT_TRUE(write_entire_file(zenity.c_str(), "#!/bin/sh\necho $$ > '" + pidFile + ".part'\nmv '" + pidFile +
                                                      ".part' '" + pidFile + "'\nexec sleep 600\n"));
    ::chmod(zenity.c_str(), 0755);
    std::filesystem::create_directories(root_ + "/project");
    ASSERT_TRUE(startWithProject(TestUtil::project_of_entities({}), "project/save_me.tproj"));
    const std::string project = root_ + "/project/save_me.tproj";
    const std::string before = read_entire_text_file(project);
    choose("Save As...");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_for([&] { return !read_entire_text_file(pidFile).empty(); }, 30))
        << "the desktop's dialog was not started\n" << log_text(data_);
    const pid_t dialog = static_cast<pid_t>(std::atoi(read_entire_text_file(pidFile).c_str()));
    ASSERT_GT(dialog, 0);
    ASSERT_EQ(::kill(dialog, 0), 0) << "the dialog is up";
    EXPECT_EQ(terminate(), 0) << log_text(data_);
    // Reaped by the station before its end: no such process any more. (One left behind is ended
    // here, not left to wait its 600 s.)
    const bool gone = ::kill(dialog, 0) != 0 && errno == ESRCH;
    if (!gone) ::kill(dialog, SIGKILL);
    EXPECT_TRUE(gone) << "the dialog's process " << dialog << " outlived the station";
    EXPECT_EQ(read_entire_text_file(project), before);
    EXPECT_EQ(log_text(data_).find("The orderly shutdown did not end within"), std::string::npos) << log_text(data_);
}

INSTANTIATE_TEST_SUITE_P(Starts, MirnUiSaveDialog,
                         ::testing::Values(Start{"OwnDialogWithAProject", true, false},
                                           Start{"SystemDialogWithAProject", true, true}),
                         [](const ::testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

// A name is typed into the desktop's dialog (its stand-in).
INSTANTIATE_TEST_SUITE_P(Starts, MirnUiConvertDialog, ::testing::Values(Start{"SystemDialogWithAProject", true, true}),
                         [](const ::testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Mirn::open_dialog_test
