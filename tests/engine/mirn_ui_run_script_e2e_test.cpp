// The X server that scripts/run.sh starts without a display (scripts/with_x_server.sh), with the
// real mirn_ui on it, ended as an operator ends it in a terminal: Ctrl+C sends SIGINT to the
// terminal's whole foreground process group, the script and everything it started there. The
// station must end as after any SIGINT (exit code 0, "Render loop ended"), on a display that is
// still there, and the X server must be gone once the script has ended. Generous waits: CI may
// have two loaded cores.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mirn_ui_process.h"
#include "support/child_of_test.h"
#include "support/test_support.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::wait_for;

// A /proc file as text (their sizes read as 0, so they are read to their end).
std::string proc_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The processes the script started: those whose parent it is.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = proc_text(entry.path().string() + "/stat");
        // The command may hold blanks and parentheses: the state and the parent follow the last ')'.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent) children.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return children;
}

std::string command_of(pid_t pid) {
    std::string name = proc_text("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

class MirnUiRunScript : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v Xvfb xauth mcookie >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
        root_ = TestUtil::make_temp_dir("run_script");
        data_ = root_ + "/data";
        ASSERT_TRUE(create_directories(data_));
    }
    void TearDown() override {
        if (script_ > 0 && TestUtil::wait_exit(script_, 0) < 0) {
            kill(-script_, SIGKILL);
            TestUtil::wait_exit(script_, 10);
        }
        if (server_ > 0 && kill(server_, 0) == 0) kill(server_, SIGKILL);
    }

    // The script in a process group of its own, as a shell runs a foreground job, without a display.
    void start() {
        const TestUtil::EnvVars folders = TestUtil::station_folders(data_);
        const std::string output = root_ + "/output.txt";
        const std::string script = std::string(MIRN_SOURCE_ROOT) + "/scripts/with_x_server.sh";
        const TestUtil::DieWithParent dieWithParent;
        script_ = fork();
        if (script_ == 0) {
            dieWithParent.apply();
            setpgid(0, 0);
            TestUtil::set_env(folders);
            unsetenv("DISPLAY");
            unsetenv("XAUTHORITY");
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            execl("/bin/bash", "bash", script.c_str(), MIRN_UI_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(script_, 0);
        setpgid(script_, script_);  // either side may come first
    }

    std::string root_, data_;
    pid_t script_ = -1;
    pid_t server_ = -1;
};

TEST_F(MirnUiRunScript, CtrlCEndsTheStationCleanlyAndTheXServerAfterIt) {
    start();
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << read_entire_text_file(root_ + "/output.txt") << log_text(data_);
    for (pid_t child : children_of(script_)) {
        if (command_of(child) == "Xvfb") server_ = child;
    }
    ASSERT_GT(server_, 0) << "the script started no X server of its own";
    EXPECT_NE(getpgid(server_), script_) << "the X server is in the terminal's process group";

    ASSERT_EQ(kill(-script_, SIGINT), 0);  // Ctrl+C
    const int rc = TestUtil::wait_exit(script_, 30);
    if (rc >= 0) script_ = -1;
    EXPECT_EQ(rc, 0) << read_entire_text_file(root_ + "/output.txt");
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("Render loop ended"), std::string::npos) << log;
    EXPECT_NE(log.find("Engine services shut down"), std::string::npos) << log;
    EXPECT_EQ(read_entire_text_file(root_ + "/output.txt").find("X connection"), std::string::npos);
    // The script stopped its server before it ended (and reaped it).
    EXPECT_NE(kill(server_, 0), 0) << "the X server outlived the script";
}

}  // namespace
}  // namespace Mirn
