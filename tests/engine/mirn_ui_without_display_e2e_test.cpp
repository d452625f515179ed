// The station without a display to open: DISPLAY unset, or naming an X server that does not run.
// It says in its log (and on its standard streams) which display it tried, and ends with a
// failure status, so that a service manager or a script sees that it never ran.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mirn_ui_process.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using TestUtil::MirnUi;
using TestUtil::read_text;

class MirnUiWithoutDisplay : public MirnUi {};

TEST_F(MirnUiWithoutDisplay, EndsWithAFailureStatusAndNamesTheDisplayItTried) {
    struct Case {
        const char* environment;  // "DISPLAY" alone: unset
        const char* said;
    };
    // :12345 names a display no server listens on (no socket of that number in /tmp/.X11-unix).
    ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X12345"));
    const Case cases[] = {
        {"DISPLAY", "Failed to initialize GLFW: DISPLAY is not set, so there is no display to open"},
        {"DISPLAY=:12345", "Failed to initialize GLFW: the display \":12345\" (DISPLAY) could not be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        spawnOptions_.env = {c.environment, "WAYLAND_DISPLAY"};
        proc_ = TestUtil::spawn_mirn_ui({}, data_, "", "", spawnOptions_);
        ASSERT_GT(proc_.pid, 0);
        const int status = TestUtil::wait_exit(proc_.pid, 120);
        proc_.pid = -1;
        EXPECT_NE(status, -1) << "still running";
        EXPECT_NE(status, 0) << read_text(proc_.output);
        EXPECT_LT(status, 128) << "ended by a signal, not by its own failure status";
        EXPECT_NE(TestUtil::log_text(data_).find(c.said), std::string::npos) << TestUtil::log_text(data_);
        EXPECT_NE(read_text(proc_.output).find(c.said), std::string::npos) << read_text(proc_.output);
    }
}

}  // namespace
}  // namespace Mirn
