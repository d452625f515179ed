// The Halvo plug-in, each against its anchor, alternating in one run (medians, ratios in the
// counters):
// - VehicleIdleUpdate: the vehicle side's update with 8 links and a client that is not yet
//   authenticated, against the same host calls (as recorded from one such update) made from a
//   list; ratio_wall is the vehicle's share of work on top of its host calls (target <= 1.5).
// - ProjectDecode: a project of 300 kB of other files decoded (zstd frame to record) against
//   ZSTD_decompress + nlohmann::json::parse of the same bytes; ratio_wall is the anchor's time
//   over ours, reported as anchor_over_ours (target >= 1).

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>

#include "bench_start.h"
#include "alternating_runs.h"
#include "platform/platform.h"
#include "plugin_sdk/link_calls.h"
#include "plugin_sdk/log.h"
#include "plugin_sdk/support/fake_host.h"
#include "plugins/halvo/halvo_plugin/core/host_calls.h"
#include "plugins/halvo/halvo_plugin/project/project.h"
#include "plugins/halvo/halvo_plugin/streamer/streamer.h"
#include "plugins/halvo/support/client_harness.h"

namespace {

using namespace Mirn;

// One recorded host call, made again through the record's slots.
std::function<void(const Sdk::UpdateParams&)> replay_of(const std::string& call) {
    auto index_of = [&call] { return static_cast<uint32_t>(std::stoul(call.substr(call.rfind(' ') + 1))); };
    if (call.rfind("link_count", 0) == 0)
        return [](const Sdk::UpdateParams& u) { benchmark::DoNotOptimize(Sdk::LinkCalls(u, std::nullopt).count()); };
    if (call.rfind("is_streamer_running", 0) == 0)
        return [](const Sdk::UpdateParams& u) { benchmark::DoNotOptimize(halvo_plugin::is_streamer_running(u)); };
    if (call.rfind("link_id_at", 0) == 0)
        return [i = index_of()](const Sdk::UpdateParams& u) { benchmark::DoNotOptimize(Sdk::LinkCalls(u, std::nullopt).idAt(i)); };
    if (call.rfind("link_bind_ip", 0) == 0)
        return [i = index_of()](const Sdk::UpdateParams& u) {
            benchmark::DoNotOptimize(u.link_bind_ip(std::nullopt, static_cast<int32_t>(i)));
        };
    if (call.rfind("link_time_since_last_received_packet_ns", 0) == 0)
        return [i = index_of()](const Sdk::UpdateParams& u) {
            benchmark::DoNotOptimize(Sdk::LinkCalls(u, std::nullopt).timeSinceLastReceivedNs(i));
        };
    if (call.rfind("get_application_type", 0) == 0)
        return [](const Sdk::UpdateParams& u) { benchmark::DoNotOptimize(u.get_application_type()); };
    return {};
}

void VehicleIdleUpdate(benchmark::State& state) {
    std::string pattern = Mirn::Platform::temp_dir() + "mirn_halvo_bench_XXXXXX";
    const std::string dir = ::mkdtemp(pattern.data());
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ::chmod(dir.c_str(), 0700);
    Test::FakeHost& host = halvo_test::test_host();
    Sdk::install_logger(Sdk::LogLevel::Warn);
    host.applicationType = 2;  // a streamer
    host.setLinkBindIps(std::vector<std::string>(8, "0.0.0.0"));
    halvo_plugin::Streamer::Options options;
    options.config = [] {
        halvo_client::ClientConfig config = halvo_test::test_config(true);
        config.linkBindTracking = true;  // as the vehicle's configuration: the links' bind addresses are followed
        return std::optional<halvo_client::ClientConfig>(config);
    };
    ::setenv("HALVO_SERVER_ADDRESS_OVERRIDE", "127.0.0.1:1", 1);  // refused: the client stays unauthenticated
    halvo_plugin::Streamer streamer(options);
    auto update = [&] { halvo_test::with_update([&](const Sdk::UpdateParams& u) { streamer.update(u); }); };
    update();
    host.clearLogs();
    update();
    std::vector<std::function<void(const Sdk::UpdateParams&)>> list;
    for (const std::string& call : host.calls())
        if (auto f = replay_of(call)) list.push_back(std::move(f));
    state.counters["host_calls"] = static_cast<double>(list.size());
    Bench::Samples ours, anchor;
    Bench::run_alternately(
        state,
        [&] {
            update();
            host.clearLogs();
            return true;
        },
        [&] {
            halvo_test::with_update([&](const Sdk::UpdateParams& u) {
                for (const auto& f : list) f(u);
            });
            host.clearLogs();
        },
        ours, anchor);
    Bench::report_medians(state, "vehicle", ours, "host_calls_list", anchor);
    streamer.shutdown();
}

void ProjectDecode(benchmark::State& state) {
    halvo_plugin::Project project = halvo_plugin::default_project();
    for (int f = 0; f < 30; ++f) {
        halvo_plugin::ProjectFile file;
        file.path = "textures/t" + std::to_string(f) + ".png";
        for (int i = 0; i < 10'000; ++i) file.content.push_back(static_cast<uint8_t>((i * 31 + f * 7) & 0xFF));
        project.otherFiles.push_back(std::move(file));
    }
    std::string frame, error;
    halvo_plugin::compress_project(halvo_plugin::project_json(project), 3, frame, &error);
    Bench::Samples ours, anchor;
    Bench::run_alternately(
        state,
        [&] {
            std::optional<halvo_plugin::Project> p = halvo_plugin::decode_project(frame, &error);
            benchmark::DoNotOptimize(p);
            return p.has_value();
        },
        [&] {
            const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
            std::string text(static_cast<size_t>(size), '\0');
            text.resize(ZSTD_decompress(text.data(), text.size(), frame.data(), frame.size()));
            nlohmann::json json = nlohmann::json::parse(text);
            benchmark::DoNotOptimize(json);
        },
        ours, anchor);
    Bench::report_medians(state, "ours", ours, "zstd_nlohmann", anchor);
    const double a = Bench::median(anchor.wall), o = Bench::median(ours.wall);
    state.counters["anchor_over_ours"] = o > 0 ? a / o : 0.0;
}

}  // namespace

BENCHMARK(VehicleIdleUpdate)->Iterations(Mirn::BenchUtil::iterations(400))->Unit(benchmark::kMicrosecond);
BENCHMARK(ProjectDecode)->Iterations(Mirn::BenchUtil::iterations(60))->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
