// Decoding a 1080p H.264 stream (600 frames, x264 ultrafast with zero-latency tuning: several
// slices per frame, as a low-latency streamer sends them) through the
// factory's decoder on this machine (libavcodec in software, low delay) into its texture, against
// `ffmpeg -benchmark` decoding the same stream to nothing. A feeder thread hands every access
// unit over with a long time-out (so nothing is dropped) while the render thread uploads.
// Counters: decoder_fps, ffmpeg_fps (frame threading, the tool's default), ffmpeg_1t_fps (one
// thread) and the ratios.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/mirn_bench_decoder

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "engine/engine_config.h"
#include "graphics/gl/global.h"
#include "modules/video_decoder/avcodec/avcodec_decoder.h"
#include "modules/video_decoder/decoder_factory.h"
#include "modules/video_decoder/support/stream_maker.h"
#include "support/gl_test_context.h"
#include "sync/transfer_services.h"
#include "utils/path.h"
#include "utils/thread.h"
#include "utils/timer.h"

namespace {

using namespace Mirn;

// Frames per second that `ffmpeg -benchmark` reports for decoding the file (0 when it is absent).
double ffmpeg_fps(const std::string& file, int32_t frames, const char* threads) {
    const std::string command = std::string("ffmpeg -hide_banner -nostats -threads ") + threads +
                                " -benchmark -i " + file + " -f null - 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0.0;
    char line[512];
    double rtime = 0.0;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (const char* at = std::strstr(line, "rtime=")) rtime = std::atof(at + 6);
    }
    pclose(pipe);
    return rtime > 0.0 ? frames / rtime : 0.0;
}

void BM_Decode1080pH264(benchmark::State& state) {
    if (get_thread_role() != kThreadRender) set_thread_info("bench render", kThreadRender);
    TestUtil::GlTestContext gl(64, 64);
    if (!gl.ok()) {
        state.SkipWithError("no GL context");
        return;
    }
    TestUtil::StreamSpec spec;
    spec.width = 1920;
    spec.height = 1080;
    spec.frames = 600;
    spec.encoder = "libx264";
    spec.gop = 60;
    const TestUtil::CodedStream stream = TestUtil::make_stream(spec);
    if (!stream.ok) {
        state.SkipWithError(stream.error.c_str());
        return;
    }
    const std::string file = temp_dir() + "/mirn_decoder_bench.h264";
    {
        std::ofstream out(file, std::ios::binary);
        for (const auto& p : stream.packets) out.write(reinterpret_cast<const char*>(p.data()), p.size());
    }
    EngineConfig config;
    config.services.meshFactory = config.services.shaderFactory = true;
    config.placeholderTextures = true;
    Engine engine = Engine::New::createWith(config);
    double fps = 0.0;
    for (auto _ : state) {
        auto decoder = instance_decoder(engine.transferServices(), 20, Config::NvdecCodec::h264, TextureFilter::Mipmap,
                                        nullptr, nullptr);
        auto* avcodec = dynamic_cast<AvcodecDecoder*>(decoder.get());
        const Timer timer;
        std::thread feeder([&] {
            for (const auto& packet : stream.packets) {
                CodedFrame frame;
                frame.data = packet;
                decoder->decode(std::move(frame), 10000);
            }
        });
        const auto total = static_cast<int64_t>(stream.packets.size());
        while (avcodec->decodedPictures() + avcodec->rejectedFrames() < total && timer.elapsed() < 300.0) {
            decoder->uploadDecodedImageToGl();
        }
        const double elapsed = timer.elapsed();
        feeder.join();
        fps = static_cast<double>(avcodec->decodedPictures()) / elapsed;
        state.counters["shown"] = static_cast<double>(avcodec->publishedPictures());
    }
    const double tool = ffmpeg_fps(file, spec.frames, "0");
    const double tool1 = ffmpeg_fps(file, spec.frames, "1");
    state.counters["decoder_fps"] = fps;
    state.counters["ffmpeg_fps"] = tool;
    state.counters["ffmpeg_1t_fps"] = tool1;
    state.counters["ratio"] = tool > 0.0 ? fps / tool : 0.0;
    state.counters["ratio_1t"] = tool1 > 0.0 ? fps / tool1 : 0.0;
}
BENCHMARK(BM_Decode1080pH264)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
