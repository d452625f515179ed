// Immediate drawing with 100,000 mixed items (rectangles, lines, circles, boxes, texts, rounded
// rectangles, polylines, triangles, each with its own state changes now and then): building
// the list, drawing it into a 1920 x 1080 target, and both together, as a frame does. Drawing
// iterations end with glFinish, so the figures hold the complete GPU work.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/mirn_bench_im_draw

#include <benchmark/benchmark.h>

#include <glad/gl.h>

#include <memory>

#include "graphics/gl/global.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/target/target.h"
#include "graphics/texture/image_filter.h"
#include "math/vec_ops.h"
#include "support/gl_test_context.h"

namespace {

using namespace Mirn;

constexpr int32_t kItems = 100000;
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// One GL context, drawing context and target for the whole run.
struct Setup {
    TestUtil::GlTestContext gl{64, 64};
    ImDrawContext context;
    Texture color;
    Target target;

    Setup() {
        if (!gl.ok()) return;
        context = ImDrawContext::createWithFontSize(ImageFilter(), nullptr, 64);
        color = Texture::create({kWidth, kHeight}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                TextureWrap::ClampToEdge);
        target = Target::fromTexture(color, CubeFace::None, TextureFormat::DepthStencil);
    }
};

Setup* setup() {
    static Setup* instance = new Setup();
    return instance->gl.ok() ? instance : nullptr;
}

void fill(ImDraw& list) {
    const Vec3 z{0, 0, 1};
    for (int32_t i = 0; i < kItems; ++i) {
        // Spread over clip space, a little depth each.
        const float x = static_cast<float>(i % 400) / 200.0f - 1.0f;
        const float y = static_cast<float>((i / 400) % 250) / 125.0f - 1.0f;
        const float d = static_cast<float>(i % 7) * 0.1f - 0.3f;
        const Vec3 p{x, y, d};
        const Vec4 c{static_cast<float>(i % 3) / 2, static_cast<float>(i % 5) / 4, 0.5f, 0.8f};
        if (i % 1000 == 0) list.setLayer(i % 3);
        if (i % 250 == 0) list.setTint(Vec4{1, 1, 1, (i % 500 == 0) ? 1.0f : 0.9f});
        switch (i % 8) {
            case 0: list.addRectangle(p, Vec2{0.004f, 0.004f}, c); break;
            case 1: list.addLine(p, p + Vec3{0.005f, 0.002f, 0}, z, 0.001f, c); break;
            case 2: list.addCircle(p, 0.003f, 0.001f, z, c, 16); break;
            case 3: list.addBox(p, Vec3{0.003f, 0.003f, 0.003f}, c); break;
            case 4: list.addText("Mirn", p, Vec3{0, 0.004f, 0}, Vec3{1, 0, 0}, c); break;
            case 5: list.addRectangleRounded(p, Vec2{0.005f, 0.003f}, 0.001f, c); break;
            case 6: {
                const Vec3 points[] = {p, p + Vec3{0.002f, 0.002f, 0}, p + Vec3{0.004f, 0, 0}, p + Vec3{0.006f, 0.002f, 0}};
                list.addPolyline(Slice<const Vec3>(points, 4), z, 0.001f, c);
                break;
            }
            default: {
                const Vec3 tri[] = {p, p + Vec3{0.003f, 0, 0}, p + Vec3{0, 0.003f, 0}};
                const Vec4 colors[] = {c, c, c};
                list.addTriangles(Slice<const Vec3>(tri, 3), Slice<const Vec4>(colors, 3));
                break;
            }
        }
    }
}

void draw(Setup& s, ImDraw& list) {
    s.target.bind();
    s.target.clear(Vec4{0, 0, 0, 1});
    set_depth_test(true);
    set_depth_func(DepthFunc::Greater);
    list.draw(s.context, mat4_identity(), ImDrawViewport{0, 0, 0, kWidth, kHeight});
    s.target.unbind();
    glFinish();
}

void BM_ImDrawBuild100k(benchmark::State& state) {
    Setup* s = setup();
    if (s == nullptr) return state.SkipWithError("no OpenGL 4.5 context");
    int64_t vertices = 0;
    for (auto _ : state) {
        ImDraw list = ImDraw::create(s->context, Ray{});
        fill(list);
        vertices = list.vertexCount();
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ImDrawBuild100k)->Unit(benchmark::kMillisecond);

// The same list drawn again: no upload (what a second view or eye costs).
void BM_ImDrawRender100kUnchanged(benchmark::State& state) {
    Setup* s = setup();
    if (s == nullptr) return state.SkipWithError("no OpenGL 4.5 context");
    ImDraw list = ImDraw::create(s->context, Ray{});
    fill(list);
    draw(*s, list);
    for (auto _ : state) draw(*s, list);
    state.counters["states"] = static_cast<double>(list.states().len);
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ImDrawRender100kUnchanged)->Unit(benchmark::kMillisecond);

// A frame: build a fresh list and draw it (vertex upload included).
void BM_ImDrawBuildAndRender100k(benchmark::State& state) {
    Setup* s = setup();
    if (s == nullptr) return state.SkipWithError("no OpenGL 4.5 context");
    for (auto _ : state) {
        ImDraw list = ImDraw::create(s->context, Ray{});
        fill(list);
        draw(*s, list);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ImDrawBuildAndRender100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
