// The test child (child/crash_child.cpp) with the real crash client and the real server beside
// it crashes on purpose in each way; its dump, report, upload and end are checked against
// independent tools: eu-addr2line names the functions at the report's module + offset, lldb-14
// opens the dump, the upload reaches a real HTTPS server, xdotool closes the real zenity box on
// an X server of the test's own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "capture_server.h"
#include "crash_handler_server/minidump_reader.h"
#include "crash_handler_server/stack_trace.h"
#include "server_process.h"
#include "support/private_x_server.h"

namespace Mirn::CrashServer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using CrashServerTest::CaptureServer;
using CrashServerTest::ChildProcess;
using CrashServerTest::command_output;
using CrashServerTest::flood_rounds;
using CrashServerTest::FloodRound;
using CrashServerTest::lines_with;
using CrashServerTest::read_file;
using CrashServerTest::TempFolder;

const std::string kSecret = "MIRN-PLANTED-SECRET-3c9d0e55a1";

// eu-addr2line's function name at the ELF address `offset` of a file.
std::string function_at(const std::string& file, uint64_t offset)
{
    char address[32];
    std::snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(offset));
    const std::string out = command_output("eu-addr2line -f -e '" + file + "' " + address + " 2>/dev/null");
    return out.substr(0, out.find('\n'));
}

// Core files of the crashes on purpose would only fill the disk: none while this lives.
struct NoCoreFiles {
    rlimit saved{};
    NoCoreFiles()
    {
        ::getrlimit(RLIMIT_CORE, &saved);
        const rlimit none{0, saved.rlim_max};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreFiles() { ::setrlimit(RLIMIT_CORE, &saved); }
};

struct ReportFrame {
    std::string module;
    uint64_t offset = 0;
    std::string foundBy;
};

struct Report {
    std::string text;  // from the application line to the build time line
    std::string threadLine;
    std::vector<ReportFrame> frames;
};

// The crash message the server logged: its first line carries the log line's prefix.
Report report_in(const std::string& log)
{
    Report r;
    const std::string first = "MirnVR has crashed due to an unrecoverable error.\n";
    const size_t start = log.find(first);
    if (start == std::string::npos) return r;
    const size_t end = log.find('\n', log.find("\nBuild time: ", start) + 1);
    r.text = log.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
    const std::regex frameLine(R"(^ ?\d+  (\S+) \+ 0x([0-9a-f]+)$)");
    std::istringstream lines(r.text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (line.starts_with("Thread ")) r.threadLine = line;
        if (std::regex_match(line, m, frameLine)) r.frames.push_back({m[1], std::stoull(m[2], nullptr, 16), ""});
        if (line.starts_with("    Found by: ") && !r.frames.empty()) r.frames.back().foundBy = line.substr(14);
    }
    return r;
}

// One crash of the child: its home folder with mirn.conf, its output and the server's log.
struct CrashRun {
    TempFolder home;
    fs::path crashes = fs::path(home.path()) / "mirn" / "crashes";
    std::optional<int> status;
    std::string out, log;
    fs::path dump;
    double secondsToDump = -1;
};

// `prepare` runs after the home folder is made, before the child starts. With `during`, the
// child waits before its crash for the file "crash_now" in its home folder, which `during`
// makes while the child runs.
std::unique_ptr<CrashRun> crash_child(const std::string& how, const std::string& uploadUrl,
                                      const std::vector<std::string>& extraEnv = {}, int oldDumps = 0,
                                      const std::function<void(CrashRun&)>& prepare = {},
                                      const std::function<void(CrashRun&, pid_t)>& during = {})
{
    auto run = std::make_unique<CrashRun>();
    fs::create_directories(run->crashes);
    if (prepare) prepare(*run);
    std::ofstream(fs::path(run->home.path()) / "mirn" / "mirn.conf") << "config : { window : { width : 800; }; };\n";
    if (oldDumps > 0) std::ofstream(run->crashes / "notes.txt") << "not a dump";
    for (int i = 0; i < oldDumps; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Old_Station_0123456_2020-01-01_T_00_00_%02d.dmp", i);
        std::ofstream(run->crashes / name) << "old";
        std::this_thread::sleep_for(15ms);
    }
    std::vector<std::string> env = {"LOCALAPPDATA=" + run->home.path(), "MIRN_CRASH_SERVER_MINIDUMP_URL=" + uploadUrl,
                                    "MIRN_CRASH_SERVER_CA_FILE=" + CrashServerTest::pki().ca,
                                    "MIRN_TEST_SECRET=" + kSecret};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    if (during) env.push_back("MIRN_TEST_CRASH_WHEN=" + run->home.path() + "/crash_now");
    const std::string outFile = run->home.path() + "/out", errFile = run->home.path() + "/err";
    const auto started = std::chrono::steady_clock::now();
    ChildProcess child(MIRN_CRASH_TEST_CHILD, {MIRN_CRASH_HANDLER_SERVER, MIRN_CRASH_TEST_LIBRARY, how}, outFile, errFile,
                       env);
    if (during) during(*run, child.pid());
    while (std::chrono::steady_clock::now() - started < 60s && child.running()) {
        if (run->secondsToDump < 0 && read_file(errFile).find("Wrote minidump to disk") != std::string::npos)
            run->secondsToDump = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::this_thread::sleep_for(10ms);
    }
    run->status = child.wait_exit(60s);
    run->out = read_file(outFile);
    run->log = read_file(errFile);
    if (run->secondsToDump < 0 && run->log.find("Wrote minidump to disk") != std::string::npos)
        run->secondsToDump = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (fs::is_directory(run->crashes))
        for (const auto& entry : fs::directory_iterator(run->crashes))
            // Beside the dump: its report, kept where no box could show it ("<dump>.txt").
            if (entry.path().filename().string().starts_with("MirnVR_") && entry.path().extension() == ".dmp")
                run->dump = entry.path();
    return run;
}

std::vector<uint8_t> bytes_of(const fs::path& path)
{
    const std::string text = read_file(path.string());
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool holds(const std::string& haystack, const std::string& needle)
{
    return haystack.find(needle) != std::string::npos;
}

const std::string kChild = fs::path(MIRN_CRASH_TEST_CHILD).filename().string();
const std::string kLibrary = fs::path(MIRN_CRASH_TEST_LIBRARY).filename().string();

TEST(CrashChild, EachCrashLeavesADumpAReportAnUploadAndEndsWithItsSignal)
{
    ASSERT_TRUE(CrashServerTest::pki().ok);
    NoCoreFiles noCores;
    CaptureServer capture("200");
    struct Case {
        std::string how;
        int signal;
        std::string reason;
        std::string threadName;
        std::string leadingLibrary;          // frames in it come first (the C library's abort)
        std::vector<std::string> functions;  // the next report frames, innermost first
        std::string crashedIn;
        bool outside;
    };
    const std::string mainName = kChild.substr(0, 15);  // as the kernel keeps a thread's name
    const std::vector<std::string> stages = {"mirn_crash_now",     "mirn_crash_stage_1", "mirn_crash_stage_2",
                                             "mirn_crash_stage_3", "mirn_crash_stage_4", "mirn_crash_stage_5"};
    auto after = [&](std::vector<std::string> first) {
        first.insert(first.end(), stages.begin(), stages.end());
        return first;
    };
    const std::vector<std::string> recursion(6, "mirn_crash_recurse");
    const Case cases[] = {
        {"null_read", SIGSEGV, "SIGSEGV /SEGV_MAPERR", mainName, "", after({"mirn_crash_read_null"}), kChild, false},
        {"abort", SIGABRT, "SIGABRT /SI_TKILL", mainName, "libc.so.6", after({"mirn_crash_abort"}), "libc.so.6", true},
        {"overflow_main", SIGSEGV, "SIGSEGV /SEGV_MAPERR", mainName, "", recursion, kChild, false},
        {"overflow_worker", SIGSEGV, "SIGSEGV /SEGV_ACCERR", "Overflowing", "", recursion, kChild, false},
        {"trap", SIGILL, "SIGILL /ILL_ILLOPN", mainName, "", after({"mirn_crash_trap"}), kChild, false},
        {"library", SIGSEGV, "SIGSEGV /SEGV_MAPERR", mainName, "",
         after({"mirn_test_library_crash", "mirn_crash_call_library"}), kLibrary, true},
    };
    const std::map<std::string, std::string> files = {{kChild, MIRN_CRASH_TEST_CHILD}, {kLibrary, MIRN_CRASH_TEST_LIBRARY}};
    int uploads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const std::unique_ptr<CrashRun> run = crash_child(c.how, capture.url(), {}, c.how == "null_read" ? 16 : 0);
        // Ended by its own signal, once the server let it go.
        ASSERT_TRUE(run->status) << "still running";
        EXPECT_EQ(*run->status, 128 + c.signal) << run->log;
        // The dump, named after the build and the time, within 10 s of the start.
        ASSERT_FALSE(run->dump.empty()) << run->log;
        EXPECT_TRUE(std::regex_match(run->dump.filename().string(),
                                     std::regex(R"(MirnVR_0123456_\d{4}-\d\d-\d\d_T_\d\d_\d\d_\d\d\.dmp)")))
            << run->dump;
        EXPECT_GT(run->secondsToDump, 0.0);
        EXPECT_LT(run->secondsToDump, 10.0);

        // The report: the reason, the crashed thread by its place in the dump and its name, the
        // frames as eu-addr2line names them.
        const Report report = report_in(run->log);
        ASSERT_FALSE(report.text.empty()) << run->log;
        EXPECT_TRUE(holds(report.text, "\nCrash reason:  " + c.reason + "\n")) << report.text;
        const std::optional<long> tid = [&]() -> std::optional<long> {
            const size_t at = run->out.find("thread ");
            if (at == std::string::npos) return std::nullopt;
            return std::stol(run->out.substr(at + 7));
        }();
        ASSERT_TRUE(tid) << run->out;
        ParsedMinidump dump;
        const std::vector<uint8_t> bytes = bytes_of(run->dump);
        std::string error;
        ASSERT_TRUE(parse_minidump(bytes, dump, error)) << error;
        size_t index = dump.threads.size();
        for (size_t i = 0; i < dump.threads.size(); ++i)
            if (long(dump.threads[i].id) == *tid) index = i;
        ASSERT_LT(index, dump.threads.size());
        EXPECT_EQ(report.threadLine, "Thread " + std::to_string(index) + " " + c.threadName + " (crashed)");
        ASSERT_EQ(report.frames.size(), 6u) << report.text;
        size_t f = 0;
        if (!c.leadingLibrary.empty()) {
            while (f < report.frames.size() && report.frames[f].module == c.leadingLibrary) ++f;
            EXPECT_GE(f, 1u) << report.text;
        }
        for (size_t e = 0; f < report.frames.size(); ++f, ++e) {
            SCOPED_TRACE(f);
            const ReportFrame& frame = report.frames[f];
            ASSERT_TRUE(files.count(frame.module)) << frame.module << "\n" << report.text;
            EXPECT_EQ(function_at(files.at(frame.module), frame.offset), c.functions[e]) << report.text;
        }
        for (size_t i = 0; i < report.frames.size(); ++i) {
            const std::string expected = i == 0 ? "given as instruction pointer in context" : "call frame info";
            EXPECT_EQ(report.frames[i].foundBy, expected) << i << "\n" << report.text;
        }
        EXPECT_EQ(holds(report.text, "\n    ** Null pointer detected with offset: 0x0000000000000010\n"),
                  c.how == "null_read")
            << report.text;
        EXPECT_TRUE(holds(report.text, "\nOperating system: Linux\n")) << report.text;

        // The upload: the dump and the crashing module as its tags say.
        ASSERT_EQ(capture.requests(), ++uploads) << run->log;
        const std::vector<CrashServerTest::Part> parts =
            CrashServerTest::split_form(capture.head(uploads), capture.body(uploads));
        ASSERT_GE(parts.size(), 2u);
        EXPECT_TRUE(holds(parts[0].content, "\"crashed_outside_mirn\":" + std::string(c.outside ? "true" : "false") +
                                                ",\"crashed_in\":\"" + c.crashedIn + "\""))
            << parts[0].content;
        EXPECT_EQ(parts[1].content, std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(holds(run->log, "Crashed in loaded library/plugin: " + c.crashedIn), c.outside) << run->log;

        // No desktop here: the box is refused with its reason, and the clean-up still runs.
        EXPECT_TRUE(holds(run->log, "[ERROR] (mirn_crash_handler_server::app::app.cpp) Messagebox error: no desktop "
                                    "session to show it on (DISPLAY and WAYLAND_DISPLAY are not set)\n"))
            << run->log;
        EXPECT_FALSE(holds(run->log, "Failed to remove old crash dumps")) << run->log;
        if (c.how == "null_read") {
            // 16 old dumps and the new one: the 10 newest stay, the new one among them; the
            // file that is no dump stays too, and so does the new dump's report, kept since no
            // box could show it.
            size_t entries = 0;
            for (const auto& entry : fs::directory_iterator(run->crashes)) {
                (void)entry;
                ++entries;
            }
            EXPECT_EQ(entries, 12u);
            fs::path report = run->dump;
            EXPECT_TRUE(fs::exists(report.replace_extension(".txt")));
            EXPECT_TRUE(fs::exists(run->dump));
            EXPECT_TRUE(fs::exists(run->crashes / "notes.txt"));
            // Secrets: neither the one in secret memory nor the environment's copy is in the dump
            // or the upload; a text of the crashed frames' stack is.
            const std::string dumpText(bytes.begin(), bytes.end());
            EXPECT_FALSE(holds(dumpText, kSecret));
            EXPECT_FALSE(holds(capture.body(uploads), kSecret));
            EXPECT_TRUE(holds(dumpText, "MIRN-STACK-MARKER"));
            EXPECT_FALSE(holds(dumpText, "MIRN-HEAP-MARKER"));
        }
    }
}

TEST(CrashChild, APluginCallbackCrashIsCaughtByTheGuardAndWritesNoDump)
{
    NoCoreFiles noCores;
    const std::unique_ptr<CrashRun> run = crash_child("guarded", "https://127.0.0.1:1/none");
    ASSERT_TRUE(run->status);
    EXPECT_EQ(*run->status, 0) << run->log;
    EXPECT_TRUE(holds(run->out, "caught ACCESS_VIOLATION\n")) << run->out;
    EXPECT_TRUE(run->dump.empty());
    EXPECT_FALSE(holds(run->log, "Dump request")) << run->log;
}

// lldb finds the module in the dump whose build-id matches: its own reading of the same dump.
TEST(CrashChild, Lldb14OpensTheDumpWithTheSameThreadsAndCrashedThreadRegisters)
{
    if (!CrashServerTest::pki().ok || command_output("command -v lldb-14").empty()) GTEST_SKIP() << "no lldb-14";
    NoCoreFiles noCores;
    CaptureServer capture("200");
    const std::unique_ptr<CrashRun> run = crash_child("null_read", capture.url());
    ASSERT_FALSE(run->dump.empty()) << run->log;
    // Debian's lldb-14 looks for its Python modules in the wrong folder; they are in llvm-14's.
    std::string pythonPath;
    for (const auto& entry : fs::directory_iterator("/usr/lib/llvm-14/lib"))
        if (entry.path().filename().string().starts_with("python3.") && fs::exists(entry.path() / "dist-packages/lldb"))
            pythonPath = (entry.path() / "dist-packages").string();
    const std::string out = command_output("PYTHONPATH='" + pythonPath + "' timeout 120 lldb-14 --batch --no-lldbinit --core '" +
                                           run->dump.string() +
                                           "' -o 'thread list' -o 'register read rax rbx rcx rdx rsi rdi rbp rsp r8 r12 rip' "
                                           "2>&1");
    ParsedMinidump dump;
    const std::vector<uint8_t> bytes = bytes_of(run->dump);
    std::string error;
    ASSERT_TRUE(parse_minidump(bytes, dump, error)) << error;
    std::set<uint32_t> ours;
    for (const DumpThread& t : dump.threads) ours.insert(t.id);
    std::set<uint32_t> lldbs;
    const std::regex tidLine(R"(thread #\d+: tid = (\d+),)");
    for (std::sregex_iterator it(out.begin(), out.end(), tidLine), end; it != end; ++it)
        lldbs.insert(uint32_t(std::stoul((*it)[1])));
    EXPECT_EQ(lldbs, ours) << out;
    ASSERT_TRUE(dump.exception && dump.exception->context);
    EXPECT_TRUE(std::regex_search(out, std::regex("\\* thread #\\d+: tid = " + std::to_string(dump.exception->threadId) +
                                                  ",.*stop reason = signal SIGSEGV")))
        << out;
    const Minidump::ContextAmd64& c = *dump.exception->context;
    const std::pair<const char*, uint64_t> registers[] = {{"rax", c.rax}, {"rbx", c.rbx}, {"rcx", c.rcx},
                                                          {"rdx", c.rdx}, {"rsi", c.rsi}, {"rdi", c.rdi},
                                                          {"rbp", c.rbp}, {"rsp", c.rsp}, {"r8", c.r8},
                                                          {"r12", c.r12}, {"rip", c.rip}};
    for (const auto& [name, value] : registers) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%s = 0x%016llx", name, static_cast<unsigned long long>(value));
        EXPECT_TRUE(holds(out, expected)) << expected << "\n" << out;
    }
}

TEST(CrashChild, UnderXvfbTheBoxShowsTheMessageAndClosingItReleasesTheChild)
{
    if (!CrashServerTest::pki().ok || command_output("command -v zenity").empty() ||
        command_output("command -v xdotool").empty())
        GTEST_SKIP() << "zenity or xdotool missing";
    TestUtil::PrivateXServer x("1280x1024x24");
    if (x.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    NoCoreFiles noCores;
    CaptureServer capture("200");
    std::unique_ptr<CrashRun> run;
    std::atomic<bool> ended{false};
    std::thread crashing([&] {
        run = crash_child("null_read", capture.url(), {"DISPLAY=" + x.display()});
        ended = true;
    });
    // The box: a window of that title, zenity's scrolled text box.
    const std::string window = TestUtil::wait_for_window(x.display(), "Unrecoverable error", 60);
    EXPECT_FALSE(window.empty()) << "no box";
    // This test's zenity: a child of the server, a child of the crash child, a child of this test.
    auto parent = [](const std::string& pid) {
        const std::string stat = read_file("/proc/" + pid + "/stat");
        const size_t close = stat.rfind(')');
        int ppid = 0;
        if (close != std::string::npos) std::sscanf(stat.c_str() + close + 2, "%*c %d", &ppid);
        return std::to_string(ppid);
    };
    bool zenity = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string cmdline = read_file(entry.path().string() + "/cmdline");
        if (!cmdline.starts_with(std::string("zenity\0--text-info\0", 19))) continue;
        if (parent(parent(parent(entry.path().filename().string()))) == std::to_string(::getpid())) zenity = true;
    }
    EXPECT_TRUE(zenity);
    // Within the 1280 x 1024 screen, its buttons with it, however long the report.
    const std::string geometry =
        command_output("DISPLAY=" + x.display() + " xdotool getwindowgeometry --shell " + window + " 2>/dev/null");
    int left = -1, top = -1, width = 0, height = 0;
    for (const std::string& line : CrashServerTest::lines_of(geometry)) {
        std::sscanf(line.c_str(), "X=%d", &left);
        std::sscanf(line.c_str(), "Y=%d", &top);
        std::sscanf(line.c_str(), "WIDTH=%d", &width);
        std::sscanf(line.c_str(), "HEIGHT=%d", &height);
    }
    EXPECT_GE(left, 0) << geometry;
    EXPECT_GE(top, 0) << geometry;
    EXPECT_GT(width, 0) << geometry;
    EXPECT_LE(left + width, 1280) << geometry;
    EXPECT_LE(top + height, 1024) << geometry;
    // Meanwhile the upload is done and the crashed child waits.
    EXPECT_EQ(capture.requests(), 1);
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(ended.load()) << "the child ended before the box was closed";
    // The user presses Return, the pointer elsewhere and nothing focusing the box for it: no
    // window manager runs on this display, the box took the keyboard itself.
    bool closed = false;
    for (int i = 0; i < 30 && !closed; ++i) {
        command_output("DISPLAY=" + x.display() + " xdotool mousemove 0 0 key Return 2>&1");
        for (int j = 0; j < 10 && !closed; ++j) {
            std::this_thread::sleep_for(100ms);
            closed = command_output("DISPLAY=" + x.display() + " xdotool search --name '^Unrecoverable error$' 2>/dev/null")
                         .empty();
        }
    }
    EXPECT_TRUE(closed);
    crashing.join();
    ASSERT_TRUE(run && run->status) << "the child still runs";
    EXPECT_EQ(*run->status, 128 + SIGSEGV);
    const Report report = report_in(run->log);
    ASSERT_FALSE(report.text.empty()) << run->log;
    EXPECT_TRUE(report.text.starts_with("MirnVR has crashed due to an unrecoverable error.\n\nCrash reason:  SIGSEGV"))
        << report.text;
    EXPECT_FALSE(holds(run->log, "Messagebox error")) << run->log;
}

// The box's display ends while it is up (a remote desktop that dropped): zenity ends with 1 as for
// a closed box, but nobody read it. The server lives through its own connections' loss, says
// why the box went unread, and keeps the report beside the dump ("<dump>.txt"), named in its log.
// Before, the box counted as read and the report was kept nowhere.
TEST(CrashChild, ABoxWhoseDisplayEndsCountsAsUnreadAndItsReportIsKeptBesideTheDump)
{
    if (!CrashServerTest::pki().ok || command_output("command -v zenity").empty() ||
        command_output("command -v xdotool").empty())
        GTEST_SKIP() << "zenity or xdotool missing";
    auto x = std::make_unique<TestUtil::PrivateXServer>("1280x1024x24");
    if (x->display().empty()) GTEST_SKIP() << "Xvfb could not start";
    const std::string display = x->display();
    NoCoreFiles noCores;
    CaptureServer capture("200");
    std::unique_ptr<CrashRun> run;
    std::thread crashing([&] { run = crash_child("null_read", capture.url(), {"DISPLAY=" + display}); });
    EXPECT_FALSE(TestUtil::wait_for_window(display, "Unrecoverable error", 60).empty()) << "no box";
    std::this_thread::sleep_for(500ms);  // the box takes the keyboard (its connection is up)
    x.reset();  // Xvfb ends (SIGTERM, waited for)
    crashing.join();
    ASSERT_TRUE(run && run->status) << "the child still runs";
    EXPECT_EQ(*run->status, 128 + SIGSEGV) << run->log;
    const std::string why = "closed unread: its display " + display + " went away";
    EXPECT_TRUE(holds(run->log, "Messagebox error: " + why)) << run->log;
    ASSERT_FALSE(run->dump.empty()) << run->log;
    const fs::path kept = fs::path(run->dump).replace_extension(".txt");
    EXPECT_TRUE(read_file(kept.string()).starts_with("MirnVR has crashed due to an unrecoverable error.")) << kept;
    EXPECT_TRUE(holds(run->log, "The crash report was not read (" + why + "); it is kept in " + kept.string()))
        << run->log;
}

// The server the crash child started: its pid and its socket (its first argument); -1 and
// empty while there is none.
std::pair<pid_t, std::string> server_of(pid_t parent)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_file("/proc/" + name + "/stat");
        const size_t close = stat.rfind(')');
        int ppid = 0;
        if (close == std::string::npos || std::sscanf(stat.c_str() + close + 2, "%*c %d", &ppid) != 1 || ppid != parent)
            continue;
        const std::string cmdline = read_file("/proc/" + name + "/cmdline");
        const std::string program = cmdline.substr(0, cmdline.find('\0'));
        if (fs::path(program).filename() != "mirn_crash_handler_server") continue;
        const size_t second = program.size() + 1;
        return {pid_t(std::stoi(name)), cmdline.substr(second, cmdline.find('\0', second) - second)};
    }
    return {-1, {}};
}

// Another process of the user opens 1100 connections to the crash channel and pings each once a
// second while the server runs with a soft limit of 1024 descriptors; then the child crashes.
// The dump is whole (the tree's reader takes it, with the crashed thread's exception), the child
// hears it was saved and ends with its signal, the server held 16 of the neighbour's connections
// and wrote at most two lines about the rest.
TEST(CrashChild, ANeighboursThousandConnectionsNeitherStarveTheDumpNorFloodTheLog)
{
    ASSERT_TRUE(CrashServerTest::pki().ok);
    NoCoreFiles noCores;
    CaptureServer capture("200");
    constexpr size_t kConnections = 1100;
    size_t mostAnswered = 0, openAtTheCrash = 0;
    std::string floodOutput;
    const std::unique_ptr<CrashRun> run = crash_child(
        "null_read", capture.url(),
        {"MIRN_TEST_SERVER_NOFILE=1024", "MIRN_CRASH_LOG=info,mirn_crash_handler_server::app=debug"}, 0, {},
        [&](CrashRun& r, pid_t child) {
            const std::string err = r.home.path() + "/err";
            // The server has the child's record: the child is connected and heard.
            const auto until = std::chrono::steady_clock::now() + 60s;
            while (!holds(read_file(err), "Crash information: ") && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(20ms);
            const auto [server, socket] = server_of(child);
            ASSERT_GT(server, 0) << read_file(err);
            EXPECT_TRUE(std::regex_search(read_file("/proc/" + std::to_string(server) + "/limits"),
                                          std::regex("\nMax open files +1024 ")));
            const std::string out = r.home.path() + "/flood.out";
            ChildProcess neighbour(MIRN_CRASH_TEST_CHILD, {"flood", socket, std::to_string(kConnections)}, out, "");
            // Five rounds of pings on every connection the neighbour holds.
            const auto flooding = std::chrono::steady_clock::now() + 60s;
            while (flood_rounds(read_file(out)).size() < 5 && std::chrono::steady_clock::now() < flooding)
                std::this_thread::sleep_for(50ms);
            const std::vector<FloodRound> rounds = flood_rounds(read_file(out));
            ASSERT_GE(rounds.size(), 5u) << read_file(out);
            for (const FloodRound& round : rounds) mostAnswered = std::max(mostAnswered, round.answered);
            openAtTheCrash = rounds.back().open;
            std::ofstream(r.home.path() + "/crash_now") << "now";
            // The neighbour goes on until the child has ended (gone, or a zombie).
            const auto end = std::chrono::steady_clock::now() + 120s;
            auto ended = [child] {
                const std::string stat = read_file("/proc/" + std::to_string(child) + "/stat");
                const size_t close = stat.rfind(')');
                return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
            };
            while (!ended() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
            floodOutput = read_file(out);
        });
    ASSERT_TRUE(run->status) << "still running";
    EXPECT_EQ(*run->status, 128 + SIGSEGV) << run->log;
    EXPECT_FALSE(holds(run->log, "could not be saved")) << run->log;
    EXPECT_EQ(mostAnswered, kMaxOtherClients) << floodOutput;
    // The dump, whole: the file the server named, read back with the crashed thread.
    ASSERT_FALSE(run->dump.empty()) << run->log;
    const std::vector<uint8_t> bytes = bytes_of(run->dump);
    ParsedMinidump dump;
    std::string error;
    ASSERT_TRUE(parse_minidump(bytes, dump, error)) << error;
    ASSERT_TRUE(dump.exception);
    ASSERT_NE(run->out.find("thread "), std::string::npos) << run->out;
    EXPECT_EQ(dump.exception->threadId, std::stoul(run->out.substr(run->out.find("thread ") + 7)));
    EXPECT_TRUE(holds(run->log, "Wrote minidump to disk")) << run->log;
    const size_t refusals = lines_with(run->log, "refused") + lines_with(run->log, "failed to accept");
    EXPECT_LE(refusals, 2u) << run->log;
    std::printf("[ flood ] %zu connections (%zu open at the crash, %zu answered): dump of %zu bytes, %zu log lines about "
                "refused connections, %zu log lines in all\n",
                kConnections, openAtTheCrash, mostAnswered, bytes.size(), refusals,
                CrashServerTest::lines_of(run->log).size());
}

// A dump that cannot be made (no descriptor left for its file; a crash folder that is a file)
// is answered as the failure it is: the child says in its log (standard error here) that its
// crash could not be saved, with the server's reason, and still ends with its signal.
TEST(CrashChild, ACrashThatCannotBeSavedIsSaidSoWithTheReason)
{
    NoCoreFiles noCores;
    struct Case {
        const char* what;
        std::vector<std::string> env;
        bool folderIsAFile;
        std::string reasonEnd;  // the reason's end; it begins with "failed to capture minidump: "
    };
    const Case cases[] = {
        {"no descriptors", {"MIRN_TEST_SERVER_NOFILE=5"}, false, std::string(".dmp: ") + std::strerror(EMFILE)},
        {"a file for a folder", {}, true, "/mirn/crashes: not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<CrashRun> run = crash_child("null_read", "https://127.0.0.1:1/none", c.env, 0, [&](CrashRun& r) {
            if (!c.folderIsAFile) return;
            fs::remove_all(r.crashes);
            std::ofstream(r.crashes) << "a file where the folder would be";
        });
        ASSERT_TRUE(run->status) << "still running";
        EXPECT_EQ(*run->status, 128 + SIGSEGV) << run->log;
        EXPECT_TRUE(run->dump.empty());
        const std::regex line("(^|\n)\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z \\[error\\] "
                              "src/crash_client/crash_client on_crash\\(\\) The crash of this program \\(SIGSEGV, signal "
                              "11\\) could not be saved \\(no dump, no report\\): failed to capture minidump: "
                              "([^\\r\\n]*)\\r\\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(run->log, m, line)) << run->log;
        EXPECT_TRUE(holds(m[2].str(), run->home.path() + "/mirn/crashes")) << m[2];
        EXPECT_TRUE(m[2].str().ends_with(c.reasonEnd)) << m[2];
        // The server's own line of the same failure, once.
        EXPECT_EQ(lines_with(run->log, "[ERROR] (crash_channel::channel.cpp) failed to capture minidump: " + m[2].str()),
                  1u)
            << run->log;
    }
}

}  // namespace
}  // namespace Mirn::CrashServer
