// One light-probe update (one 32 x 32 face of the scene with the sky background, then one 32 x 32
// irradiance face of 52 cube lookups per texel) and the six faces of a cubemap camera's
// environment cube at 256 and 1024, with an entity that draws nothing, so the times are the
// passes' own cost. Iterations end with glFinish, so they hold the GPU work.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/mirn_bench_environment

#include <benchmark/benchmark.h>

#include <memory>

#include "bench_gl.h"
#include "bench_render_engine.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "graphics/environment/environment_cube.h"
#include "graphics/environment/light_probe.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/cubemap_background.h"
#include "math/mat4.h"
#include "utils/thread.h"

namespace {

using namespace Mirn;

void BM_LightProbeUpdate(benchmark::State& state) {
    if (!bench_gl_ready()) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    Engine& engine = bench_render_engine();
    std::unique_ptr<LightProbe> probe = LightProbe::create(&engine);
    Entity entity(&engine, nullptr);
    const Mat4 at = mat4_translation(Vec3{1, 2, 3});
    for (auto _ : state) {
        probe->update(&entity, at);
        gl_finish();
    }
}
BENCHMARK(BM_LightProbeUpdate)->Unit(benchmark::kMicrosecond);

void BM_EnvironmentCubeAllFaces(benchmark::State& state) {
    if (!bench_gl_ready()) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    Engine& engine = bench_render_engine();
    std::unique_ptr<EnvironmentCube> cube = EnvironmentCube::create(&engine, static_cast<int32_t>(state.range(0)));
    Entity entity(&engine, nullptr);
    Entity* list[] = {&entity};
    for (auto _ : state) {
        cube->renderFaces(Slice<Entity* const>(list, 1), mat4_identity(), StereoEye::both, -1);
        gl_finish();
    }
}
BENCHMARK(BM_EnvironmentCubeAllFaces)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
