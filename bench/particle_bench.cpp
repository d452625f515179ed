// One particle step of 10^5 and 10^6 particles: the compute shader on the GPU (llvmpipe here)
// against the same integration as a plain single-threaded loop over the same 64-byte records.
// Only the step is timed (dispatch, barrier, glFinish); the records are uploaded once. The GPU
// step runs with the records read through texels (the entity's path) and from the storage buffer.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench_gl.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/particle_system/particle_math.h"
#include "entity/particle_system/particle_step.h"
#include "generated_settings/entity_settings.h"
#include "graphics/gl/global.h"
#include "graphics/gl/ssbo.h"
#include "graphics/shader/shader_factory.h"
#include "utils/thread.h"

namespace {

using namespace Mirn;

std::vector<ParticleRecord> born_particles(size_t count) {
    std::vector<ParticleRecord> out(count);
    for (size_t i = 0; i < count; ++i) {
        const float f = static_cast<float>(i % 1000) * 0.001f;
        out[i].position = Vec4{f, -f, -1, 1};
        out[i].velocity = Vec4{0.1f, f, -0.05f, 1};
        out[i].lifespan = Vec4{0.5f, 1e9f, 0, 0};  // alive for the whole run
        out[i].base_color = Vec4{1, 1, 1, 1};
    }
    return out;
}

ParticleStepParams step_params() {
    ParticleStepParams step;
    step.dt = 1.0f / 60.0f;
    step.drag = 0.3f;
    step.gravity = -0.1f;
    step.attractors[0] = Vec4{1, 0, -1, 0.2f};
    return step;
}

void BM_ParticleStepGpu(benchmark::State& state) {
    if (!bench_gl_ready()) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    if (get_thread_role() != kThreadRender) set_thread_info("bench render", kThreadRender);
    EngineConfig config;
    config.services.shaderFactory = true;
    Engine engine = Engine::New::createWith(config);
    const auto count = static_cast<int32_t>(state.range(0));
    const std::vector<ParticleRecord> records = born_particles(static_cast<size_t>(count));
    Ssbo buffer;
    buffer.resize(static_cast<int64_t>(count) * 64);
    glNamedBufferSubData(buffer.id(), 0, static_cast<GLsizeiptr>(records.size() * 64), records.data());
    // Second argument 0: the program reads the records from the storage buffer, not through texels.
    const bool texels = state.range(1) != 0;
    ParticleStepProgram program = make_particle_step_program(engine.shaderFactory(), buffer, count, texels);
    if (program.texels.valid() != texels) {
        state.SkipWithError("the driver's texel limit is below the record count");
        return;
    }
    const Config::ParticleSystemSettings settings;
    const ParticleStepParams step = step_params();
    for (auto _ : state) {
        run_particle_step(program, buffer, count, false, step, settings, Vec4{1, 1, 1, 1}, 0.5f);
        gl_finish();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_ParticleStepGpu)
    ->ArgNames({"particles", "texels"})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ParticleStepCpuLoop(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<ParticleRecord> records = born_particles(count);
    const ParticleStepParams step = step_params();
    for (auto _ : state) {
        particle_step_cpu(records.data(), static_cast<int64_t>(count), step);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}
BENCHMARK(BM_ParticleStepCpuLoop)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
