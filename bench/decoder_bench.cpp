// Decoding a 1080p H.264 stream (600 frames, x264 ultrafast with zero-latency tuning: several
// slices per frame, as a low-latency streamer sends them) through the factory's decoder on this
// machine (libavcodec in software, low delay, slice threads) into its texture, against plain
// libavcodec with the same slice threading and thread rule decoding the same packets in the
// same process (and, for reference, the `ffmpeg` tool decoding the file to nothing).
//
// What is measured: the decode thread's pictures ready in the texture's pixel buffer, from the
// first hand-over to the last picture. The render thread does what a display does: it sleeps
// until a picture arrives, uploads, converts and builds mipmaps at most once per refresh (60 Hz).
// On llvmpipe that upload is the GPU's work done by the CPU, so the run splits its cores: the
// last one of the process's set carries the render thread and llvmpipe's threads (the GPU), the
// others the decode threads, plain libavcodec and the ffmpeg tool alike.
// Counters: decoder_fps, libavcodec_fps, ratio (decoder / libavcodec, same threads), threads,
// ratio_ffmpeg (decoder / `ffmpeg -threads 0 -thread_type slice`, same rule on the same cores),
// latency_ms_mean / latency_ms_p99 (packet handed over -> picture in the pixel buffer),
// upload_ms (one upload with conversion and mipmaps), uploads, ffmpeg_slice_fps, ffmpeg_1t_fps.
// Run pinned, e.g. two decode cores and one for the GPU (threads and the ffmpeg child inherit
// the set of the thread that starts them):
//   xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 2,3,4 build/bench/mirn_bench_decoder

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The calling thread's cores; threads it starts from now on inherit them.
void pin_calling_thread(const cpu_set_t& cores) { pthread_setaffinity_np(pthread_self(), sizeof cores, &cores); }

struct CoreSplit {
    cpu_set_t decode, gpu;
    int decodeCores = 0;
};

// The last core of the process's set for the render thread and llvmpipe, the rest for decoding
// (all of them for both when the set has fewer than three).
CoreSplit split_cores() {
    CoreSplit split;
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    split.decode = split.gpu = all;
    const int count = CPU_COUNT(&all);
    if (count < 3) {
        split.decodeCores = count;
        return split;
    }
    int last = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &all)) last = c;
    }
    CPU_ZERO(&split.gpu);
    CPU_SET(last, &split.gpu);
    CPU_CLR(last, &split.decode);
    split.decodeCores = count - 1;
    return split;
}

// Frames per second that `ffmpeg -benchmark` reports for decoding the file (0 when it is absent).
double ffmpeg_fps(const std::string& file, int32_t frames, const char* options) {
    const std::string command =
        std::string("ffmpeg -hide_banner -nostats ") + options + " -benchmark -i " + file + " -f null - 2>&1";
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

// Plain libavcodec with the decoder's settings (low delay, slice threads, automatic count): the
// packets are copied into padded buffers as the decoder does, the pictures only received.
double libavcodec_fps(const TestUtil::CodedStream& stream, int& threads) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = 0;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return 0.0;
    }
    threads = context->thread_count;
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    std::vector<uint8_t> buffer;
    int64_t pictures = 0;
    const auto receive = [&] {
        while (avcodec_receive_frame(context, picture) == 0) {
            ++pictures;
            av_frame_unref(picture);
        }
    };
    const Clock::time_point start = Clock::now();
    for (const auto& coded : stream.packets) {
        buffer.assign(coded.begin(), coded.end());
        buffer.resize(coded.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = buffer.data();
        packet->size = static_cast<int>(coded.size());
        avcodec_send_packet(context, packet);
        receive();
    }
    avcodec_send_packet(context, nullptr);
    receive();
    const double elapsed = seconds_since(start);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return static_cast<double>(pictures) / elapsed;
}

// What the decode thread reports through the decoder's callback.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable wake;
    AvcodecDecoder* decoder = nullptr;
    Clock::time_point start;
    std::vector<double> handedOver;  // per packet, seconds since start (feeder thread)
    std::vector<double> latencies;   // per published picture
    double lastPicture = 0.0;
    int64_t published = 0;
};

void on_picture(void* user) {
    auto* a = static_cast<Arrivals*>(user);
    const double now = seconds_since(a->start);
    {
        const std::lock_guard<std::mutex> lock(a->mutex);
        // Low delay, no reordering: picture n is packet n's.
        const size_t n = static_cast<size_t>(a->decoder->decodedPictures() - 1);
        if (n < a->handedOver.size() && a->handedOver[n] > 0.0) a->latencies.push_back(now - a->handedOver[n]);
        a->lastPicture = now;
        ++a->published;
    }
    a->wake.notify_one();
}

void BM_Decode1080pH264(benchmark::State& state) {
    if (get_thread_role() != kThreadRender) set_thread_info("bench render", kThreadRender);
    const CoreSplit cores = split_cores();
    pin_calling_thread(cores.gpu);  // before the GL context: llvmpipe starts its threads with it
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
    const auto total = static_cast<int64_t>(stream.packets.size());
    double fps = 0.0, direct = 0.0, tool = 0.0, uploadSeconds = 0.0, meanLatency = 0.0, p99Latency = 0.0;
    int64_t uploads = 0;
    int threads = 0;
    // The machine may be shared: the decoder, plain libavcodec and the ffmpeg tool take turns,
    // three rounds, and each keeps its best round.
    constexpr int kRounds = 3;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            Arrivals arrivals;
            arrivals.handedOver.assign(stream.packets.size(), 0.0);
            pin_calling_thread(cores.decode);  // the decode thread and its slice threads start here
            auto decoder = instance_decoder(engine.transferServices(), 20, Config::NvdecCodec::h264, TextureFilter::Mipmap,
                                            on_picture, &arrivals);
            auto* avcodec = dynamic_cast<AvcodecDecoder*>(decoder.get());
            if (avcodec == nullptr) return state.SkipWithError("the factory did not pick the libavcodec decoder");
            arrivals.decoder = avcodec;
            while (!avcodec->isReady() && avcodec->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            arrivals.start = Clock::now();
            std::thread feeder([&] {  // on the decode cores, where a network receiver would run
                for (size_t i = 0; i < stream.packets.size(); ++i) {
                    CodedFrame frame;
                    frame.data = stream.packets[i];
                    {
                        const std::lock_guard<std::mutex> lock(arrivals.mutex);
                        arrivals.handedOver[i] = seconds_since(arrivals.start);
                    }
                    decoder->decode(std::move(frame), 10000);
                }
            });
            pin_calling_thread(cores.gpu);
            const auto finished = [&] { return avcodec->decodedPictures() + avcodec->rejectedFrames() >= total; };
            // The transfer is made on the render thread by the first upload, so the loop uploads on
            // every refresh; between refreshes it sleeps until a picture arrives or the refresh is due.
            double nextUpload = 0.0;
            int64_t seen = 0;
            while (!finished() && seconds_since(arrivals.start) < 300.0) {
                {
                    std::unique_lock<std::mutex> lock(arrivals.mutex);
                    const double wait = std::max(nextUpload - seconds_since(arrivals.start), 0.001);
                    arrivals.wake.wait_for(lock, std::chrono::duration<double>(wait), [&] { return arrivals.published > seen; });
                    seen = arrivals.published;
                }
                const double now = seconds_since(arrivals.start);
                if (now < nextUpload) std::this_thread::sleep_for(std::chrono::duration<double>(nextUpload - now));
                const Clock::time_point u0 = Clock::now();
                decoder->uploadDecodedImageToGl();
                gl_finish();
                uploadSeconds += seconds_since(u0);
                ++uploads;
                nextUpload = seconds_since(arrivals.start) + 1.0 / 60.0;
            }
            feeder.join();
            {
                const std::lock_guard<std::mutex> lock(arrivals.mutex);
                const double roundFps =
                    arrivals.lastPicture > 0.0 ? static_cast<double>(avcodec->decodedPictures()) / arrivals.lastPicture : 0.0;
                std::vector<double>& l = arrivals.latencies;
                if (roundFps > fps && !l.empty()) {
                    fps = roundFps;
                    meanLatency = 0.0;
                    for (const double v : l) meanLatency += v;
                    meanLatency /= static_cast<double>(l.size());
                    std::sort(l.begin(), l.end());
                    p99Latency = l[std::min(l.size() - 1, l.size() * 99 / 100)];
                }
            }
            state.counters["shown"] = static_cast<double>(avcodec->publishedPictures());
            decoder.reset();
            pin_calling_thread(cores.decode);
            direct = std::max(direct, libavcodec_fps(stream, threads));
            tool = std::max(tool, ffmpeg_fps(file, spec.frames, "-threads 0 -thread_type slice"));
            pin_calling_thread(cores.gpu);
        }
    }
    pin_calling_thread(cores.decode);
    state.counters["decoder_fps"] = fps;
    state.counters["libavcodec_fps"] = direct;
    state.counters["ratio"] = direct > 0.0 ? fps / direct : 0.0;
    state.counters["threads"] = threads;
    state.counters["decode_cores"] = cores.decodeCores;
    state.counters["latency_ms_mean"] = 1e3 * meanLatency;
    state.counters["latency_ms_p99"] = 1e3 * p99Latency;
    state.counters["upload_ms"] = uploads > 0 ? 1e3 * uploadSeconds / static_cast<double>(uploads) : 0.0;
    state.counters["uploads"] = static_cast<double>(uploads);
    state.counters["ffmpeg_slice_fps"] = tool;
    state.counters["ratio_ffmpeg"] = tool > 0.0 ? fps / tool : 0.0;
    state.counters["ffmpeg_1t_fps"] = ffmpeg_fps(file, spec.frames, "-threads 1");
}
BENCHMARK(BM_Decode1080pH264)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
