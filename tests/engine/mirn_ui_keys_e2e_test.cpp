// The real mirn_ui on an X server of the test's own, driven by synthetic keys and clicks (xdotool's
// XTEST events): Ctrl+S saves the project opened from the command line with only the fields that
// differ from their defaults, Ctrl+Shift+S and Ctrl+O reach their file dialogs (the program's own
// modal, whose path field takes a typed path, and the system's dialog when zenity is there).
// Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "support/child_of_test.h"
#include "support/x_windows.h"
#include "window_layout.h"
#include "window_text.h"
#include "x11_close.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;

using TestUtil::log_text;
using TestUtil::sidebar_width;
using TestUtil::text_lines;
using TestUtil::wait_for;

// The program's own file dialog: a 640 x 480 modal at (420, 40) of the interface (scale 1 on
// Xvfb), its path field on the line above the buttons.
constexpr int kDialogPathX = 740;
constexpr int kDialogPathY = 466;
// Its Cancel button's label, under the path field at the modal's left edge.
constexpr int kDialogCancelX0 = 426, kDialogCancelX1 = 486;

// -- Screens compared by structure: text lines, background colours and where they change --------

bool is_grey(const uint8_t* p, int level, int tolerance = 3) {
    return std::abs(p[0] - level) <= tolerance && std::abs(p[1] - level) <= tolerance && std::abs(p[2] - level) <= tolerance;
}

// Counts the finished writes of one file in a folder as the kernel reports them: the project
// writer replaces the file whole, a temporary file renamed over it. The writer closes that file
// after the rename (its lock is held until the name is gone), so the close is reported under the
// file's name too: only the renames are counted.
class FileWrites {
public:
    FileWrites(const std::string& folder, std::string name) : name_(std::move(name)) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~FileWrites() {
        if (fd_ >= 0) close(fd_);
    }
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;
    bool valid() const { return fd_ >= 0; }
    int count() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (const char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0 && name_ == event->name) ++count_;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    std::string name_;
    int fd_ = -1;
    int count_ = 0;
};

class MirnUiKeys : public TestUtil::MirnUi {
protected:
    // The program shows the system's file dialog when zenity is on its PATH (the normal face) and
    // its own modal otherwise. The tests below type into the modal, so the program gets a PATH
    // without zenity unless a test names its own (the system dialog's test puts a stand-in there).
    void SetUp() override {
        TestUtil::MirnUi::SetUp();
        if (IsSkipped()) return;
        const std::string bin = root_ + "/bin";
        ASSERT_TRUE(create_directories(bin));
        spawnOptions_.env = {"PATH=" + bin};
        // A key is typed once: an xdotool that waits 660 ms for a core between a key's press and
        // its release (at a load of 100) has the X server repeat the key, and a typed path with
        // a letter repeated names no file, which the open dialog does not take: no project was
        // read after the path had been typed.
        ownDisplayAutoRepeat_ = false;
    }
    // Held for a moment: a press and release within one frame would not count as a press.
    bool clickAt(int x, int y) const { return pointAt(x, y) && xdotool("mousedown 1 sleep 0.3 mouseup 1"); }
    bool keys(const std::string& chord) const {
        return xdotool("keydown " + chord + " sleep 0.3 keyup " + chord);
    }
    // A tap of 20 ms, far shorter than a frame at 2 frames per second.
    bool tap(const std::string& chord) const { return xdotool("keydown " + chord + " sleep 0.02 keyup " + chord); }
    // Types a path into the showing file dialog's path field (over the folder it starts in) and
    // accepts it.
    bool choosePathInDialog(const std::string& path) const {
        return pointAt(kDialogPathX, kDialogPathY) && xdotool("mousedown 1 sleep 0.3 mouseup 1") &&
               keys("ctrl+a") && xdotool("type --delay 60 '" + path + "'") && keys("Return");
    }
    // Waits up to 30 s until the program's own file dialog is drawn in its place (the placement
    // follows a frame after it opens: its Cancel button on the line under the path field), or,
    // with `shown` false, until it is no longer; false when it never came to be so.
    bool dialogInPlace(bool shown) const {
        std::optional<int32_t> row;
        const bool reached = wait_for([&] {
            TestUtil::WindowPixels image;
            if (!grabWindow(image)) return false;
            row = TestUtil::find_text_line(image, kDialogCancelX0, kDialogCancelX1, "Cancel", MIRN_GUI_TEXT_TTF);
            return (row && *row > kDialogPathY && *row < kDialogPathY + 60) == shown;
        }, 30);
        EXPECT_TRUE(reached) << (shown ? "no file dialog in its place" : "the file dialog still shows") << " (Cancel at row "
                             << (row ? *row : -1) << ")";
        return reached;
    }
    bool dialogShown() const { return dialogInPlace(true); }
    // The frame in which a dialog's choice is taken (and its file written) still draws the
    // dialog: gone once the program has shown a frame after it.
    bool dialogGone() const { return dialogInPlace(false); }
    // A project of text scenes, saved with every field.
    static void writeProject(const std::string& path, float fogStart, int scenes) {
        ASSERT_TRUE(TestUtil::project_of_text_scenes(fogStart, scenes).save(path.c_str(), true));
    }
};

TEST_F(MirnUiKeys, CtrlSSavesAndCtrlShiftSAndCtrlOReachTheirDialogs) {
    std::filesystem::create_directories(path_directory(conf()));
    ASSERT_TRUE(Config::MirnSettings().save(conf().c_str(), false));  // the interface shown
    const std::string site = root_ + "/site.tproj";
    const std::string other = root_ + "/other.tproj";
    const std::string savedAs = root_ + "/saved_as.tproj";
    writeProject(site, 42.0f, 1);
    writeProject(other, 7.0f, 2);
    const std::string full = read_entire_text_file(site);
    if (!startOnOwnDisplay({site})) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << log_text(data_);
    ASSERT_NE(log_text(data_).find("Loaded 1 scenes from the project"), std::string::npos);
    // (It presented frames, so its window is mapped and its loop takes input; pointAt
    // waits until the window shows.)
    ASSERT_TRUE(pointAt(1200, 600)) << "xdotool found no window of the program";

    // Ctrl+S: the project has a path, so it is saved at once, now without its default fields.
    ASSERT_TRUE(keys("ctrl+s"));
    // (The writer renames a whole file over the old one: a changed file is a whole one.)
    ASSERT_TRUE(wait_for([&] { return read_entire_text_file(site) != full; }, 30)) << log_text(data_);
    const std::string saved = read_entire_text_file(site);
    Option<Config::ProjectSettings> reloaded = Config::ProjectSettings::New::load(site.c_str());
    ASSERT_TRUE(reloaded.hasValue()) << saved;
    EXPECT_EQ(reloaded.value.fog_start, 42.0f);
    std::string minimal;
    ASSERT_TRUE(reloaded.value.saveToMemory(&minimal, false));
    EXPECT_EQ(saved, minimal) << "only the fields that differ from their defaults";
    EXPECT_LT(saved.size(), full.size());

    // Ctrl+Shift+S: the save dialog; the typed path is where the project goes.
    ASSERT_TRUE(pointAt(1200, 600));
    ASSERT_TRUE(keys("ctrl+shift+s"));
    ASSERT_TRUE(dialogShown());
    ASSERT_TRUE(choosePathInDialog(savedAs));
    ASSERT_TRUE(wait_for([&] { return file_exists(savedAs); }, 30)) << log_text(data_);

    // Ctrl+O: the open dialog; the typed project is opened. (The save dialog has to be gone from
    // the picture first, or it would pass for the open dialog, which sits in the same place.)
    ASSERT_TRUE(dialogGone());
    ASSERT_TRUE(pointAt(1200, 600));
    ASSERT_TRUE(keys("ctrl+o"));
    ASSERT_TRUE(dialogShown());
    ASSERT_TRUE(choosePathInDialog(other));
    EXPECT_TRUE(wait_for([this] { return log_text(data_).find("Loaded 2 scenes from the project") != std::string::npos; },
                         60))
        << log_text(data_);
    ASSERT_EQ(terminate(), 0);
}

// With zenity on the PATH, Ctrl+Shift+S asks the system's dialog (a stand-in here that notes how
// it was called and answers a path) and the project is saved where its answer says.
TEST_F(MirnUiKeys, CtrlShiftSAsksTheSystemDialogAndSavesWhereItAnswers) {
    std::filesystem::create_directories(path_directory(conf()));
    ASSERT_TRUE(Config::MirnSettings().save(conf().c_str(), false));
    const std::string site = root_ + "/site.tproj";
    const std::string chosen = root_ + "/chosen by the dialog.tproj";
    const std::string calls = root_ + "/zenity_calls.txt";
    writeProject(site, 42.0f, 1);
    {
        std::ofstream script(root_ + "/bin/zenity");
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << calls << "'\nprintf '%s\\n' '" << chosen << "'\n";
    }
    std::filesystem::permissions(root_ + "/bin/zenity", std::filesystem::perms::owner_all);
    if (!startOnOwnDisplay({site})) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << log_text(data_);
    ASSERT_TRUE(pointAt(1200, 600)) << "xdotool found no window of the program";

    ASSERT_TRUE(keys("ctrl+shift+s"));
    ASSERT_TRUE(wait_for([&] { return file_exists(chosen); }, 30)) << log_text(data_);
    const std::string asked = read_entire_text_file(calls);
    EXPECT_NE(asked.find("--file-selection\n"), std::string::npos) << asked;
    EXPECT_NE(asked.find("--save\n"), std::string::npos) << asked;
    Option<Config::ProjectSettings> saved = Config::ProjectSettings::New::load(chosen.c_str());
    ASSERT_TRUE(saved.hasValue());
    EXPECT_EQ(saved.value.fog_start, 42.0f);
    ASSERT_EQ(terminate(), 0);
}

// The sidebar, the Application Settings panel and the console as the program draws them, told
// apart by their structure: the sidebar's grey column with its menu and header lines, the panel's
// many rows once its header is clicked, and the console filling the view with log lines once its
// title's arrow is clicked (until then the strip over it shows the newest line only).
TEST_F(MirnUiKeys, SidebarApplicationSettingsAndConsoleOnScreen) {
    std::filesystem::create_directories(path_directory(conf()));
    ASSERT_TRUE(Config::MirnSettings().save(conf().c_str(), false));  // the interface shown
    if (!startOnOwnDisplay({})) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60));

    // The sidebar once it has settled over its first frames: the same lines in two grabs.
    TestUtil::WindowPixels image;
    std::vector<int32_t> lines, before;
    ASSERT_TRUE(wait_for([&] {
        if (!grabWindow(image) || image.width <= 800 || image.height <= 500) return false;
        before = std::move(lines);
        lines = text_lines(image, 0, sidebar_width(image), 0, image.height);
        return lines.size() >= 7 && lines == before;
    }, 30)) << lines.size() << " lines in the sidebar";
    const int32_t sidebar = sidebar_width(image);
    ASSERT_GT(sidebar, 200);
    ASSERT_LT(sidebar, image.width / 2);
    const uint8_t* side = image.at(5, image.height - 20);
    ASSERT_TRUE(is_grey(side, side[0])) << "the sidebar's background is an even grey";
    const int sideLevel = side[0];
    const uint8_t* view = image.at(image.width - 40, image.height / 2);
    const int viewLevel = view[0];
    EXPECT_GT(std::abs(viewLevel - sideLevel), 5) << "the view beside the sidebar is not the sidebar";

    // Closed headers: the menu bar, (the scene's lines,) Raw Recording, Inference, Statistics,
    // Project Settings, Application Settings, the Hide GUI button last.
    const std::vector<int32_t> closed = text_lines(image, 0, sidebar, 0, image.height);
    ASSERT_GE(closed.size(), 7u);
    // The console's title and the strip's newest log line over it, right of the sidebar.
    EXPECT_EQ(text_lines(image, sidebar, image.width, 0, 24).size(), 1u);

    // The Application Settings header (the line above Hide GUI) opens onto its many rows.
    ASSERT_TRUE(clickAt(sidebar / 3, closed[closed.size() - 2]));
    ASSERT_TRUE(wait_for([&] {
        return grabWindow(image) && text_lines(image, 0, sidebar, 0, image.height).size() >= closed.size() + 15;
    }, 30)) << text_lines(image, 0, sidebar, 0, image.height).size() << " lines";
    EXPECT_TRUE(is_grey(image.at(image.width - 40, image.height / 2), viewLevel)) << "the view is untouched";

    // The console's arrow opens it over the view: its grey background and the log's lines.
    ASSERT_TRUE(clickAt(sidebar + 12, 10));
    ASSERT_TRUE(wait_for([&] {
        return grabWindow(image) && !is_grey(image.at(image.width - 40, image.height / 2), viewLevel) &&
               text_lines(image, sidebar, image.width, 24, image.height).size() >= 5;
    }, 30)) << text_lines(image, sidebar, image.width, 24, image.height).size() << " console lines";
    EXPECT_TRUE(is_grey(image.at(image.width - 200, image.height / 2), sideLevel)) << "a window like the sidebar";
    ASSERT_EQ(terminate(), 0);
    // The GUI library's layout file goes to the per-user data folder.
    EXPECT_TRUE(file_exists(data_ + "/mirn/imgui.ini"));
}


// The project caps the frame rate at 2 frames per second (vsync off, so the cap paces the loop):
// key taps of 20 ms fall between two frames' polls and must count all the same, every one of
// them, for shortcuts and for the text fields of the interface.
TEST_F(MirnUiKeys, TapsShorterThanAFrameCountAtTwoFramesPerSecond) {
    std::filesystem::create_directories(path_directory(conf()));
    Config::MirnSettings settings;  // the interface shown
    settings.window.vsync = false;
    ASSERT_TRUE(settings.save(conf().c_str(), false));
    const std::string site = root_ + "/site.tproj";
    const std::string savedAs = root_ + "/tapped_name.tproj";
    Config::ProjectSettings project = TestUtil::project_of_text_scenes(42.0f, 1);
    project.use_idle_framerate_cap = true;
    project.idle_framerate_cap = 2.0f;  // Hz
    ASSERT_TRUE(project.save(site.c_str(), false));
    if (!startOnOwnDisplay({site})) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Loaded 1 scenes from the project") != std::string::npos; },
                         60))
        << log_text(data_);
    ASSERT_TRUE(pointAt(1200, 600)) << "xdotool found no window of the program";
    const auto started = std::chrono::steady_clock::now();

    // Ten taps of Ctrl+S, each waited for (a project with a path is written at once), the next
    // one a frame or more later: ten writes of the project file.
    FileWrites writes(root_, "site.tproj");
    ASSERT_TRUE(writes.valid());
    constexpr int kTaps = 10;
    // The longest a tap took to be saved: a frame or two of the loop as this machine runs it now
    // (2 frames a second when idle; seen: over 5 s a frame at a load of 150).
    std::chrono::duration<double> frame{0.5};
    for (int tap = 1; tap <= kTaps; ++tap) {
        const auto tapped = std::chrono::steady_clock::now();
        ASSERT_TRUE(this->tap("ctrl+s"));
        ASSERT_TRUE(wait_for([&] { return writes.count() >= tap; }, 30)) << "tap " << tap << ": " << log_text(data_);
        frame = std::max<std::chrono::duration<double>>(frame, std::chrono::steady_clock::now() - tapped);
        std::this_thread::sleep_for(700ms);  // paces the taps: the next one a frame or more later
    }
    // The waits for the interface below are counted in such frames, at least their idle length:
    // they pace the input to the frames that take it.
    auto waitFrames = [&](double idleSeconds, double count) {
        std::this_thread::sleep_for(std::max(std::chrono::duration<double>(idleSeconds), count * frame));
    };
    waitFrames(1.5, 3);  // room for a write that no tap asked for
    EXPECT_EQ(writes.count(), kTaps) << "one save per tap";

    // Ctrl+A in a text field selects its text, and what is typed then replaces it: the save
    // dialog's path field starts with the project's folder; the typed path alone is taken.
    ASSERT_TRUE(tap("ctrl+shift+s"));
    ASSERT_TRUE(dialogShown());
    ASSERT_TRUE(pointAt(kDialogPathX, kDialogPathY));
    ASSERT_TRUE(xdotool("mousedown 1 sleep 0.3 mouseup 1"));
    waitFrames(1.5, 3);
    ASSERT_TRUE(tap("ctrl+a"));
    waitFrames(1.5, 3);
    ASSERT_TRUE(xdotool("type --delay 30 '" + savedAs + "'"));
    waitFrames(1.5, 3);
    ASSERT_TRUE(tap("Return"));
    ASSERT_TRUE(wait_for([&] { return file_exists(savedAs); }, std::max(30.0, 10 * frame.count()))) << log_text(data_);

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(terminate(), 0);
    // The loop really ran at about 2 frames per second (llvmpipe on a loaded machine may be
    // slower still, never faster).
    std::smatch frames;
    const std::string log = log_text(data_);
    ASSERT_TRUE(std::regex_search(log, frames, std::regex("Render loop ended after (\\d+) frames"))) << log;
    EXPECT_LT(std::stod(frames[1]) / seconds, 3.0) << frames[1] << " frames in " << seconds << " s";
}

// The harness's pointer (and so its keys) waits for the station's own window: a station that has
// just started, on an X server of its own, has none mapped yet, and what is sent before goes to the
// root window. Here the test plays the station's X client: a window that names a child process as
// its owner (_NET_WM_PID) is mapped a second after pointAt began, beside a window that names none.
class MirnUiPointer : public TestUtil::MirnUi {};

TEST_F(MirnUiPointer, PointAtWaitsForTheStationsOwnWindow) {
    ownDisplay_ = std::make_unique<TestUtil::PrivateXServer>("640x480x24");
    if (ownDisplay_->display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    const TestUtil::DieWithParent dieWithParent;
    struct Child {
        pid_t pid = fork();
        ~Child() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } station;
    if (station.pid == 0) {
        dieWithParent.apply();
        ::pause();
        _exit(0);
    }
    ASSERT_GT(station.pid, 0);
    proc_.pid = station.pid;
    struct Forget {
        TestUtil::Process& process;
        ~Forget() { process.pid = -1; }  // reaped by Child, never signalled by TearDown
    } forget{proc_};
    TestUtil::XOwnedWindow unnamed(ownDisplay_->display(), 0, 0, 0, 640, 480);
    TestUtil::XOwnedWindow own(ownDisplay_->display(), station.pid, 200, 150, 300, 200);
    ASSERT_TRUE(unnamed.valid() && own.valid());
    unnamed.map();
    std::thread mapper([&] {
        std::this_thread::sleep_for(1s);
        own.map();
    });
    const auto start = std::chrono::steady_clock::now();
    const bool pointed = pointAt(20, 30);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    mapper.join();
    EXPECT_TRUE(pointed);
    EXPECT_GE(waited, 0.9) << "the pointer moved before the station's window was mapped";
    TestUtil::XPointerPlace place;
    ASSERT_TRUE(TestUtil::x_pointer_place(ownDisplay_->display(), &place));
    EXPECT_EQ(place.window, own.id()) << "the pointer is at " << place.x << ", " << place.y;
    EXPECT_EQ(place.x, 220);
    EXPECT_EQ(place.y, 180);
}

}  // namespace
}  // namespace Mirn
