// The dome output on llvmpipe against one plain full-screen pass of the same size, in one run:
// the whole dome frame (six cube faces of an empty scene, then the projector pass over a 1920 x
// 1080 output from a calibration grid of that size), the projector pass alone, the cylindrical
// output, and a plain textured copy over the same 1920 x 1080 target. Iterations end with
// glFinish, so they hold the GPU work. Ratio to report: BM_DomeFrame / BM_PlainFullScreenPass.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/mirn_bench_dome

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench_gl.h"
#include "bench_render_engine.h"
#include "camera/camera.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/gl/global.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/mesh/cubemap_background.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/target/target.h"
#include "processing/dome_calibration.h"
#include "renderer/cylindrical_renderer.h"
#include "renderer/dome_renderer.h"
#include "scene/scene.h"
#include "utils/thread.h"
#include "utils/uuid.h"

namespace {

using namespace Mirn;

constexpr Vec2i kOutput{1920, 1080};

Target output_target() {
    Texture colour = Texture::create(kOutput, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                     TextureWrap::ClampToEdge);
    return Target::fromTexture(colour, CubeFace::None, TextureFormat::DepthStencil);
}

// A dome grid over one 1920 x 1080 output: 300 degrees of azimuth across, 100 of elevation down.
std::unique_ptr<DomeCalibration> calibration() {
    const std::string path = (std::filesystem::temp_directory_path() / "mirn_bench_dome_calibration.bin").string();
    std::vector<Vec3> grid;
    grid.reserve(size_t(kOutput.x) * kOutput.y);
    for (int y = 0; y < kOutput.y; ++y) {
        for (int x = 0; x < kOutput.x; ++x) {
            const float az = (float(x) / kOutput.x - 0.5f) * 5.236f;
            const float el = (0.5f - float(y) / kOutput.y) * 1.745f;
            grid.push_back({std::sin(az) * std::cos(el), std::sin(el), -std::cos(az) * std::cos(el)});
        }
    }
    save_calibration_data_to_disk(path, grid, kOutput);
    std::unique_ptr<DomeCalibration> c = DomeCalibration::createFor({{0, 0, kOutput.x, kOutput.y}}, path);
    std::filesystem::remove(path);
    return c;
}

struct DomeSetup {
    Engine& engine = bench_render_engine();
    std::unique_ptr<Scene> scene = Scene::create(engine, SceneId(0), Uuid::generate(), nullptr);
    Camera camera{&engine};
    ImDrawContext imDraw;
    Target target = output_target();
    std::unique_ptr<DomeRenderer> dome;

    explicit DomeSetup(int32_t cubeSize) {
        Config::DomeOutputSettings& s = engine.settings().window.dome;
        s.cubemap_resolution = cubeSize;
        s.monitor_res = kOutput;
        s.gui_monitor_index = -1;
        dome = DomeRenderer::create(engine);
        dome->setCalibration(calibration());
    }
};

void BM_DomeFrame(benchmark::State& state) {
    if (!bench_gl_ready()) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    DomeSetup setup(static_cast<int32_t>(state.range(0)));
    setup.target.bind();
    for (auto _ : state) {
        setup.dome->draw(setup.camera, setup.imDraw, *setup.scene);
        gl_finish();
    }
    setup.target.unbind();
}
BENCHMARK(BM_DomeFrame)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_DomeProjectorPass(benchmark::State& state) {
    if (!bench_gl_ready()) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    DomeSetup setup(512);
    setup.target.bind();
    setup.dome->draw(setup.camera, setup.imDraw, *setup.scene);  // makes the cube map
    for (auto _ : state) {
        setup.dome->drawOutputs(setup.dome->cubeMap(), kOutput);
        gl_finish();
    }
    setup.target.unbind();
}
BENCHMARK(BM_DomeProjectorPass)->Unit(benchmark::kMillisecond);

void BM_CylinderFrame(benchmark::State& state) {
    if (!bench_gl_ready()) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    DomeSetup setup(512);
    setup.engine.settings().window.cylindrical_projection.cubemap_resolution = 512;
    std::unique_ptr<CylindricalRenderer> cylinder = CylindricalRenderer::create(setup.engine);
    setup.target.bind();
    for (auto _ : state) {
        cylinder->draw(setup.camera, setup.imDraw, *setup.scene, {0, 0, kOutput.x, kOutput.y});
        gl_finish();
    }
    setup.target.unbind();
}
BENCHMARK(BM_CylinderFrame)->Unit(benchmark::kMillisecond);

// The plain pass: one textured copy over the whole 1920 x 1080 target.
void BM_PlainFullScreenPass(benchmark::State& state) {
    if (!bench_gl_ready()) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    Engine& engine = bench_render_engine();
    Target target = output_target();
    Texture source = Texture::create(kOutput, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                     TextureWrap::ClampToEdge);
    Shader copy = engine.shaderFactory().instanceVertFrag("copy");
    Mesh quad = engine.meshFactory().instanceVertTex("full_render_quad");
    copy.setTexture("tex", source);
    target.bind();
    for (auto _ : state) {
        set_viewport(0, 0, kOutput.x, kOutput.y);
        set_clear_color({0, 0, 0, 1});
        clear_buffers();
        set_depth_test(false);
        quad.draw(copy);
        set_depth_test(true);
        gl_finish();
    }
    target.unbind();
}
BENCHMARK(BM_PlainFullScreenPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
