// The station's crash client against the real server program.

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crash_client/crash_client.h"
#include "support/test_support.h"
#include "server_process.h"

namespace Mirn::CrashClient {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

CrashInfo station_info()
{
    return {"MirnVR", "0123456789abcdef0123456789abcdef01234567", "12:55:59, Dec 18 2026", "", "", "", false,
            "unknown", "unknown"};
}

// The server's process is a child of this test: it ends itself, and is reaped here.
void reap_children()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

TEST(CrashClient, SocketNameIsAUuidInThePrivateFolder)
{
    CrashServerTest::TempFolder runtime;
    std::string error;
    std::optional<std::string> name;
    {
        const Mirn::TestUtil::ScopedEnv env({{"XDG_RUNTIME_DIR", runtime.path().c_str()}});
        name = new_socket_name(error);
    }
    ASSERT_TRUE(name) << error;
    fs::path path(*name);
    EXPECT_EQ(path.parent_path(), fs::path(runtime.path()) / "mirn");
    std::string uuid = path.filename().string();
    ASSERT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid[14], '4');
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos);
    struct stat st{};
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(CrashClient, KeepsTheServerAliveAndItsDumpRequestIsAcknowledged)
{
    CrashServerTest::TempFolder data;
    ::setenv("LOCALAPPDATA", data.path().c_str(), 1);
    auto client = start_crash_client(station_info(), MIRN_CRASH_HANDLER_SERVER);
    ASSERT_TRUE(client);
    // Well past the server's 5 s limit: the keep-alives hold it.
    std::this_thread::sleep_for(7s);
    EXPECT_TRUE(client->keepalive_running());
    std::string error;
    CrashInfo later = station_info();
    later.graphics_vendor = "Mesa";
    EXPECT_TRUE(client->send_crash_info(later, error)) << error;
    // This test is the server's parent: its own dump request passes the peer check.
    EXPECT_TRUE(client->on_crash(0, uint32_t(::getpid()), uint32_t(::gettid()), 0x40000015));
    // After one dump the server is gone: the keep-alives fail once and stop.
    auto end = std::chrono::steady_clock::now() + 20s;
    while (client->keepalive_running() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(client->keepalive_running());
    EXPECT_FALSE(client->on_crash(0, uint32_t(::getpid()), uint32_t(::gettid()), 11));
    reap_children();
}

// Every answer but the acknowledgement is a crash that was not saved: the client says so on
// standard error (the log's file too, once the log has one), in the log's line form, with the
// server's reason or its own, and reports the crash as not handled.
TEST(CrashClient, ADumpThatWasNotSavedIsSaidSoWithTheReason)
{
    CrashServerTest::TempFolder data;
    ::setenv("LOCALAPPDATA", data.path().c_str(), 1);
    auto client = start_crash_client(station_info(), MIRN_CRASH_HANDLER_SERVER);
    ASSERT_TRUE(client);
    // No crash record here (address 0): its signal is unknown.
    const std::string prefix = " [error] src/crash_client/crash_client on_crash() The crash of this program (signal "
                               "unknown) could not be saved (no dump, no report): ";
    {
        // Another process's dump: the server refuses it and says why.
        CrashServerTest::CapturedStderr err(data.path() + "/stderr");
        EXPECT_FALSE(client->on_crash(0, 1, 1, 11));
        const std::string text = err.text();
        EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z .*\r\n)"))) << text;
        EXPECT_NE(text.find(prefix + "failed to capture minidump: dump request for process 1 from process " +
                            std::to_string(::getpid()) + " (user " + std::to_string(::geteuid()) +
                            ") refused: only the station " + std::to_string(::getpid()) +
                            " may ask for its own dump\r\n"),
                  std::string::npos)
            << text;
    }
    {
        // The server has stopped after that request: no answer comes any more. Where it stops
        // decides the reason: before the request is sent, after (a clean close), or with the
        // request unread in its socket (the close then resets the connection).
        CrashServerTest::CapturedStderr err(data.path() + "/stderr2");
        EXPECT_FALSE(client->on_crash(0, uint32_t(::getpid()), uint32_t(::gettid()), 11));
        const std::string text = err.text();
        const char* reasons[] = {"the dump request could not be sent to the crash handler server: ",
                                 "the crash handler server closed the connection without an answer",
                                 "the crash handler server's answer could not be read: "};
        EXPECT_TRUE(std::any_of(std::begin(reasons), std::end(reasons),
                                [&](const char* reason) { return text.find(prefix + reason) != std::string::npos; }))
            << text;
    }
    reap_children();
}

TEST(CrashClient, EndingTheClientEndsTheServer)
{
    CrashServerTest::TempFolder data;
    ::setenv("LOCALAPPDATA", data.path().c_str(), 1);
    std::string error;
    auto socketName = new_socket_name(error);
    ASSERT_TRUE(socketName) << error;
    CrashServerTest::TempFolder logs;
    CrashServerTest::ServerProcess server({*socketName, "MirnVR"}, logs.path() + "/server.log");
    auto client = CrashHandlerClient::create(station_info(), *socketName, error);
    ASSERT_TRUE(client) << error;
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(server.running());
    client.reset();
    EXPECT_EQ(server.wait_exit(3s), 0);
    EXPECT_FALSE(fs::exists(*socketName));
    EXPECT_EQ(CrashServerTest::read_file(logs.path() + "/server.log"), "");
}

TEST(CrashClient, MissingServerProgramIsReportedAndTheProgramGoesOn)
{
    CrashServerTest::TempFolder folder;
    CrashServerTest::CapturedStderr err(folder.path() + "/stderr");
    auto client = start_crash_client(station_info(), folder.path() + "/mirn_crash_handler_server");
    EXPECT_FALSE(client);
    std::string text = err.text();
    EXPECT_TRUE(text.starts_with("Failed to spawn crash handler: ")) << text;
    EXPECT_TRUE(text.ends_with("\n"));
}

TEST(CrashClient, AServerThatNeverListensIsGivenElevenAttempts)
{
    CrashServerTest::TempFolder folder;
    std::string error;
    int attempts = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connect_with_retry(folder.path() + "/nobody.sock", error, &attempts), -1);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(attempts, 11);
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 5s);
    EXPECT_FALSE(error.empty());

    // Through the whole start: a program that starts but never listens.
    CrashServerTest::CapturedStderr err(folder.path() + "/stderr");
    auto client = start_crash_client(station_info(), "/bin/true");
    EXPECT_FALSE(client);
    std::string text = err.text();
    EXPECT_TRUE(text.starts_with("Failed to create crash handler: ")) << text;
    reap_children();
}

// A loaded machine can take longer than the eleven attempts' half second to start the server:
// the station waits for a server that still runs (one listening 1.5 s late here, by a stand-in
// that sleeps, then becomes the real server), and gives up at once on one that ended.
TEST(CrashClient, AServerThatListensLateIsWaitedForWhileItRuns)
{
    CrashServerTest::TempFolder folder;
    ::setenv("LOCALAPPDATA", folder.path().c_str(), 1);
    const std::string late = folder.path() + "/late_server";
    Mirn::TestUtil::write_text(late, "#!/bin/sh\nsleep 1.5\nexec '" MIRN_CRASH_HANDLER_SERVER "' \"$@\"\n");
    ASSERT_EQ(::chmod(late.c_str(), 0700), 0);
    pid_t server = 0;
    auto client = start_crash_client(station_info(), late, &server);
    ASSERT_TRUE(client);
    client.reset();
    std::string error;
    EXPECT_TRUE(end_crash_server(server, 20000ms, error)) << error;

    const std::string ends = folder.path() + "/ending_server";
    Mirn::TestUtil::write_text(ends, "#!/bin/sh\nexit 3\n");
    ASSERT_EQ(::chmod(ends.c_str(), 0700), 0);
    std::string failure;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(start_crash_client(station_info(), ends, &server, &failure));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kServerListenLimit / 2);
    EXPECT_TRUE(failure.starts_with("Failed to create crash handler: ")) << failure;
    reap_children();
}

TEST(CrashClient, TooLongSocketNameFailsEveryAttempt)
{
    std::string error;
    int attempts = 0;
    EXPECT_EQ(connect_with_retry("/tmp/" + std::string(103, 'x'), error, &attempts), -1);
    EXPECT_EQ(error, "specified path is too long");
    EXPECT_EQ(attempts, 11);
}

}  // namespace
}  // namespace Mirn::CrashClient

namespace Mirn::CrashClient {
namespace {

// A station process (a child of the test) with the real server; the test adopts the server
// as a sub-reaper so that it can wait for it after the station is gone.
// SIGINT, SIGTERM and SIGHUP reach the server too when they are sent to the station's process
// group (Ctrl+C in a terminal, timeout, a service manager): it lives through them and still
// serves the station, whose own end ends it.
TEST(CrashClient, TheServerOutlivesTheSignalsOfTheStationsProcessGroup)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        CrashServerTest::TempFolder data;
        ::setenv("LOCALAPPDATA", data.path().c_str(), 1);
        pid_t server = 0;
        auto client = start_crash_client(station_info(), MIRN_CRASH_HANDLER_SERVER, &server);
        ASSERT_TRUE(client);
        ASSERT_EQ(::kill(server, signal), 0);
        // Its answer comes after the signal's delivery: a server that the signal ended gives none.
        EXPECT_TRUE(client->on_crash(0, uint32_t(::getpid()), uint32_t(::gettid()), 0x40000015));
        client.reset();
        std::string error;
        EXPECT_TRUE(end_crash_server(server, 20000ms, error)) << error;
    }
}

// The station's orderly end: once its client has gone the server exits by itself at once, and
// end_crash_server reaps it; a server that does not end (stopped here) is killed at the limit.
TEST(CrashClient, EndCrashServerReapsTheServerOrKillsItAtTheLimit)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped server" : "running server");
        CrashServerTest::TempFolder data;
        ::setenv("LOCALAPPDATA", data.path().c_str(), 1);
        pid_t server = 0;
        auto client = start_crash_client(station_info(), MIRN_CRASH_HANDLER_SERVER, &server);
        ASSERT_TRUE(client);
        ASSERT_GT(server, 0);
        if (stopped) {
            ASSERT_EQ(::kill(server, SIGSTOP), 0);
        }
        client.reset();
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        // A limit no loaded machine reaches for a running server; the stopped one waits it out.
        const std::chrono::milliseconds limit = stopped ? 500ms : 20000ms;
        EXPECT_EQ(end_crash_server(server, limit, error), !stopped) << error;
        const auto took = std::chrono::steady_clock::now() - start;
        if (stopped) {
            EXPECT_GE(took, limit);
            EXPECT_NE(error.find("still ran 500 ms after the station closed its connection, and was killed"),
                      std::string::npos)
                << error;
        }
        // Reaped: no zombie is left, and the pid is no child of this process any more.
        errno = 0;
        EXPECT_EQ(::waitpid(server, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

TEST(CrashClient, AKilledStationEndsTheServerAtOnceAStoppedOneWithinSixSeconds)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    struct Case {
        int signal;
        std::chrono::milliseconds atLeast, atMost;
    };
    // Stopped: the keep-alives end; the server stops 5-6 s after the last one (up to 1 s
    // before the stop), with room for a loaded machine.
    const Case cases[] = {{SIGKILL, 0ms, 3000ms}, {SIGSTOP, 4000ms, 10000ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        CrashServerTest::TempFolder data;
        ::setenv("LOCALAPPDATA", data.path().c_str(), 1);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        pid_t station = ::fork();
        if (station == 0) {
            ::close(pipeFds[0]);
            pid_t server = 0;
            auto client = start_crash_client(station_info(), MIRN_CRASH_HANDLER_SERVER, &server);
            if (!client) ::_exit(2);
            ssize_t written = ::write(pipeFds[1], &server, sizeof server);
            (void)written;
            while (true) ::pause();
        }
        ::close(pipeFds[1]);
        pid_t server = 0;
        ASSERT_EQ(::read(pipeFds[0], &server, sizeof server), ssize_t(sizeof server));
        ::close(pipeFds[0]);
        std::this_thread::sleep_for(1500ms);  // a keep-alive or two have gone
        auto signalled = std::chrono::steady_clock::now();
        ::kill(station, c.signal);
        // Ended: gone, or a zombie (a stopped station does not reap it).
        auto ended = [server] {
            std::string stat = CrashServerTest::read_file("/proc/" + std::to_string(server) + "/stat");
            size_t paren = stat.rfind(')');
            return paren == std::string::npos || stat.substr(paren + 2, 1) == "Z";
        };
        while (!ended() && std::chrono::steady_clock::now() - signalled < 30s) std::this_thread::sleep_for(5ms);
        auto took = std::chrono::steady_clock::now() - signalled;
        EXPECT_TRUE(ended());
        EXPECT_GE(took, c.atLeast);
        EXPECT_LE(took, c.atMost);
        // With the station gone the server comes to this process, which reads its status.
        int status = 0;
        ::kill(station, SIGKILL);
        ::waitpid(station, &status, 0);
        pid_t reaped = -1;
        auto end = std::chrono::steady_clock::now() + 10s;
        while ((reaped = ::waitpid(server, &status, WNOHANG)) != server && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(reaped, server);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
}

}  // namespace
}  // namespace Mirn::CrashClient
