// The X server that scripts/run.sh starts without a display (scripts/with_x_server.sh), with the
// real mirn_ui on it, ended as an operator ends it in a terminal and as kill, timeout or a service
// manager end it:
// - Ctrl+C sends SIGINT to the terminal's whole foreground process group, the script and
//   everything it started there;
// - kill sends SIGTERM (or SIGHUP, SIGINT) to the script alone, timeout sends it to the script and
//   then to the script's whole process group.
// The script passes the signal on to the station and waits for it: the station ends as after any
// SIGINT, SIGTERM or SIGHUP (exit code 0, "Render loop ended"), on a display that is still there, and the
// script exits with the station's status. Once the script has ended nothing of the run is left: no
// X server, no station, no crash-handler server, nothing else the station started. Generous
// waits: CI may have two loaded cores.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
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

// The fields of /proc/<pid>/stat after the command: state, parent, process group, session.
struct ProcStat {
    char state = 0;
    pid_t ppid = 0, pgrp = 0, session = 0;
};
std::optional<ProcStat> proc_stat(pid_t pid) {
    const std::string stat = proc_text("/proc/" + std::to_string(pid) + "/stat");
    // The command may hold blanks and parentheses: the fields follow the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    ProcStat out;
    if (!(fields >> out.state >> out.ppid >> out.pgrp >> out.session)) return std::nullopt;
    return out;
}

std::vector<pid_t> all_pids() {
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") == std::string::npos) pids.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return pids;
}

// The processes of the run: whatever descends from the script, and whatever is in its process
// group or in the X server's session (a process that left its parent stays in those).
std::set<pid_t> processes_of_run(pid_t script, pid_t xServer) {
    std::set<pid_t> found;
    std::map<pid_t, std::vector<pid_t>> children;
    for (pid_t pid : all_pids()) {
        const std::optional<ProcStat> stat = proc_stat(pid);
        if (!stat) continue;
        children[stat->ppid].push_back(pid);
        if (pid != script && (stat->pgrp == script || (xServer > 0 && stat->session == xServer))) found.insert(pid);
    }
    std::vector<pid_t> open{script};
    while (!open.empty()) {
        const pid_t parent = open.back();
        open.pop_back();
        for (pid_t child : children[parent]) {
            if (found.insert(child).second) open.push_back(child);
        }
    }
    found.erase(script);
    return found;
}

std::string command_of(pid_t pid) {
    std::string name = proc_text("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// The X server the script started (a child of its keeper), or -1.
pid_t x_server_of(pid_t script) {
    for (pid_t child : children_of(script)) {
        if (command_of(child) == "Xvfb") return child;
        for (pid_t grandchild : children_of(child)) {
            if (command_of(grandchild) == "Xvfb") return grandchild;
        }
    }
    return -1;
}

// The word after `flag` on the command line of `pid`, or empty.
std::string argument_after(pid_t pid, const std::string& flag) {
    const std::string line = proc_text("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> words;
    size_t from = 0;
    for (size_t zero; (zero = line.find('\0', from)) != std::string::npos; from = zero + 1) {
        words.push_back(line.substr(from, zero - from));
    }
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == flag) return words[i + 1];
    }
    return {};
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
        // Only while the script is an unreaped child: its number, and so its group's, is no
        // one else's then. The processes of the run by the handles taken when they were noted:
        // those that ended long ago have left their numbers to others.
        if (script_ > 0 && TestUtil::wait_exit(script_, 0) < 0 && scriptHandle_.signal(0)) {
            kill(-script_, SIGKILL);
            TestUtil::wait_exit(script_, 10);
        }
        for (const TestUtil::ProcessHandle& process : run_) process.signal(SIGKILL);
        serverHandle_.signal(SIGKILL);
    }

    // The script in a process group of its own, as a shell runs a foreground job, without a
    // display; `args` go to mirn_ui.
    void start(const std::vector<std::string>& args = {}) {
        const TestUtil::EnvVars folders = TestUtil::station_folders(data_);
        const std::string output = root_ + "/output.txt";
        const std::string script = std::string(MIRN_SOURCE_ROOT) + "/scripts/with_x_server.sh";
        std::vector<std::string> words{"bash", script, MIRN_UI_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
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
            execv("/bin/bash", argv.data());
            _exit(127);
        }
        ASSERT_GT(script_, 0);
        scriptHandle_ = TestUtil::ProcessHandle(script_);
        setpgid(script_, script_);  // either side may come first
    }

    // Waits for the first frame, then notes the X server, the station and every process of the run.
    void waitForTheStation() {
        ASSERT_TRUE(wait_for([&] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
            << output() << log_text(data_);
        for (pid_t child : children_of(script_)) {
            if (command_of(child) == "MirnVR") station_ = child;
        }
        server_ = x_server_of(script_);
        ASSERT_GT(server_, 0) << "the script started no X server of its own";
        ASSERT_GT(station_, 0) << "the script's child is no station";
        serverHandle_ = TestUtil::ProcessHandle(server_);
        const std::set<pid_t> run = processes_of_run(script_, server_);
        run_.clear();
        std::string names;
        for (pid_t pid : run) {
            run_.emplace_back(pid);
            names += " " + command_of(pid);
        }
        EXPECT_NE(names.find("mirn_crash_hand"), std::string::npos) << "the station runs no crash-handler server:" << names;
    }

    // The script's end: its wait status, or nothing after `seconds`.
    std::optional<int> waitForTheScript(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(script_, &status, WNOHANG) == script_) {
                script_ = -1;
                return status;
            }
            usleep(20000);
        }
        return std::nullopt;
    }

    // What is still there of the run: the processes noted before the end that have not ended, and
    // any other process in the script's process group or the X server's session.
    std::string leftOfTheRun(pid_t script) const {
        std::set<pid_t> left = processes_of_run(script, server_);
        for (const TestUtil::ProcessHandle& process : run_) {
            if (!process.ended()) left.insert(process.pid());
        }
        std::string text;
        for (pid_t pid : left) text += " " + std::to_string(pid) + " " + command_of(pid);
        return text;
    }

    std::string output() const { return read_entire_text_file(root_ + "/output.txt"); }

    std::string root_, data_;
    pid_t script_ = -1;
    pid_t server_ = -1;
    pid_t station_ = -1;
    std::vector<TestUtil::ProcessHandle> run_;
    TestUtil::ProcessHandle scriptHandle_, serverHandle_;
};

TEST_F(MirnUiRunScript, CtrlCEndsTheStationCleanlyAndTheXServerAfterIt) {
    start();
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << output() << log_text(data_);
    server_ = x_server_of(script_);
    ASSERT_GT(server_, 0) << "the script started no X server of its own";
    serverHandle_ = TestUtil::ProcessHandle(server_);
    EXPECT_NE(getpgid(server_), script_) << "the X server is in the terminal's process group";

    ASSERT_EQ(kill(-script_, SIGINT), 0);  // Ctrl+C
    const int rc = TestUtil::wait_exit(script_, 30);
    if (rc >= 0) script_ = -1;
    EXPECT_EQ(rc, 0) << output();
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("Render loop ended"), std::string::npos) << log;
    EXPECT_NE(log.find("Engine services shut down"), std::string::npos) << log;
    EXPECT_EQ(output().find("X connection"), std::string::npos);
    // The script stopped its server before it ended (and reaped it).
    EXPECT_TRUE(serverHandle_.ended()) << "the X server outlived the script";
}

// A signal from outside, to the script alone or to its whole process group.
struct Ending {
    const char* name;
    int signal;
    bool wholeGroup;
    int status;        // the script's exit status: the station's
    bool cleanly;      // the station's own orderly end ("Render loop ended")
};
void PrintTo(const Ending& e, std::ostream* out) { *out << e.name; }

class MirnUiRunScriptEnded : public MirnUiRunScript, public ::testing::WithParamInterface<Ending> {};

TEST_P(MirnUiRunScriptEnded, TheStationEndsFirstThenTheXServerAndNothingIsLeft) {
    const Ending e = GetParam();
    start({std::string(MIRN_SOURCE_ROOT) + "/examples/projects/two_sources.tproj"});
    waitForTheStation();
    if (HasFatalFailure()) return;

    const pid_t script = script_;
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(e.wholeGroup ? -script_ : script_, e.signal), 0);
    // The station's own end (its main thread) comes within its 5 s grace period.
    std::optional<double> stationEnded;
    std::optional<int> status;
    const auto end = signalled + std::chrono::seconds(30);
    while (!status && std::chrono::steady_clock::now() < end) {
        if (!stationEnded && TestUtil::main_thread_ended(station_)) {
            stationEnded = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        }
        status = waitForTheScript(0.02);
    }
    ASSERT_TRUE(status) << "the script still ran 30 s after the signal\n" << output() << log_text(data_);
    if (e.cleanly) {
        // Right at the script's end, nothing of the run is left: the station ended what it
        // started and reaped it, and the script stopped its X server.
        EXPECT_EQ(leftOfTheRun(script), "") << "left after the script ended";
    } else {
        // A station killed by the signal ends nothing itself: its crash-handler server ends with
        // the station's connection.
        EXPECT_TRUE(wait_for([&] { return leftOfTheRun(script).empty(); }, 10))
            << "left 10 s after the script ended:" << leftOfTheRun(script);
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    ASSERT_TRUE(stationEnded);
    EXPECT_LE(*stationEnded, 5.5) << "the station took " << *stationEnded << " s to end";
    EXPECT_TRUE(WIFEXITED(*status)) << "the script died of signal " << WTERMSIG(*status) << " after " << took << " s";
    if (WIFEXITED(*status)) {
        EXPECT_EQ(WEXITSTATUS(*status), e.status) << output();
    }

    const std::string log = log_text(data_);
    EXPECT_EQ(log.find("Render loop ended") != std::string::npos, e.cleanly) << log;
    // The crash-handler server lived through a signal to the whole group: it ended with the station.
    if (e.cleanly) {
        EXPECT_EQ(log.find("Crash reporting has stopped"), std::string::npos) << log;
    }
    EXPECT_EQ(output().find("X connection"), std::string::npos) << output();
    std::printf("[ %s ] station ended %.2f s, script %.2f s after the signal\n", e.name, *stationEnded, took);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, MirnUiRunScriptEnded,
    ::testing::Values(Ending{"kill", SIGTERM, false, 0, true}, Ending{"timeout", SIGTERM, true, 0, true},
                      Ending{"interrupt", SIGINT, false, 0, true}, Ending{"hangup", SIGHUP, false, 0, true}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// SIGKILL, which no trap sees, to the script's whole process group (a service manager's last
// resort) or to the script alone: its X server ends within a few seconds all the same, and the
// run's folder (the server's authority file) is removed.
class MirnUiRunScriptKilled : public MirnUiRunScript, public ::testing::WithParamInterface<bool> {};

TEST_P(MirnUiRunScriptKilled, TheXServerEndsAndItsFolderIsRemoved) {
    const bool wholeGroup = GetParam();
    start();
    waitForTheStation();
    if (HasFatalFailure()) return;
    const std::string authority = argument_after(server_, "-auth");
    ASSERT_FALSE(authority.empty());
    const std::string folder = path_directory(authority);
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;

    ASSERT_EQ(kill(wholeGroup ? -script_ : script_, SIGKILL), 0);
    ASSERT_TRUE(waitForTheScript(10));
    EXPECT_TRUE(wait_for([&] { return TestUtil::process_ended(server_); }, 5)) << "the X server outlived the script by 5 s";
    EXPECT_TRUE(wait_for([&] { return !std::filesystem::exists(folder); }, 5)) << folder;
}

INSTANTIATE_TEST_SUITE_P(Kills, MirnUiRunScriptKilled, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WholeGroup" : "ScriptAlone");
                         });

}  // namespace
}  // namespace Mirn
