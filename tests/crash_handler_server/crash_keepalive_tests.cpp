// The crash-handler keep-alive thread on a real socket pair: the bytes that reach the server's
// end, a stop before the first second, a server that has gone, and the pauses between the
// starts of new servers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crash_client/keepalive.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kMessage("\x30\x01\x00\x00\x09\x00\x00\x00keepalive", 17);

struct Pair {
    std::shared_ptr<CrashHandlerConnection> client;
    int server = -1;
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        client = std::make_shared<CrashHandlerConnection>(fds[0]);
        server = fds[1];
    }
    ~Pair() {
        if (server >= 0) ::close(server);
    }
    // Everything that arrives within `span`.
    std::string readFor(std::chrono::milliseconds span) const {
        std::string got;
        const auto until = Clock::now() + span;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{server, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[256];
            ssize_t n = ::read(server, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
};

TEST(CrashKeepalive, SendsAboutOneMessageASecond) {
    Pair pair;
    KeepaliveGuard guard = start_keepalive(pair.client);
    ASSERT_TRUE(guard.running());
    std::string got = pair.readFor(10s);
    ASSERT_EQ(got.size() % 17, 0u) << got.size();
    const size_t count = got.size() / 17;
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(got.substr(i * 17, 17), kMessage) << i;
    // One per second after a wait of one second; a loaded machine may lose one.
    EXPECT_GE(count, 8u);
    EXPECT_LE(count, 10u);
    auto before = Clock::now();
    guard = KeepaliveGuard();
    EXPECT_LT(Clock::now() - before, 500ms);  // the waiting thread sees the stop at once
}

TEST(CrashKeepalive, AStopWithinTheFirstSecondSendsNothing) {
    Pair pair;
    {
        KeepaliveGuard guard = start_keepalive(pair.client);
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(pair.readFor(1500ms), "");
}

// The thread ends with one line on standard error and one warning in the program's log (before
// the log's files exist, the log writes to standard error as well).
TEST(CrashKeepalive, AServerThatHasGoneEndsTheThreadWithOneLine) {
    Pair pair;
    ::close(pair.server);
    pair.server = -1;
    // Standard error into a file for the time of the test.
    const std::string errPath = TestUtil::make_temp_dir("keepalive") + "/stderr.txt";
    std::fflush(stderr);
    int saved = ::dup(2);
    int file = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    ::close(file);

    KeepaliveGuard guard = start_keepalive(pair.client);
    const auto until = Clock::now() + 20s;
    while (guard.running() && Clock::now() < until) std::this_thread::sleep_for(20ms);
    const bool ended = !guard.running();
    std::this_thread::sleep_for(1500ms);  // no second line follows
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);

    EXPECT_TRUE(ended);
    const std::string text = TestUtil::read_text(errPath);
    EXPECT_TRUE(text.starts_with("Failed to send keepalive message: " + std::string(std::strerror(EPIPE)) + "\n")) << text;
    const std::string warning = "Crash reporting has stopped: the crash handler server is gone (" +
                                std::string(std::strerror(EPIPE)) + "); a crash of this program now leaves no dump";
    const size_t first = text.find(warning);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    guard = KeepaliveGuard();  // the process lives on and the thread is already gone
}

// New servers that die at once, or that do not start: either way the starts back off, the first
// at the first failed keep-alive and each further one at least 2, 4, 8 ... s after the one before
// (not every second, as a server that went at once used to be started again).
TEST(CrashKeepalive, StartsOfNewServersBackOffWhateverEndedTheLastOne) {
    struct Case {
        const char* name;
        RenewResult result;  // Renewed: its server is gone at once; Failed: none started
    };
    const Case cases[] = {{"a server that dies at once", RenewResult::Renewed}, {"a start that fails", RenewResult::Failed}};
    struct Run {
        Pair pair;
        std::mutex mutex;
        std::vector<Clock::time_point> starts;
        KeepaliveGuard guard;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const Case& c : cases) {
        runs.push_back(std::make_unique<Run>());
        Run* run = runs.back().get();
        ::close(run->pair.server);  // the first server is gone before the first keep-alive
        run->pair.server = -1;
        const RenewResult result = c.result;
        std::shared_ptr<CrashHandlerConnection> connection = run->pair.client;
        run->guard = start_keepalive(connection, [run, result, connection](unsigned, std::string& said) {
            {
                std::lock_guard lock(run->mutex);
                run->starts.push_back(Clock::now());
            }
            if (result == RenewResult::Failed) {
                said = "no server";
                return result;
            }
            int fds[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return RenewResult::Failed;
            ::close(fds[1]);  // the new server's end: it dies at once
            connection->replace(fds[0]);
            said = "a new crash handler server (process 0) has the crash information";
            return result;
        });
    }
    // Starts at 1, 3, 7 and 15 s at the earliest: four within 16 s, where a start each second
    // made fifteen.
    std::this_thread::sleep_for(16s);
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        runs[i]->guard = KeepaliveGuard();
        const std::vector<Clock::time_point>& starts = runs[i]->starts;
        ASSERT_GE(starts.size(), 2u);
        EXPECT_LE(starts.size(), 4u);
        double pause = 2.0;
        for (size_t n = 1; n < starts.size(); ++n, pause = std::min(pause * 2, 60.0)) {
            const double gap = std::chrono::duration<double>(starts[n] - starts[n - 1]).count();
            EXPECT_GE(gap, pause - 0.01) << "start " << n;
        }
    }
}

}  // namespace
}  // namespace Mirn
