// Decoding 1080p H.264 into the texture the renderers sample, on the cores the process is pinned
// to: decoding, the render thread's uploads and llvmpipe's threads (which do the GPU's work here)
// all share them, as they do on a machine with that many cores. Each benchmark runs its product
// path and its anchors in turns, five rounds, and reports medians.
//
// BM_DecodeLive: a live source's way (the factory's decoder: libavcodec in software, low delay,
// slice threads) with 600 frames of x264 ultrafast, zero-latency tuning (several slices per
// frame, as a low-latency streamer sends them). The render thread does what a display does: it
// sleeps until a picture arrives and uploads (conversion, mipmaps) at most once per refresh
// (60 Hz). Anchors: `ffmpeg -threads N -thread_type slice` decoding the same stream to nothing
// (the same threading rule on the same N cores), and plain libavcodec in this process with the
// decoder's settings. Counters: decoder_fps, ffmpeg_slice_fps, ratio_ffmpeg_slice,
// libavcodec_fps, ratio_libavcodec; latency_ms_p50 / _p99 (packet handed over -> picture in the
// pixel buffer) and texture_latency_ms_p50 / _p99 (-> that picture uploaded into the texture);
// upload_ms (one upload), uploads, threads.
//
// BM_DecodeFile: a file's way (the ffmpeg source: demuxing, frame and slice threads, its push
// thread copying each picture into the engine's image transfer, the render thread uploading at
// most once per refresh) with a 1080p30 x264 veryfast clip of 300 frames, its clock driven ten
// times faster than real time. Anchor: `ffmpeg -threads N` (its default threading) decoding the
// same file to nothing. Counters: source_fps, ffmpeg_fps, ratio_ffmpeg.
//
// BM_ModeLatency: what each threading mode adds per frame, in plain libavcodec on the same
// cores: the time from sending a packet to receiving its picture (p50, p99) and the pictures per
// second, with slice threads (the live mode) and with frame threads (ffmpeg's default, the file
// mode), on the zero-latency stream and on the file's stream.
//
// Run pinned to N cores (threads and the ffmpeg child inherit the set):
//   GALLIUM_DRIVER=llvmpipe xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 10,11
//       build/bench/mirn_bench_decoder

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_start.h"
#include "bench_process.h"
#include "bench_timing.h"
#include "engine/engine_config.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/global.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_ffmpeg.h"
#include "modules/video_decoder/avcodec/avcodec_decoder.h"
#include "modules/video_decoder/decoder_factory.h"
#include "modules/video_decoder/support/stream_maker.h"
#include "support/gl_test_context.h"
#include "sync/image_transfer_api.h"
#include "sync/image_transfer_settings.h"
#include "sync/transfer_services.h"
#include "utils/chrono.h"
#include "utils/path.h"
#include "utils/thread.h"

namespace {

using namespace Mirn;
using BenchUtil::median;
using BenchUtil::ratio;
using BenchUtil::run_program;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr double kRefresh = 1.0 / 60.0;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int pinned_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
}

double percentile(std::vector<double> v, int p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * static_cast<size_t>(p) / 100)];
}

// Frames per second that `ffmpeg -benchmark` reports for decoding the file (0 when it fails).
double ffmpeg_fps(const std::string& file, int32_t frames, const std::string& options) {
    const std::string command =
        "ffmpeg -hide_banner -nostats -nostdin " + options + " -benchmark -i " + file + " -f null - 2>&1";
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

// The zero-latency stream of a live source, as packets and as a raw H.264 file.
struct LiveStream {
    TestUtil::CodedStream coded;
    std::string file;
};
const LiveStream& live_stream() {
    static const LiveStream stream = [] {
        LiveStream s;
        TestUtil::StreamSpec spec;
        spec.width = 1920;
        spec.height = 1080;
        spec.frames = 600;
        spec.encoder = "libx264";
        spec.gop = 60;
        s.coded = TestUtil::make_stream(spec);
        s.file = temp_dir() + "/mirn_decoder_bench.h264";
        std::ofstream out(s.file, std::ios::binary);
        for (const auto& p : s.coded.packets) out.write(reinterpret_cast<const char*>(p.data()), p.size());
        return s;
    }();
    return stream;
}

// A file as files come: x264 veryfast (B-frames, one slice), 1080p30, 300 frames, in MP4.
constexpr int32_t kFileFrames = 300;
const std::string& file_clip() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "mirn_bench_decoder_1080p30.mp4").string();
        if (!std::filesystem::exists(p)) {
            run_program({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=1920x1080:rate=30:duration=10", "-c:v", "libx264", "-preset", "veryfast",
                         "-pix_fmt", "yuv420p", p});
        }
        return p;
    }();
    return path;
}

// The packets of the file's video stream (demuxed once, for the in-process decoders).
const std::vector<std::vector<uint8_t>>& file_packets() {
    static const std::vector<std::vector<uint8_t>> packets = [] {
        std::vector<std::vector<uint8_t>> out;
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, file_clip().c_str(), nullptr, nullptr) < 0) return out;
        avformat_find_stream_info(format, nullptr);
        const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVPacket* packet = av_packet_alloc();
        while (video >= 0 && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == video) out.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
        return out;
    }();
    return packets;
}

// The MP4's packets hold length-prefixed NAL units: a decoder takes the parameter sets and the
// length size from the container's codec parameters.
AVCodecParameters* file_parameters() {
    static AVCodecParameters* parameters = [] {
        AVCodecParameters* p = avcodec_parameters_alloc();
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, file_clip().c_str(), nullptr, nullptr) < 0) return p;
        avformat_find_stream_info(format, nullptr);
        const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0) avcodec_parameters_copy(p, format->streams[video]->codecpar);
        avformat_close_input(&format);
        return p;
    }();
    return parameters;
}

struct ModeResult {
    double fps = 0.0;
    std::vector<double> latencies;  // seconds from sending a packet to receiving its picture
    int threads = 0;
};

// Plain libavcodec decoding the packets as fast as it can: slice threads with low delay (the
// live mode) or frame and slice threads (ffmpeg's default, the file mode), automatic count.
ModeResult plain_decode(const std::vector<std::vector<uint8_t>>& packets, const AVCodecParameters* parameters,
                        bool frameThreads) {
    ModeResult result;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (parameters != nullptr) avcodec_parameters_to_context(context, parameters);
    if (!frameThreads) {
        context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        context->thread_type = FF_THREAD_SLICE;
    }
    context->thread_count = 0;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return result;
    }
    result.threads = context->thread_count;
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    std::vector<uint8_t> buffer;
    std::vector<double> sent(packets.size(), 0.0);
    int64_t pictures = 0;
    const Clock::time_point start = Clock::now();
    const auto receive = [&] {
        while (avcodec_receive_frame(context, picture) == 0) {
            const int64_t n = picture->pts;
            if (n >= 0 && n < static_cast<int64_t>(sent.size()))
                result.latencies.push_back(seconds_since(start) - sent[n]);
            ++pictures;
            av_frame_unref(picture);
        }
    };
    for (size_t i = 0; i < packets.size(); ++i) {
        // Copied into a padded buffer, as the decoder does.
        buffer.assign(packets[i].begin(), packets[i].end());
        buffer.resize(packets[i].size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = buffer.data();
        packet->size = static_cast<int>(packets[i].size());
        packet->pts = static_cast<int64_t>(i);
        packet->dts = static_cast<int64_t>(i);
        sent[i] = seconds_since(start);
        avcodec_send_packet(context, packet);
        receive();
    }
    avcodec_send_packet(context, nullptr);
    receive();
    result.fps = static_cast<double>(pictures) / seconds_since(start);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return result;
}

struct GlEngine {
    TestUtil::GlTestContext gl{64, 64};
    Engine engine;
    GlEngine() {
        if (get_thread_role() != kThreadRender) set_thread_info("bench render", kThreadRender);
        if (!gl.ok()) return;
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        config.placeholderTextures = true;
        engine = Engine::New::createWith(config);
    }
};
GlEngine* gl_engine() {
    static GlEngine* instance = new GlEngine();
    return instance->gl.ok() ? instance : nullptr;
}

// What the decode thread reports through the decoder's callback.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable wake;
    AvcodecDecoder* decoder = nullptr;
    Clock::time_point start;
    std::vector<double> handedOver;         // per packet, seconds since start (feeder thread)
    std::vector<double> latencies;          // per published picture, to the pixel buffer
    std::vector<int64_t> publishedPicture;  // the packet of each published picture, in order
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
        a->publishedPicture.push_back(static_cast<int64_t>(n));
        a->lastPicture = now;
        ++a->published;
    }
    a->wake.notify_one();
}

struct LiveRound {
    double fps = 0.0;
    std::vector<double> latencies, textureLatencies, uploads;
};

LiveRound live_round(Engine& engine, const TestUtil::CodedStream& stream, benchmark::State& state) {
    LiveRound round;
    const auto total = static_cast<int64_t>(stream.packets.size());
    Arrivals arrivals;
    arrivals.handedOver.assign(stream.packets.size(), 0.0);
    auto decoder = instance_decoder(engine.transferServices(), 20, Config::NvdecCodec::h264, TextureFilter::Mipmap,
                                    on_picture, &arrivals);
    auto* avcodec = dynamic_cast<AvcodecDecoder*>(decoder.get());
    if (avcodec == nullptr) {
        state.SkipWithError("the factory did not pick the libavcodec decoder");
        return round;
    }
    arrivals.decoder = avcodec;
    while (!avcodec->isReady() && avcodec->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    arrivals.start = Clock::now();
    std::thread feeder([&] {  // where a network receiver would run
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
    const auto finished = [&] { return avcodec->decodedPictures() + avcodec->rejectedFrames() >= total; };
    // The transfer is made on the render thread by the first upload, so the loop uploads on
    // every refresh; between refreshes it sleeps until a picture arrives or the refresh is due.
    double nextUpload = 0.0;
    int64_t seen = 0;
    while (!finished() && seconds_since(arrivals.start) < 300.0) {
        {
            std::unique_lock<std::mutex> lock(arrivals.mutex);
            const double wait = std::max(nextUpload - seconds_since(arrivals.start), 0.001);
            arrivals.wake.wait_for(lock, std::chrono::duration<double>(wait),
                                   [&] { return arrivals.published > seen; });
            seen = arrivals.published;
        }
        const double now = seconds_since(arrivals.start);
        if (now < nextUpload) std::this_thread::sleep_for(std::chrono::duration<double>(nextUpload - now));
        const Clock::time_point u0 = Clock::now();
        int64_t newest = -1;
        {
            const std::lock_guard<std::mutex> lock(arrivals.mutex);
            if (!arrivals.publishedPicture.empty()) newest = arrivals.publishedPicture.back();
        }
        if (decoder->uploadDecodedImageToGl()) {
            gl_finish();
            const double done = seconds_since(arrivals.start);
            round.uploads.push_back(std::chrono::duration<double>(Clock::now() - u0).count());
            if (newest >= 0) round.textureLatencies.push_back(done - arrivals.handedOver[static_cast<size_t>(newest)]);
        }
        nextUpload = seconds_since(arrivals.start) + kRefresh;
    }
    feeder.join();
    {
        const std::lock_guard<std::mutex> lock(arrivals.mutex);
        round.fps =
            arrivals.lastPicture > 0.0 ? static_cast<double>(avcodec->decodedPictures()) / arrivals.lastPicture : 0.0;
        round.latencies = arrivals.latencies;
    }
    return round;
}

void BM_DecodeLive(benchmark::State& state) {
    GlEngine* gl = gl_engine();
    if (gl == nullptr) return state.SkipWithError("no GL context");
    const LiveStream& stream = live_stream();
    if (!stream.coded.ok) return state.SkipWithError(stream.coded.error.c_str());
    const int32_t frames = static_cast<int32_t>(stream.coded.packets.size());
    std::vector<double> fps, direct, slice;
    std::vector<double> latencies, textureLatencies, uploads;
    int threads = 0;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            LiveRound round = live_round(gl->engine, stream.coded, state);
            fps.push_back(round.fps);
            latencies.insert(latencies.end(), round.latencies.begin(), round.latencies.end());
            textureLatencies.insert(textureLatencies.end(), round.textureLatencies.begin(),
                                    round.textureLatencies.end());
            uploads.insert(uploads.end(), round.uploads.begin(), round.uploads.end());
            const ModeResult plain = plain_decode(stream.coded.packets, nullptr, false);
            direct.push_back(plain.fps);
            threads = plain.threads;
            slice.push_back(
                ffmpeg_fps(stream.file, frames, "-threads " + std::to_string(pinned_cores()) + " -thread_type slice"));
        }
    }
    state.counters["decoder_fps"] = median(fps);
    state.counters["ffmpeg_slice_fps"] = median(slice);
    state.counters["ratio_ffmpeg_slice"] = ratio(median(fps), median(slice));
    state.counters["libavcodec_fps"] = median(direct);
    state.counters["ratio_libavcodec"] = ratio(median(fps), median(direct));
    state.counters["latency_ms_p50"] = 1e3 * percentile(latencies, 50);
    state.counters["latency_ms_p99"] = 1e3 * percentile(latencies, 99);
    state.counters["texture_latency_ms_p50"] = 1e3 * percentile(textureLatencies, 50);
    state.counters["texture_latency_ms_p99"] = 1e3 * percentile(textureLatencies, 99);
    state.counters["upload_ms"] = 1e3 * median(uploads);
    state.counters["uploads"] = static_cast<double>(uploads.size());
    state.counters["threads"] = threads;
    state.counters["cores"] = pinned_cores();
}
BENCHMARK(BM_DecodeLive)->Iterations(Mirn::BenchUtil::iterations(1))->Unit(benchmark::kMillisecond)->UseRealTime();

// One run of the ffmpeg source through the clip: pictures per second into its transfer while
// the render thread uploads at most once per refresh.
double file_round(Engine& engine) {
    Config::PanoramaVideoStream stream;
    stream.id = 1;
    stream.uuid = Uuid::generate();
    auto& video = stream.typeData.video;
    video.width = 1920;
    video.height = 1080;
    video.fps = 30.0f;
    video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::ffmpeg;
    auto& settings = video.capture.implData.ffmpeg();
    settings.file = file_clip();
    settings.loop = false;
    settings.decode_hw_acceleration = false;
    settings.pixel_format = VideoCaptureFormat::yuv;
    auto capture = VideoCaptureFfmpeg::create(
        &engine, stream, [] {}, engine_image_transfer_maker(engine.transferServices()));
    ImageTransferApi* transfer = capture->imageTransfer(stream);
    if (transfer == nullptr) return 0.0;
    const int32_t before = transfer->newFrameNotifier()->count();
    ImageTransferSettings transferSettings;
    const Clock::time_point start = Clock::now();
    double lastFrame = 0.0, nextUpload = 0.0;
    int32_t delivered = 0;
    // The clock runs ten times faster than real time, so the source never waits for it.
    while (delivered < kFileFrames && seconds_since(start) < 120.0) {
        UpdateContext context;
        context.time = time_now_s();
        context.deltaTime = 10.0 * kRefresh;
        capture->update(context, stream);
        transfer = capture->imageTransfer(stream);
        const int32_t count = transfer->newFrameNotifier()->count() - before;
        if (count != delivered) {
            delivered = count;
            lastFrame = seconds_since(start);
        }
        if (seconds_since(start) >= nextUpload) {
            if (transfer->update(transferSettings, time_now_s())) gl_finish();
            nextUpload = seconds_since(start) + kRefresh;
        }
        transfer->newFrameNotifier()->waitForChange(transfer->newFrameNotifier()->count(),
                                                    std::chrono::milliseconds(2));
    }
    capture.reset();
    return lastFrame > 0.0 ? delivered / lastFrame : 0.0;
}

void BM_DecodeFile(benchmark::State& state) {
    GlEngine* gl = gl_engine();
    if (gl == nullptr) return state.SkipWithError("no GL context");
    if (!std::filesystem::exists(file_clip())) return state.SkipWithError("no clip (ffmpeg failed)");
    std::vector<double> source, tool;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            source.push_back(file_round(gl->engine));
            tool.push_back(ffmpeg_fps(file_clip(), kFileFrames, "-threads " + std::to_string(pinned_cores())));
        }
    }
    state.counters["source_fps"] = median(source);
    state.counters["ffmpeg_fps"] = median(tool);
    state.counters["ratio_ffmpeg"] = ratio(median(source), median(tool));
    state.counters["cores"] = pinned_cores();
}
BENCHMARK(BM_DecodeFile)->Iterations(Mirn::BenchUtil::iterations(1))->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 0: the zero-latency stream, 1: the file's stream; argument 1: 0 slice threads (live
// mode), 1 frame threads (file mode).
void BM_ModeLatency(benchmark::State& state) {
    const bool file = state.range(0) != 0;
    const bool frameThreads = state.range(1) != 0;
    if (!file && !live_stream().coded.ok) return state.SkipWithError("no stream");
    const auto& packets = file ? file_packets() : live_stream().coded.packets;
    if (packets.empty()) return state.SkipWithError("no packets");
    std::vector<double> fps, latencies;
    int threads = 0;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            ModeResult result = plain_decode(packets, file ? file_parameters() : nullptr, frameThreads);
            fps.push_back(result.fps);
            latencies.insert(latencies.end(), result.latencies.begin(), result.latencies.end());
            threads = result.threads;
        }
    }
    state.SetLabel(std::string(file ? "file stream" : "zero-latency stream") +
                   (frameThreads ? ", frame threads" : ", slice threads"));
    state.counters["fps"] = median(fps);
    state.counters["latency_ms_p50"] = 1e3 * percentile(latencies, 50);
    state.counters["latency_ms_p99"] = 1e3 * percentile(latencies, 99);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_ModeLatency)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(Mirn::BenchUtil::iterations(1))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
