// Glass to glass on loopback: a 1080p30 picture with its frame number drawn into it (16 blocks of
// 64 x 64 pixels across the top, white for a set bit), coded as a low-latency streamer codes it
// (x264 ultrafast, zero-latency tuning), handed to a sender, received, decoded and uploaded by
// the station's source into the texture the renderers sample, where the render loop reads the
// number back. The latency of a picture runs from the moment it is handed to the sender to the
// moment its number is read from the texture, both on the monotonic clock.
//
// Two senders, in turns, five rounds of 150 pictures each:
//   LLTP: the lltp_send tool, a process of its own (LLTP sender and its workers, one UDP link),
//         to the LLTP source of an entity's peer link (depayloader, libavcodec decoder);
//   RTP:  FFmpeg's RTP muxer (RFC 6184 packets) from a thread of this process to the RTP source.
// The render loop sleeps until the source's transfer announces a picture, then uploads it and
// reads the number, as the station's loop does when a picture wakes it.
// Counters per sender: p50_ms, p99_ms, mean_ms, shown (pictures read back), sent; and
// encode_ms, the median time x264 took per picture (not part of the latency: a streamer's).
// Run pinned to two cores (the sender process inherits them):
//   GALLIUM_DRIVER=llvmpipe xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 10,11
//       build/bench/mirn_bench_glass_to_glass

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <glad/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_start.h"
#include "bench_timing.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/entity_factory.h"
#include "entity/update_context.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "modules/video_capture/video_capture_lltp.h"
#include "modules/video_capture/video_capture_rtp.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "support/gl_test_context.h"
#include "support/link_station.h"
#include "support/media_tools.h"
#include "support/test_support.h"
#include "sync/image_transfer_api.h"
#include "transport/network_managers.h"
#include "utils/chrono.h"
#include "utils/path.h"
#include "utils/thread.h"
#include "utils/timer.h"

namespace {

using namespace Mirn;
using BenchUtil::median;

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr int32_t kFps = 30;
constexpr int32_t kPictures = 150;  // per round
constexpr int kRounds = 5;
constexpr int32_t kBits = 16, kBlock = 64;

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

double percentile(std::vector<double> v, int p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * static_cast<size_t>(p) / 100)];
}

// The coded pictures, each one Annex B access unit with its parameter sets before key frames.
struct CodedPictures {
    std::vector<std::vector<uint8_t>> units;
    double encodeMs = 0.0;
    std::string error;
};

const CodedPictures& coded_pictures() {
    static const CodedPictures coded = [] {
        CodedPictures out;
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        AVCodecContext* c = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
        if (c == nullptr) {
            out.error = "no libx264";
            return out;
        }
        c->width = kWidth;
        c->height = kHeight;
        c->time_base = AVRational{1, kFps};
        c->framerate = AVRational{kFps, 1};
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->gop_size = 60;
        c->max_b_frames = 0;
        av_opt_set(c->priv_data, "preset", "ultrafast", 0);
        av_opt_set(c->priv_data, "tune", "zerolatency", 0);
        av_opt_set(c->priv_data, "x264-params", "repeat-headers=1", 0);
        if (avcodec_open2(c, codec, nullptr) < 0) {
            out.error = "libx264 does not open";
            avcodec_free_context(&c);
            return out;
        }
        AVFrame* picture = av_frame_alloc();
        picture->format = c->pix_fmt;
        picture->width = kWidth;
        picture->height = kHeight;
        av_frame_get_buffer(picture, 0);
        AVPacket* packet = av_packet_alloc();
        std::vector<double> times;
        for (int32_t n = 0; n < kPictures; ++n) {
            av_frame_make_writable(picture);
            // A picture that moves everywhere (no frozen-picture card), the number on top.
            for (int32_t y = 0; y < kHeight; ++y) {
                uint8_t* row = picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0];
                for (int32_t x = 0; x < kWidth; ++x) {
                    const bool counter = y < kBlock && x < kBits * kBlock;
                    row[x] = counter ? ((n >> (x / kBlock)) & 1 ? 235 : 16)
                                     : static_cast<uint8_t>(48 + (((x + 4 * n) ^ (y + 2 * n)) & 127));
                }
            }
            for (int p = 1; p < 3; ++p) {
                for (int32_t y = 0; y < kHeight / 2; ++y) {
                    uint8_t* row = picture->data[p] + static_cast<ptrdiff_t>(y) * picture->linesize[p];
                    for (int32_t x = 0; x < kWidth / 2; ++x) {
                        row[x] = y < kBlock / 2 ? 128 : static_cast<uint8_t>(96 + ((x + y + n * p) & 63));
                    }
                }
            }
            picture->pts = n;
            const auto w0 = std::chrono::steady_clock::now();
            avcodec_send_frame(c, picture);
            while (avcodec_receive_packet(c, packet) == 0) {
                out.units.emplace_back(packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
            times.push_back(1e3 * std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count());
        }
        out.encodeMs = median(times);
        av_packet_free(&packet);
        av_frame_free(&picture);
        avcodec_free_context(&c);
        if (static_cast<int32_t>(out.units.size()) != kPictures) out.error = "x264 held pictures back";
        return out;
    }();
    return coded;
}

// The number drawn into the texture's top row of blocks; -1 when the blocks are not clean.
int32_t read_number(const Texture& texture) {
    if (!texture.valid() || texture.width() < kBits * kBlock || texture.height() < kBlock) return -1;
    std::vector<uint8_t> row(static_cast<size_t>(kBits * kBlock) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTextureSubImage(texture.id(), 0, 0, kBlock / 2, 0, kBits * kBlock, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         static_cast<GLsizei>(row.size()), row.data());
    int32_t n = 0;
    for (int32_t b = 0; b < kBits; ++b) {
        const uint8_t v = row[static_cast<size_t>(b * kBlock + kBlock / 2) * 4];
        if (v > 96 && v < 160) return -1;  // neither black nor white: not a number block
        if (v >= 160) n |= 1 << b;
    }
    return n;
}

// Send times by picture number (any thread).
struct SendTimes {
    std::mutex mutex;
    std::map<int32_t, int64_t> ns;
    std::atomic<bool> done{false};
    void note(int32_t n, int64_t t) {
        const std::lock_guard<std::mutex> lock(mutex);
        ns[n] = t;
    }
    int64_t of(int32_t n) {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto it = ns.find(n);
        return it == ns.end() ? 0 : it->second;
    }
};

struct Station {
    TestUtil::GlTestContext gl{64, 64};
    std::string dir;
    Engine engine;
    Station() {
        TestUtil::ensure_render_thread();
        if (!gl.ok()) return;
        dir = TestUtil::make_temp_dir("glass_to_glass");
        if (dir.back() != '/') dir += '/';
        TestUtil::make_link_station_engine(engine, dir);
    }
};

// Runs the render loop until the sender is done and the last picture had time to arrive:
// latencies in ms of the pictures read back.
std::vector<double> show(ImageTransferApi* transfer, const ImageTransferSettings& settings, SendTimes& times,
                         const std::function<ImageTransferApi*()>& current) {
    std::vector<double> latencies;
    int32_t last = -1;
    Timer afterDone;
    bool done = false;
    while (!done || afterDone.elapsedMs() < 500.0) {
        if (!done && times.done.load()) {
            done = true;
            afterDone.reset();
        }
        transfer = current();
        if (transfer == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        NewFrameNotifier* notifier = transfer->newFrameNotifier();
        notifier->waitForChange(notifier->count(), std::chrono::milliseconds(16));
        if (!transfer->update(settings, time_now_s())) continue;
        const int32_t n = read_number(transfer->texture(settings, 0));
        const int64_t now = monotonic_ns();
        if (n < 0 || n == last) continue;
        last = n;
        const int64_t sent = times.of(n);
        if (sent > 0 && now > sent) latencies.push_back(1e-6 * static_cast<double>(now - sent));
    }
    return latencies;
}

std::vector<double> lltp_round(Station& s, const std::string& frameFile) {
    const uint16_t port = TestUtil::free_port(true);
    Config::NetworkManagerSettings net;
    Entity* owner = TestUtil::add_link_owner_entity(s.engine, port, net);
    if (owner == nullptr) return {};
    TestUtil::link_station_frame(s.engine);
    auto manager = s.engine.networkManagers().acquire(owner->getUuid(), net);
    Config::PanoramaVideoStream stream;
    stream.id = 1;
    stream.uuid = Uuid::generate();
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::lltp;
    stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
    std::vector<double> latencies;
    {
        VideoCaptureLltp source(s.engine, owner->getUuid(), manager, stream);
        source.update(UpdateContext(), stream);
        const Timer wait;
        while (manager->linkCount() != 1 && wait.elapsedMs() < 5000.0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const ImageTransferSettings settings = hw_decoder_transfer_settings(stream);
        SendTimes times;
        std::thread sender([&] {
            const std::string command = std::string(LLTP_SEND) + " --dest 127.0.0.1:" + std::to_string(port) +
                                        " --fps " + std::to_string(kFps) + " --times --frame-file " + frameFile;
            FILE* pipe = popen(command.c_str(), "r");
            char line[256];
            while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
                int n = -1;
                long long t = 0;
                if (std::sscanf(line, "frame=%d time_ns=%lld", &n, &t) == 2) times.note(n, t);
            }
            if (pipe != nullptr) pclose(pipe);
            times.done = true;
        });
        latencies = show(source.imageTransfer(stream), settings, times, [&] { return source.imageTransfer(stream); });
        sender.join();
    }
    manager.reset();
    s.engine.sceneManager().getActiveScene()->getRootEntity()->removeChild(owner);
    TestUtil::link_station_frame(s.engine);
    return latencies;
}

std::vector<double> rtp_round(Station& s) {
    const uint16_t port = TestUtil::free_port(true);
    Config::PanoramaVideoStream stream;
    stream.id = 2;
    stream.uuid = Uuid::generate();
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::rtp;
    stream.typeData.video.capture.implData.rtp().port = port;
    stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
    VideoCaptureRtp source(s.engine, stream);
    UpdateContext context;
    context.deltaTime = 0.01;
    context.time = time_now_s();
    source.update(context, stream);
    const ImageTransferSettings settings = hw_decoder_transfer_settings(stream);
    SendTimes times;
    std::thread sender([&] {
        const CodedPictures& coded = coded_pictures();
        const std::string url = "rtp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1400";
        AVFormatContext* out = nullptr;
        if (avformat_alloc_output_context2(&out, nullptr, "rtp", url.c_str()) < 0 || out == nullptr) {
            times.done = true;
            return;
        }
        AVStream* video = avformat_new_stream(out, nullptr);
        video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        video->codecpar->codec_id = AV_CODEC_ID_H264;
        video->codecpar->width = kWidth;
        video->codecpar->height = kHeight;
        video->time_base = AVRational{1, 90000};
        if (avio_open(&out->pb, url.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0) {
            AVPacket* packet = av_packet_alloc();
            const auto period = std::chrono::nanoseconds(1000000000LL / kFps);
            auto next = std::chrono::steady_clock::now();
            for (int32_t n = 0; n < kPictures; ++n) {
                std::vector<uint8_t> unit = coded.units[static_cast<size_t>(n)];
                packet->data = unit.data();
                packet->size = static_cast<int>(unit.size());
                packet->stream_index = 0;
                packet->pts = packet->dts = av_rescale_q(n, AVRational{1, kFps}, video->time_base);
                times.note(n, monotonic_ns());
                av_write_frame(out, packet);
                next += period;
                std::this_thread::sleep_until(next);
            }
            av_packet_free(&packet);
            av_write_trailer(out);
        }
        avio_closep(&out->pb);
        avformat_free_context(out);
        times.done = true;
    });
    std::vector<double> latencies =
        show(source.imageTransfer(stream), settings, times, [&] { return source.imageTransfer(stream); });
    sender.join();
    return latencies;
}

void BM_GlassToGlass1080p30(benchmark::State& state) {
    static Station* station = new Station();
    if (!station->gl.ok()) return state.SkipWithError("no GL context");
    const CodedPictures& coded = coded_pictures();
    if (!coded.error.empty()) return state.SkipWithError(coded.error.c_str());
    const std::string frameFile = station->dir + "pictures.bin";
    {
        std::ofstream out(frameFile, std::ios::binary);
        for (const auto& unit : coded.units) {
            const uint32_t n = static_cast<uint32_t>(unit.size());
            const uint8_t length[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                       static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
            out.write(reinterpret_cast<const char*>(length), 4);
            out.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
        }
    }
    std::vector<double> lltp, rtp;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            const std::vector<double> a = lltp_round(*station, frameFile);
            lltp.insert(lltp.end(), a.begin(), a.end());
            const std::vector<double> b = rtp_round(*station);
            rtp.insert(rtp.end(), b.begin(), b.end());
        }
    }
    const auto report = [&](const char* name, const std::vector<double>& v) {
        double mean = 0.0;
        for (const double x : v) mean += x;
        state.counters[std::string(name) + "_p50_ms"] = percentile(v, 50);
        state.counters[std::string(name) + "_p99_ms"] = percentile(v, 99);
        state.counters[std::string(name) + "_mean_ms"] = v.empty() ? 0.0 : mean / static_cast<double>(v.size());
        state.counters[std::string(name) + "_shown"] = static_cast<double>(v.size());
    };
    report("lltp", lltp);
    report("rtp", rtp);
    state.counters["sent"] = kRounds * kPictures;
    state.counters["encode_ms"] = coded.encodeMs;
}
BENCHMARK(BM_GlassToGlass1080p30)->Iterations(Mirn::BenchUtil::iterations(1))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
