// One screen analysis of a 1920 x 1080 video-placement id texture, from the dispatch to the
// records on the CPU (the analyzer is called until its read-back arrives), against the simple
// way: glGetTexImage of the whole id texture and one pass over it on the CPU building the same
// 512 records. Both end with the records in CPU memory; the set-up checks that they agree.
// dispatch_call_ms is the time of the call that starts a pass, what a frame pays: on a GPU the
// pass runs on after it returns, while Mesa's llvmpipe runs compute work inside the dispatch.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/mirn_bench_screen_analyzer

#include <benchmark/benchmark.h>

#include <glad/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include "graphics/screen_analyzer/screen_analyzer.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture/texture.h"
#include "support/gl_test_context.h"

namespace {

using namespace Mirn;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

using Records = std::array<ScreenRecord, kScreenRecordCount>;

// A frame of three remote streamers: streamer 0's video 0 fills the left half, streamer 1's
// videos 0..3 are striped over the top right quarter, streamer 2's video 7 covers the bottom
// right quarter; coordinates run across each area.
std::vector<uint16_t> make_scene() {
    std::vector<uint16_t> texels(static_cast<size_t>(kWidth) * kHeight * 4, 0);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            uint16_t* t = &texels[(static_cast<size_t>(y) * kWidth + x) * 4];
            uint32_t streamer = 0, video = 0, mask = 0;
            if (x < kWidth / 2) {
                streamer = 0, video = 0, mask = 1;
            } else if (y < kHeight / 2) {
                streamer = 1, video = static_cast<uint32_t>((x + y) % 4), mask = 0xF;
            } else {
                streamer = 2, video = 7, mask = 1u << 7;
            }
            t[0] = static_cast<uint16_t>(0x8000u | (streamer << 4) | video);
            t[1] = static_cast<uint16_t>((x % (kWidth / 2)) * 65535 / (kWidth / 2 - 1));
            t[2] = static_cast<uint16_t>(y * 65535 / (kHeight - 1));
            t[3] = static_cast<uint16_t>(mask);
        }
    }
    return texels;
}

// The anchor's CPU pass: the same records as the compute programs, from RGBA16UI texels.
void scan(const uint16_t* texels, int64_t pixels, Records& records) {
    records.fill(ScreenRecord{});
    for (int64_t p = 0; p < pixels; ++p) {
        const uint16_t* t = texels + p * 4;
        const uint32_t streamer = (t[0] >> 4) & 0xFFu;
        if (streamer >= kScreenStreamers) continue;
        ScreenRecord* base = &records[streamer * kScreenVideosPerStreamer];
        if (t[0] & 0x8000u) {
            ScreenRecord& r = base[t[0] & 0xFu];
            r.xMin = std::min<uint32_t>(r.xMin, t[1]);
            r.xMax = std::max<uint32_t>(r.xMax, t[1]);
            r.yMin = std::min<uint32_t>(r.yMin, t[2]);
            r.yMax = std::max<uint32_t>(r.yMax, t[2]);
        }
        for (uint32_t mask = t[3]; mask != 0; mask &= mask - 1) ++base[__builtin_ctz(mask)].pixelCount;
    }
}

bool same(const Records& a, const Records& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].xMin != b[i].xMin || a[i].xMax != b[i].xMax || a[i].yMin != b[i].yMin || a[i].yMax != b[i].yMax ||
            a[i].pixelCount != b[i].pixelCount) {
            return false;
        }
    }
    return true;
}

struct Setup {
    TestUtil::GlTestContext gl{64, 64};
    ShaderFactory factory;
    ScreenAnalyzer analyzer;
    Texture ids;
    std::vector<uint16_t> readBack;
    bool agree = false;

    Setup() {
        if (!gl.ok()) return;
        factory = ShaderFactory::New::create();
        analyzer = ScreenAnalyzer::New::create(factory, false);
        const std::vector<uint16_t> scene = make_scene();
        ids = Texture::create({kWidth, kHeight}, TextureType::Tex2d, TextureFormat::RGBA16UI, TextureFilter::Nearest,
                              TextureWrap::ClampToEdge);
        ids.upload(Slice<const uint8_t>(reinterpret_cast<const uint8_t*>(scene.data()),
                                        static_cast<int32_t>(scene.size() * 2)));
        readBack.resize(scene.size());
        Records cpu;
        scan(scene.data(), int64_t{kWidth} * kHeight, cpu);
        std::optional<ScreenAnalysis> gpu;
        while (!gpu) gpu = analyzer.analyze(ids);
        agree = same(cpu, gpu->records);
        if (!agree) std::fprintf(stderr, "screen analysis and CPU scan disagree\n");
    }
};

Setup* setup() {
    static Setup* instance = new Setup();
    return instance->gl.ok() && instance->agree ? instance : nullptr;
}

void BM_ScreenAnalyzer(benchmark::State& state) {
    Setup* s = setup();
    if (s == nullptr) {
        state.SkipWithError("no OpenGL 4.5 context, or the two analyses disagree");
        return;
    }
    int64_t calls = 0;
    double dispatchSeconds = 0.0;
    for (auto _ : state) {
        // The first call of a pass dispatches it; the time it takes is what a frame pays.
        const auto start = std::chrono::steady_clock::now();
        std::optional<ScreenAnalysis> result = s->analyzer.analyze(s->ids);
        dispatchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++calls;
        while (!result) {
            result = s->analyzer.analyze(s->ids);
            ++calls;
        }
        benchmark::DoNotOptimize(result->records[0].pixelCount);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["calls_per_result"] = static_cast<double>(calls) / n;
    state.counters["dispatch_call_ms"] = 1000.0 * dispatchSeconds / n;
}
BENCHMARK(BM_ScreenAnalyzer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetTexImageAndCpuScan(benchmark::State& state) {
    Setup* s = setup();
    if (s == nullptr) {
        state.SkipWithError("no OpenGL 4.5 context, or the two analyses disagree");
        return;
    }
    Records records;
    for (auto _ : state) {
        glGetTextureImage(s->ids.id(), 0, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT,
                          static_cast<GLsizei>(s->readBack.size() * 2), s->readBack.data());
        scan(s->readBack.data(), int64_t{kWidth} * kHeight, records);
        benchmark::DoNotOptimize(records[0].pixelCount);
    }
}
BENCHMARK(BM_GetTexImageAndCpuScan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
