// Cost of one log call with the file sink on, and of a call filtered out by its level; and the
// log's file sink (whole lines, written at 4 KiB or a quarter of a second) against the stream it
// replaced (spdlog's daily file sink on a buffered stdio stream, which wrote every 4 KiB), for a
// busy log's lines: 1000 lines of about 120 bytes a round, the two alternating.
#include <benchmark/benchmark.h>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/daily_file_sink.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "alternating_runs.h"
#include "utils/log.h"
#include "utils/log_file_sink.h"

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

void BM_FileSinkAgainstTheOldStream(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mirn_log_sink_bench";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto pattern = [] {
        return std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%eZ [%l] %v",
                                                          spdlog::pattern_time_type::utc, "\r\n");
    };
    Mirn::WholeLineFileSink sink((dir / "log_sink.txt").string(), 2);
    sink.set_formatter(pattern());
    spdlog::sinks::daily_file_sink_st old((dir / "log_old.txt").string(), 0, 0, false, 2);
    old.set_formatter(pattern());
    const std::string text = "src/network/link.cpp:412 receive() Lost 3 datagrams of stream 2 (sequence 81234), "
                             "asked again";
    auto lines = [&text](spdlog::sinks::sink& to) {
        for (int i = 0; i < 1000; ++i) {
            const spdlog::details::log_msg msg(spdlog::source_loc{}, "", spdlog::level::info,
                                               spdlog::string_view_t(text.data(), text.size()));
            to.log(msg);
        }
    };
    Mirn::Bench::Samples product, anchor;
    Mirn::Bench::run_alternately(
        state,
        [&] {
            lines(sink);
            return true;
        },
        [&] { lines(old); }, product, anchor);
    Mirn::Bench::report_medians(state, "sink", product, "old_stream", anchor);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FileSinkAgainstTheOldStream)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
