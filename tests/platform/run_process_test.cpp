// Child processes with real programs (cat, sh, sleep, ls): input in and output out at sizes beyond
// a pipe's buffer, the time limit, the CPU time limit, the stop flag another thread sets,
// standard error, an output cap, a child that leaves its input unread, and no descriptor of ours
// reaching the child.

#include "platform/run_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/process_cpu_time.h"
#include "support/test_support.h"

namespace Mirn::Platform {
namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(RunProcess, InputGoesInAndOutputComesBackBeyondAPipesBuffer) {
    std::string input;
    for (int i = 0; input.size() < (3u << 20); ++i) input += std::to_string(i) + "\n";
    ProcessOptions options;
    options.input = input;
    const ProcessOutput out = run_process({"cat"}, options);
    ASSERT_TRUE(out.started) << out.error;
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_FALSE(out.timedOut);
    EXPECT_EQ(out.output, input);
}

TEST(RunProcess, TheTimeLimitKillsTheChild) {
    for (const char* script : {"sleep 30", "exec >&-; sleep 30"}) {  // with its output open, and closed
        SCOPED_TRACE(script);
        ProcessOptions options;
        options.timeoutS = 0.5;
        const auto start = std::chrono::steady_clock::now();
        const ProcessOutput out = run_process({"sh", "-c", script}, options);
        EXPECT_TRUE(out.started);
        EXPECT_TRUE(out.timedOut);
        EXPECT_EQ(out.exitCode, -1);
        EXPECT_EQ(out.endSignal, SIGKILL);
        EXPECT_GE(seconds_since(start), 0.45);
        EXPECT_LT(seconds_since(start), 10.0);
    }
    // What the child started goes with it: a shell's command in the background, which would hold
    // the inherited standard error (and so a test runner's output) open for its 30 s.
    const std::string pidFile = TestUtil::make_temp_dir("run_process") + "pid";
    ProcessOptions options;
    options.timeoutS = 0.5;
    const ProcessOutput out = run_process({"sh", "-c", "sleep 30 & echo $! > " + pidFile + "; wait"}, options);
    EXPECT_TRUE(out.timedOut);
    const pid_t grandchild = static_cast<pid_t>(std::atol(TestUtil::read_text(pidFile).c_str()));
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(TestUtil::wait_for([&] { return ::kill(grandchild, 0) != 0; }, 5.0)) << "sleep " << grandchild << " lives on";
    ProcessOptions roomy;
    roomy.timeoutS = 20.0;
    const ProcessOutput quick = run_process({"sh", "-c", "echo done; exit 3"}, roomy);
    EXPECT_FALSE(quick.timedOut);
    EXPECT_EQ(quick.exitCode, 3);
    EXPECT_EQ(quick.endSignal, 0);
    EXPECT_EQ(quick.output, "done\n");
    // A child that ends by a signal of its own says which, with and without a time limit.
    for (double limit : {0.0, 20.0}) {
        ProcessOptions options;
        options.timeoutS = limit;
        const ProcessOutput killed = run_process({"sh", "-c", "kill -ABRT $$"}, options);
        EXPECT_EQ(killed.exitCode, -1);
        EXPECT_EQ(killed.endSignal, SIGABRT);
        EXPECT_FALSE(killed.timedOut);
    }
}

// The CPU time limit counts the child's own CPU time: a child that spins reaches it, one that
// waits (here for a command of its own, whose time is not the child's) is never ended by it, as
// long as it takes.
TEST(RunProcess, TheCpuLimitEndsAChildThatSpinsNotOneThatWaits) {
    ProcessOptions options;
    options.cpuLimitS = 0.3;
    options.timeoutS = 300.0;  // the final bound; never reached here
    const ProcessOutput spinning = run_process({"sh", "-c", "while :; do :; done"}, options);
    EXPECT_TRUE(spinning.started);
    EXPECT_TRUE(spinning.overCpu);
    EXPECT_FALSE(spinning.timedOut);
    EXPECT_EQ(spinning.endSignal, SIGKILL);
    const ProcessOutput waiting = run_process({"sh", "-c", "sleep 1.5; echo done"}, options);
    EXPECT_FALSE(waiting.overCpu);
    EXPECT_FALSE(waiting.timedOut);
    EXPECT_EQ(waiting.exitCode, 0);
    EXPECT_EQ(waiting.output, "done\n");
    // Our own CPU time reads, and grows as we use it.
    const std::optional<double> before = process_cpu_seconds(::getpid());
    ASSERT_TRUE(before.has_value());
    volatile uint64_t spins = 0;
    while (process_cpu_seconds(::getpid()).value_or(0.0) < *before + 0.05) spins = spins + 1;
    EXPECT_GT(spins, 0u);
    EXPECT_FALSE(process_cpu_seconds(0).has_value());
    EXPECT_GE(usable_core_count(), 1);
}

TEST(RunProcess, TheStopFlagEndsTheChildAndWhatItStarted) {
    // Set by another thread while the child runs (with its output open, and closed; with and
    // without a time limit), and set before the start.
    struct Case {
        const char* script;
        double limitS;
        bool setBefore;
    };
    for (const Case c : {Case{"sleep 30 & echo $! > PID; wait", 0.0, false}, Case{"exec >&-; sleep 30", 60.0, false},
                         Case{"sleep 30", 0.0, true}}) {
        SCOPED_TRACE(c.script);
        const std::string pidFile = TestUtil::make_temp_dir("run_process_stop") + "pid";
        std::string script = c.script;
        if (const size_t at = script.find("PID"); at != std::string::npos) script.replace(at, 3, pidFile);
        std::atomic<bool> stop{c.setBefore};
        ProcessOptions options;
        options.timeoutS = c.limitS;
        options.stop = &stop;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop.store(true);
        });
        const auto start = std::chrono::steady_clock::now();
        const ProcessOutput out = run_process({"sh", "-c", script}, options);
        const double seconds = seconds_since(start);
        stopper.join();
        EXPECT_TRUE(out.started);
        EXPECT_TRUE(out.stopped);
        EXPECT_FALSE(out.timedOut);
        EXPECT_EQ(out.endSignal, SIGKILL);
        EXPECT_LT(seconds, 10.0);
        if (!c.setBefore) {
            EXPECT_GE(seconds, 0.25);
        }
        const pid_t grandchild = static_cast<pid_t>(std::atol(TestUtil::read_text(pidFile).c_str()));
        if (grandchild > 0) {
            EXPECT_TRUE(TestUtil::wait_for([&] { return ::kill(grandchild, 0) != 0; }, 5.0)) << "sleep " << grandchild;
        }
    }
    // A flag that stays clear changes nothing.
    std::atomic<bool> clear{false};
    ProcessOptions options;
    options.stop = &clear;
    const ProcessOutput quick = run_process({"sh", "-c", "echo done; exit 3"}, options);
    EXPECT_FALSE(quick.stopped);
    EXPECT_EQ(quick.exitCode, 3);
    EXPECT_EQ(quick.output, "done\n");
}

TEST(RunProcess, StandardErrorAndTheOutputCap) {
    ProcessOptions options;
    options.captureStderr = true;
    EXPECT_EQ(run_process({"sh", "-c", "echo out; echo err >&2"}, options).output, "out\nerr\n");
    options.maxOutput = 10;
    const ProcessOutput capped = run_process({"sh", "-c", "head -c 1000000 /dev/zero | tr '\\0' x; exit 4"}, options);
    EXPECT_EQ(capped.output, std::string(10, 'x'));
    EXPECT_EQ(capped.exitCode, 4) << "the rest is read and dropped, the child is not stalled";
}

TEST(RunProcess, AChildThatLeavesItsInputUnreadEndsNothingButItself) {
    ProcessOptions options;
    options.input = std::string(4u << 20, 'a');
    const ProcessOutput out = run_process({"true"}, options);  // SIGPIPE would end the test process
    EXPECT_TRUE(out.started);
    EXPECT_EQ(out.exitCode, 0);
}

TEST(RunProcess, OnlyTheStandardStreamsReachTheChild) {
    const int fd = open("/dev/null", O_RDONLY);  // without O_CLOEXEC: it would be inherited
    ASSERT_GE(fd, 3);
    ProcessOptions options;
    options.input = "x";
    const ProcessOutput out = run_process({"sh", "-c", "ls /proc/$$/fd; true"}, options);
    close(fd);
    EXPECT_EQ(out.output, "0\n1\n2\n") << "descriptor " << fd << " must not be open in the child";
    const ProcessOutput missing = run_process({"/nonexistent/program"}, options);
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error.find("could not be started"), std::string::npos) << missing.error;
}

}  // namespace
}  // namespace Mirn::Platform
