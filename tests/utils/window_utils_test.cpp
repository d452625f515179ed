/*
 * Checks what is handed to the desktop when a link or folder is opened, what is refused, and that
 * system messages reach the log. The DesktopOpen fixture puts a script in the place of xdg-open; a
 * test calls the helper and then reads the recorded argument through opened(). The script may
 * finish after the helper has returned, so opened() polls for the record.
 */
#include "utils/window_utils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/test_support.h"
#include "utils/log_capture.h"

namespace fs = std::filesystem;

namespace Mirn {
namespace {

// Puts a stand-in xdg-open first on PATH that writes its argument to a file, so the tests see
// exactly what the desktop would have been asked to open.
class DesktopOpen : public testing::Test {
protected:
    void SetUp() override {
        bin_ = TestUtil::make_temp_dir("fake_desktop");
        record_ = bin_ + "opened.txt";
        // The argument is written to a .part file and then renamed, so record_ appears only when
        // complete; opened() takes its existence as the sign to read.
        TestUtil::write_text(bin_ + "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + record_ + ".part\nmv " +
                                                    record_ + ".part " + record_ + "\n");
        fs::permissions(bin_ + "xdg-open", fs::perms::owner_all, fs::perm_options::replace);
        // Copied into a string first, because setenv may invalidate the pointer that getenv
        // returned.
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

    // What the stand-in received; empty when it did not run within two seconds.
    std::string opened() const {
        for (int i = 0; i < 200 && !fs::exists(record_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return TestUtil::read_text(record_);
    }

    std::string bin_;
    std::string record_;
    std::string old_path_;
};

TEST_F(DesktopOpen, UrlsKeepTheirFragment) {
    const std::string url = "https://docs.example.com/manual/page.html#section-2";
    open_website_with_browser(url);
    EXPECT_EQ(opened(), url);
}

TEST_F(DesktopOpen, FoldersOpen) {
    // The blanks in the name show that the path arrives as a single argument.
    const std::string folder = TestUtil::make_temp_dir("folder to show");
    shell_open(folder);
    EXPECT_EQ(opened(), folder);
}

TEST_F(DesktopOpen, FilesAndOtherSchemesAreRefused) {
    const std::string dir = TestUtil::make_temp_dir("refuse");
    TestUtil::write_text(dir + "tool.sh", "#!/bin/sh\n");
    TestUtil::LogCapture log;
    for (const std::string& target :
         {dir + "tool.sh", std::string("file://") + dir + "tool.sh", std::string("ftp://host/x"),
          std::string("--help"), std::string("relative/folder")}) {
        SCOPED_TRACE(target);
        shell_open(target);
        EXPECT_TRUE(log.contains("Could not open " + target + ": ")) << log.all();
    }
    // There is no event to wait for when nothing should start, so a script started by mistake gets
    // 100 ms to leave its record.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(record_));
}

TEST(WindowUtils, SystemErrorMessage) {
    EXPECT_EQ(system_error_message(ENOENT), "No such file or directory");
    EXPECT_EQ(system_error_message(EACCES), "Permission denied");
    // The wording for an unknown number is up to the C library, so only a non-empty text without a
    // trailing newline is required.
    const std::string unknown = system_error_message(999999);
    EXPECT_FALSE(unknown.empty());
    EXPECT_NE(unknown.back(), '\n');
}

TEST(WindowUtils, MessagesGoToTheLog) {
    TestUtil::LogCapture log;
    attach_parent_console();  // nothing to attach here; must not disturb the streams
    check_windows_version();
    // Title and text are expected in the log as one entry, joined by a colon and a blank.
    message_box("Only Windows 10 is supported", "Please update your version of windows to Windows 10");
    EXPECT_TRUE(log.contains("Operating system: Linux ")) << log.all();
    EXPECT_TRUE(log.contains("[WARN] ")) << log.all();
    EXPECT_TRUE(log.contains("Only Windows 10 is supported: Please update your version of windows to Windows 10"))
        << log.all();
}

}  // namespace
}  // namespace Mirn
