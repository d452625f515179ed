// The minidump of a real process: the platform's ptrace snapshot of the test child waiting with
// named threads, written as a minidump and read back, checked against what /proc and readelf
// say of the same process; its bounds (threads, bytes), what it must never hold (secret memory,
// the environment, the heap), and that the process runs on untraced afterwards. Then the reader
// on cut and damaged copies of such a dump.

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "crash_handler_server/minidump_reader.h"
#include "crash_handler_server/minidump_writer.h"
#include "crash_handler_server/stack_report.h"
#include "crash_handler_server/stack_trace.h"
#include "platform/process_snapshot.h"
#include "server_process.h"

namespace Mirn::CrashServer {
namespace {

using namespace std::chrono_literals;
using CrashServerTest::ChildProcess;
using CrashServerTest::command_output;
using CrashServerTest::read_file;
using CrashServerTest::TempFolder;

const std::string kEnvSecret = "MIRN-ENV-SECRET-5b1e0c7a93d4";

std::vector<pid_t> tasks_of(pid_t pid)
{
    std::vector<pid_t> tids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        tids.push_back(pid_t(std::stol(entry.path().filename().string())));
    std::sort(tids.begin(), tids.end());
    return tids;
}

std::string field_of(const std::string& status, const std::string& key)
{
    const size_t at = status.find("\n" + key + ":");
    if (at == std::string::npos) return {};
    const size_t start = status.find_first_not_of(" \t", at + key.size() + 2);
    return status.substr(start, status.find('\n', start) - start);
}

// readelf's text of a file's build-id: lower-case hexadecimal digits.
std::string readelf_build_id(const std::string& path)
{
    const std::string text = command_output("readelf -n '" + path + "' 2>/dev/null");
    const size_t at = text.find("Build ID: ");
    if (at == std::string::npos) return {};
    return text.substr(at + 10, text.find('\n', at) - at - 10);
}

std::string hex_of(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

bool holds(const std::vector<uint8_t>& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The test child waiting with `workers` named threads, its secret planted.
struct IdleChild {
    TempFolder folder;
    std::unique_ptr<ChildProcess> process;
    uint64_t secretAddress = 0, heapAddress = 0;

    explicit IdleChild(int workers, const std::string& secret = "MIRN-DONTDUMP-SECRET-81f2",
                       const std::string& program = MIRN_CRASH_TEST_CHILD)
    {
        process = std::make_unique<ChildProcess>(program,
                                                 std::vector<std::string>{"-", "-", "idle", std::to_string(workers)},
                                                 folder.path() + "/out", folder.path() + "/err",
                                                 std::vector<std::string>{"MIRN_TEST_SECRET=" + secret + kEnvSecret});
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            const std::string out = read_file(folder.path() + "/out");
            if (out.find("ready\n") != std::string::npos && int(tasks_of(process->pid()).size()) == workers + 1) {
                std::sscanf(out.c_str(), "secret 0x%lx\nheap 0x%lx", &secretAddress, &heapAddress);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        // The workers name themselves as they start.
        while (std::chrono::steady_clock::now() < end) {
            bool named = true;
            for (pid_t tid : tasks_of(process->pid()))
                if (tid != process->pid() &&
                    !read_file("/proc/" + std::to_string(process->pid()) + "/task/" + std::to_string(tid) + "/comm")
                         .starts_with("worker-"))
                    named = false;
            if (named) break;
            std::this_thread::sleep_for(10ms);
        }
        // Then until every thread sleeps and the mappings hold still: a worker that has just
        // named itself may still be freeing, and glibc then trims its arena.
        std::string maps;
        while (std::chrono::steady_clock::now() < end) {
            bool asleep = true;
            for (pid_t tid : tasks_of(process->pid()))
                asleep = asleep && field_of(read_file("/proc/" + std::to_string(process->pid()) + "/task/" +
                                                      std::to_string(tid) + "/status"),
                                            "State")
                                       .starts_with("S");
            const std::string now = read_file("/proc/" + std::to_string(process->pid()) + "/maps");
            if (asleep && now == maps) break;
            maps = now;
            std::this_thread::sleep_for(50ms);
        }
    }
    pid_t pid() const { return process->pid(); }
};

Platform::ProcessSnapshot snapshot_of(pid_t pid, pid_t thread, const Platform::SnapshotLimits& limits = {})
{
    Platform::ProcessSnapshot snapshot;
    std::string error;
    EXPECT_TRUE(Platform::capture_process_snapshot({pid, thread, 0}, limits, snapshot, error)) << error;
    return snapshot;
}

TEST(MinidumpWriter, ADumpOfAWaitingProcessHoldsWhatProcShowsAndNothingSecret)
{
    IdleChild child(6);
    ASSERT_TRUE(child.process->running());
    ASSERT_NE(child.secretAddress, 0u) << read_file(child.folder.path() + "/out");
    const pid_t pid = child.pid();
    const std::string mapsBefore = read_file("/proc/" + std::to_string(pid) + "/maps");
    const Platform::ProcessSnapshot snapshot = snapshot_of(pid, pid);
    const std::vector<uint8_t> bytes = minidump_bytes(snapshot);

    // Let go: none is traced, every thread goes back to sleep in pause.
    for (pid_t tid : tasks_of(pid)) {
        const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status";
        EXPECT_EQ(field_of(read_file(path), "TracerPid"), "0") << tid;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!field_of(read_file(path), "State").starts_with("S") && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(field_of(read_file(path), "State").starts_with("S")) << tid << " " << field_of(read_file(path), "State");
    }
    EXPECT_TRUE(child.process->running());

    ParsedMinidump dump;
    std::string error;
    ASSERT_TRUE(parse_minidump(bytes, dump, error)) << error;
    // The threads /proc lists, the main thread first, with their names.
    std::vector<pid_t> ids;
    for (const DumpThread& t : dump.threads) ids.push_back(pid_t(t.id));
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids[0], pid);
    std::vector<pid_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, tasks_of(pid));
    std::set<std::string> names;
    for (const DumpThread& t : dump.threads) {
        SCOPED_TRACE(t.id);
        std::string comm = read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(t.id) + "/comm");
        comm.pop_back();
        EXPECT_EQ(dump.threadNames[t.id], comm);
        names.insert(comm);
        // A context of each, and its stack window around its stack pointer.
        ASSERT_TRUE(t.context);
        const uint64_t sp = t.context->rsp;
        ASSERT_FALSE(t.stack.bytes.empty());
        EXPECT_LE(t.stack.start, sp);
        EXPECT_GE(t.stack.start + 128, sp);  // from SP - 128 unless the mapping starts later
        EXPECT_LE(t.stack.bytes.size(), size_t(128 + 64 * 1024));
        EXPECT_FALSE(dump.memory_at(sp, 8).empty());
    }
    EXPECT_EQ(names.count("worker-0") + names.count("worker-5"), 2u);
    EXPECT_EQ(dump.memory.size(), dump.threads.size());

    // The modules: the child itself and the C library, each with the build-id readelf reads.
    bool child_seen = false, libc_seen = false;
    for (const DumpModule& m : dump.modules) {
        if (m.name == MIRN_CRASH_TEST_CHILD) {
            child_seen = true;
            EXPECT_EQ(hex_of(m.buildId), readelf_build_id(m.name));
        }
        if (std::filesystem::path(m.name).filename() == "libc.so.6") {
            libc_seen = true;
            EXPECT_EQ(hex_of(m.buildId), readelf_build_id(m.name));
        }
        EXPECT_NE(mapsBefore.find(m.name), std::string::npos) << m.name;
    }
    EXPECT_TRUE(child_seen);
    EXPECT_TRUE(libc_seen);
    EXPECT_EQ(std::string(dump.mapsText), mapsBefore);
    ASSERT_TRUE(dump.misc);
    EXPECT_EQ(pid_t(dump.misc->processId), pid);
    ASSERT_TRUE(dump.system);
    EXPECT_EQ(dump.system->platformId, 0x8201u);
    EXPECT_EQ(dump.system->processorArchitecture, 9u);
    EXPECT_EQ(dump.system->numberOfProcessors, std::min<long>(255, sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_FALSE(dump.exception);
    EXPECT_EQ(dump.requestingThreadId, uint32_t(pid));

    // The main thread's window ends where the argument strings begin (field 48 of stat): the
    // environment above them stays out, though it lies within 64 KiB of the stack pointer.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> field((std::istream_iterator<std::string>(fields)), std::istream_iterator<std::string>());
    ASSERT_GT(field.size(), 45u);
    const uint64_t argStart = std::stoull(field[48 - 3]);
    EXPECT_EQ(dump.threads[0].stack.start + dump.threads[0].stack.bytes.size(), argStart);
    EXPECT_LT(argStart - dump.threads[0].context->rsp, 64u * 1024);

    // The stack marker is there; the secret buffer, the heap and the environment are not.
    EXPECT_TRUE(holds(bytes, "MIRN-STACK-MARKER"));
    EXPECT_FALSE(holds(bytes, "MIRN-DONTDUMP-SECRET"));
    EXPECT_FALSE(holds(bytes, kEnvSecret));
    EXPECT_FALSE(holds(bytes, "MIRN-HEAP-MARKER"));
    EXPECT_TRUE(dump.memory_at(child.secretAddress, 1).empty());
    EXPECT_TRUE(dump.memory_at(child.heapAddress, 1).empty());

    // The analysis: a requested dump of the main thread, walked into the child's own frames.
    const std::optional<AnalysedDump> analysed = analyse_minidump(bytes, error);
    ASSERT_TRUE(analysed) << error;
    ASSERT_EQ(analysed->requestingThread, 0u);
    EXPECT_FALSE(analysed->crash);
    std::string report;
    write_report(report, *analysed);
    EXPECT_NE(report.find("No crash\nThread 0 mirn_crash_test (requested dump, did not crash)\n"), std::string::npos)
        << report;
    bool stage = false;
    for (const StackFrame& f : analysed->threads[0].frames)
        if (f.module && f.module->path == MIRN_CRASH_TEST_CHILD) stage = true;
    EXPECT_TRUE(stage) << report;
    ::kill(pid, SIGKILL);
}

TEST(MinidumpWriter, AtMost256ThreadsTheRequestingOneAmongThemAndAtMostTheByteLimit)
{
    IdleChild child(299);
    const pid_t pid = child.pid();
    const std::vector<pid_t> tasks = tasks_of(pid);
    ASSERT_EQ(tasks.size(), 300u);
    const pid_t last = tasks.back();
    const auto start = std::chrono::steady_clock::now();
    const Platform::ProcessSnapshot snapshot = snapshot_of(pid, last);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_EQ(snapshot.threads.size(), 256u);
    EXPECT_TRUE(std::any_of(snapshot.threads.begin(), snapshot.threads.end(),
                            [last](const Platform::SnapshotThread& t) { return t.id == last; }));
    for (pid_t tid : tasks)
        EXPECT_EQ(field_of(read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status"),
                           "TracerPid"),
                  "0");

    // Under a limit that leaves room for half the stack windows, the requesting thread's first.
    Platform::ProcessSnapshot bare = snapshot;
    size_t windows = 0;
    for (Platform::SnapshotThread& t : bare.threads) {
        windows += t.stack.size();
        t.stack.clear();
    }
    const size_t limit = minidump_bytes(bare).size() + windows / 2;
    const std::vector<uint8_t> bytes = minidump_bytes(snapshot, limit);
    EXPECT_LE(bytes.size(), limit);
    ParsedMinidump dump;
    std::string error;
    ASSERT_TRUE(parse_minidump(bytes, dump, error)) << error;
    EXPECT_EQ(dump.threads.size(), 256u);
    for (const DumpThread& t : dump.threads) {
        if (pid_t(t.id) == last) {
            EXPECT_FALSE(t.stack.bytes.empty());
        }
    }
    EXPECT_LT(dump.memory.size(), dump.threads.size());
    // Without a limit of its own every window is there, far inside the 32 MiB.
    const std::vector<uint8_t> whole = minidump_bytes(snapshot);
    EXPECT_LE(whole.size(), kMaxDumpBytes);
    ASSERT_TRUE(parse_minidump(whole, dump, error)) << error;
    EXPECT_EQ(dump.memory.size(), 256u);
    ::kill(pid, SIGKILL);
}

TEST(MinidumpWriter, RefusesItselfAProcessThatIsGoneAndAnAddressWithoutACrashRecord)
{
    Platform::ProcessSnapshot snapshot;
    std::string error;
    EXPECT_FALSE(Platform::capture_process_snapshot({::getpid(), ::getpid(), 0}, {}, snapshot, error));
    EXPECT_NE(error.find("not another process"), std::string::npos) << error;

    IdleChild child(1);
    const pid_t pid = child.pid();
    // The heap text is no crash record.
    EXPECT_FALSE(Platform::capture_process_snapshot({pid, pid, child.heapAddress}, {}, snapshot, error));
    EXPECT_NE(error.find("no crash record of thread"), std::string::npos) << error;
    EXPECT_FALSE(Platform::capture_process_snapshot({pid, pid, 0x10}, {}, snapshot, error));
    EXPECT_NE(error.find("cannot read the crash record at 0x0000000000000010"), std::string::npos) << error;
    // A thread that belongs to another process is never attached.
    const Platform::ProcessSnapshot own = snapshot_of(pid, ::getpid());
    for (const Platform::SnapshotThread& t : own.threads) EXPECT_NE(t.id, ::getpid());
    ::kill(pid, SIGKILL);
    child.process->wait_exit(10s);
    EXPECT_FALSE(Platform::capture_process_snapshot({pid, pid, 0}, {}, snapshot, error));
}

// No module file on disk matches the dump's build-ids: no call-frame information is trusted, and
// the walk goes on by frame pointers and the stack scan into the child's own frames, every one
// of them. The child waits in the C library's pause (a leaf that keeps no frame pointer) under
// mirn_crash_now, once built as usual and once with frame pointers in its own functions: there
// the frame pointer, still mirn_crash_now's, names mirn_crash_stage_1's frame, and only the scan
// finds the return address into mirn_crash_now below it.
TEST(StackWalker, WithoutAMatchingFileTheWalkFallsBackToFramePointersAndScanning)
{
    for (const std::string program : {MIRN_CRASH_TEST_CHILD, MIRN_CRASH_TEST_CHILD_FP}) {
        SCOPED_TRACE(program);
        IdleChild child(0, "MIRN-DONTDUMP-SECRET-81f2", program);
        Platform::ProcessSnapshot snapshot = snapshot_of(child.pid(), child.pid());
        ::kill(child.pid(), SIGKILL);
        for (Platform::SnapshotModule& m : snapshot.modules)
            if (!m.buildId.empty()) m.buildId[0] ^= 0xff;
        const std::vector<uint8_t> bytes = minidump_bytes(snapshot);
        std::string error;
        const std::optional<AnalysedDump> dump = analyse_minidump(bytes, error);
        ASSERT_TRUE(dump) << error;
        const std::vector<StackFrame>& frames = dump->threads.at(0).frames;
        ASSERT_GE(frames.size(), 2u);
        EXPECT_EQ(frames[0].trust, FrameTrust::Context);
        std::vector<std::string> named;
        std::set<FrameTrust> methods;
        for (size_t i = 1; i < frames.size(); ++i) {
            EXPECT_TRUE(frames[i].trust == FrameTrust::Scan || frames[i].trust == FrameTrust::FramePointer) << i;
            methods.insert(frames[i].trust);
            EXPECT_GT(frames[i].registers.values[RegisterSet::kRsp], frames[i - 1].registers.values[RegisterSet::kRsp]);
            if (frames[i].module && frames[i].module->path == program) {
                char offset[32];
                std::snprintf(offset, sizeof offset, "0x%llx",
                              static_cast<unsigned long long>(frames[i].instruction - frames[i].module->base));
                const std::string out = command_output("eu-addr2line -f -e '" + program + "' " + std::string(offset));
                named.push_back(out.substr(0, out.find('\n')));
            }
        }
        // The return addresses of the child's calls, in their order up the stack.
        const std::vector<std::string> calls = {"mirn_crash_now", "mirn_crash_stage_1", "mirn_crash_stage_2",
                                                "mirn_crash_stage_3", "mirn_crash_stage_4", "mirn_crash_stage_5"};
        auto at = named.begin();
        for (const std::string& call : calls) {
            at = std::find(at, named.end(), call);
            EXPECT_NE(at, named.end()) << call << " missing from the walk";
            if (at == named.end()) break;
        }
        // With frame pointers the chain carries the walk once the scan found the first caller.
        if (program == MIRN_CRASH_TEST_CHILD_FP) {
            EXPECT_TRUE(methods.count(FrameTrust::FramePointer)) << named.size();
        }
    }
}

TEST(MinidumpReader, CutAndDamagedDumpsAreRefusedOrReadWithinTheirBytes)
{
    IdleChild child(2);
    const std::vector<uint8_t> bytes = minidump_bytes(snapshot_of(child.pid(), child.pid()));
    ::kill(child.pid(), SIGKILL);
    ParsedMinidump dump;
    std::string error;
    struct Case {
        std::vector<uint8_t> bytes;
        std::string error;
    };
    std::vector<uint8_t> wrongSignature = bytes;
    wrongSignature[0] = 'X';
    std::vector<uint8_t> wrongVersion = bytes;
    wrongVersion[4] = 0;
    std::vector<uint8_t> farDirectory = bytes;
    farDirectory[12] = 0xff;
    farDirectory[13] = 0xff;
    farDirectory[14] = 0xff;
    for (const Case& c : {Case{{}, "too short for a minidump (0 bytes)"},
                          Case{std::vector<uint8_t>(bytes.begin(), bytes.begin() + 31), "too short for a minidump (31 bytes)"},
                          Case{wrongSignature, "not a minidump"}, Case{wrongVersion, "not a minidump"},
                          Case{farDirectory, "the stream directory does not fit the file"}}) {
        EXPECT_FALSE(parse_minidump(c.bytes, dump, error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(analyse_minidump(c.bytes, error));
    }
    // Every cut: read as far as it holds, or refused; never read past its end.
    size_t parsed = 0;
    for (size_t size = 32; size < bytes.size(); size += size < 2048 ? 1 : 61) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + ptrdiff_t(size));
        if (parse_minidump(cut, dump, error)) {
            ++parsed;
            for (const DumpMemory& m : dump.memory) {
                EXPECT_GE(m.bytes.data(), cut.data());
                EXPECT_LE(m.bytes.data() + m.bytes.size(), cut.data() + cut.size());
            }
        }
        analyse_minidump(cut, error);
    }
    EXPECT_GT(parsed, 0u);
    // Bytes flipped at random, the same every run.
    std::mt19937 random(78);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> damaged = bytes;
        for (int flips = 0; flips < 8; ++flips) damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
        AnalysisLimits limits;
        limits.timeout = 2s;
        analyse_minidump(damaged, error, limits);
    }
}

}  // namespace
}  // namespace Mirn::CrashServer
