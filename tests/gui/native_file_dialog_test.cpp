// The system file dialog: a fake zenity on the PATH (a real child process, no desktop needed)
// records the arguments it was given and answers; the dialog's native face driven through real
// ImGui frames with its main-thread task run on another thread.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/gui_open_file.h"
#include "gui/imgui_harness.h"
#include "gui/widget_services.h"
#include "platform/native_file_dialog.h"
#include "platform/run_process.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using Platform::NativeFileDialogKind;
using Platform::NativeFileDialogStatus;
using TestUtil::ImGuiHarness;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Saves the current value before overwriting it. The text is copied into old_ because a later
    // setenv may invalidate the pointer getenv returned, while name is kept as a bare pointer and
    // so must outlive the object; the callers here pass string literals.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // Two copies would both restore the variable, so copying is ruled out. Deleting the copy
    // operations also leaves the class without a move, which is why the fixture below holds
    // instances through unique_ptr or builds them in place.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        // An empty old_ means the variable did not exist, which differs from existing with an
        // empty value, so that case removes the variable instead of setting it.
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A zenity that writes its arguments (NUL-separated) to a file, prints the answer it is told
// and exits with the code it is told.
class FakeZenity : public testing::Test {
protected:
    void SetUp() override {
        dir_ = TestUtil::make_temp_dir("zenity");
        argsFile_ = dir_ + "args";
        const std::string script = dir_ + "zenity";
        TestUtil::write_text(script,
                             "#!/bin/sh\n"
                             ": > \"$MIRN_FAKE_ZENITY_ARGS\"\n"
                             "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$MIRN_FAKE_ZENITY_ARGS\"; done\n"
                             "printf '%s\\n' \"$MIRN_FAKE_ZENITY_OUTPUT\"\n"
                             "exit \"${MIRN_FAKE_ZENITY_EXIT:-0}\"\n");
        // The PATH search runs only files with an execute bit, so without this the fake would not
        // be started.
        chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        // The fake's directory goes first so that it wins over an installed zenity, and the old
        // entries stay behind it. The new value is fully built before ScopedEnv changes PATH, so
        // reading through path is still valid here.
        env_.push_back(std::make_unique<ScopedEnv>("PATH", dir_ + ":" + (path ? path : "/usr/bin:/bin")));
        env_.push_back(std::make_unique<ScopedEnv>("MIRN_FAKE_ZENITY_ARGS", argsFile_));
        if (!std::getenv("DISPLAY")) env_.push_back(std::make_unique<ScopedEnv>("DISPLAY", ":0"));
    }
    // Must run before the dialog is opened, since the child inherits the environment as it is at
    // its start. On a repeated call emplace destroys the earlier ScopedEnv first, which restores
    // the old value, so the next one again saves the value from before the test.
    void answer(const std::string& output, int exitCode) {
        output_.emplace("MIRN_FAKE_ZENITY_OUTPUT", output);
        exit_.emplace("MIRN_FAKE_ZENITY_EXIT", std::to_string(exitCode));
    }
    // Splits the record at NUL bytes, so spaces and newlines inside an argument survive. The NUL
    // after the last argument adds no empty entry, and a file that does not exist yet gives an
    // empty list.
    std::vector<std::string> arguments() const {
        std::ifstream in(argsFile_, std::ios::binary);
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(in, arg, '\0')) args.push_back(arg);
        return args;
    }

    // File names are appended to dir_ directly, so it has to end in a path separator.
    std::string dir_, argsFile_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::optional<ScopedEnv> output_, exit_;
};

// The expected order is the mode flag, then the start path, then the filter. A comma list becomes
// one filter with space-separated patterns, and its empty parts are dropped: ",mp4,," gives just
// "*.mp4". Picking a folder ignores the filter, and a path such as "-rf" stays inside
// "--filename=", so it cannot be read as an option.
TEST(NativeFileDialogCommand, ArgumentsPerKind) {
    struct Case {
        NativeFileDialogKind kind;
        std::string filter, path;
        std::vector<std::string> argv;
    };
    for (const Case& c : std::vector<Case>{
             {NativeFileDialogKind::open, "png,jpg", "/data/",
              {"zenity", "--file-selection", "--filename=/data/", "--file-filter=*.png *.jpg"}},
             {NativeFileDialogKind::save, "png", "", {"zenity", "--file-selection", "--save", "--file-filter=*.png"}},
             {NativeFileDialogKind::pickFolder, "png", "-rf", {"zenity", "--file-selection", "--directory", "--filename=-rf"}},
             {NativeFileDialogKind::open, "", "", {"zenity", "--file-selection"}},
             {NativeFileDialogKind::open, ",mp4,,", "", {"zenity", "--file-selection", "--file-filter=*.mp4"}}}) {
        SCOPED_TRACE(c.filter + " " + c.path);
        EXPECT_EQ(Platform::native_file_dialog_command(c.kind, c.filter, c.path), c.argv);
    }
}

TEST_F(FakeZenity, NamesPassWholeAndTheAnswerComesBack) {
    ASSERT_TRUE(Platform::native_file_dialog_available());
    // Quotes, a semicolon, a variable and command substitutions would all be altered if a shell
    // parsed the command line. Finding the name unchanged in arguments() shows that it was passed
    // as a single argument.
    const std::string start = dir_ + "it's a \"file\"; rm -rf $HOME `x` $(y).png";
    const std::string chosen = dir_ + "chosen name; with 'quotes'.png";
    answer(chosen, 0);
    const Platform::NativeFileDialogResult result =
        Platform::open_native_file_dialog(NativeFileDialogKind::save, "png", start);
    EXPECT_EQ(result.status, NativeFileDialogStatus::chosen);
    // The script prints a newline after the answer, so equality here also means that the dialog
    // code removed it.
    EXPECT_EQ(result.path, chosen);
    // The list lacks the leading "zenity" of the command test because "$@" in the script leaves
    // out the program name.
    EXPECT_EQ(arguments(), (std::vector<std::string>{"--file-selection", "--save", "--filename=" + start,
                                                     "--file-filter=*.png"}));
}

TEST_F(FakeZenity, CancelAndFailure) {
    struct Case {
        int exitCode;
        std::string output;
        NativeFileDialogStatus status;
    };
    // Exit code 1 alone means cancelled. Code 0 without a path is an error, and in the last row
    // the script prints "/x" but exits with neither 0 nor 1, so the printed path must not reach
    // the result.
    for (const Case& c : std::vector<Case>{{1, "", NativeFileDialogStatus::cancelled},
                                           {5, "", NativeFileDialogStatus::error},
                                           {0, "", NativeFileDialogStatus::error},
                                           {-1, "/x", NativeFileDialogStatus::error}}) {
        SCOPED_TRACE(c.exitCode);
        answer(c.output, c.exitCode);
        const Platform::NativeFileDialogResult result =
            Platform::open_native_file_dialog(NativeFileDialogKind::open, "", "");
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.path.empty());
    }
}

TEST(NativeFileDialog, UnavailableWithoutZenityOrDesktop) {
    const std::string empty = TestUtil::make_temp_dir("nozenity");
    {
        // With PATH reduced to an empty directory no zenity can be found. The inner scope puts
        // PATH back before the desktop variables are tried, so the two conditions are tested
        // separately.
        ScopedEnv path("PATH", empty);
        EXPECT_FALSE(Platform::native_file_dialog_available());
        const Platform::NativeFileDialogResult result =
            Platform::open_native_file_dialog(NativeFileDialogKind::open, "", "");
        EXPECT_EQ(result.status, NativeFileDialogStatus::error);
    }
    ScopedEnv display("DISPLAY", "");
    ScopedEnv wayland("WAYLAND_DISPLAY", "");
    EXPECT_FALSE(Platform::native_file_dialog_available());
}

// The dialog's faces, with main-thread calls collected here and run on a thread of the test.
class NativeFace : public FakeZenity {
protected:
    void SetUp() override {
        FakeZenity::SetUp();
        project_ = TestUtil::make_temp_dir("project");
        // The callbacks capture this and read the members when called, so a test may change
        // fullscreen_ or remote_ after SetUp, as long as it does so before creating the dialog.
        services_.projectDirectory = [this] { return project_; };
        services_.lastFilePath = [this]() -> std::string& { return lastFilePath_; };
        // Only stores the call and reports success. Nothing runs until a test takes it from
        // queued_, which lets tests look at the state between request and answer.
        services_.runOnMainThread = [this](std::function<void()> call) {
            queued_.push_back(std::move(call));
            return true;
        };
        services_.exclusiveFullscreen = [this] { return fullscreen_; };
        services_.remoteInterface = [this] { return remote_; };
    }
    // Runs the queued main-thread calls on another thread while the GUI keeps drawing.
    void runMainThreadCalls(GuiOpenFile& dialog) {
        // The calls move into a local vector that the thread alone runs, and clear() gives the
        // moved-from member a defined empty state.
        std::vector<std::function<void()>> calls = std::move(queued_);
        queued_.clear();
        std::thread mainThread([&] {
            for (auto& call : calls) call();
        });
        // The comma operator draws a frame first and then tests the status, so at least one frame
        // is drawn. The check for empty calls ends the loop when nothing was queued, as the status
        // would then stay open forever.
        while (gui_.frame([&] { status_ = dialog.draw(); }), status_ == kFileDialogOpen && !calls.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The thread uses the local calls by reference, so it must finish before this function
        // returns.
        mainThread.join();
        gui_.frame([&] { status_ = dialog.draw(); });
    }

    ImGuiHarness gui_;
    WidgetServices services_;
    std::string project_, lastFilePath_;
    bool fullscreen_ = false, remote_ = false;
    std::vector<std::function<void()>> queued_;
    int32_t status_ = -1;
};

TEST_F(NativeFace, RunsOnTheMainThreadAndAnswersThroughDraw) {
    answer(project_ + "media/clip one.mp4", 0);
    GuiOpenFile dialog = GuiOpenFile::createOpen(services_, "mp4", "Open clip", "");
    ASSERT_EQ(queued_.size(), 1u);  // queued, not run on this thread
    gui_.frame([&] { status_ = dialog.draw(); });
    EXPECT_EQ(status_, kFileDialogOpen);
    EXPECT_TRUE(ImGuiHarness::tooltipShown());  // "Open dialog active (use alt+tab to find it)"
    EXPECT_EQ(ImGui::FindWindowByName("Open clip"), nullptr);  // no modal
    runMainThreadCalls(dialog);
    EXPECT_EQ(status_, kFileDialogChosen);
    const GuiOpenFileResult result = dialog.getResult();
    EXPECT_EQ(result.path, project_ + "media/clip one.mp4");
    EXPECT_EQ(result.relativePath, "./media/clip one.mp4");
    // Fetching the result also closes the dialog, so a second fetch reports closed instead of the
    // same choice again.
    EXPECT_EQ(dialog.getResult().status, kFileDialogClosed);
    EXPECT_TRUE(lastFilePath_.empty());  // the native face leaves the remembered folder alone
}

TEST_F(NativeFace, ATaskThatOutlivesItsDialogWritesNowhere) {
    answer("/tmp/late.png", 0);
    {
        GuiOpenFile dialog = GuiOpenFile::createSave(services_, "png", "Save", "");
        ASSERT_EQ(queued_.size(), 1u);
    }
    // There is no expectation to check: the dialog was destroyed at the end of the block above,
    // and the test passes if the call finishes without touching it.
    queued_.front()();  // the answer arrives after the dialog is gone
}

TEST_F(NativeFace, ModalInFullScreenUntilNativeDialogIsPressed) {
    fullscreen_ = true;
    answer(project_ + "picked/", 0);
    GuiOpenFile dialog = GuiOpenFile::createPickFolder(services_, "Pick", project_);
    EXPECT_TRUE(queued_.empty());
    auto body = [&] { status_ = dialog.draw(); };
    gui_.frames(2, body);
    ASSERT_NE(ImGui::FindWindowByName("Pick"), nullptr);
    // ImGui hashes a label with its window's ID as seed, so this yields the button's ID as long as
    // the button is submitted directly in the window, outside any pushed ID.
    const ImGuiID native = ImHashStr("Native Dialog", 0, ImGui::FindWindowByName("Pick")->ID);
    gui_.activate(native, body);
    ASSERT_EQ(queued_.size(), 1u);
    EXPECT_EQ(arguments().size(), 0u);  // not run yet
    runMainThreadCalls(dialog);
    EXPECT_EQ(status_, kFileDialogChosen);
    // Index 2 follows "--file-selection" and "--directory".
    EXPECT_EQ(arguments()[2], "--filename=" + project_);  // it starts where the modal was
}

TEST_F(NativeFace, RemoteControlKeepsTheModalWithoutNativeButton) {
    remote_ = true;
    GuiOpenFile dialog = GuiOpenFile::createOpen(services_, "png", "Remote", project_);
    EXPECT_TRUE(queued_.empty());
    auto body = [&] { status_ = dialog.draw(); };
    gui_.frames(2, body);
    ImGuiWindow* modal = ImGui::FindWindowByName("Remote");
    ASSERT_NE(modal, nullptr);
    // Activates the ID the button would have. With no such button submitted, nothing is queued and
    // the modal stays open.
    gui_.activate(ImHashStr("Native Dialog", 0, modal->ID), body);
    EXPECT_TRUE(queued_.empty());
    EXPECT_EQ(status_, kFileDialogOpen);
}

}  // namespace
}  // namespace Mirn
