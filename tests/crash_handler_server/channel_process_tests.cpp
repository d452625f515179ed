// The real server program, driven over its socket as the station's crash client drives it.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crash_handler_server/channel.h"
#include "crash_handler_server/crash_info.h"
#include "crash_handler_server/dump_folder.h"
#include "server_process.h"

namespace Mirn::CrashServerTest {
namespace {

using namespace std::chrono_literals;
using CrashServer::DumpRequest;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct Fixture {
    TempFolder folder;
    std::string socket = folder.path() + "/s.sock";
    std::string log = folder.path() + "/server.log";
    std::vector<std::string> env = {"LOCALAPPDATA=" + folder.path() + "/data"};
    // The same without a desktop session: the server's message boxes have nowhere to show.
    std::vector<std::string> headless() const {
        std::vector<std::string> out = env;
        out.push_back("DISPLAY=");
        out.push_back("WAYLAND_DISPLAY=");
        return out;
    }
};

TEST(CrashServerProcess, MissingArgumentsEndWithStatusZero)
{
    Fixture f;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {{{}, "Please provide a socket name"}, {{f.socket}, "Please provide an application name"}};
    for (const Case& c : cases) {
        ServerProcess server(c.args, f.log, f.env);
        ASSERT_EQ(server.wait_exit(30s), 0);
        std::vector<std::string> lines = lines_of(read_file(f.log));
        ASSERT_EQ(lines.size(), 1u) << read_file(f.log);
        EXPECT_TRUE(lines[0].ends_with(" [ERROR] (mirn_crash_handler_server::main.cpp) " + c.message)) << lines[0];
        EXPECT_FALSE(std::filesystem::exists(f.socket));
    }
}

TEST(CrashServerProcess, SocketPathOf108BytesIsFatal)
{
    Fixture f;
    std::string path = f.folder.path() + "/";
    path += std::string(108 - path.size(), 's');
    ASSERT_EQ(path.size(), 108u);
    ServerProcess server({path, "MirnVR"}, f.log, f.env);
    EXPECT_EQ(server.wait_exit(30s), 101);
    std::string err = read_file(f.log);
    EXPECT_TRUE(contains(err, "failed to create crash handler server")) << err;
    EXPECT_TRUE(contains(err, "specified path is too long")) << err;
    EXPECT_FALSE(ChannelClient::connect(path, 200ms));
}

TEST(CrashServerProcess, SocketInAFolderOthersMayEnterIsFatal)
{
    Fixture f;
    std::string open = f.folder.path() + "/open";
    std::filesystem::create_directory(open);
    std::filesystem::permissions(open, std::filesystem::perms::all);
    ServerProcess server({open + "/s.sock", "MirnVR"}, f.log, f.env);
    EXPECT_EQ(server.wait_exit(30s), 101);
    EXPECT_TRUE(contains(read_file(f.log), "is open to others")) << read_file(f.log);
}

TEST(CrashServerProcess, PingIsAnsweredAndClientEndStopsTheServerAtOnce)
{
    Fixture f;
    ServerProcess server({f.socket, "MirnVR", "ignored", "extra"}, f.log, f.env);
    auto client = ChannelClient::connect(f.socket);
    ASSERT_TRUE(client);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(client->send(CrashServer::PING_KIND));
        EXPECT_EQ(client->receive_kind(10s), CrashServer::PONG_KIND);
    }
    EXPECT_TRUE(server.running());
    client->close();
    // "At once": the loop's 10 ms pass plus process exit, with room for a loaded machine.
    EXPECT_EQ(server.wait_exit(3s), 0);
    EXPECT_FALSE(std::filesystem::exists(f.socket));
    EXPECT_EQ(read_file(f.log), "");
}

TEST(CrashServerProcess, UserMessagesKeepItAliveAndSilenceEndsItAfterFiveSeconds)
{
    Fixture f;
    ServerProcess server({f.socket, "MirnVR"}, f.log, f.env);
    auto client = ChannelClient::connect(f.socket);
    ASSERT_TRUE(client);
    // User kind 7 (wire kind 11) for 7 s: well past the 5 s limit, the server stays.
    auto lastUser = std::chrono::steady_clock::now();
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(client->send(CrashServer::USER_KIND_OFFSET + 7, "x"));
        lastUser = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(server.running()) << "after " << i + 1 << " s";
    }
    // Then only pings: answered, but they are no user messages.
    std::optional<int> status;
    while (!(status = server.wait_exit(500ms))) {
        ASSERT_LT(std::chrono::steady_clock::now() - lastUser, 20s);
        if (client->send(CrashServer::PING_KIND)) client->receive_kind(2s);
    }
    auto silent = std::chrono::steady_clock::now() - lastUser;
    EXPECT_EQ(*status, 0);
    EXPECT_GT(silent, 5s);
    EXPECT_LT(silent, 12s);  // 5-6 s on an idle machine
    EXPECT_FALSE(std::filesystem::exists(f.socket));
}

TEST(CrashServerProcess, NoClientAtAllEndsAfterFiveSeconds)
{
    Fixture f;
    auto start = std::chrono::steady_clock::now();
    ServerProcess server({f.socket, "MirnVR"}, f.log, f.env);
    ASSERT_EQ(server.wait_exit(30s), 0);
    auto lived = std::chrono::steady_clock::now() - start;
    EXPECT_GT(lived, 5s);
    EXPECT_LT(lived, 15s);
}

TEST(CrashServerProcess, ASecondClientLeavingStopsTheServer)
{
    Fixture f;
    ServerProcess server({f.socket, "MirnVR"}, f.log, f.env);
    auto first = ChannelClient::connect(f.socket);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->send(CrashServer::PING_KIND));
    ASSERT_EQ(first->receive_kind(10s), CrashServer::PONG_KIND);
    {
        auto second = ChannelClient::connect(f.socket);
        ASSERT_TRUE(second);
        ASSERT_TRUE(second->send(CrashServer::PING_KIND));
        ASSERT_EQ(second->receive_kind(10s), CrashServer::PONG_KIND);
    }
    EXPECT_EQ(server.wait_exit(3s), 0);
    EXPECT_FALSE(first->receive_kind(1s));
}

TEST(CrashServerProcess, AnOversizedMessageDropsItsClient)
{
    Fixture f;
    ServerProcess server({f.socket, "MirnVR"}, f.log, f.env);
    auto client = ChannelClient::connect(f.socket);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send_raw(CrashServer::encode_header(404, 0xffffffffu)));
    EXPECT_EQ(server.wait_exit(10s), 0);
    EXPECT_TRUE(contains(read_file(f.log), "[WARN] (crash_channel::channel.cpp) dropping a client")) << read_file(f.log);
}

TEST(CrashServerProcess, LogFilterFromTheEnvironment)
{
    struct Case {
        std::string filter;  // empty: unset
        bool warnShown;
    };
    const Case cases[] = {{"", true}, {"error", false}, {"info,crash_channel=error", false}, {"crash_channel=warn", true}};
    for (const Case& c : cases) {
        Fixture f;
        if (!c.filter.empty()) f.env.push_back("MIRN_CRASH_LOG=" + c.filter);
        ServerProcess server({f.socket, "MirnVR"}, f.log, f.env);
        auto client = ChannelClient::connect(f.socket);
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->send(CrashServer::USER_KIND_OFFSET + CrashServer::CLIENT_INFO_KIND, "{"));
        ASSERT_TRUE(client->send_raw(CrashServer::encode_header(404, 0xffffffffu)));
        EXPECT_EQ(server.wait_exit(10s), 0);
        std::string err = read_file(f.log);
        EXPECT_EQ(contains(err, "[WARN] (crash_channel::channel.cpp) dropping a client"), c.warnShown) << c.filter << err;
        EXPECT_EQ(contains(err, "[ERROR] (mirn_crash_handler_server::app::app.cpp) Failed to deserialize"),
                  c.filter != "crash_channel=warn")
            << c.filter << err;
    }
}

TEST(CrashServerProcess, UnreadableCrashInformationIsLoggedAndKeepsItAlive)
{
    Fixture f;
    ServerProcess server({f.socket, "MirnVR"}, f.log, f.env);
    auto client = ChannelClient::connect(f.socket);
    ASSERT_TRUE(client);
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(client->send(CrashServer::USER_KIND_OFFSET + CrashServer::CLIENT_INFO_KIND, "not json"));
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(server.running());
    }
    client->close();
    ASSERT_EQ(server.wait_exit(5s), 0);
    std::vector<std::string> lines = lines_of(read_file(f.log));
    ASSERT_EQ(lines.size(), 7u) << read_file(f.log);
    for (const std::string& line : lines)
        EXPECT_TRUE(contains(line, " [ERROR] (mirn_crash_handler_server::app::app.cpp) "
                                   "Failed to deserialize client info message: ")) << line;
}

// A dump request is served only for the server's parent, from the parent itself; a refused one
// is answered as the failure it is, with the reason.
TEST(CrashServerProcess, DumpRequestForAnotherProcessIsRefusedWithItsReason)
{
    Fixture f;
    ServerProcess server({f.socket, "MirnVR"}, f.log, f.env);
    auto client = ChannelClient::connect(f.socket);
    ASSERT_TRUE(client);
    DumpRequest request;
    request.process_id = 1;  // not us: the kernel says the peer is this test process
    request.thread_id = 1;
    ASSERT_TRUE(client->send(CrashServer::DUMP_REQUEST_KIND, CrashServer::encode_dump_request(request)));
    const std::optional<ChannelClient::Message> answer = client->receive(30s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, CrashServer::DUMP_FAILED_KIND);
    EXPECT_EQ(answer->body, "failed to capture minidump: dump request for process 1 from process " +
                                std::to_string(::getpid()) + " (user " + std::to_string(::geteuid()) +
                                ") refused: only the station " + std::to_string(::getpid()) +
                                " may ask for its own dump");
    EXPECT_EQ(server.wait_exit(10s), 0);
    std::string err = read_file(f.log);
    EXPECT_TRUE(contains(err, "[ERROR] (crash_channel::channel.cpp) " + answer->body + "\n")) << err;
    EXPECT_FALSE(std::filesystem::exists(f.folder.path() + "/data/mirn/crashes"));
}

TEST(CrashServerProcess, DumpRequestFromAProcessNotItsParentIsRefused)
{
    Fixture f;
    ServerProcess second({f.socket, "MirnVR"}, f.log, f.env);
    // A child of the test (a sibling of the server) asks for a dump of itself.
    pid_t child = ::fork();
    if (child == 0) {
        auto c = ChannelClient::connect(f.socket);
        DumpRequest request;
        request.process_id = uint32_t(::getpid());
        request.thread_id = uint32_t(::getpid());
        bool refused = c && c->send(CrashServer::DUMP_REQUEST_KIND, CrashServer::encode_dump_request(request)) &&
                       c->receive_kind(30s) == CrashServer::DUMP_FAILED_KIND;
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(second.wait_exit(10s), 0);
    std::string err = read_file(f.log);
    EXPECT_TRUE(contains(err, "failed to capture minidump: ")) << err;
    EXPECT_FALSE(std::filesystem::exists(f.folder.path() + "/data/mirn/crashes"));
}

TEST(CrashServerProcess, DumpRequestFromItsParentReachesTheDumpStep)
{
    Fixture f;
    ServerProcess server({f.socket, "MirnVR"}, f.log, f.env);
    auto client = ChannelClient::connect(f.socket);
    ASSERT_TRUE(client);
    // Two records: the later one replaces the whole earlier one, the command line's name and
    // the hash included (an empty hash names the dump "unknown").
    ASSERT_TRUE(client->send(CrashServer::USER_KIND_OFFSET + CrashServer::CLIENT_INFO_KIND,
                             R"({"application_name":"MirnVR","git_hash":"0123456789abcdef","build_time":"t",)"
                             R"("graphics_vendor":"","graphics_renderer":"","graphics_version":"",)"
                             R"("crashed_outside_mirn":false,"crashed_in":"unknown","hostname":"unknown"})"));
    ASSERT_TRUE(client->send(CrashServer::USER_KIND_OFFSET + CrashServer::CLIENT_INFO_KIND,
                             R"({"application_name":"Mirn Streamer","git_hash":"","build_time":"",)"
                             R"("graphics_vendor":"","graphics_renderer":"","graphics_version":"",)"
                             R"("crashed_outside_mirn":false,"crashed_in":"unknown","hostname":"unknown"})"));
    DumpRequest request;
    request.exception_pointers = 0x00007f0012345678;
    request.process_id = uint32_t(::getpid());
    request.thread_id = uint32_t(::gettid());
    request.exception_code = 0x40000015;
    ASSERT_TRUE(client->send(CrashServer::DUMP_REQUEST_KIND, CrashServer::encode_dump_request(request)));
    // No dump was written: the answer says so, with the writer's reason.
    const std::optional<ChannelClient::Message> answer = client->receive(30s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, CrashServer::DUMP_FAILED_KIND);
    EXPECT_EQ(answer->body, "failed to write minidump: cannot read the crash record at 0x00007f0012345678 of process " +
                                std::to_string(::getpid()) + ": " + std::strerror(EFAULT));
    EXPECT_EQ(server.wait_exit(10s), 0);
    const std::vector<std::string> lines = lines_of(read_file(f.log));
    ASSERT_EQ(lines.size(), 3u) << read_file(f.log);
    EXPECT_TRUE(lines[0].ends_with(" [INFO] (mirn_crash_handler_server::app::app.cpp) Dump request from process " +
                                   std::to_string(::getpid()) + ": thread " + std::to_string(::gettid()) +
                                   ", exception code 0x40000015, crash record at 0x00007f0012345678"))
        << lines[0];
    const std::string pathLine = " [INFO] (mirn_crash_handler_server::app::app.cpp) Minidump file path: " +
                                 f.folder.path() + "/data/mirn/crashes/Mirn_Streamer_unknown_20";
    EXPECT_NE(lines[1].find(pathLine), std::string::npos) << lines[1];
    // The address names no crash record of this process: the writer refuses, and nothing after
    // the dump runs.
    EXPECT_TRUE(lines[2].ends_with(" [ERROR] (mirn_crash_handler_server::app::app.cpp) failed to write minidump: "
                                   "cannot read the crash record at 0x00007f0012345678 of process " +
                                   std::to_string(::getpid()) + ": " + std::strerror(EFAULT)))
        << lines[2];
    // The crash folder was made for the dump; the file stays as the writer left it.
    std::vector<std::filesystem::path> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(f.folder.path() + "/data/mirn/crashes"))
        dumps.push_back(entry.path());
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(dumps[0].filename().string().starts_with("Mirn_Streamer_unknown_20")) << dumps[0];
    EXPECT_EQ(dumps[0].extension(), ".dmp");
}

// What `folder` holds, every entry below it with its contents; nothing when it is missing.
std::map<std::string, std::string> contents_of(const std::string& folder)
{
    std::map<std::string, std::string> found;
    if (!std::filesystem::exists(folder)) return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        found[entry.path().string()] = entry.is_regular_file() ? read_file(entry.path().string()) : "<folder>";
    return found;
}

// A crash record whose name is all the test wants it to be, from the station (this process).
std::string record_named(const std::string& name)
{
    CrashServer::CrashInfo info{name, "../../../x", "t", "", "", "", false, "unknown", "unknown"};
    return CrashServer::crash_info_to_json(info);
}

// A requested dump of this process (no crash record): a real dump, written by the real server.
CrashServer::DumpRequest dump_of_this_process()
{
    DumpRequest request;
    request.process_id = uint32_t(::getpid());
    request.thread_id = uint32_t(::gettid());
    request.exception_code = 0x40000015;
    return request;
}

// A hostile name, sent in the station's record or given on the command line, with no crash
// folder yet: the dump is one file directly in the crash folder (made for it), and the folder
// beside it (20 entries named as dumps are, one of them a folder with files) stays as it was.
TEST(CrashServerProcess, HostileNamesPutTheDumpInTheCrashFolderAndTouchNothingBesideIt)
{
    struct Case {
        const char* what;
        std::string recordName;   // empty: no record, the command line's name stands
        std::string commandName;
    };
    Fixture probe;
    const Case cases[] = {
        {"absolute", "", "MirnVR"},  // recordName filled below: it names this case's own folder
        {"../", "../victim/MirnVR", "MirnVR"},
        {"..\\", "..\\victim\\MirnVR", "MirnVR"},
        {"NUL", std::string("Mirn\0/../victim", 15), "MirnVR"},
        {"300 bytes", std::string(290, 'a') + "/../victim", "MirnVR"},
        {"command line", "", "../victim"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const std::string mirn = f.folder.path() + "/data/mirn";
        const std::string crashes = mirn + "/crashes", victim = mirn + "/victim";
        std::filesystem::create_directories(victim + "/inner");
        for (int i = 0; i < 19; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "MirnVR_0123456_2020-01-01_T_00_00_%02d.dmp", i);
            std::ofstream(victim + "/" + name) << "keep " << i;
        }
        std::ofstream(victim + "/inner/notes.txt") << "keep inner";
        const std::map<std::string, std::string> before = contents_of(f.folder.path());
        const std::string recordName = std::string(c.what) == "absolute" ? victim + "/MirnVR" : c.recordName;

        ServerProcess server({f.socket, c.commandName}, f.log, f.headless());
        auto client = ChannelClient::connect(f.socket);
        ASSERT_TRUE(client);
        if (!recordName.empty()) {
            ASSERT_TRUE(client->send(CrashServer::USER_KIND_OFFSET + CrashServer::CLIENT_INFO_KIND, record_named(recordName)));
        }
        ASSERT_TRUE(client->send(CrashServer::DUMP_REQUEST_KIND, CrashServer::encode_dump_request(dump_of_this_process())));
        EXPECT_EQ(client->receive_kind(120s), CrashServer::DUMP_ACK_KIND);
        EXPECT_EQ(server.wait_exit(30s), 0);
        const std::string log = read_file(f.log);
        EXPECT_TRUE(contains(log, "Wrote minidump to disk")) << log;

        std::vector<std::filesystem::path> dumps;
        // Beside the dump only its report, kept since no box could show it (a headless server).
        std::vector<std::filesystem::path> reports;
        for (const auto& entry : std::filesystem::directory_iterator(crashes)) {
            (entry.path().extension() == ".txt" ? reports : dumps).push_back(entry.path());
        }
        EXPECT_LE(reports.size(), 1u);
        if (!reports.empty()) {
            EXPECT_TRUE(contains(log, "The crash report was not read (")) << log;
        }
        ASSERT_EQ(dumps.size(), 1u) << log;
        EXPECT_TRUE(std::filesystem::is_regular_file(dumps[0]));
        EXPECT_TRUE(CrashServer::is_dump_file_name(dumps[0].filename().string())) << dumps[0];
        EXPECT_EQ(read_file(dumps[0].string()).substr(0, 4), "MDMP");
        // Nothing else anywhere changed: only the crash folder and its dump (and the server's log)
        // are new.
        std::map<std::string, std::string> after = contents_of(f.folder.path());
        after.erase(crashes);
        after.erase(dumps[0].string());
        for (const auto& report : reports) after.erase(report.string());
        after.erase(f.log);
        std::map<std::string, std::string> expected = before;
        expected.erase(f.log);
        EXPECT_EQ(after, expected);
    }
}

// The crash folder cannot be made (the product folder is a file): the reason is the system's,
// and the station's answer is the failure with that reason.
TEST(CrashServerProcess, ACrashFolderThatCannotBeMadeGivesTheReason)
{
    Fixture f;
    std::filesystem::create_directories(f.folder.path() + "/data");
    std::ofstream(f.folder.path() + "/data/mirn") << "a file where the folder would be";
    ServerProcess server({f.socket, "MirnVR"}, f.log, f.env);
    auto client = ChannelClient::connect(f.socket);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send(CrashServer::DUMP_REQUEST_KIND, CrashServer::encode_dump_request(dump_of_this_process())));
    const std::string reason = "failed to capture minidump: cannot create " + f.folder.path() + "/data/mirn/crashes: " +
                               std::strerror(ENOTDIR);
    const std::optional<ChannelClient::Message> answer = client->receive(60s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, CrashServer::DUMP_FAILED_KIND);
    EXPECT_EQ(answer->body, reason);
    EXPECT_EQ(server.wait_exit(30s), 0);
    const std::string log = read_file(f.log);
    EXPECT_TRUE(contains(log, reason)) << log;
    EXPECT_FALSE(contains(log, "Success")) << log;
}

// A neighbour process (a child of this test, not the server's parent) connects again and again
// and trickles its messages a byte every 0.9 s. The station (this process) is served as if it
// were alone: its pings are answered at once, its keep-alives hold the server well past 5 s, the
// neighbour's leaving ends nothing, and its dump request is answered with a written dump.
TEST(CrashServerProcess, ATricklingNeighbourNeitherHoldsNorEndsTheServer)
{
    Fixture f;
    ServerProcess server({f.socket, "MirnVR"}, f.log, f.headless());
    auto station = ChannelClient::connect(f.socket);
    ASSERT_TRUE(station);
    const pid_t neighbour = ::fork();
    if (neighbour == 0) {
        const std::string message = CrashServer::encode_header(CrashServer::USER_KIND_OFFSET + 300, 400) +
                                    std::string(400, 'k');
        while (true) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, f.socket.data(), f.socket.size());
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                for (char byte : message) {
                    if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) break;
                    ::usleep(900000);
                }
            }
            ::close(fd);
            ::usleep(100000);
        }
    }
    ASSERT_GT(neighbour, 0);
    struct Reap {
        pid_t pid;
        ~Reap()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{neighbour};

    double slowestPong = 0;
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(station->send(CrashServer::USER_KIND_OFFSET + CrashServer::KEEPALIVE_KIND, "keepalive"));
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(station->send(CrashServer::PING_KIND));
        EXPECT_EQ(station->receive_kind(10s), CrashServer::PONG_KIND);
        slowestPong = std::max(slowestPong, std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(server.running()) << "after " << i + 1 << " s: " << read_file(f.log);
    }
    EXPECT_LT(slowestPong, 0.5);
    ASSERT_TRUE(station->send(CrashServer::DUMP_REQUEST_KIND, CrashServer::encode_dump_request(dump_of_this_process())));
    EXPECT_EQ(station->receive_kind(60s), CrashServer::DUMP_ACK_KIND);
    EXPECT_EQ(server.wait_exit(30s), 0);
    const std::string log = read_file(f.log);
    EXPECT_TRUE(contains(log, "Wrote minidump to disk")) << log;
    EXPECT_TRUE(contains(log, "[WARN] (crash_channel::channel.cpp) dropping a client whose message stayed incomplete "
                              "for 1000 ms"))
        << log;
}

// A neighbour holds 200 connections and pings each every second: the server holds 16 of them
// and answers their pings, closes the others as they come, says so in two lines at most (the
// first refusal and a sum at the end), and serves the station (this process) as if it were
// alone, its dump included.
TEST(CrashServerProcess, ANeighbourGetsSixteenConnectionsAndTwoLinesAtMost)
{
    Fixture f;
    ServerProcess server({f.socket, "MirnVR"}, f.log, f.headless());
    auto station = ChannelClient::connect(f.socket);
    ASSERT_TRUE(station);
    ASSERT_TRUE(station->send(CrashServer::PING_KIND));
    ASSERT_EQ(station->receive_kind(10s), CrashServer::PONG_KIND);
    const std::string floodOut = f.folder.path() + "/flood.out";
    ChildProcess neighbour(MIRN_CRASH_TEST_CHILD, {"flood", f.socket, "200"}, floodOut, "");
    double slowestPong = 0;
    // A keep-alive a second (the sleep paces them), for eight seconds and on until the neighbour
    // has reported four rounds: one that waits for a core on a loaded machine reports later.
    for (int i = 0; i < 8 || (i < 60 && flood_rounds(read_file(floodOut)).size() < 4); ++i) {
        ASSERT_TRUE(station->send(CrashServer::USER_KIND_OFFSET + CrashServer::KEEPALIVE_KIND, "keepalive"));
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(station->send(CrashServer::PING_KIND));
        EXPECT_EQ(station->receive_kind(10s), CrashServer::PONG_KIND);
        slowestPong = std::max(slowestPong, std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(server.running()) << read_file(f.log);
    }
    EXPECT_LT(slowestPong, 1.0);
    const std::vector<FloodRound> rounds = flood_rounds(read_file(floodOut));
    ASSERT_GE(rounds.size(), 4u) << read_file(floodOut);
    size_t mostAnswered = 0;
    for (const FloodRound& r : rounds) mostAnswered = std::max(mostAnswered, r.answered);
    EXPECT_EQ(mostAnswered, CrashServer::kMaxOtherClients) << read_file(floodOut);
    EXPECT_EQ(rounds.back().answered, CrashServer::kMaxOtherClients) << read_file(floodOut);

    ASSERT_TRUE(station->send(CrashServer::DUMP_REQUEST_KIND, CrashServer::encode_dump_request(dump_of_this_process())));
    EXPECT_EQ(station->receive_kind(120s), CrashServer::DUMP_ACK_KIND);
    EXPECT_EQ(server.wait_exit(30s), 0);
    const std::string log = read_file(f.log);
    EXPECT_TRUE(contains(log, "Wrote minidump to disk")) << log;
    EXPECT_TRUE(contains(log, "[WARN] (crash_channel::channel.cpp) refused a connection from process " +
                                  std::to_string(neighbour.pid()) + " (user " + std::to_string(::geteuid()) +
                                  "): 16 connections besides the station's are open\n"))
        << log;
    EXPECT_GE(lines_with(log, "refused"), 1u) << log;
    EXPECT_LE(lines_with(log, "refused"), 2u) << log;
    EXPECT_EQ(lines_with(log, "accept"), 0u) << log;
}

// With no descriptor left for a new connection (a soft limit of 5: the standard streams, the
// listener and the station's connection), the failing accept is logged once and the listener
// rests; the station's pings are still answered, and its dump request, for which no file can be
// opened either, is answered as the failure, with the system's reason.
TEST(CrashServerProcess, WithoutDescriptorsAcceptFailsOnceInTheLogAndTheDumpFailsWithTheReason)
{
    Fixture f;
    ChildProcess server("/usr/bin/prlimit", {"--nofile=5:", "--", MIRN_CRASH_HANDLER_SERVER, f.socket, "MirnVR"}, "",
                        f.log, f.env);
    auto station = ChannelClient::connect(f.socket);
    ASSERT_TRUE(station);
    ASSERT_TRUE(station->send(CrashServer::PING_KIND));
    ASSERT_EQ(station->receive_kind(10s), CrashServer::PONG_KIND);
    ChildProcess neighbour(MIRN_CRASH_TEST_CHILD, {"flood", f.socket, "5"}, f.folder.path() + "/flood.out", "");
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(station->send(CrashServer::USER_KIND_OFFSET + CrashServer::KEEPALIVE_KIND, "keepalive"));
        ASSERT_TRUE(station->send(CrashServer::PING_KIND));
        EXPECT_EQ(station->receive_kind(10s), CrashServer::PONG_KIND);
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(server.running()) << read_file(f.log);
    }
    ASSERT_TRUE(station->send(CrashServer::DUMP_REQUEST_KIND, CrashServer::encode_dump_request(dump_of_this_process())));
    const std::optional<ChannelClient::Message> answer = station->receive(60s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, CrashServer::DUMP_FAILED_KIND);
    EXPECT_TRUE(answer->body.starts_with("failed to capture minidump: " + f.folder.path() + "/data/mirn/crashes/MirnVR_"))
        << answer->body;
    EXPECT_TRUE(answer->body.ends_with(std::string(".dmp: ") + std::strerror(EMFILE))) << answer->body;
    EXPECT_EQ(server.wait_exit(30s), 0);
    const std::string log = read_file(f.log);
    EXPECT_EQ(lines_with(log, "[ERROR] (crash_channel::channel.cpp) failed to accept socket connection: " +
                                  std::string(std::strerror(EMFILE)) + "; trying again every 250 ms"),
              1u)
        << log;
    // At most the sum of the repeats besides.
    EXPECT_LE(lines_with(log, "accept"), 2u) << log;
}

}  // namespace
}  // namespace Mirn::CrashServerTest
