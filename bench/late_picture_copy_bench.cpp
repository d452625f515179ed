// What the ffmpeg source's copy of a late picture costs (the catch-up after a stand-still, a
// decoder that lags): a copy into its mapped buffers (LatePictureCopies, reused while copies go
// on), against the copy into the malloc arena's buffers that it replaced (av_frame_get_buffer),
// which after the first picture reuses warm memory and so is the cheapest a copy gets. Both are
// timed in one run, alternating, picture by picture (copy and free), for a 640 x 360 and a 1080p
// 4:2:0 picture; the counters are both sides' medians and their ratio (mapped over arena). A
// fresh mapping for each copy cost 13 times the arena's copy, in its page faults.
// Run: build/bench/mirn_bench_late_picture_copy

#include <benchmark/benchmark.h>

#include "alternating_runs.h"
#include "bench_start.h"
#include "modules/video_capture/late_picture_copy.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using namespace Mirn::Bench;

void BM_LatePictureCopyMappedAgainstArena(benchmark::State& state) {
    AVFrame* source = av_frame_alloc();
    source->format = AV_PIX_FMT_YUV420P;
    source->width = static_cast<int>(state.range(0));
    source->height = static_cast<int>(state.range(1));
    if (av_frame_get_buffer(source, 0) < 0) return state.SkipWithError("no source picture");
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? source->height : (source->height + 1) / 2;
        for (int i = 0; i < rows * source->linesize[plane]; ++i) source->data[plane][i] = static_cast<uint8_t>(i);
    }
    AVFrame* copy = av_frame_alloc();
    Mirn::LatePictureCopies copies;
    double now = 0.0;
    auto product = [&] {
        now += 0.04;
        const bool ok = copies.copy(*copy, *source, now);
        benchmark::DoNotOptimize(copy->data[0]);
        av_frame_unref(copy);
        return ok;
    };
    auto anchor = [&] {
        copy->format = source->format;
        copy->width = source->width;
        copy->height = source->height;
        if (av_frame_get_buffer(copy, 0) >= 0) {
            av_frame_copy(copy, source);
            av_frame_copy_props(copy, source);
        }
        benchmark::DoNotOptimize(copy->data[0]);
        av_frame_unref(copy);
    };
    anchor();
    Samples productTimes, anchorTimes;
    if (!run_alternately(state, product, anchor, productTimes, anchorTimes)) {
        state.SkipWithError("a late picture could not be copied");
    } else {
        report_medians(state, "mapped", productTimes, "arena", anchorTimes);
    }
    av_frame_free(&copy);
    av_frame_free(&source);
}
BENCHMARK(BM_LatePictureCopyMappedAgainstArena)
    ->Args({640, 360})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(Mirn::BenchUtil::iterations(501));

}  // namespace

BENCHMARK_MAIN();
