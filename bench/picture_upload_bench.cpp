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
#include <cmath>
#include <memory>
#include <vector>

#include "bench_start.h"
#include "bench_gl.h"
#include "bench_picture.h"
#include "bench_timing.h"
#include "engine/engine_config.h"
#include "generated_settings/panorama_video_settings.h"
#include "sync/image_transfer.h"
#include "sync/image_transfer_settings.h"
#include "types/frame/frame.h"
#include "utils/chrono.h"
#include "utils/thread.h"

namespace {

using Mirn::VideoCaptureFormat;
using Mirn::BenchUtil::ratio;
using Mirn::BenchUtil::StepTimes;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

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
         libyuv::NV21ToARGBMatrix(f.planes[0], f.strides[0], f.planes[1], f.strides[1], o, s,
                                  &libyuv::kYvuH709Constants, f.width, f.height);
     }},
    {VideoCaptureFormat::yuv, GL_RGBA,
     [](const Mirn::Frame& f, uint8_t* o, int32_t s) {
         libyuv::I420ToARGBMatrix(f.planes[0], f.strides[0], f.planes[2], f.strides[2], f.planes[1], f.strides[1], o, s,
                                  &libyuv::kYvuH709Constants, f.width, f.height);
     }},
    {VideoCaptureFormat::uyvy, GL_BGRA,
     [](const Mirn::Frame& f, uint8_t* o, int32_t s) {
         libyuv::UYVYToARGB(f.planes[0], f.strides[0], o, s, f.width, f.height);
     }},
    {VideoCaptureFormat::yuyv, GL_BGRA,
     [](const Mirn::Frame& f, uint8_t* o, int32_t s) {
         libyuv::YUY2ToARGB(f.planes[0], f.strides[0], o, s, f.width, f.height);
     }},
    {VideoCaptureFormat::rgba, GL_RGBA,
     [](const Mirn::Frame& f, uint8_t* o, int32_t s) {
         libyuv::ARGBCopy(f.planes[0], f.strides[0], o, s, f.width, f.height);
     }},
    {VideoCaptureFormat::bgra, GL_RGBA,
     [](const Mirn::Frame& f, uint8_t* o, int32_t s) {
         libyuv::ARGBToABGR(f.planes[0], f.strides[0], o, s, f.width, f.height);
     }},
};

void BM_PictureToTexture(benchmark::State& state) {
    Mirn::Engine* engine = bench_transfer_engine();
    if (engine == nullptr) return state.SkipWithError("no OpenGL 4.5 context");
    const AnchorCase& c = kCases[state.range(0)];
    const Mirn::BenchUtil::Picture pictures[2] = {{c.format, kWidth, kHeight, 0}, {c.format, kWidth, kHeight, 0x55}};

    std::unique_ptr<Mirn::ImageTransfer> transfer =
        Mirn::instance_image_transfer(engine->transferServices(), c.format, Mirn::pack_frame_size(kWidth, kHeight));
    Mirn::ImageTransferSettings settings;

    const int32_t levels = 1 + static_cast<int32_t>(std::log2(std::max(kWidth, kHeight)));
    GLuint anchorTexture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &anchorTexture);
    glTextureStorage2D(anchorTexture, levels, GL_RGBA8, kWidth, kHeight);
    glTextureParameteri(anchorTexture, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    std::vector<uint8_t> converted(size_t{kWidth} * kHeight * 4);

    StepTimes ours, anchor, capture;
    const auto finished = [](auto&& step) {
        return [&step] {
            step();
            glFinish();
        };
    };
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
        const auto oursStep = [&] { transfer->update(settings, Mirn::time_now_s()); };
        capture.time(push);
        if ((n & 1) == 0) {
            ours.time(finished(oursStep));
            anchor.time(finished(anchorStep));
        } else {
            anchor.time(finished(anchorStep));
            ours.time(finished(oursStep));
        }
        ++n;
    }
    glDeleteTextures(1, &anchorTexture);
    const double oursMs = ours.wallMs(), anchorMs = anchor.wallMs();
    const double oursCpu = ours.cpuMs(), anchorCpu = anchor.cpuMs();
    state.SetLabel(Mirn::video_capture_format_name(c.format));
    state.counters["ms_ours"] = oursMs;
    state.counters["ms_anchor"] = anchorMs;
    state.counters["cpu_ms_ours"] = oursCpu;
    state.counters["cpu_ms_anchor"] = anchorCpu;
    state.counters["ratio"] = ratio(oursMs, anchorMs);
    state.counters["cpu_ratio"] = ratio(oursCpu, anchorCpu);
    state.counters["capture_ms"] = capture.wallMs();
    state.counters["fps_ours"] = oursMs > 0.0 ? 1e3 / oursMs : 0.0;
}
BENCHMARK(BM_PictureToTexture)->DenseRange(0, 5)->ArgName("format")->Iterations(Mirn::BenchUtil::iterations(30))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
