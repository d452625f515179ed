#pragma once
// Mirn::ParticleSystem::Impl: the GPU state of a particle system (particle_system.h), built for
// one particle count and render mode. Render thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "entity/particle_system/particle_step.h"
#include "entity/particle_system/particle_system.h"
#include "generated_settings/entity_settings.h"
#include "graphics/gl/ssbo.h"
#include "graphics/gl/vertex_array.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/texture/texture.h"

namespace Mirn {

struct ParticleSystem::Impl {
    Engine* engine = nullptr;
    bool graphics = false;
    bool initialised = false;
    std::unique_ptr<Ssbo> particle_buffer;  // made with the GL state only
    ParticleStepProgram step_program;  // the "particles" compute shader and its read view
    Shader render_shader;
    Config::ParticleRenderMode render_mode = Config::ParticleRenderMode::quads;
    std::optional<Vao> points_vertex_array;  // point mode only
    Mesh quad_mesh;
    Texture fire_texture;
    Texture feathered_circle_texture;
    float feathering = 1.0f;
    int32_t particle_count = 0;
    bool paused = false;
    Texture lifetime_color_texture;
    Texture size_over_time_texture;
    bool warnedAttractors = false;

    Impl(Engine* engine, const Config::ParticleSystemSettings& settings, int32_t count);
    ~Impl();
    void buildFeatheredCircle(float value);
    void buildLifetimeColors(const std::vector<Vec4>& colors);
    void buildSizeCurve(const std::vector<float>& values);
};

}  // namespace Mirn
