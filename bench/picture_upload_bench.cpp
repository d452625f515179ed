// A picture's way to the screen: a 1080p picture of each capture format from the capture's pixel
// buffer to the mipmapped texture the renderers sample, through the image transfer a live source
// owns, against the plainest GL program doing the same: libyuv's conversion of the picture to four
// bytes per pixel, glTexSubImage2D of it into an RGBA8 texture and glGenerateMipmap.
//
// Every iteration runs both, alternately, each to glFinish (on llvmpipe the GPU's work is done by
// the CPU within that call). Timed per step, wall and process CPU (every thread, llvmpipe's
// included); the counters are medians over the iterations:
//   ms_ours / cpu_ms_ours       the render face's update: upload, conversion, mipmaps, the
//                               frozen-picture check (what the render thread pays per picture)
//   ms_anchor / cpu_ms_anchor   libyuv + glTexSubImage2D + glGenerateMipmap
//   ratio / cpu_ratio           ours / anchor (1.0 = as fast; lower is better)
//   capture_ms                  the capture face's copy into the pixel buffer (beside the way, for
//                               reference: the anchor starts from the picture in memory)
//   fps_ours                    pictures per second the render face alone could take
// Run pinned on two cores, repeated and interleaved:
//   GALLIUM_DRIVER=llvmpipe xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 10,11
//       build/bench/mirn_bench_picture_upload --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <glad/gl.h>
#include <libyuv.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "bench_gl.h"
#include "engine/engine_config.h"
#include "generated_settings/panorama_video_settings.h"
#include "sync/image_transfer.h"
#include "sync/image_transfer_settings.h"
#include "types/frame/frame.h"
#include "utils/chrono.h"
#include "utils/thread.h"

namespace {

using Mirn::VideoCaptureFormat;
using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Wall and process CPU seconds of one step.
struct Step {
    std::vector<double> wall, cpu;
    template <typename F>
    void run(F&& step) {
        const Clock::time_point w0 = Clock::now();
        const double c0 = process_cpu_seconds();
        step();
        glFinish();
        cpu.push_back(process_cpu_seconds() - c0);
        wall.push_back(std::chrono::duration<double>(Clock::now() - w0).count());
    }
};

// A tightly packed picture of the format whose bytes change from picture to picture.
struct Picture {
    std::vector<uint8_t> bytes;
    Mirn::Frame frame;
    explicit Picture(VideoCaptureFormat format) {
        const Mirn::PlaneLayout layout = Mirn::frame_plane_layout(format, kWidth, kHeight);
        bytes.resize(static_cast<size_t>(Mirn::frame_byte_size(format, kWidth, kHeight)));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 131) >> 3);
        int32_t strides[3] = {};
        uint8_t* planes[3] = {};
        uint8_t* at = bytes.data();
        for (int p = 0; p < 3; ++p) {
            if (layout.rows[p] == 0) continue;
            strides[p] = layout.rowBytes[p];
            planes[p] = at;
            at += static_cast<size_t>(layout.rowBytes[p]) * layout.rows[p];
        }
        frame = Mirn::frame_from_buffer(format, kWidth, kHeight, strides, planes);
    }
};

// libyuv's call for the format into four bytes per pixel, with the transfer's default matrix
// (BT.709, reduced range) where it converts colour, and the GL pixel format of its output.
struct AnchorCase {
    VideoCaptureFormat format;
    GLenum glFormat;
    void (*convert)(const Mirn::Frame& f, uint8_t* out, int32_t outStride);
};
const AnchorCase kCases[] = {
    {VideoCaptureFormat::nv12, GL_RGBA,
     [](const Mirn::Frame& f, uint8_t* o, int32_t s) {
         libyuv::NV21ToARGBMatrix(f.planes[0], f.strides[0], f.planes[1], f.strides[1], o, s, &libyuv::kYvuH709Constants,
                                  f.width, f.height);
     }},
    {VideoCaptureFormat::yuv, GL_RGBA,
     [](const Mirn::Frame& f, uint8_t* o, int32_t s) {
         libyuv::I420ToARGBMatrix(f.planes[0], f.strides[0], f.planes[2], f.strides[2], f.planes[1], f.strides[1], o, s,
                                  &libyuv::kYvuH709Constants, f.width, f.height);
     }},
    {VideoCaptureFormat::uyvy, GL_BGRA,
     [](const Mirn::Frame& f, uint8_t* o, int32_t s) { libyuv::UYVYToARGB(f.planes[0], f.strides[0], o, s, f.width, f.height); }},
    {VideoCaptureFormat::yuyv, GL_BGRA,
     [](const Mirn::Frame& f, uint8_t* o, int32_t s) { libyuv::YUY2ToARGB(f.planes[0], f.strides[0], o, s, f.width, f.height); }},
    {VideoCaptureFormat::rgba, GL_RGBA,
     [](const Mirn::Frame& f, uint8_t* o, int32_t s) { libyuv::ARGBCopy(f.planes[0], f.strides[0], o, s, f.width, f.height); }},
    {VideoCaptureFormat::bgra, GL_RGBA,
     [](const Mirn::Frame& f, uint8_t* o, int32_t s) { libyuv::ARGBToABGR(f.planes[0], f.strides[0], o, s, f.width, f.height); }},
};

Mirn::Engine* gl_engine() {
    static Mirn::Engine* engine = []() -> Mirn::Engine* {
        if (!bench_gl_ready()) return nullptr;
        set_thread_info("bench render", Mirn::kThreadRender);
        Mirn::EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        return new Mirn::Engine(Mirn::Engine::New::createWith(config));
    }();
    return engine;
}

void BM_PictureToTexture(benchmark::State& state) {
    Mirn::Engine* engine = gl_engine();
    if (engine == nullptr) return state.SkipWithError("no OpenGL 4.5 context");
    const AnchorCase& c = kCases[state.range(0)];
    Picture pictures[2] = {Picture(c.format), Picture(c.format)};
    for (uint8_t& b : pictures[1].bytes) b = static_cast<uint8_t>(b ^ 0x55);  // the next picture differs

    std::unique_ptr<Mirn::ImageTransfer> transfer =
        Mirn::instance_image_transfer(engine->transferServices(), c.format, Mirn::pack_frame_size(kWidth, kHeight));
    Mirn::ImageTransferSettings settings;

    const int32_t levels = 1 + static_cast<int32_t>(std::log2(std::max(kWidth, kHeight)));
    GLuint anchorTexture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &anchorTexture);
    glTextureStorage2D(anchorTexture, levels, GL_RGBA8, kWidth, kHeight);
    glTextureParameteri(anchorTexture, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    std::vector<uint8_t> converted(size_t{kWidth} * kHeight * 4);

    Step ours, anchor, capture;
    int64_t n = 0;
    const auto push = [&] {
        Mirn::Frame* buffer = transfer->nextBuffer();
        if (buffer != nullptr) {
            Mirn::frame_copy(pictures[n % 2].frame, *buffer);
            transfer->submitFrame(Mirn::FrameMetadataOption::none());
        }
    };
    const auto anchorStep = [&] {
        c.convert(pictures[n % 2].frame, converted.data(), kWidth * 4);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTextureSubImage2D(anchorTexture, 0, 0, 0, kWidth, kHeight, c.glFormat, GL_UNSIGNED_BYTE, converted.data());
        glGenerateTextureMipmap(anchorTexture);
    };
    // First use: programs, mip chains, pixel buffers mapped.
    for (int i = 0; i < 3; ++i, ++n) {
        push();
        transfer->update(settings, Mirn::time_now_s());
        anchorStep();
    }
    glFinish();
    for (auto _ : state) {
        capture.run(push);
        if ((n & 1) == 0) {
            ours.run([&] { transfer->update(settings, Mirn::time_now_s()); });
            anchor.run(anchorStep);
        } else {
            anchor.run(anchorStep);
            ours.run([&] { transfer->update(settings, Mirn::time_now_s()); });
        }
        ++n;
    }
    glDeleteTextures(1, &anchorTexture);
    const double oursMs = 1e3 * median(ours.wall), anchorMs = 1e3 * median(anchor.wall);
    const double oursCpu = 1e3 * median(ours.cpu), anchorCpu = 1e3 * median(anchor.cpu);
    state.SetLabel(Mirn::video_capture_format_name(c.format));
    state.counters["ms_ours"] = oursMs;
    state.counters["ms_anchor"] = anchorMs;
    state.counters["cpu_ms_ours"] = oursCpu;
    state.counters["cpu_ms_anchor"] = anchorCpu;
    state.counters["ratio"] = anchorMs > 0.0 ? oursMs / anchorMs : 0.0;
    state.counters["cpu_ratio"] = anchorCpu > 0.0 ? oursCpu / anchorCpu : 0.0;
    state.counters["capture_ms"] = 1e3 * median(capture.wall);
    state.counters["fps_ours"] = oursMs > 0.0 ? 1e3 / oursMs : 0.0;
}
BENCHMARK(BM_PictureToTexture)->DenseRange(0, 5)->ArgName("format")->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
