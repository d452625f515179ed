// The real server program, driven over its socket as the station's crash client drives it.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crash_handler_server/channel.h"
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

// A dump request is served only for the server's parent, from the parent itself.
TEST(CrashServerProcess, DumpRequestForAnotherProcessIsRefusedButAcknowledged)
{
    Fixture f;
    ServerProcess server({f.socket, "MirnVR"}, f.log, f.env);
    auto client = ChannelClient::connect(f.socket);
    ASSERT_TRUE(client);
    DumpRequest request;
    request.process_id = 1;  // not us: the kernel says the peer is this test process
    request.thread_id = 1;
    ASSERT_TRUE(client->send(CrashServer::DUMP_REQUEST_KIND, CrashServer::encode_dump_request(request)));
    EXPECT_EQ(client->receive_kind(30s), CrashServer::DUMP_ACK_KIND);
    EXPECT_EQ(server.wait_exit(10s), 0);
    std::string err = read_file(f.log);
    EXPECT_TRUE(contains(err, "[ERROR] (crash_channel::channel.cpp) failed to capture minidump: ")) << err;
    EXPECT_TRUE(contains(err, "refused")) << err;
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
        bool acked = c && c->send(CrashServer::DUMP_REQUEST_KIND, CrashServer::encode_dump_request(request)) &&
                     c->receive_kind(30s) == CrashServer::DUMP_ACK_KIND;
        ::_exit(acked ? 0 : 1);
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
    EXPECT_EQ(client->receive_kind(30s), CrashServer::DUMP_ACK_KIND);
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

}  // namespace
}  // namespace Mirn::CrashServerTest
