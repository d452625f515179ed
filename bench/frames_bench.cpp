// Frame hand-over costs, each reported as a ratio measured in the same run:
//  - the capture-side copy of 1080p and 4K UYVY / NV12 frames (frame_copy into a transfer
//    buffer) against memcpy of the same bytes (counter copy_vs_memcpy, 1.0 = as fast);
//  - the CPU conversions NV12 / YUYV / UYVY -> RGBA against libswscale at the same size
//    (counter speed_vs_swscale, above 1.0 = faster);
//  - the CPU conversions of every format that libyuv covers, the YCbCr ones in every matrix and
//    range of both, against libyuv's own call for the same frame (padded rows) and matrix, in the
//    same thread (counter speed_vs_libyuv, 1.0 = as fast; max_diff, the largest difference of a
//    colour channel between the two pictures);
//  - heap allocations per frame on the hand-over path (capture face and render update).
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/mirn_bench_frames

#include <benchmark/benchmark.h>

#include "bench_gl.h"

extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/engine_config.h"
#include "support/libyuv_matrices.h"
#include "sync/image_transfer.h"
#include "sync/image_transfer_settings.h"
#include "types/frame/frame.h"
#include "types/frame/frame_to_rgba.h"
#include "utils/thread.h"

// Every heap allocation of the process is counted, so a benchmark can tell how many its loop made.
// The replacements pair malloc with free themselves, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<uint64_t> g_allocations{0};
void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using Mirn::VideoCaptureFormat;
using Clock = std::chrono::steady_clock;

struct Size {
    int32_t w, h;
};
constexpr Size kSizes[] = {{1920, 1080}, {3840, 2160}};
constexpr VideoCaptureFormat kCopyFormats[] = {VideoCaptureFormat::uyvy, VideoCaptureFormat::nv12};

// A frame in its own buffer; rows `pad` bytes longer than their data when pad > 0 (capture
// cards and decoders align their strides).
struct OwnedPicture {
    std::vector<uint8_t> bytes;
    Mirn::Frame frame;
    OwnedPicture(VideoCaptureFormat format, Size size, int32_t pad) {
        const Mirn::PlaneLayout layout = Mirn::frame_plane_layout(format, size.w, size.h);
        size_t total = 0;
        for (int p = 0; p < 3; ++p) total += static_cast<size_t>(layout.rowBytes[p] + (layout.rows[p] ? pad : 0)) * layout.rows[p];
        bytes.resize(total);
        for (size_t i = 0; i < total; ++i) bytes[i] = static_cast<uint8_t>(i * 131 >> 3);
        frame.format = format;
        frame.width = size.w;
        frame.height = size.h;
        uint8_t* at = bytes.data();
        for (int p = 0; p < 3; ++p) {
            if (layout.rows[p] == 0) continue;
            frame.planes[p] = at;
            frame.strides[p] = layout.rowBytes[p] + pad;
            frame.planeSizes[p] = frame.strides[p] * layout.rows[p];
            at += frame.planeSizes[p];
        }
    }
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_CaptureCopyVsMemcpy(benchmark::State& state) {
    const VideoCaptureFormat format = kCopyFormats[state.range(0)];
    const Size size = kSizes[state.range(1)];
    const int32_t pad = static_cast<int32_t>(state.range(2));
    const OwnedPicture source(format, size, pad);
    OwnedPicture destination(format, size, 0);
    // The baseline moves as many bytes between the same two buffers in one call.
    const size_t payload = static_cast<size_t>(Mirn::frame_byte_size(format, size.w, size.h));
    double copyTime = 0, memcpyTime = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool ok = Mirn::frame_copy(source.frame, destination.frame);
        const auto t1 = Clock::now();
        std::memcpy(destination.bytes.data(), source.bytes.data(), payload);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
        copyTime += seconds(t1 - t0);
        memcpyTime += seconds(t2 - t1);
    }
    state.SetLabel(std::string(Mirn::video_capture_format_name(format)) + (pad ? " padded rows" : " tight rows"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload));
    state.counters["copy_vs_memcpy"] = memcpyTime / copyTime;
}
BENCHMARK(BM_CaptureCopyVsMemcpy)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 256}})
    ->ArgNames({"format", "4k", "pad"})
    ->Unit(benchmark::kMicrosecond);

constexpr VideoCaptureFormat kConvertFormats[] = {VideoCaptureFormat::nv12, VideoCaptureFormat::yuyv,
                                                  VideoCaptureFormat::uyvy};

AVPixelFormat sws_source(VideoCaptureFormat format) {
    switch (format) {
        case VideoCaptureFormat::nv12: return AV_PIX_FMT_NV12;
        case VideoCaptureFormat::yuyv: return AV_PIX_FMT_YUYV422;
        default: return AV_PIX_FMT_UYVY422;
    }
}

void BM_ConvertToRgbaVsSwscale(benchmark::State& state) {
    const VideoCaptureFormat format = kConvertFormats[state.range(0)];
    const Size size = kSizes[state.range(1)];
    const OwnedPicture source(format, size, 0);
    std::vector<uint8_t> ours(static_cast<size_t>(size.w) * size.h * 4), theirs(ours.size());
    SwsContext* sws = sws_getContext(size.w, size.h, sws_source(format), size.w, size.h, AV_PIX_FMT_RGBA, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    const uint8_t* planes[4] = {source.frame.planes[0], source.frame.planes[1], nullptr, nullptr};
    const int strides[4] = {source.frame.strides[0], source.frame.strides[1], 0, 0};
    uint8_t* out[4] = {theirs.data(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {size.w * 4, 0, 0, 0};
    Mirn::FrameConversion conversion;
    double ourTime = 0, theirTime = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Mirn::frame_to_rgba(source.frame, conversion, ours.data(), size.w * 4);
        const auto t1 = Clock::now();
        sws_scale(sws, planes, strides, 0, size.h, out, outStrides);
        const auto t2 = Clock::now();
        benchmark::ClobberMemory();
        ourTime += seconds(t1 - t0);
        theirTime += seconds(t2 - t1);
    }
    sws_freeContext(sws);
    state.SetLabel(Mirn::video_capture_format_name(format));
    state.counters["ms_ours"] = 1e3 * ourTime / static_cast<double>(state.iterations());
    state.counters["ms_swscale"] = 1e3 * theirTime / static_cast<double>(state.iterations());
    state.counters["speed_vs_swscale"] = theirTime / ourTime;
}
BENCHMARK(BM_ConvertToRgbaVsSwscale)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"format", "4k"})->Unit(benchmark::kMillisecond);

// libyuv's nearest call for each format and, for the YCbCr formats, each matrix and range that
// both it and the station have (support/libyuv_matrices.h: its I, J, H and F tables as shipped);
// BT.2020 (libyuv's U and V) is no colour format of the station. libyuv writes B, G, R, A bytes
// where we write R, G, B, A: the same work per pixel.
struct LibyuvCase {
    VideoCaptureFormat format;
    int32_t colorFormat;  // of FrameConversion; -1 for formats without a colour choice
    void (*convert)(const Mirn::Frame& f, uint8_t* out, int32_t outStride);  // those without
};
constexpr uint8_t kArgbToRgba[16] = {1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12};
const char* const kMatrixNames[4] = {"BT.601 reduced (I)", "BT.601 full (J)", "BT.709 reduced (H)",
                                     "BT.709 full (F)"};

std::vector<LibyuvCase> libyuv_cases() {
    std::vector<LibyuvCase> cases;
    for (int32_t colour = 0; colour < 4; ++colour) {
        for (VideoCaptureFormat format : {VideoCaptureFormat::nv12, VideoCaptureFormat::yuv, VideoCaptureFormat::yuyv,
                                          VideoCaptureFormat::uyvy}) {
            cases.push_back({format, colour, nullptr});
        }
    }
    cases.push_back({VideoCaptureFormat::rgb, -1, [](const Mirn::Frame& f, uint8_t* o, int32_t s) {
                         libyuv::RGB24ToARGB(f.planes[0], f.strides[0], o, s, f.width, f.height);
                     }});
    cases.push_back({VideoCaptureFormat::bgr, -1, [](const Mirn::Frame& f, uint8_t* o, int32_t s) {
                         libyuv::RAWToARGB(f.planes[0], f.strides[0], o, s, f.width, f.height);
                     }});
    cases.push_back({VideoCaptureFormat::rgba, -1, [](const Mirn::Frame& f, uint8_t* o, int32_t s) {
                         libyuv::ARGBCopy(f.planes[0], f.strides[0], o, s, f.width, f.height);
                     }});
    cases.push_back({VideoCaptureFormat::bgra, -1, [](const Mirn::Frame& f, uint8_t* o, int32_t s) {
                         libyuv::ARGBToABGR(f.planes[0], f.strides[0], o, s, f.width, f.height);
                     }});
    cases.push_back({VideoCaptureFormat::argb, -1, [](const Mirn::Frame& f, uint8_t* o, int32_t s) {
                         libyuv::ARGBShuffle(f.planes[0], f.strides[0], o, s, kArgbToRgba, f.width, f.height);
                     }});
    cases.push_back({VideoCaptureFormat::mono8, -1, [](const Mirn::Frame& f, uint8_t* o, int32_t s) {
                         libyuv::J400ToARGB(f.planes[0], f.strides[0], o, s, f.width, f.height);
                     }});
    return cases;
}

const std::vector<LibyuvCase>& kLibyuvCases = *new std::vector<LibyuvCase>(libyuv_cases());

// Largest difference of a colour channel between our RGBA and libyuv's BGRA (YCbCr cases).
int max_difference(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& bgra) {
    int worst = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        worst = std::max({worst, std::abs(rgba[i] - bgra[i + 2]), std::abs(rgba[i + 1] - bgra[i + 1]),
                          std::abs(rgba[i + 2] - bgra[i])});
    }
    return worst;
}

void BM_ConvertToRgbaVsLibyuv(benchmark::State& state) {
    const LibyuvCase& c = kLibyuvCases[static_cast<size_t>(state.range(0))];
    const Size size = kSizes[state.range(1)];
    const OwnedPicture source(c.format, size, 64);
    const int32_t outStride = size.w * 4;
    std::vector<uint8_t> ours(static_cast<size_t>(outStride) * size.h), theirs(ours.size());
    Mirn::FrameConversion conversion;
    conversion.colorFormat = std::max(c.colorFormat, 0);
    const libyuv::YuvConstants& matrix = Mirn::TestUtil::libyuv_matrix(conversion.colorFormat, false);
    double ourTime = 0, theirTime = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Mirn::frame_to_rgba(source.frame, conversion, ours.data(), outStride);
        const auto t1 = Clock::now();
        if (c.convert != nullptr) c.convert(source.frame, theirs.data(), outStride);
        else Mirn::TestUtil::libyuv_to_bgra(source.frame, theirs.data(), outStride, matrix);
        const auto t2 = Clock::now();
        benchmark::ClobberMemory();
        ourTime += seconds(t1 - t0);
        theirTime += seconds(t2 - t1);
    }
    std::string label = Mirn::video_capture_format_name(c.format);
    if (c.colorFormat >= 0) {
        label += std::string(" ") + kMatrixNames[c.colorFormat];
        state.counters["max_diff"] = max_difference(ours, theirs);  // 14 for BT.709 reduced: libyuv's cap
    }
    state.SetLabel(label);
    state.counters["ms_ours"] = 1e3 * ourTime / static_cast<double>(state.iterations());
    state.counters["ms_libyuv"] = 1e3 * theirTime / static_cast<double>(state.iterations());
    state.counters["speed_vs_libyuv"] = theirTime / ourTime;
}
BENCHMARK(BM_ConvertToRgbaVsLibyuv)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 21, 1), {0, 1}})
    ->ArgNames({"case", "4k"})
    ->Unit(benchmark::kMillisecond);

void BM_HandOverAllocationsPerFrame(benchmark::State& state) {
    Mirn::Engine* engine = bench_transfer_engine();
    if (engine == nullptr) return state.SkipWithError("no OpenGL 4.5 context");
    const VideoCaptureFormat format = kCopyFormats[state.range(0)];
    const Size size = kSizes[0];
    std::unique_ptr<Mirn::ImageTransfer> transfer =
        Mirn::instance_image_transfer(engine->transferServices(), format, Mirn::pack_frame_size(size.w, size.h));
    const OwnedPicture picture(format, size, 0);
    Mirn::ImageTransferSettings settings;
    settings.delay_frames = static_cast<int32_t>(state.range(1));
    const auto frame = [&] {
        Mirn::Frame* buffer = transfer->nextBuffer();
        if (buffer != nullptr) {
            Mirn::frame_copy(picture.frame, *buffer);
            transfer->submitFrame(Mirn::FrameMetadataOption::none());
        }
    };
    for (int i = 0; i < 5; ++i) {  // first use: uniform tables, mip chains, caches
        frame();
        transfer->update(settings, 1e9);
    }
    glFinish();
    uint64_t captureAllocations = 0, renderAllocations = 0;
    for (auto _ : state) {
        const uint64_t a0 = g_allocations.load();
        frame();
        const uint64_t a1 = g_allocations.load();
        transfer->update(settings, 1e9);
        const uint64_t a2 = g_allocations.load();
        captureAllocations += a1 - a0;
        renderAllocations += a2 - a1;
        glFinish();
    }
    const double frames = static_cast<double>(state.iterations());
    state.SetLabel(std::string(Mirn::video_capture_format_name(format)) +
                   (settings.delay_frames > 0 ? ", delay ring" : ", direct"));
    state.counters["capture_allocs_per_frame"] = static_cast<double>(captureAllocations) / frames;
    state.counters["update_allocs_per_frame"] = static_cast<double>(renderAllocations) / frames;
}
BENCHMARK(BM_HandOverAllocationsPerFrame)
    ->ArgsProduct({{0, 1}, {0, 2}})
    ->ArgNames({"format", "delay"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
