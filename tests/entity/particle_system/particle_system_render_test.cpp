// The particle system on llvmpipe (Xvfb): the storage buffer read back after compute steps (the
// records a step touches, the init's spread of births, integration against the plain loop,
// re-initialisation) and both draw modes seen in a render target.

#include <gtest/gtest.h>

#include <cstring>

#include <glad/gl.h>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity_context.h"
#include "entity/particle_system/particle_math.h"
#include "entity/particle_system/particle_step.h"
#include "entity/particle_system/particle_system.h"
#include "generated_settings/entity_settings.h"
#include "graphics/gl/fbo.h"
#include "graphics/gl/global.h"
#include "graphics/gl/ssbo.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture/texture.h"
#include "math/mat4.h"
#include "mirn_resources/embedded_files.h"
#include "support/gl_test_context.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;

std::vector<ParticleRecord> read_back(const Ssbo& buffer) {
    glFinish();
    std::vector<ParticleRecord> out(static_cast<size_t>(buffer.size()) / sizeof(ParticleRecord));
    glGetNamedBufferSubData(buffer.id(), 0, static_cast<GLsizeiptr>(out.size() * sizeof(ParticleRecord)), out.data());
    return out;
}

void write(Ssbo& buffer, const std::vector<ParticleRecord>& records) {
    glNamedBufferSubData(buffer.id(), 0, static_cast<GLsizeiptr>(records.size() * sizeof(ParticleRecord)), records.data());
}

class ParticleRender : public testing::Test {
protected:
    void SetUp() override {
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        gl_ = std::make_unique<TestUtil::GlTestContext>(kSize, kSize);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = config.services.cameraRequests = true;
        config.placeholderTextures = true;
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        record_.type = EntityType::particle_system;
    }
    void TearDown() override {
        particles_.reset();
        engine_ = Engine();
        gl_.reset();
    }
    ParticleSystem& make() {
        particles_ = std::make_unique<ParticleSystem>(&engine_, &record_);
        return *particles_;
    }
    void step(double dt, double time = 0.0) {
        UpdateContext context;
        context.deltaTime = dt;
        context.time = time;
        particles_->doUpdate(&context, nullptr);
    }
    // Draws into a fresh kSize x kSize target seen from the origin along -z; RGBA rows bottom-up.
    std::vector<uint8_t> draw() {
        Texture colour = Texture::create({kSize, kSize}, TextureType::Tex2d, TextureFormat::RGBA,
                                         TextureFilter::Nearest, TextureWrap::ClampToEdge);
        Fbo fbo;
        fbo.attachTexture(TargetAttachment::Color, colour, CubeFace::None, 0);
        fbo.clear(Vec4{0, 0, 0, 1});
        fbo.bind(false);
        set_viewport(0, 0, kSize, kSize);
        set_depth_test(false);
        // Perspective, 90 degrees, near 0.05, far 100 (GL's depth range).
        Mat4 p{};
        p[0] = p[5] = 1.0f;
        p[10] = -(100.0f + 0.05f) / (100.0f - 0.05f);
        p[11] = -1.0f;
        p[14] = -2.0f * 100.0f * 0.05f / (100.0f - 0.05f);
        DrawContext context;
        context.targetSize = {kSize, kSize};
        particles_->doDraw(&context, mat4_identity(), p);
        std::vector<uint8_t> pixels = TestUtil::GlTestContext::readPixels(0, 0, kSize, kSize);
        fbo.unbind();
        return pixels;
    }
    static int brightness(const std::vector<uint8_t>& pixels, int x, int y) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * kSize + x) * 4];
        return p[0] + p[1] + p[2];
    }
    // Particles that stay where they spawn, one lifetime of 4 s, all alive after three steps.
    void settleVisible() {
        auto& s = record_.typeData.particle_system();
        s.initial_speed_random_average = 0;
        s.gravity = 0;
        s.lifetime_variance = 0;
        s.spawn_color = {Vec4{1, 1, 1, 1}};
        s.lifetime_color = {Vec4{1, 1, 1, 1}, Vec4{1, 1, 1, 1}};
        s.quad_texture_type = Config::ParticleQuadTextureType::feathered_circle;
    }

    static constexpr int32_t kSize = 63;
    std::unique_ptr<TestUtil::GlTestContext> gl_;
    Engine engine_;
    EntitySettings record_;
    std::unique_ptr<ParticleSystem> particles_;
};

TEST_F(ParticleRender, FiveHundredParticlesInTwoGroupsChangeExactlyTheirRecords) {
    // The step over a buffer of 1024 records: only the first 500 are touched, whether the
    // program reads the records through texels or from the storage buffer.
    for (const bool texels : {true, false}) {
        SCOPED_TRACE(texels);
        Ssbo buffer;
        buffer.resize(1024 * 64);
        ParticleRecord sentinel;
        sentinel.position = Vec4{7, 7, 7, 7};
        sentinel.lifespan = Vec4{1e9f, 0, 0, 0};
        write(buffer, std::vector<ParticleRecord>(1024, sentinel));
        ParticleStepProgram program = make_particle_step_program(engine_.shaderFactory(), buffer, 500, texels);
        EXPECT_EQ(program.texels.valid(), texels);  // llvmpipe holds 2^27 texels
        ParticleStepParams step;
        EXPECT_EQ(particle_work_groups(500), 2);
        const Config::ParticleSystemSettings settings;
        run_particle_step(program, buffer, 500, true, step, settings, Vec4{1, 0, 0, 1}, 0.25f);
        const std::vector<ParticleRecord> after = read_back(buffer);
        int changed = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            const bool touched = after[i].position.x != 7.0f;
            if (touched) ++changed;
            EXPECT_EQ(touched, i < 500) << i;
        }
        EXPECT_EQ(changed, 500);
    }
}

TEST_F(ParticleRender, TexelAndStorageReadsGiveTheSameRecords) {
    // Init, steps that age, move, pull and respawn (short lifetimes), each run on two copies of
    // the records: one program reads texels, the other the storage buffer. Every float agrees.
    constexpr int32_t kCount = 700;
    Config::ParticleSystemSettings settings;
    settings.lifetime_average = 0.3f;
    settings.initial_speed_random_average = 0.4f;
    Ssbo a, b;
    a.resize(kCount * 64);
    b.resize(kCount * 64);
    ParticleStepProgram viaTexels = make_particle_step_program(engine_.shaderFactory(), a, kCount, true);
    ParticleStepProgram viaStorage = make_particle_step_program(engine_.shaderFactory(), b, kCount, false);
    ASSERT_TRUE(viaTexels.texels.valid());
    ASSERT_FALSE(viaStorage.texels.valid());
    ParticleStepParams step;
    step.dt = 0.05f;
    step.drag = 0.3f;
    step.gravity = -0.1f;
    step.attractorGravityFactor = 2.0f;
    step.attractors[0] = Vec4{0.2f, 0, -1, 0.3f};
    step.attractors[2] = Vec4{-0.2f, 0.1f, -1, -0.1f};
    int respawned = 0;
    for (int n = 0; n < 12; ++n) {
        const bool init = n == 0;
        const float random = 0.1f + 0.07f * static_cast<float>(n);
        const Vec4 colour{0.1f * static_cast<float>(n), 0.5f, 1, 1};
        run_particle_step(viaTexels, a, kCount, init, step, settings, colour, random);
        run_particle_step(viaStorage, b, kCount, init, step, settings, colour, random);
        const std::vector<ParticleRecord> ra = read_back(a), rb = read_back(b);
        for (size_t i = 0; i < ra.size(); ++i) {
            ASSERT_EQ(std::memcmp(&ra[i], &rb[i], sizeof(ParticleRecord)), 0) << "step " << n << " record " << i;
            if (!init && ra[i].lifespan.x == step.dt && ra[i].lifespan.y > 0) ++respawned;
        }
    }
    EXPECT_GT(respawned, 100);  // the respawn path ran, not only the integration
}

TEST_F(ParticleRender, TheInitStepSpreadsBirthsOverOneAverageLifetime) {
    auto& s = record_.typeData.particle_system();
    s.lifetime_average = 2.0f;
    ParticleSystem& ps = make();
    ASSERT_NE(ps.particleBuffer(), nullptr);
    EXPECT_EQ(ps.particleCount(), 500);
    const float dt = 0.25f;
    step(dt);
    std::vector<ParticleRecord> r = read_back(*ps.particleBuffer());
    ASSERT_EQ(r.size(), 500u);
    float lowest = 0, highest = -10;
    for (const ParticleRecord& p : r) {
        ASSERT_GE(p.lifespan.x, -2.0f + dt - 1e-4f);
        ASSERT_LE(p.lifespan.x, dt + 1e-4f);
        ASSERT_EQ(p.lifespan.y, 0.0f);
        const float d = std::hypot(p.position.x, p.position.y, p.position.z + 1.0f);
        if (p.lifespan.x <= 0) {
            EXPECT_NEAR(d, 0.03f, 1e-4f);  // on the spawn shell
        }
        lowest = std::min(lowest, p.lifespan.x);
        highest = std::max(highest, p.lifespan.x);
    }
    EXPECT_LT(lowest, -1.5f);  // spread, not bunched
    EXPECT_GT(highest, -0.5f);

    // Later steps respawn nothing early; "Re-Init Particles" spreads them again.
    step(3.0);
    step(0.1);
    r = read_back(*ps.particleBuffer());
    int withLifetime = 0;
    for (const ParticleRecord& p : r) withLifetime += p.lifespan.y > 0 ? 1 : 0;
    EXPECT_GE(withLifetime, 490);  // the hash of a few may give a random value of exactly 0
    ps.reinitialise();
    step(0.0);
    r = read_back(*ps.particleBuffer());
    for (const ParticleRecord& p : r) ASSERT_EQ(p.lifespan.y, 0.0f);
}

TEST_F(ParticleRender, AStepIntegratesAsThePlainLoopDoes) {
    Ssbo buffer;
    buffer.resize(300 * 64);
    std::vector<ParticleRecord> records(300);
    for (size_t i = 0; i < records.size(); ++i) {
        ParticleRecord& p = records[i];
        const float f = static_cast<float>(i);
        p.position = Vec4{0.01f * f, -0.02f * f, 0.5f, 1};
        p.velocity = Vec4{1.0f, 0.1f * (f - 150) / 150, -0.5f, 1};
        p.lifespan = Vec4{i % 3 == 0 ? -0.5f : 0.5f, 10.0f, 0, 0};  // a third not born yet
        p.base_color = Vec4{1, 1, 1, 1};
    }
    write(buffer, records);
    ParticleStepParams step;
    step.dt = 0.05f;
    step.drag = 0.3f;
    step.gravity = -0.1f;
    step.attractorGravityFactor = 1.5f;
    step.attractors[0] = Vec4{1, 0, 0, 0.5f};
    step.attractors[1] = Vec4{-1, 1, 0.5f, -0.2f};
    const Config::ParticleSystemSettings settings;
    ParticleStepProgram program = make_particle_step_program(engine_.shaderFactory(), buffer, 300);
    run_particle_step(program, buffer, 300, false, step, settings, Vec4{}, 0.5f);
    particle_step_cpu(records.data(), 300, step);
    const std::vector<ParticleRecord> gpu = read_back(buffer);
    for (size_t i = 0; i < records.size(); ++i) {
        const float* a = &gpu[i].position.x;
        const float* b = &records[i].position.x;
        for (int k = 0; k < 16; ++k) ASSERT_NEAR(a[k], b[k], 1e-4f) << "record " << i << " float " << k;
    }
    // Born particles moved by dt x velocity, gravity -0.1 made them rise.
    EXPECT_NEAR(gpu[1].position.x, 0.01f + 0.05f, 1e-5f);
    EXPECT_NEAR(gpu[0].position.x, 0.0f, 1e-6f);
}

TEST_F(ParticleRender, QuadsAndPointsDrawAtTheSpawnPoint) {
    settleVisible();
    for (const auto mode : {Config::ParticleRenderMode::quads, Config::ParticleRenderMode::points}) {
        SCOPED_TRACE(static_cast<int>(mode));
        record_.typeData.particle_system().render_mode = mode;
        ParticleSystem& ps = make();
        EXPECT_EQ(ps.quadMode(), mode == Config::ParticleRenderMode::quads);
        step(0.0);
        step(4.1);  // every particle born and past its zero first lifetime
        step(1.0);  // respawned with 4 s to live, a quarter gone
        const std::vector<uint8_t> pixels = draw();
        const int c = kSize / 2;
        EXPECT_GT(brightness(pixels, c, c), 100) << "centre";
        EXPECT_EQ(brightness(pixels, 2, 2), 0);
        EXPECT_EQ(brightness(pixels, kSize - 3, c), 0);
    }
}

TEST_F(ParticleRender, AModeOrCountChangeRebuildsAndReinitialises) {
    ParticleSystem& ps = make();
    step(0.0);
    step(5.0);
    step(0.5);
    EXPECT_EQ(ps.buildCount(), 1);
    record_.typeData.particle_system().render_mode = Config::ParticleRenderMode::points;
    step(0.1);
    EXPECT_EQ(ps.buildCount(), 2);
    EXPECT_FALSE(ps.quadMode());
    for (const ParticleRecord& p : read_back(*ps.particleBuffer())) ASSERT_EQ(p.lifespan.y, 0.0f);
    record_.typeData.particle_system().max_particle_count = 3;  // from a file: clamped to 10
    step(0.1);
    EXPECT_EQ(ps.particleCount(), 10);
    EXPECT_EQ(read_back(*ps.particleBuffer()).size(), 10u);
    step(0.1);
    EXPECT_EQ(ps.buildCount(), 3);  // the clamped count is not rebuilt every frame
}

TEST_F(ParticleRender, BlendCodesOutsideTheTableAndShortListsFromFilesDrawSafely) {
    settleVisible();
    auto& s = record_.typeData.particle_system();
    s.src_blend_factor = 12;
    s.dst_blend_factor = -3;
    s.lifetime_color = {};
    s.size_over_time = {};
    s.spawn_color_cycle_time_s = 0;
    s.spawn_color = {Vec4{1, 0, 0, 1}, Vec4{0, 1, 0, 1}};
    s.attractors.assign(7, Vec4{0, 0, -1, 0});
    make();
    step(0.0);
    step(4.1);
    step(1.0);
    // Lifetime colour transparent: with factors (10, 0) nothing of the clear colour remains where
    // particles are, and nothing is drawn elsewhere.
    const std::vector<uint8_t> pixels = draw();
    EXPECT_EQ(brightness(pixels, 2, 2), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ParticleRender, TheBuiltInFireSpriteIsAFlameOverTransparency) {
    const Slice<const uint8_t> png = load_embedded_resource("fire_tex.png");
    Texture fire = Texture::loadPngFromMemory(png, TextureFilter::Linear, TextureWrap::ClampToEdge,
                                              TextureWrap::ClampToEdge, true);
    ASSERT_TRUE(fire.valid());
    ASSERT_EQ(fire.size(), (Vec2i{128, 128}));
    std::vector<uint8_t> rgba(128 * 128 * 4);
    fire.download(rgba);
    auto red = [&](int x, int y) { return rgba[(static_cast<size_t>(y) * 128 + x) * 4]; };  // y from the bottom
    EXPECT_GT(red(64, 40), 150);  // the flame's body, above its foot
    EXPECT_LT(red(64, 120), red(64, 40));  // fading towards the tip
    for (const auto& [x, y] : {std::pair{0, 0}, {127, 0}, {0, 127}, {127, 127}, {4, 64}}) EXPECT_EQ(red(x, y), 0);
}

}  // namespace
}  // namespace Mirn
