// The crash-handler server's costs: the last 1000 lines of a 100 MB log read backwards against
// `tail -n 1000`, and the station's crash client start (server spawned, connected, crash
// information sent) against spawning `true` and waiting for it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "crash_client/crash_client.h"
#include "crash_handler_server/log_tail.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path& big_log()
{
    static fs::path path = [] {
        fs::path p = fs::temp_directory_path() / "mirn_crash_bench_log.txt";
        if (!fs::exists(p) || fs::file_size(p) < 100'000'000) {
            std::ofstream out(p, std::ios::binary);
            std::string line(96, 'x');
            for (int i = 0; out.tellp() < 100'000'000; ++i) out << i << ' ' << line << "\r\n";
        }
        return p;
    }();
    return path;
}

void run_and_wait(std::vector<std::string> args, bool quiet)
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
}

void BM_ReadLastLines100MB(benchmark::State& state)
{
    const fs::path& path = big_log();
    std::string excerpt, error;
    for (auto _ : state) {
        Mirn::CrashServer::read_last_lines(path, 1000, excerpt, error);
        benchmark::DoNotOptimize(excerpt.data());
    }
}
BENCHMARK(BM_ReadLastLines100MB)->Unit(benchmark::kMicrosecond);

void BM_TailCommand100MB(benchmark::State& state)
{
    const std::string path = big_log().string();
    for (auto _ : state) run_and_wait({"tail", "-n", "1000", path}, true);
}
BENCHMARK(BM_TailCommand100MB)->Unit(benchmark::kMicrosecond);

void BM_CrashClientStart(benchmark::State& state)
{
    Mirn::CrashClient::CrashInfo info{"MirnVR", "0123456789abcdef", "t", "", "", "", false, "unknown", "unknown"};
    for (auto _ : state) {
        auto client = Mirn::CrashClient::start_crash_client(info, MIRN_CRASH_HANDLER_SERVER);
        if (!client) state.SkipWithError("crash client did not start");
        state.PauseTiming();
        client.reset();  // the server ends with the connection
        while (waitpid(-1, nullptr, 0) > 0) {
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CrashClientStart)->Unit(benchmark::kMillisecond);

void BM_SpawnTrue(benchmark::State& state)
{
    for (auto _ : state) run_and_wait({"true"}, false);
}
BENCHMARK(BM_SpawnTrue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
