// The crash-handler keep-alive thread on a real socket pair: the bytes that reach the server's
// end, a stop before the first second, and a server that has gone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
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

}  // namespace
}  // namespace Mirn
