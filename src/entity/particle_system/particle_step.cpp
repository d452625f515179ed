/*
 * Decides how the compute program gets at the particle records and drives it once per step.
 * make_particle_step_program settles the read path when the state is built, and run_particle_step
 * follows that choice by testing whether the texel view exists. Program, view and buffer therefore
 * belong together: the view is made over the very buffer that is bound for the dispatch.
 */
#include "entity/particle_system/particle_step.h"

#include "entity/particle_system/particle_math.h"
#include "generated_settings/entity_settings.h"
#include "graphics/gl/global.h"
#include "graphics/gl/ssbo.h"
#include "graphics/shader/shader_factory.h"

namespace Mirn {

namespace {

// 64 bytes / 16 bytes per texel = 4 texels.
constexpr int64_t kTexelsPerRecord = static_cast<int64_t>(sizeof(ParticleRecord)) / 16;  // RGBA32F texels

}  // namespace

ParticleStepProgram make_particle_step_program(ShaderFactory& shaders, const Ssbo& buffer, int32_t count,
                                               bool allowTexels) {
    ParticleStepProgram program;
    // Widened to 64 bits before the multiplication. The largest count, 10,000,000, needs
    // 40,000,000 texels, so a driver limit of 65,536 texels sends all counts above 16,384 to the
    // storage buffer.
    const bool texels = allowTexels && int64_t{count} * kTexelsPerRecord <= get_max_texture_buffer_size();
    if (texels) {
        program.compute = shaders.instanceCompute("particles", {"#define PARTICLE_RECORD_TEXELS"});
        program.texels = Texture::viewOfBuffer(buffer, TextureFormat::RGBA32);
    } else {
        program.compute = shaders.instanceCompute("particles");
    }
    return program;
}

void run_particle_step(ParticleStepProgram& program, Ssbo& buffer, int32_t count, bool init,
                       const ParticleStepParams& step, const Config::ParticleSystemSettings& s, Vec4 spawnColor,
                       float randomZeroToOne) {
    Shader& compute = program.compute;
    compute.setStorageBuffer(&buffer, 0);
    if (program.texels.valid()) compute.setTexture("particle_texels", program.texels);
    compute.setInt("do_init", init ? 1 : 0);
    compute.setInt("num_particles", count);
    compute.setVec3("spawn_point", s.spawn_point);
    compute.setFloat("spawn_radius_min", s.spawn_radius_min);
    compute.setFloat("spawn_radius_max", s.spawn_radius_max);
    compute.setVec3("initial_speed", s.initial_speed);
    compute.setFloat("initial_speed_random_average", s.initial_speed_random_average);
    compute.setFloat("initial_speed_random_variance", s.initial_speed_random_variance);
    compute.setFloat("lifetime_average", s.lifetime_average);
    compute.setFloat("lifetime_variance", s.lifetime_variance);
    compute.setFloat("drag", step.drag);
    compute.setFloat("gravity", step.gravity);
    compute.setVec4("spawn_color", spawnColor);
    compute.setFloat("dt", step.dt);
    compute.setFloat("random_zero_to_one", randomZeroToOne);
    compute.setFloat("one_over_num_particles", 1.0f / static_cast<float>(count));
    compute.setFloat("attractor_gravity_factor", step.attractorGravityFactor);
    compute.setVec4Array("attractors", Slice<const Vec4>(step.attractors, kMaxAttractors));
    // Slots past the last stored attractor are empty (no force): the loop stops before them.
    int32_t used = 0;
    // Finds the last slot in use rather than counting them: strengths 0.5, 0, 0.2, 0, 0 give 3, so
    // the empty slot in the middle stays in the loop and adds no force.
    for (int32_t k = 0; k < kMaxAttractors; ++k) {
        if (step.attractors[k].w != 0.0f) used = k + 1;
    }
    compute.setInt("attractor_count", used);
    // 500 particles dispatch 2 groups, 512 invocations for 500 records, which is why the program
    // is also given num_particles.
    compute.dispatch(particle_work_groups(count), 1, 1);
    // The draw reads the buffer as storage or vertex attributes, the next step through the texels.
    memory_barrier(kBarrierShaderStorage | kBarrierVertexAttribArray | kBarrierTextureFetch);
}

}  // namespace Mirn
