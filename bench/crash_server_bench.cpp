// The crash-handler server's costs, each against its anchor in the same run, the runs
// interleaved (their order turning each round) on one pinned core, as medians of wall and CPU
// time (CPU: this process and its waited-for children).
//
// BM_LogTailAgainstTail: the last 1000 lines of a 100 MB log (CRLF lines), read backwards by the
// upload's reader, against `tail -n 1000` on the same file less the cost of spawning `true` (so
// the anchor is tail's own work, not its process start). Goal: ratio at most 1.
// BM_ClientStartAgainstSpawnTrue: the station's crash client start (server spawned, connected,
// crash information sent) and the time until the server has the first keep-alive (1 s by design
// plus the start), against spawning `true` and waiting for it. Reported, no goal.
// BM_DumpAndAnalysisAgainstGcore: the server's dump of a process of 64 threads (each 100 calls
// deep) written to a file and analysed (every thread walked), against `gcore` of the same
// process (gdb's core file: the yardstick of a tool that stops and reads a process). Goal: ratio
// at most 1.
// BM_WalkerFramesPerSecond: the analysis alone of that dump, repeated: frames walked per second.
// Reported, no goal.
//
//     mirn_bench_crash_server --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "bench_start.h"
#include "crash_client/crash_client.h"
#include "crash_handler_server/log_tail.h"
#include "crash_handler_server/minidump_writer.h"
#include "crash_handler_server/stack_trace.h"
#include "platform/process_snapshot.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Wall seconds, and CPU seconds of this process and its reaped children.
struct Clocks {
    double wall = 0, cpu = 0;
    static Clocks now()
    {
        timespec w{}, c{};
        clock_gettime(CLOCK_MONOTONIC, &w);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c);
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        const double childCpu = double(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
                                double(children.ru_utime.tv_usec + children.ru_stime.tv_usec) * 1e-6;
        return {double(w.tv_sec) + double(w.tv_nsec) * 1e-9, double(c.tv_sec) + double(c.tv_nsec) * 1e-9 + childCpu};
    }
};

struct Samples {
    std::vector<double> wall, cpu;
    void add(const Clocks& start, const Clocks& end)
    {
        wall.push_back(end.wall - start.wall);
        cpu.push_back(end.cpu - start.cpu);
    }
};

double median(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    std::nth_element(values.begin(), values.begin() + ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// This process and the children it starts on one core (the last one), so that the runs compared
// meet the same core.
void pin_to_one_core()
{
    // The last of the cores this process may run on (a run pinned to a few keeps to them).
    cpu_set_t allowed, cores;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    int last = -1;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &allowed)) last = core;
    if (last < 0) return;
    CPU_ZERO(&cores);
    CPU_SET(last, &cores);
    sched_setaffinity(0, sizeof cores, &cores);
}

const fs::path& big_log()
{
    static fs::path path = [] {
        fs::path p = fs::temp_directory_path() / "mirn_crash_bench_log.txt";
        if (!fs::exists(p) || fs::file_size(p) < 100'000'000) {
            std::ofstream out(p, std::ios::binary);
            const std::string line(96, 'x');
            for (int i = 0; out.tellp() < 100'000'000; ++i) out << i << ' ' << line << "\r\n";
        }
        return p;
    }();
    return path;
}

// Runs the program to its end; standard output to `output` (a file path) when given.
bool run_and_wait(std::vector<std::string> args, const std::string& output = "")
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_LogTailAgainstTail(benchmark::State& state)
{
    pin_to_one_core();
    const fs::path& log = big_log();
    const std::string tailOut = (fs::temp_directory_path() / "mirn_crash_bench_tail.txt").string();
    std::string excerpt, error;
    // The same lines either way (tail keeps the carriage returns).
    if (!Mirn::CrashServer::read_last_lines(log, 1000, excerpt, error)) return state.SkipWithError(error.c_str());
    if (!run_and_wait({"tail", "-n", "1000", log.string()}, tailOut)) return state.SkipWithError("tail failed");
    std::string expected = read_text(tailOut);
    expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
    if (expected != excerpt) return state.SkipWithError("the excerpt differs from tail's");

    Samples reader, tail, spawnTrue;
    int round = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 3; ++turn) {
            const Clocks start = Clocks::now();
            switch ((turn + round) % 3) {
            case 0:
                Mirn::CrashServer::read_last_lines(log, 1000, excerpt, error);
                benchmark::DoNotOptimize(excerpt.data());
                reader.add(start, Clocks::now());
                break;
            case 1:
                run_and_wait({"tail", "-n", "1000", log.string()}, "/dev/null");
                tail.add(start, Clocks::now());
                break;
            default:
                run_and_wait({"true"}, "/dev/null");
                spawnTrue.add(start, Clocks::now());
            }
        }
        ++round;
    }
    const double rWall = median(reader.wall), rCpu = median(reader.cpu);
    const double tWall = median(tail.wall) - median(spawnTrue.wall), tCpu = median(tail.cpu) - median(spawnTrue.cpu);
    state.counters["reader_wall_us"] = rWall * 1e6;
    state.counters["tail_net_wall_us"] = tWall * 1e6;
    state.counters["ratio_wall"] = tWall > 0 ? rWall / tWall : 0.0;
    state.counters["reader_cpu_us"] = rCpu * 1e6;
    state.counters["tail_net_cpu_us"] = tCpu * 1e6;
    state.counters["ratio_cpu"] = tCpu > 0 ? rCpu / tCpu : 0.0;
    state.counters["spawn_true_wall_us"] = median(spawnTrue.wall) * 1e6;
}
BENCHMARK(BM_LogTailAgainstTail)->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(101));

// The client start, and the time until the server logs the first keep-alive. The server's
// standard error (its log, with the keep-alives at trace level) comes through a pipe.
struct ClientRun {
    double startWall = 0, keepaliveWall = 0;
    bool ok = false;
};

ClientRun start_client_once(Clocks& end)
{
    ClientRun run;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;
    const int savedStderr = dup(STDERR_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);  // the server inherits it
    close(pipeFds[1]);
    const Mirn::CrashClient::CrashInfo info{"MirnVR", "0123456789abcdef", "t", "", "", "", false, "unknown", "unknown"};
    pid_t server = 0;
    const Clocks start = Clocks::now();
    auto client = Mirn::CrashClient::start_crash_client(info, MIRN_CRASH_HANDLER_SERVER, &server);
    const Clocks started = Clocks::now();
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    run.startWall = started.wall - start.wall;
    std::string seen;
    // A busy machine (this process and the server share one core) makes the first keep-alive
    // late; only a hang makes it miss the bound.
    const auto giveUp = std::chrono::steady_clock::now() + Mirn::BenchUtil::kHangBound;
    while (client && seen.find("Keep-alive") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, size_t(n));
    }
    run.keepaliveWall = Clocks::now().wall - start.wall;
    run.ok = client && seen.find("Keep-alive") != std::string::npos;
    client.reset();  // the server ends with the connection
    if (server > 0) waitpid(server, nullptr, 0);
    end = Clocks::now();
    close(pipeFds[0]);
    return run;
}

void BM_ClientStartAgainstSpawnTrue(benchmark::State& state)
{
    pin_to_one_core();
    setenv("MIRN_CRASH_LOG", "mirn_crash_handler_server::app=trace", 1);
    std::vector<double> startWall, keepaliveWall;
    Samples cycle, spawnTrue;
    bool flip = false;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const Clocks start = Clocks::now();
            if ((turn == 0) == flip) {
                Clocks end;
                const ClientRun run = start_client_once(end);
                if (!run.ok) return state.SkipWithError("the crash client did not start, or no keep-alive came");
                startWall.push_back(run.startWall);
                keepaliveWall.push_back(run.keepaliveWall);
                cycle.add(start, end);
            } else {
                run_and_wait({"true"});
                spawnTrue.add(start, Clocks::now());
            }
        }
        flip = !flip;
    }
    unsetenv("MIRN_CRASH_LOG");
    const double trueWall = median(spawnTrue.wall);
    state.counters["start_wall_ms"] = median(startWall) * 1e3;
    state.counters["first_keepalive_wall_ms"] = median(keepaliveWall) * 1e3;
    state.counters["spawn_true_wall_ms"] = trueWall * 1e3;
    state.counters["ratio_start_wall"] = trueWall > 0 ? median(startWall) / trueWall : 0.0;
    // CPU of a whole cycle (start, first keep-alive, end, server reaped) against spawning true.
    state.counters["cycle_cpu_ms"] = median(cycle.cpu) * 1e3;
    state.counters["spawn_true_cpu_ms"] = median(spawnTrue.cpu) * 1e3;
}
BENCHMARK(BM_ClientStartAgainstSpawnTrue)->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(11));

// A process of 64 threads, each 100 calls deep in its stack, waiting; killed when released.
volatile int g_depthSink = 0;

[[noreturn]] __attribute__((noinline)) void wait_forever()
{
    while (true) pause();
}

__attribute__((noinline)) void wait_deep(int depth)
{
    if (depth < 0) return;  // never: 0 ends the descent
    if (depth == 0) wait_forever();
    wait_deep(depth - 1);
    g_depthSink = g_depthSink + depth;  // no call here becomes a jump
}

struct DeepProcess {
    pid_t pid = -1;
    DeepProcess()
    {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            for (int i = 0; i < 63; ++i) std::thread([] { wait_deep(100); }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const char byte = 1;
            ssize_t ignored = write(ready[1], &byte, 1);
            (void)ignored;
            wait_deep(100);
        }
        char byte = 0;
        if (read(ready[0], &byte, 1) != 1) pid = -1;
        close(ready[0]);
        close(ready[1]);
    }
    ~DeepProcess()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The dump as the server makes it: snapshot, minidump file; then the analysis of the file.
bool dump_and_analyse(pid_t pid, const std::string& path, size_t& frames, std::string& error)
{
    Mirn::Platform::ProcessSnapshot snapshot;
    if (!Mirn::Platform::capture_process_snapshot({pid, pid, 0}, {}, snapshot, error)) return false;
    const std::vector<uint8_t> bytes = Mirn::CrashServer::minidump_bytes(snapshot);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::optional<Mirn::CrashServer::AnalysedDump> dump = Mirn::CrashServer::stack_trace(path, error);
    if (!dump) return false;
    frames = 0;
    for (const auto& t : dump->threads) frames += t.frames.size();
    return true;
}

void BM_DumpAndAnalysisAgainstGcore(benchmark::State& state)
{
    pin_to_one_core();
    DeepProcess target;
    if (target.pid <= 0) return state.SkipWithError("no target process");
    const std::string dumpPath = (fs::temp_directory_path() / "mirn_crash_bench.dmp").string();
    const std::string corePrefix = (fs::temp_directory_path() / "mirn_crash_bench_core").string();
    const std::string corePath = corePrefix + "." + std::to_string(target.pid);
    size_t frames = 0;
    std::string error;
    if (!dump_and_analyse(target.pid, dumpPath, frames, error)) return state.SkipWithError(error.c_str());
    if (frames < 64 * 100) return state.SkipWithError("the walk fell short of the threads' depth");
    if (!run_and_wait({"gcore", "-o", corePrefix, std::to_string(target.pid)}, "/dev/null") || !fs::exists(corePath))
        return state.SkipWithError("gcore failed");
    Samples ours, gcore;
    bool flip = false;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const Clocks start = Clocks::now();
            if ((turn == 0) == flip) {
                dump_and_analyse(target.pid, dumpPath, frames, error);
                ours.add(start, Clocks::now());
            } else {
                run_and_wait({"gcore", "-o", corePrefix, std::to_string(target.pid)}, "/dev/null");
                gcore.add(start, Clocks::now());
            }
        }
        flip = !flip;
    }
    state.counters["dump_bytes"] = double(fs::file_size(dumpPath));
    state.counters["core_bytes"] = double(fs::file_size(corePath));
    state.counters["frames"] = double(frames);
    state.counters["ours_wall_ms"] = median(ours.wall) * 1e3;
    state.counters["gcore_wall_ms"] = median(gcore.wall) * 1e3;
    state.counters["ratio_wall"] = median(gcore.wall) > 0 ? median(ours.wall) / median(gcore.wall) : 0.0;
    state.counters["ours_cpu_ms"] = median(ours.cpu) * 1e3;
    state.counters["gcore_cpu_ms"] = median(gcore.cpu) * 1e3;
    state.counters["ratio_cpu"] = median(gcore.cpu) > 0 ? median(ours.cpu) / median(gcore.cpu) : 0.0;
    fs::remove(dumpPath);
    fs::remove(corePath);
}
BENCHMARK(BM_DumpAndAnalysisAgainstGcore)->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(11));

void BM_WalkerFramesPerSecond(benchmark::State& state)
{
    pin_to_one_core();
    std::vector<uint8_t> bytes;
    {
        DeepProcess target;
        Mirn::Platform::ProcessSnapshot snapshot;
        std::string error;
        if (target.pid <= 0 || !Mirn::Platform::capture_process_snapshot({target.pid, target.pid, 0}, {}, snapshot, error))
            return state.SkipWithError("no snapshot of the target");
        bytes = Mirn::CrashServer::minidump_bytes(snapshot);
    }
    std::vector<double> wall, cpu;
    size_t frames = 0;
    for (auto _ : state) {
        const Clocks start = Clocks::now();
        std::string error;
        const std::optional<Mirn::CrashServer::AnalysedDump> dump = Mirn::CrashServer::analyse_minidump(bytes, error);
        const Clocks end = Clocks::now();
        if (!dump) return state.SkipWithError(error.c_str());
        frames = 0;
        for (const auto& t : dump->threads) frames += t.frames.size();
        wall.push_back(end.wall - start.wall);
        cpu.push_back(end.cpu - start.cpu);
    }
    state.counters["frames"] = double(frames);
    state.counters["analysis_wall_ms"] = median(wall) * 1e3;
    state.counters["frames_per_second_wall"] = median(wall) > 0 ? double(frames) / median(wall) : 0.0;
    state.counters["frames_per_second_cpu"] = median(cpu) > 0 ? double(frames) / median(cpu) : 0.0;
}
BENCHMARK(BM_WalkerFramesPerSecond)->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(21));

}  // namespace

BENCHMARK_MAIN();
