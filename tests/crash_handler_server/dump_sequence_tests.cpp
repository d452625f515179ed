// The dump handling sequence in this process, the writer standing in with the bytes of a real
// dump (of the waiting test child) or a cut copy of them: what the analysis decides (the crashed-in
// fields, the message, the box) and what runs whatever it decides (the upload, the clean-up).
// The box is a stand-in zenity on the PATH that records its arguments and its input, on an X
// server of the test's own (320 x 240), so that the real one is left to the test that closes it.

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "capture_server.h"
#include "crash_handler_server/app.h"
#include "crash_handler_server/minidump_writer.h"
#include "platform/process_snapshot.h"
#include "server_process.h"
#include "support/private_x_server.h"

namespace Mirn::CrashServer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using CrashServerTest::CaptureServer;
using CrashServerTest::read_file;
using CrashServerTest::TempFolder;

std::vector<uint8_t> g_written;  // what the stand-in writer writes

bool write_stand_in(int fd, const DumpRequest&, std::string& error)
{
    if (::write(fd, g_written.data(), g_written.size()) == ssize_t(g_written.size())) return true;
    error = "short write";
    return false;
}

// A requested dump of the test child waiting in pause (its main thread in the C library).
const std::vector<uint8_t>& real_dump()
{
    static const std::vector<uint8_t> bytes = [] {
        TempFolder folder;
        CrashServerTest::ChildProcess child(MIRN_CRASH_TEST_CHILD, {"-", "-", "idle", "1"}, folder.path() + "/out",
                                            folder.path() + "/err");
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (read_file(folder.path() + "/out").find("ready\n") == std::string::npos &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        Platform::ProcessSnapshot snapshot;
        std::string error;
        EXPECT_TRUE(Platform::capture_process_snapshot({child.pid(), child.pid(), 0}, {}, snapshot, error)) << error;
        ::kill(child.pid(), SIGKILL);
        return minidump_bytes(snapshot);
    }();
    return bytes;
}

// A variable of this process, put back when released.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> saved;
    ScopedEnv(const char* n, const std::optional<std::string>& value) : name(n)
    {
        if (const char* old = std::getenv(n)) saved = old;
        if (value) ::setenv(n, value->c_str(), 1);
        else ::unsetenv(n);
    }
    ~ScopedEnv()
    {
        if (saved) ::setenv(name.c_str(), saved->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

struct SequenceRun {
    std::string log;
    std::vector<std::string> zenityArgs;  // empty when the box was not asked for
    std::string zenityInput;
    int uploads = 0;
    std::string event;  // the upload's "sentry" part
    size_t entriesLeft = 0;
    std::string keptReport;  // the "<dump>.txt" beside the dump; empty when there is none
};

// How the stand-in zenity ends.
struct StandIn {
    int exitStatus = 0;
};

SequenceRun run_sequence(const std::vector<uint8_t>& dump, const CrashInfo& info, bool desktop, bool zenityOnPath,
                         StandIn standIn = {})
{
    SequenceRun result;
    g_written = dump;
    CaptureServer capture("200");
    TempFolder home, bin, sockets;
    const fs::path crashes = fs::path(home.path()) / "mirn" / "crashes";
    fs::create_directories(crashes);
    std::ofstream(fs::path(home.path()) / "mirn" / "mirn.conf") << "window : { width : 800; };\n";
    // 15 earlier dumps, and a file of someone else's that the clean-up leaves alone.
    std::ofstream(crashes / "notes.txt") << "mine";
    for (int i = 0; i < 15; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Old_Station_0123456_2020-01-01_T_00_00_%02d.dmp", i);
        std::ofstream(crashes / name) << "old";
        std::this_thread::sleep_for(15ms);
    }
    const std::string record = bin.path() + "/zenity.args", input = bin.path() + "/zenity.input";
    std::unique_ptr<TestUtil::PrivateXServer> x;
    if (desktop) x = std::make_unique<TestUtil::PrivateXServer>();
    {
        std::ofstream script(bin.path() + "/zenity");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\036' \"$a\"; done > '" << record << "'\ncat > '" << input
               << "'\n";
        script << "exit " << standIn.exitStatus << "\n";
    }
    fs::permissions(bin.path() + "/zenity", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ScopedEnv display("DISPLAY", x ? std::optional<std::string>(x->display()) : std::nullopt);
    ScopedEnv searchPath("PATH", zenityOnPath ? bin.path() + ":" + path : std::string("/nonexistent"));
    ScopedEnv local("LOCALAPPDATA", home.path());
    ScopedEnv url("MIRN_CRASH_SERVER_MINIDUMP_URL", capture.url());
    ScopedEnv ca("MIRN_CRASH_SERVER_CA_FILE", CrashServerTest::pki().ca);

    auto shared = std::make_shared<SharedCrashInfo>();
    shared->info = info;
    CrashServerHandler handler(shared, std::make_shared<LastMessageTime>(), DumpPeer{::getpid(), ::geteuid()});
    std::string error;
    std::optional<ChannelEndpoint> endpoint = ChannelEndpoint::create(sockets.path() + "/s.sock", error);
    EXPECT_TRUE(endpoint) << error;
    if (!endpoint) return result;
    ServeSettings settings;
    settings.writeDump = &write_stand_in;
    std::atomic<bool> shutdown{false};
    CrashServerTest::CapturedStderr log(sockets.path() + "/log");
    std::thread serving([&] { endpoint->serve(handler, shutdown, settings, error); });
    auto client = CrashServerTest::ChannelClient::connect(sockets.path() + "/s.sock");
    EXPECT_TRUE(client);
    if (client) {
        DumpRequest request;
        request.process_id = uint32_t(::getpid());
        request.thread_id = uint32_t(::gettid());
        EXPECT_TRUE(client->send(DUMP_REQUEST_KIND, encode_dump_request(request)));
        EXPECT_EQ(client->receive_kind(120s), DUMP_ACK_KIND);
    }
    shutdown = true;
    serving.join();
    result.log = log.text();
    if (fs::exists(record)) {
        const std::string text = read_file(record);
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\036', at);
            result.zenityArgs.push_back(text.substr(at, end - at));
            at = end + 1;
        }
    }
    result.zenityInput = fs::exists(input) ? read_file(input) : std::string();
    result.uploads = capture.requests();
    if (result.uploads > 0) {
        const auto parts = CrashServerTest::split_form(capture.head(1), capture.body(1));
        if (!parts.empty()) result.event = parts[0].content;
        EXPECT_EQ(parts.size() >= 2 ? parts[1].content : std::string(), std::string(dump.begin(), dump.end()));
    }
    for (const auto& entry : fs::directory_iterator(crashes)) {
        ++result.entriesLeft;
        if (entry.path().extension() == ".txt" && entry.path().filename() != "notes.txt")
            result.keptReport = read_file(entry.path());
    }
    return result;
}

bool has_part(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The message as the server logged it: from its first line to the end of "Build time: ...".
std::string logged_message(const std::string& log)
{
    const size_t start = log.find("MirnVR has crashed due to an unrecoverable error.");
    if (start == std::string::npos) return {};
    const size_t build = log.find("\nBuild time: ", start);
    return log.substr(start, log.find('\n', build + 1) + 1 - start);
}

const CrashInfo kInfo{"MirnVR", "0123456789abcdef", "12:55:59, Dec 18 2026", "", "llvmpipe", "", false, "unknown",
                      "unknown"};

TEST(CrashDumpSequence, AnAnalysedDumpNamesItsModuleLogsItsMessageAndShowsItInTheBox)
{
    ASSERT_TRUE(CrashServerTest::pki().ok);
    const SequenceRun run = run_sequence(real_dump(), kInfo, true, true);
    const std::string message = logged_message(run.log);
    ASSERT_FALSE(message.empty()) << run.log;
    EXPECT_TRUE(has_part(message, "\nNo crash\nThread 0 mirn_crash_test (requested dump, did not crash)\n")) << message;
    EXPECT_TRUE(has_part(message, "\nGraphics: unknown, unknown, llvmpipe\n")) << message;
    // The box: zenity's scrolled text box, its title, within the 320 x 240 screen, the logged
    // message on its input, word for word.
    const std::vector<std::string> args = {"--text-info",   "--title=Unrecoverable error", "--width=240",
                                           "--height=160",  "--font=Monospace 10",         "--ok-label=OK",
                                           "--cancel-label=Close"};
    EXPECT_EQ(run.zenityArgs, args) << run.log;
    EXPECT_EQ(run.zenityInput, message);
    EXPECT_FALSE(has_part(run.log, "Messagebox error")) << run.log;
    // The child waited in pause, in the C library: a library, so outside the program.
    EXPECT_TRUE(has_part(run.log, "Crashed in loaded library/plugin: libc.so.6")) << run.log;
    EXPECT_EQ(run.uploads, 1);
    EXPECT_TRUE(has_part(run.event, R"("crashed_outside_mirn":true,"crashed_in":"libc.so.6")")) << run.event;
    EXPECT_EQ(run.entriesLeft, 11u);  // the 10 newest dumps and the other file
}

TEST(CrashDumpSequence, WhatTheAnalysisLeavesOutAndWhatRunsWhateverItFinds)
{
    ASSERT_TRUE(CrashServerTest::pki().ok);
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> dump;
        CrashInfo info;
        bool desktop, zenity;
        bool analysed;        // the module named, the message logged
        std::string boxError;  // after "Messagebox error: "; empty: no box was refused
        bool boxShown;
    };
    CrashInfo withNul = kInfo;
    withNul.graphics_vendor = std::string("Me\0sa", 5);
    const Case cases[] = {
        {"a cut dump", [] { return std::vector<uint8_t>(real_dump().begin(), real_dump().begin() + 700); }, kInfo, true,
         true, false, "", false},
        {"no minidump at all", [] { return std::vector<uint8_t>{'M', 'D', 'M', 'P', 0, 1}; }, kInfo, true, true, false,
         "", false},
        {"no desktop", [] { return real_dump(); }, kInfo, false, true, true,
         "no desktop session to show it on (DISPLAY and WAYLAND_DISPLAY are not set)", false},
        {"no zenity", [] { return real_dump(); }, kInfo, true, false, true, "zenity is not on the PATH", false},
        {"a NUL byte in the record", [] { return real_dump(); }, withNul, true, true, true, "nul byte", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SequenceRun run = run_sequence(c.dump(), c.info, c.desktop, c.zenity);
        const std::string message = logged_message(run.log);
        EXPECT_EQ(!message.empty(), c.analysed) << run.log;
        EXPECT_EQ(has_part(run.event, R"("crashed_in":"libc.so.6")"), c.analysed) << run.event;
        EXPECT_EQ(has_part(run.event, R"("crashed_in":"unknown")"), !c.analysed) << run.event;
        if (c.boxError.empty()) {
            EXPECT_FALSE(has_part(run.log, "Messagebox error")) << run.log;
        } else {
            EXPECT_TRUE(has_part(run.log, "[ERROR] (mirn_crash_handler_server::app::app.cpp) Messagebox error: " + c.boxError))
                << run.log;
        }
        if (c.boxError == "nul byte") {
            // Counted in the message's bytes: just after "Graphics: Me".
            const size_t nul = message.find('\0');
            EXPECT_EQ(message.substr(nul - 12, 12), "Graphics: Me");
            EXPECT_TRUE(has_part(run.log, "Messagebox error: nul byte found in provided data at position: " +
                                           std::to_string(nul) + "\n"))
                << run.log;
        }
        EXPECT_EQ(!run.zenityArgs.empty(), c.boxShown) << run.log;
        EXPECT_FALSE(has_part(run.log, "Failed to construct crash message")) << run.log;
        // Whatever the analysis found: the graphics defaults, the upload and the clean-up.
        EXPECT_EQ(run.uploads, 1) << run.log;
        EXPECT_TRUE(has_part(run.event, R"("graphics_vendor":)")) << run.event;
        EXPECT_TRUE(has_part(run.event, R"("graphics_version":"unknown")")) << run.event;
        // A message whose box was not shown is kept beside the dump.
        EXPECT_EQ(run.entriesLeft, c.analysed && !c.boxShown ? 12u : 11u);
        EXPECT_FALSE(has_part(run.log, "Failed to remove old crash dumps")) << run.log;
    }
}

// A report that nobody read is kept as "<dump>.txt" beside the dump, and named: a box that
// zenity could not show, none for want of zenity. A box that was closed is read: nothing is kept.
TEST(CrashDumpSequence, AReportNobodyReadIsKeptBesideTheDumpAndNamed)
{
    ASSERT_TRUE(CrashServerTest::pki().ok);
    struct Case {
        const char* what;
        bool zenity;
        StandIn standIn;
        std::string boxError;  // empty: the box was read
    };
    const Case cases[] = {
        {"zenity failed", true, {5}, "zenity could not show the box (exit status 5)"},
        {"no zenity", false, {}, "zenity is not on the PATH"},
        {"closed", true, {1}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SequenceRun run = run_sequence(real_dump(), kInfo, true, c.zenity, c.standIn);
        const std::string message = logged_message(run.log);
        ASSERT_FALSE(message.empty()) << run.log;
        if (c.boxError.empty()) {
            EXPECT_FALSE(has_part(run.log, "Messagebox error")) << run.log;
            EXPECT_EQ(run.keptReport, "");
            EXPECT_FALSE(has_part(run.log, "is kept in")) << run.log;
            continue;
        }
        EXPECT_TRUE(has_part(run.log, "Messagebox error: " + c.boxError + "\n")) << run.log;
        EXPECT_EQ(run.keptReport, message + "\n");
        EXPECT_TRUE(has_part(run.log, "The crash report was not read (" + c.boxError + "); it is kept in ")) << run.log;
    }
}

}  // namespace
}  // namespace Mirn::CrashServer
