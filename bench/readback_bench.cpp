// Reading a 1280 x 720 picture back as RGB once per frame: through the texture downloader (the
// scene cameras' read-back: converted on the GPU, copied by its worker, one frame behind) against
// the synchronous glReadPixels of the same texture (goal: the downloader at least as fast, so the
// ratio anchor / downloader >= 1). Each iteration first redraws the picture (a clear) and ends with
// glFinish, as a frame would. Time is the render thread's wall time per frame; the counter
// latency_ms is what an operator waits from a frame being drawn until its pixels are in CPU
// memory for the caller (the frame's number is drawn into its red channel and read back), and
// frames_behind the same in frames.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/mirn_bench_readback

#include <benchmark/benchmark.h>

#include <glad/gl.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "graphics/gl/fbo.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture_downloader/texture_downloader.h"
#include "init/command_line.h"
#include "utils/thread.h"
#include "window/window.h"

namespace {

using namespace Mirn;

constexpr Vec2i kSize{1280, 720};

// The window (its context shared with the downloader's worker) and the factories; this thread
// plays the main thread, which also creates the worker's context.
Engine* bench_engine() {
    static Engine* engine = [] {
        set_thread_info("bench main", kThreadMain);
        if (!glfwInit()) return static_cast<Engine*>(nullptr);
        CommandLineSwitches switches;
        switches.windowless = true;
        WindowSettings settings;
        settings.width = 64;
        settings.height = 64;
        settings.msaa = false;
        Window window(ApplicationType::Player, "mirn read-back bench", settings, switches, nullptr);
        if (!window.valid() || !gladLoadGL(glfwGetProcAddress)) return static_cast<Engine*>(nullptr);
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        auto* made = new Engine(Engine::New::createWith(config));
        made->window() = std::move(window);
        return made;
    }();
    return engine;
}

Texture picture() {
    return Texture::create(kSize, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                           TextureWrap::ClampToEdge);
}

void redraw(Fbo& fbo, int i) {
    fbo.clear(Vec4{static_cast<float>(i % 255) / 255.0f, 0.5f, 0.25f, 1.0f});
}

void BM_DownloaderReadBack(benchmark::State& state) {
    Engine* engine = bench_engine();
    if (engine == nullptr) {
        state.SkipWithError("no window");
        return;
    }
    Texture texture = picture();
    Fbo fbo;
    fbo.attachTexture(TargetAttachment::Color, texture, CubeFace::None, 0);
    TextureDownloader downloader =
        TextureDownloader::create(engine->window(), engine->shaderFactory(), engine->meshFactory());
    int i = 0;
    int64_t images = 0;
    double waited = 0.0, behind = 0.0;
    std::array<std::chrono::steady_clock::time_point, 255> drawn{};
    for (auto _ : state) {
        redraw(fbo, ++i);
        drawn[static_cast<size_t>(i % 255)] = std::chrono::steady_clock::now();
        if (downloader.update(texture, DownloadFormat::rgb_unflipped, ColorFormat::y_cb_cr_hd_reduced)) {
            const uint8_t* image = downloader.latestImage().data;
            const int frame = image[0];  // the red channel of the frame's clear: its number mod 255
            ++images;
            behind += static_cast<double>((i % 255 - frame + 255) % 255);
            waited += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               drawn[static_cast<size_t>(frame)])
                          .count();
        }
        if (state.range(0) != 0) gl_finish();
    }
    state.counters["images"] = static_cast<double>(images);
    state.counters["latency_ms"] = images > 0 ? waited / static_cast<double>(images) : 0.0;
    state.counters["frames_behind"] = images > 0 ? behind / static_cast<double>(images) : 0.0;
}
// Arg 1: each frame waits for its GPU work (glFinish); arg 0: frames follow each other as the
// render loop's do (the GPU work of one frame overlaps the next).
BENCHMARK(BM_DownloaderReadBack)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SynchronousReadPixels(benchmark::State& state) {
    if (bench_engine() == nullptr) {
        state.SkipWithError("no window");
        return;
    }
    Texture texture = picture();
    Fbo fbo;
    fbo.attachTexture(TargetAttachment::Color, texture, CubeFace::None, 0);
    std::vector<uint8_t> rgb(static_cast<size_t>(kSize.x) * kSize.y * 3);
    int i = 0;
    double waited = 0.0;
    for (auto _ : state) {
        redraw(fbo, ++i);
        const auto drawn = std::chrono::steady_clock::now();
        fbo.bind(true);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kSize.x, kSize.y, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        fbo.unbind();
        benchmark::DoNotOptimize(rgb.data());
        waited += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - drawn).count();
        gl_finish();
    }
    state.counters["latency_ms"] = waited / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["frames_behind"] = 0.0;
}
BENCHMARK(BM_SynchronousReadPixels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
