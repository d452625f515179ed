// Texture upload and image filter passes on the GPU at hand (Mesa llvmpipe under Xvfb here).
// Each iteration ends with glFinish, so the figures are the complete GPU work.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/mirn_bench_graphics

#include <benchmark/benchmark.h>

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench_gl.h"
#include "engine/engine_config.h"
#include "graphics/gl/global.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/texture/image_filter.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::vector<uint8_t> frame_pixels() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31 + i / 4096);
    return pixels;
}

Mirn::Texture frame_texture() {
    return Mirn::Texture::create({kWidth, kHeight}, Mirn::TextureType::Tex2d, Mirn::TextureFormat::RGBA,
                                 Mirn::TextureFilter::Linear, Mirn::TextureWrap::ClampToEdge);
}

void BM_TextureUploadRgba8_1080p(benchmark::State& state) {
    if (!bench_gl_ready()) return state.SkipWithError("no OpenGL 4.5 context");
    const std::vector<uint8_t> pixels = frame_pixels();
    Mirn::Texture texture = frame_texture();
    for (auto _ : state) {
        texture.upload(pixels);
        glFinish();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
}
BENCHMARK(BM_TextureUploadRgba8_1080p)->Unit(benchmark::kMillisecond);

void BM_ImageFilter_1080p(benchmark::State& state) {
    if (!bench_gl_ready()) return state.SkipWithError("no OpenGL 4.5 context");
    Mirn::EngineConfig config;
    config.services.meshFactory = config.services.shaderFactory = true;
    Mirn::Engine engine = Mirn::Engine::New::createWith(config);
    Mirn::ImageFilter filter = Mirn::ImageFilter::create(engine.meshFactory(), engine.shaderFactory());
    Mirn::Texture input = frame_texture();
    input.upload(frame_pixels());
    Mirn::Config::FilterSettings settings;
    settings.filter_type = static_cast<Mirn::Config::FilterType>(state.range(0));
    settings.blur_kernel = static_cast<Mirn::Config::BlurKernel>(state.range(1));
    settings.passes = 1;
    set_blending(false, Mirn::BlendFactor::One, Mirn::BlendFactor::Zero);
    filter.apply(settings, input);  // textures and shaders made outside the timing
    glFinish();
    for (auto _ : state) {
        filter.apply(settings, input);
        glFinish();
    }
    filter.destroy();
}
// sharpen / box3, sharpen / gaussian15, blur / box3, bilateral, mean, motion blur / box3
BENCHMARK(BM_ImageFilter_1080p)
    ->Args({0, 0})
    ->Args({0, 9})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({4, 0})
    ->Args({5, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
