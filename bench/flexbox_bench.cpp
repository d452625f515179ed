// The flexbox video layout: 64 items (8 groups, alternately rows and columns, each holding 7
// videos of assorted sizes) laid out in 1920 x 1080, against stb_rect_pack packing the same 64
// laid-out rectangles into a 4096 x 4096 frame in the same run (goal: the layout at most twice the
// packing); and the Flexbox's per-frame change test over those 64 items with nothing changed (goal:
// at most 5 % of one layout).
// Run: build/bench/mirn_bench_flexbox

#include <benchmark/benchmark.h>
#include <stb_rect_pack.h>

#include <vector>

#include "entity/flexbox/flexbox.h"
#include "generated_settings/flexbox_settings.h"
#include "mirn_rs/flexbox/flexbox_layouting.h"

namespace {

using mirn_rs::flexbox_layouting::calculate_video_layout;
using mirn_rs::flexbox_layouting::VideoLayoutInput;
using mirn_rs::flexbox_layouting::VideoLayoutOutput;

struct Layout64 {
    std::vector<Mirn::Config::FlexboxData> data;
    std::vector<VideoLayoutInput> inputs;
    std::vector<VideoLayoutOutput> outputs;
    int32_t viewport[2] = {1920, 1080};
    float padding[4] = {4, 4, 4, 4};

    Layout64() {
        data.resize(64);
        inputs.resize(64);
        outputs.resize(64);
        const uint16_t sizes[4][2] = {{1920, 1080}, {1280, 720}, {640, 480}, {1280, 800}};
        size_t i = 0;
        for (int g = 0; g < 8; ++g) {
            const size_t group = i;
            data[i].direction = g % 2 == 0 ? Mirn::Config::FlexDirection::row : Mirn::Config::FlexDirection::column;
            data[i].gap_width = data[i].gap_height = 0.01f;
            inputs[i] = {0, 0, 255, 1, &data[i]};
            ++i;
            for (int v = 0; v < 7; ++v, ++i) {
                data[i].flex_grow = static_cast<float>(1 + v % 3);
                inputs[i] = {sizes[v % 4][0], sizes[v % 4][1], static_cast<uint8_t>(group), 0, &data[i]};
            }
        }
    }
    bool run() { return calculate_video_layout(viewport, padding, inputs.data(), outputs.data(), 64); }
};

void BM_FlexboxLayout64(benchmark::State& state) {
    Layout64 layout;
    for (auto _ : state) benchmark::DoNotOptimize(layout.run());
}
BENCHMARK(BM_FlexboxLayout64);

void BM_StbRectPack64(benchmark::State& state) {
    Layout64 layout;
    layout.run();
    std::vector<stbrp_rect> rects(64);
    std::vector<stbrp_node> nodes(4096);
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            rects[i] = stbrp_rect{};
            rects[i].id = i;
            rects[i].w = static_cast<stbrp_coord>(layout.outputs[i].width + 1);
            rects[i].h = static_cast<stbrp_coord>(layout.outputs[i].height + 1);
        }
        stbrp_context context;
        stbrp_init_target(&context, 4096, 4096, nodes.data(), static_cast<int>(nodes.size()));
        benchmark::DoNotOptimize(stbrp_pack_rects(&context, rects.data(), 64));
    }
}
BENCHMARK(BM_StbRectPack64);

void BM_FlexboxChangeTestUnchanged64(benchmark::State& state) {
    Layout64 layout;
    std::vector<Mirn::FlexboxItem> items(64);
    for (size_t i = 0; i < 64; ++i) {
        items[i].uuid = Mirn::Uuid::generate();
        items[i].kind = layout.inputs[i].is_group ? 0 : 1;
        items[i].flexbox_data = layout.data[i];
        items[i].source_size = Mirn::Vec2i{layout.inputs[i].width, layout.inputs[i].height};
        items[i].parent = layout.inputs[i].parent;
    }
    const std::vector<Mirn::FlexboxItem> next = items;
    for (auto _ : state) benchmark::DoNotOptimize(Mirn::flexbox_items_changed(items, next));
}
BENCHMARK(BM_FlexboxChangeTestUnchanged64);

}  // namespace

BENCHMARK_MAIN();
