// Frames per second that the ffmpeg source delivers for a 1080p H.264 clip, against the ffmpeg
// program decoding the same clip with -benchmark (counter fps; the source's counter
// ratio_vs_ffmpeg is its rate over the program's with its default threads).
//
// The source is driven as fast as it goes: the render loop advances its clock faster than real
// time, so pacing never waits and every frame is delivered in order into a transfer that copies
// it like the engine's (one copy into the transfer's buffer). The clip is made once by the
// ffmpeg program (libx264, 300 frames, 30 fps) in the temp folder. The counter
// cpu_bytes_per_frame is what frame_copy moved per delivered 1080p frame on its way from the
// decoder to the transfer's (mapped) buffer; copies_per_frame is that over one picture's size.
// Run: build/bench/mirn_bench_ffmpeg_capture

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_start.h"
#include "bench_process.h"
#include "engine/engine_config.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/video_capture_ffmpeg.h"
#include "modules/video_capture/video_capture_ffmpeg_impl.h"
#include "sync/image_transfer_api.h"
#include "sync/image_transfer_settings.h"
#include "types/frame/frame.h"
#include "utils/chrono.h"
#include "utils/thread.h"


namespace {

using Mirn::VideoCaptureFormat;
constexpr int kFrames = 300;

const std::string& clip() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "mirn_bench_1080p_h264.mp4").string();
        if (!std::filesystem::exists(p)) {
            Mirn::BenchUtil::run_program({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                 "testsrc2=size=1920x1080:rate=30:duration=10", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                 "yuv420p", p});
        }
        return p;
    }();
    return path;
}

double g_programFps = 0.0;

// The ffmpeg program: decode the clip, discard the pictures.
void BM_FfmpegProgramDecode(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));  // 0: ffmpeg's own choice
    double fps = 0.0;
    for (auto _ : state) {
        std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-benchmark"};
        if (threads > 0) argv.insert(argv.end(), {"-threads", std::to_string(threads)});
        argv.insert(argv.end(), {"-i", clip(), "-f", "null", "-"});
        const double start = Mirn::time_now_s();
        if (!Mirn::BenchUtil::run_program(argv)) state.SkipWithError("ffmpeg failed");
        fps = kFrames / (Mirn::time_now_s() - start);
    }
    if (threads == 0) g_programFps = fps;
    state.counters["fps"] = fps;
}
BENCHMARK(BM_FfmpegProgramDecode)->Arg(0)->Arg(static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2)))
    ->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(3));

// A transfer without GL that copies each picture into its buffer, as the engine's does.
class CopyingTransfer final : public Mirn::ImageTransferApi, public Mirn::ImageTransferThreadedApi {
public:
    CopyingTransfer(VideoCaptureFormat format, int32_t w, int32_t h) : format_(format), w_(w), h_(h) {
        const Mirn::PlaneLayout layout = Mirn::frame_plane_layout(format, w, h);
        buffer_.format = format;
        buffer_.width = w;
        buffer_.height = h;
        for (int p = 0; p < 3; ++p) {
            if (layout.rows[p] == 0) continue;
            bytes_[p].resize(static_cast<size_t>(layout.rowBytes[p]) * layout.rows[p]);
            buffer_.planes[p] = bytes_[p].data();
            buffer_.strides[p] = layout.rowBytes[p];
            buffer_.planeSizes[p] = static_cast<int32_t>(bytes_[p].size());
        }
    }
    bool update(const Mirn::ImageTransferSettings&, double) override { return false; }
    Mirn::Texture texture(const Mirn::ImageTransferSettings&, int32_t) override { return Mirn::Texture(); }
    int32_t width() const override { return w_; }
    int32_t height() const override { return h_; }
    uint64_t packedSize() const override { return Mirn::pack_frame_size(w_, h_); }
    Mirn::ImageTransferStatus status() override { return {}; }
    float frameInterval(double) const override { return 0.0f; }
    double lastFrameTime() const override { return 0.0; }
    double lastUploadTime() const override { return 0.0; }
    Mirn::FrameMetadataOption lastUploadedMetadata() override { return {}; }
    Mirn::NewFrameNotifier* newFrameNotifier() override { return &notifier_; }
    int32_t takeNewFrameFlag() override { return 0; }
    Mirn::GpuDropDetector* gpuDropDetector() override { return nullptr; }
    const char* displayName() const override { return "bench"; }
    VideoCaptureFormat format() const override { return format_; }
    void requestFrameSize(uint64_t) override {}
    Mirn::Frame* nextBuffer() override { return &buffer_; }
    bool analyzeFrame(const Mirn::Frame&) override { return false; }
    void submitFrame(Mirn::FrameMetadataOption&&) override { submitted.fetch_add(1); }

    static std::atomic<int> submitted;

private:
    VideoCaptureFormat format_;
    int32_t w_, h_;
    std::vector<uint8_t> bytes_[3];
    Mirn::Frame buffer_;
    Mirn::NewFrameNotifier notifier_;
};
std::atomic<int> CopyingTransfer::submitted{0};

void BM_FfmpegSourceDelivery(benchmark::State& state) {
    if (Mirn::get_thread_role() != Mirn::kThreadRender) set_thread_info("bench render", Mirn::kThreadRender);
    Mirn::Engine engine = Mirn::Engine::New::createWith(Mirn::EngineConfig());
    double fps = 0.0;
    uint64_t copiedBytes = 0;
    int64_t delivered = 0;
    for (auto _ : state) {
        Mirn::Config::PanoramaVideoStream stream;
        auto& video = stream.typeData.video;
        video.width = 1920;
        video.height = 1080;
        video.fps = 30.0f;
        auto& settings = video.capture.implData.ffmpeg();
        settings.file = clip();
        settings.loop = false;
        settings.decode_hw_acceleration = false;
        settings.pixel_format = VideoCaptureFormat::yuv;
        CopyingTransfer::submitted = 0;
        auto capture = Mirn::VideoCaptureFfmpeg::create(
            &engine, stream, [] {},
            [](VideoCaptureFormat f, int32_t w, int32_t h) -> std::unique_ptr<Mirn::ImageTransferApi> {
                return std::make_unique<CopyingTransfer>(f, w, h);
            });
        const uint64_t copiedBefore = Mirn::frame_bytes_copied();
        const double start = Mirn::time_now_s();
        // The clock runs ten times faster than real time; updated every millisecond.
        while (CopyingTransfer::submitted.load() < kFrames && Mirn::time_now_s() - start < 60.0) {
            Mirn::UpdateContext context;
            context.time = Mirn::time_now_s();
            context.deltaTime = 0.01;
            capture->update(context, stream);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        fps = CopyingTransfer::submitted.load() / (Mirn::time_now_s() - start);
        capture.reset();
        // The clip holds kFrames pictures: once all are delivered, nothing copied waits unsent.
        copiedBytes += Mirn::frame_bytes_copied() - copiedBefore;
        delivered += CopyingTransfer::submitted.load();
    }
    state.counters["fps"] = fps;
    const double picture = static_cast<double>(Mirn::frame_byte_size(VideoCaptureFormat::yuv, 1920, 1080));
    const double perFrame = delivered > 0 ? static_cast<double>(copiedBytes) / static_cast<double>(delivered) : 0.0;
    state.counters["cpu_bytes_per_frame"] = perFrame;
    state.counters["copies_per_frame"] = perFrame / picture;
    if (g_programFps > 0.0) state.counters["ratio_vs_ffmpeg"] = fps / g_programFps;
}
BENCHMARK(BM_FfmpegSourceDelivery)->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(3));

}  // namespace

BENCHMARK_MAIN();
