// Cost of one log call with the file sink on, and of a call filtered out by its level.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "utils/log.h"

namespace {

void setup_logging() {
    static bool done = [] {
        const std::string dir = std::filesystem::temp_directory_path() / "mirn_log_bench";
        std::filesystem::create_directories(dir);
        setenv("LOCALAPPDATA", dir.c_str(), 1);
        Mirn::LogSetup setup;
        setup.use_stderr = false;
        Mirn::init_logging(setup, "bench");
        return true;
    }();
    (void)done;
}

void BM_LogToFile(benchmark::State& state) {
    setup_logging();
    int64_t i = 0;
    for (auto _ : state) MIRN_LOG_INFO("frame %lld took %.3f ms", static_cast<long long>(i++), 16.6);
}
BENCHMARK(BM_LogToFile);

void BM_LogFilteredOut(benchmark::State& state) {
    setup_logging();
    int64_t i = 0;
    for (auto _ : state) MIRN_LOG_TRACE("frame %lld took %.3f ms", static_cast<long long>(i++), 16.6);
}
BENCHMARK(BM_LogFilteredOut);

}  // namespace

BENCHMARK_MAIN();
