// The auto packer: a repack of 32 flat 1920 x 1080 videos, every fourth with two focus clones,
// into a 3840 x 2160 streamer frame (the scale search over stb_rect_pack alone, and with the
// placements written and the output size requested), and an idle update (no messages this
// frame, the reset already applied): the cost every output alignment pays each frame.
// Run: build/bench/mirn_bench_auto_packer

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "network/com_channel_manager.h"
#include "services/video_packing/auto_packer.h"
#include "services/video_packing_state.h"
#include "utils/thread.h"

namespace {

using namespace Mirn;

AutoPacker::PackedVideos thirty_two_videos() {
    AutoPacker::PackedVideos videos;
    for (int32_t i = 0; i < 32; ++i) {
        AutoPacker::PackedVideo v;
        v.id = static_cast<uint8_t>(i);
        v.entity = Uuid::generate();
        v.resolution = {1920, 1080};
        v.occupation = 0.02f + 0.001f * static_cast<float>(i);
        v.crop.left = 0.05f * static_cast<float>(i % 4);
        v.crop.down = 0.1f;
        if (i % 4 == 0) {
            v.baseScaleDown = 0.2f;
            v.focusClones.push_back({{400, 300}, Uuid::generate()});
            v.focusClones.push_back({{640, 360}, Uuid::generate()});
        }
        videos[v.id] = v;
    }
    return videos;
}

Engine bare_engine() {
    if (get_thread_role() != kThreadRender) set_thread_info("bench render", kThreadRender);
    EngineConfig config;
    config.services.comChannelManager = config.services.videoPackingState = true;
    return Engine::New::createWith(config);
}

void BM_RunPacker32WithClones(benchmark::State& state) {
    const AutoPacker::PackedVideos videos = thirty_two_videos();
    std::map<int32_t, float> scales;
    std::vector<AutoPacker::PlacedRect> rects;
    for (auto _ : state) {
        scales.clear();
        rects.clear();
        const bool packed = AutoPacker::run_packer(videos, {3840, 2160}, {1920, 1080}, &scales, &rects);
        benchmark::DoNotOptimize(packed);
    }
    state.counters["rects"] = static_cast<double>(rects.size());
}
BENCHMARK(BM_RunPacker32WithClones)->Unit(benchmark::kMicrosecond);

void BM_ApplyPacking32WithClones(benchmark::State& state) {
    Engine engine = bare_engine();
    const AutoPacker::PackedVideos videos = thirty_two_videos();
    for (auto _ : state) {
        const bool packed = AutoPacker::applyPacking(engine, {3840, 2160}, {1920, 1080}, AutoPacker::kModeFollow,
                                                     {1920, 1080}, videos);
        benchmark::DoNotOptimize(packed);
    }
}
BENCHMARK(BM_ApplyPacking32WithClones)->Unit(benchmark::kMicrosecond);

class Owner : public OutputAlignment {
public:
    Uuid getOwnerUuid() const override { return uuid; }
    const std::vector<AlignmentEntry>& getAlignmentState() const override { return entries; }
    Uuid uuid = Uuid::generate();
    std::vector<AlignmentEntry> entries;
};

void BM_IdleUpdate(benchmark::State& state) {
    Engine engine = bare_engine();
    AutoPacker packer = AutoPacker::New::create(engine);
    Owner owner;
    for (int32_t i = 0; i < 32; ++i) owner.entries.push_back({i, false, Uuid::generate()});
    packer.update(owner);  // the first update applies the idle reset once
    for (auto _ : state) {
        packer.applyPendingCrops();
        benchmark::DoNotOptimize(packer.update(owner));
    }
}
BENCHMARK(BM_IdleUpdate)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
