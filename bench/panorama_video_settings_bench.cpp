// One stitched panorama video with sixteen streams of mixed capture kinds: the cost of its
// save, load and, as the undo history pays it every frame, the diff of two equal copies.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "generated_settings/panorama_video_settings.h"

namespace {

using namespace Mirn;
using namespace Mirn::Config;
using Kind = PanoramaVideoStreamCaptureVideoType;

// All three benchmarks measure this same value. The settings of all four capture kinds are written
// into each stream, whichever kind it selects.
PanoramaVideoSettings sixteen_streams() {
    PanoramaVideoSettings v;
    v.use_curve = true;
    v.typeData.panorama_video_config.stitch_adjustments.resize(8);
    const Kind kinds[] = {Kind::gstreamer, Kind::ffmpeg, Kind::gig_e, Kind::rtsp};
    for (int32_t i = 0; i < 16; ++i) {
        PanoramaVideoStream s;
        s.id = i;
        s.name = "camera " + std::to_string(i);
        PanoramaVideoStreamVideo& video = s.typeData.video;
        video.width = 1920;
        video.height = 1200;
        video.crop.circular = 0.05f;
        // Cycles through the four kinds, four streams each: stream 5 takes kinds[1], ffmpeg.
        video.capture.impl = kinds[i % 4];
        video.capture.implData.ffmpeg().options = {{"rtsp_transport", "tcp"}, {"timeout", "5000000"}};
        video.capture.implData.gstreamer().pipeline = "udpsrc port=5000 ! rtph264depay ! h264parse";
        GenicamSettings& genicam = video.capture.implData.gig_e().genicam_config;
        genicam.integer_configs.resize(6);
        genicam.float_configs.resize(4);
        video.capture.implData.rtsp().url = "rtsp://10.0.0." + std::to_string(i) + "/main";
        // video and genicam refer into s, so they must not be used after this move.
        v.streams.push_back(std::move(s));
    }
    return v;
}

void BM_PanoramaVideoSave(benchmark::State& state) {
    const PanoramaVideoSettings v = sixteen_streams();
    std::string text;
    for (auto _ : state) {
        v.saveToMemory(&text, false);
        benchmark::DoNotOptimize(text.data());
    }
    // Uses the text's size after the last save, times the iterations, for the byte rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PanoramaVideoSave)->Unit(benchmark::kMicrosecond);

void BM_PanoramaVideoLoad(benchmark::State& state) {
    std::string text;
    // Saved once before the loop, with the same flag as the save benchmark, so only loading is
    // timed.
    sixteen_streams().saveToMemory(&text, false);
    for (auto _ : state) {
        // The loaded settings are local to the iteration, so destroying them counts too.
        Option<PanoramaVideoSettings> v = PanoramaVideoSettings::New::loadFromMemory(text.c_str());
        benchmark::DoNotOptimize(v.flag);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PanoramaVideoLoad)->Unit(benchmark::kMicrosecond);

void BM_PanoramaVideoDiffEqual(benchmark::State& state) {
    const PanoramaVideoSettings a = sixteen_streams();
    // A copy has no differing field, so the comparison can't stop early at a difference.
    const PanoramaVideoSettings b = a;
    // Declared outside the loop, so the same vector serves each iteration's diff.
    std::vector<reflection::FieldChange> changes;
    for (auto _ : state) {
        a.diff(b, &changes);
        benchmark::DoNotOptimize(changes.data());
    }
}
BENCHMARK(BM_PanoramaVideoDiffEqual)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
