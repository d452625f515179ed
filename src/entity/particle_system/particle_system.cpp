/*
 * Keeps the GPU state of one particle entity in step with its settings, advances it in doUpdate
 * and draws it in doDraw. The state lives in an Impl made for one particle count and render mode;
 * build() replaces it whole when either differs from the settings. Both passes share the particle
 * buffer: the update writes it through the compute step, and the draw reads it as storage for
 * quads or as vertex attributes for points. Settings are read afresh in each pass, so most edits
 * need no notification.
 */
#include "entity/particle_system/particle_system.h"

#include <cmath>

#include "camera/camera.h"
#include "engine/engine.h"
#include "entity/entity_context.h"
#include "entity/particle_system/particle_math.h"
#include "entity/particle_system/particle_step.h"
#include "entity/particle_system/particle_system_impl.h"
#include "graphics/gl/global.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture/texture_factory.h"
#include "math/color.h"
#include "mirn_resources/embedded_files.h"
#include "mirn_rs/random.h"
#include "scene/camera_requests.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// The blur of a feathering change below this is not worth a new texture.
constexpr float kFeatheringEpsilon = 0.00011920929f;

Texture clamped_texture(Vec2i size, TextureFormat format, TextureFilter filter) {
    return Texture::create(size, TextureType::Tex2d, format, filter, TextureWrap::ClampToEdge);
}

// The count the driver can really hold: a storage block limit of 128 MiB allows 134,217,728 / 64 =
// 2,097,152 particles, whatever larger number is stored.
int32_t count_for(const Config::ParticleSystemSettings& s) {
    return effective_particle_count(s.max_particle_count, get_max_shader_storage_block_size());
}

// A new value in [0, 1) every step: a random 64-bit value taken as signed, scaled.
float random_zero_to_one() {
    // Dividing by 2^63 gives -1 to 1, then halving and adding 0.5 moves that to 0 to 1: the lowest
    // value gives 0, zero gives 0.5 and 2^62 gives 0.75.
    const auto value = static_cast<int64_t>(mirn_rs::random::random_u64());
    return static_cast<float>(static_cast<double>(value) * std::ldexp(1.0, -63) * 0.5 + 0.5);
}

}  // namespace

// Builds everything for the given count, which the caller has already clamped. Only the resources
// of the chosen render mode are made, so a change of mode needs a new Impl.
ParticleSystem::Impl::Impl(Engine* owner, const Config::ParticleSystemSettings& s, int32_t count)
    : engine(owner), render_mode(s.render_mode), feathering(s.texture_feathering), particle_count(count) {
    // Doubles as the guard for the rest of the class: when it is false no GL object is made here,
    // and doUpdate and doDraw return early.
    graphics = engine != nullptr && *engine && engine->meshFactory().valid() && engine->shaderFactory().valid();
    if (!graphics) return;
    quad_mesh = engine->meshFactory().instanceVertTex("quad");
    particle_buffer = std::make_unique<Ssbo>();
    // Sized before the step program is made, because that may create a texel view over this
    // buffer.
    particle_buffer->resize(static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(ParticleRecord)));
    step_program = make_particle_step_program(engine->shaderFactory(), *particle_buffer, count);
    buildLifetimeColors(s.lifetime_color);
    buildSizeCurve(s.size_over_time);
    if (render_mode == Config::ParticleRenderMode::points) {
        render_shader = engine->shaderFactory().instanceVertFrag("particles_points");
        const uint32_t buffer = particle_buffer->id();
        // Three of the record's four vectors feed the vertex shader: position at byte 0 (xyz
        // only), lifespan at 32 and base colour at 48, with a stride of one 64-byte record.
        // Velocity at 16 is left out. A change to the layout of ParticleRecord must be repeated
        // here.
        points_vertex_array.emplace();
        points_vertex_array->addFloatAttribute(buffer, 0, 3, 0, 64);
        points_vertex_array->addFloatAttribute(buffer, 1, 4, 32, 64);
        points_vertex_array->addFloatAttribute(buffer, 2, 4, 48, 64);
    } else {
        render_shader = engine->shaderFactory().instanceVertFrag("particles_quads");
        if (engine->textureFactory().valid()) {
            fire_texture = engine->textureFactory().instanceFromData(
                load_embedded_resource("fire_tex.png"), TextureDataType::EncodedImage, TextureFilter::Mipmap,
                TextureWrap::ClampToEdge, TextureWrap::ClampToEdge, true);
        }
        // Made even when the fire picture is selected, since doDraw falls back to it if the fire
        // texture is not valid.
        buildFeatheredCircle(feathering);
    }
}

// The vertex array exists in points mode only, hence the test.
ParticleSystem::Impl::~Impl() {
    if (points_vertex_array) points_vertex_array->destroy();
}

// Remembers the value it was built from; doUpdate compares the setting with it, and without this
// the texture would be made again every frame.
void ParticleSystem::Impl::buildFeatheredCircle(float value) {
    feathering = value;
    const std::vector<uint8_t> pixels = feathered_circle_pixels(value);
    feathered_circle_texture =
        clamped_texture({kFeatheredCircleSize, kFeatheredCircleSize}, TextureFormat::Red, TextureFilter::Mipmap);
    feathered_circle_texture.upload(pixels);
    feathered_circle_texture.generateMipmaps();
}

void ParticleSystem::Impl::buildLifetimeColors(const std::vector<Vec4>& colors) {
    const std::vector<uint8_t> texels = lifetime_color_texels(colors);
    lifetime_color_texture = clamped_texture({kLifetimeColorTexels, 1}, TextureFormat::RGBA, TextureFilter::Linear);
    lifetime_color_texture.upload(texels);
    lifetime_color_texture.generateMipmaps();
}

// Stored as 32-bit floats, so sizes are not rounded to 8 bits as the colours are.
void ParticleSystem::Impl::buildSizeCurve(const std::vector<float>& values) {
    const std::vector<float> texels = size_curve_texels(values);
    size_over_time_texture = clamped_texture({kSizeCurveTexels, 1}, TextureFormat::R32, TextureFilter::Linear);
    size_over_time_texture.uploadFloat(texels);
}

std::unique_ptr<Entity> ParticleSystem::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<ParticleSystem>(engine, settings);
}

// From here on impl_ is never null, with or without graphics, so the other methods use it
// untested.
ParticleSystem::ParticleSystem(Engine* engine, Config::EntitySettings* settings) : Entity(engine, settings) {
    build();
}

// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it.
ParticleSystem::~ParticleSystem() = default;

Config::ParticleSystemSettings* ParticleSystem::particleSettings() const {
    Config::EntitySettings* s = getSettings();
    return s != nullptr ? &s->typeData.particle_system() : nullptr;
}

void ParticleSystem::build() {
    const Config::ParticleSystemSettings defaults;
    const Config::ParticleSystemSettings* s = particleSettings();
    if (s == nullptr) s = &defaults;
    const bool graphics = getEngine() != nullptr && *getEngine() && getEngine()->shaderFactory().valid();
    // Without graphics there is no driver limit to ask for, so only the range 10 to 10,000,000
    // applies.
    const int32_t count = graphics ? count_for(*s) : effective_particle_count(s->max_particle_count, INT64_MAX);
    impl_.reset();  // the old buffers go before the new ones are made
    impl_ = std::make_unique<Impl>(getEngine(), *s, count);
    ++builds_;
}

const char* ParticleSystem::getTypeName() const { return "Particle System"; }

const char* ParticleSystem::getIcon() const { return "\xEE\x9B\x9D"; }  // U+E6DD

void ParticleSystem::reinitialise() { impl_->initialised = false; }
void ParticleSystem::setPaused(bool paused) { impl_->paused = paused; }
Ssbo* ParticleSystem::particleBuffer() const { return impl_->particle_buffer.get(); }
int32_t ParticleSystem::particleCount() const { return impl_->particle_count; }
// Reports the mode the state was built for, which lags behind the settings until the next update.
bool ParticleSystem::quadMode() const { return impl_->render_mode == Config::ParticleRenderMode::quads; }
int32_t ParticleSystem::buildCount() const { return builds_; }

// Order matters: changed settings are brought into the state first, and only then is the step run
// on it.
void ParticleSystem::doUpdate(UpdateContext* context, Mat4*) {
    Config::ParticleSystemSettings* s = particleSettings();
    if (s == nullptr || !impl_->graphics) return;
    if (std::fabs(s->texture_feathering - impl_->feathering) >= kFeatheringEpsilon) {
        impl_->buildFeatheredCircle(s->texture_feathering);
    }
    // Compares the clamped count, not the stored one: a stored 5 gives 10 both times, so it does
    // not cause a rebuild every frame.
    if (count_for(*s) != impl_->particle_count || s->render_mode != impl_->render_mode) build();
    // Taken only after the possible build(), which destroys the old Impl and would leave an
    // earlier reference dangling.
    Impl& m = *impl_;
    const bool init = !m.initialised;
    m.initialised = true;
    if (s->attractors.size() > static_cast<size_t>(kMaxAttractors) && !m.warnedAttractors) {
        m.warnedAttractors = true;
        MIRN_LOG_WARN("Particle system %s: only the first %d of %d attractors are used", getName().c_str(),
                      kMaxAttractors, static_cast<int>(s->attractors.size()));
    }
    ParticleStepParams step;
    // A paused system still dispatches, with a time step of 0, so a requested re-initialisation
    // takes effect while paused.
    step.dt = m.paused || context == nullptr ? 0.0f : static_cast<float>(context->deltaTime);
    step.drag = s->drag;
    step.gravity = s->gravity;
    step.attractorGravityFactor = s->attractor_gravity_factor;
    fill_attractors(s->attractors, step.attractors);
    const float seconds = context != nullptr ? static_cast<float>(context->time) : 0.0f;
    const Vec4 spawn = spawn_color_at(s->spawn_color, seconds, s->spawn_color_cycle_time_s, color_accent());
    run_particle_step(m.step_program, *m.particle_buffer, m.particle_count, init, step, *s, spawn, random_zero_to_one());
}

void ParticleSystem::doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) {
    Config::ParticleSystemSettings* s = particleSettings();
    if (s == nullptr || !impl_->graphics) return;
    Impl& m = *impl_;
    Shader& shader = m.render_shader;
    Vec3 eye{};
    if (context != nullptr && context->camera != nullptr) {
        const Mat4& t = context->camera->getTransform();
        // Elements 12 to 14 of the column-major matrix are its translation, the camera's position.
        // Without a camera the eye stays at the origin.
        eye = Vec3{t[12], t[13], t[14]};
    }
    shader.setMat4("m_mat", model);
    shader.setMat4("vp_mat", viewProjection);
    shader.setVec3("eye_pos", eye);
    shader.setTexture("lifetime_color_tex", m.lifetime_color_texture);
    shader.setTexture("size_over_time_tex", m.size_over_time_texture);
    set_blending(true, static_cast<BlendFactor>(clamp_blend_code(s->src_blend_factor)),
                 static_cast<BlendFactor>(clamp_blend_code(s->dst_blend_factor)));
    // Particles are blended in buffer order, not sorted by depth; writing depth would let a near
    // one hide those drawn after it.
    set_depth_write(false);
    // Goes by the mode the state was built for. The setting may have changed since the last
    // update, and the shader and vertex array of the new mode do not exist yet.
    if (m.render_mode == Config::ParticleRenderMode::quads) {
        const bool fire = s->quad_texture_type == Config::ParticleQuadTextureType::fire && m.fire_texture.valid();
        shader.setTexture("particle_tex", fire ? m.fire_texture : m.feathered_circle_texture);
        shader.setFloat("point_size", s->point_size * 0.005f);
        shader.setStorageBuffer(m.particle_buffer.get(), 0);
        m.quad_mesh.drawInstanced(shader, m.particle_count);
    } else {
        shader.setFloat("point_size", s->point_size * 300.0f);
        float fov = 90.0f;
        if (getEngine() != nullptr && *getEngine() && getEngine()->cameraRequests()) {
            fov = getEngine()->cameraRequests().getFieldOfView();
        }
        // The field of view is scaled by target width relative to 1080: 90 degrees at 2160 pixels
        // is passed as 45. A missing or zero width counts as 1080, which also avoids a division by
        // zero.
        const int32_t width = context != nullptr && context->targetSize.x > 0 ? context->targetSize.x : 1080;
        shader.setFloat("fov", fov * 1080.0f / static_cast<float>(width));
        if (s->point_rendering_point_size_enable) set_program_point_size(true);
        shader.bind();
        m.points_vertex_array->bind();
        draw_points(*m.points_vertex_array, m.particle_count);
        m.points_vertex_array->unbind();
        shader.unbind();
        set_program_point_size(false);
    }
    // Puts depth writes back on and blending off, so that later draws do not inherit the particle
    // state.
    set_depth_write(true);
    set_blending(false, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
}

}  // namespace Mirn
