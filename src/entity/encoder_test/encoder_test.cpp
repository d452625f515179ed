/*
 * Draws a sphere with a shader driven by accumulated time and by the entity's settings. The
 * constructor fetches mesh and shader once; after that, doUpdate advances the clock and doDraw
 * passes it on as a uniform. The property panel writes straight into the settings record that
 * doDraw reads, so an edit shows at the next draw.
 */
#include "entity/encoder_test/encoder_test.h"

#include "engine/engine.h"
#include "entity/entity_context.h"
#include "generated_settings/entity_settings.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/shader/shader_factory.h"
#include "gui/imgui_user.h"
#include "math/mat4.h"
#include "utils/checked_cast.h"

namespace Mirn {

struct EncoderTest::Impl {
    bool graphics = false;
    Mesh sphere;
    Shader shader;
    double time = 0;  // seconds
};

std::unique_ptr<Entity> EncoderTest::create(Engine* engine, Config::EntitySettings* settings) {
    return std::make_unique<EncoderTest>(engine, settings);
}

EncoderTest::EncoderTest(Engine* engine, Config::EntitySettings* settings)
    : Entity(engine, settings), impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    // Evaluated left to right: the null test must come first, as the later terms dereference the
    // engine. When false, mesh and shader stay default-constructed and doDraw returns early.
    m.graphics = engine != nullptr && *engine && engine->meshFactory().valid() && engine->shaderFactory().valid();
    if (m.graphics) {
        m.sphere = engine->meshFactory().instanceVert("sphere");
        m.shader = engine->shaderFactory().instanceVertFrag("encoder_test");
    }
}

EncoderTest::~EncoderTest() = default;

double EncoderTest::accumulatedTime() const { return impl_->time; }

void EncoderTest::doUpdate(UpdateContext* context, Mat4*) {
    if (context != nullptr) impl_->time += context->deltaTime;
}

void EncoderTest::doDraw(DrawContext*, const Mat4& model, const Mat4& viewProjection) {
    Impl& m = *impl_;
    const Config::EntitySettings* settings = getSettings();
    // The flag only records that the factories were valid at construction, so the shader is
    // checked separately on each draw.
    if (settings == nullptr || !m.graphics || !m.shader.valid()) return;
    const Config::EncoderTestSettings& s = settings->typeData.encoder_test();
    // Source factor One adds the shader's colour unscaled, which suits premultiplied alpha.
    set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
    m.shader.setMat4("mvp", mat4_mul(viewProjection, model));
    // The sum stays in double and is narrowed only here, so small frame steps still count after a
    // long run.
    m.shader.setFloat("time", MIRN_CAST(float, m.time));
    // Percent to fraction: 50 becomes 0.5. The noise amount below is passed on as percent,
    // unscaled.
    m.shader.setFloat("speed", s.speed * 0.01f);
    m.shader.setFloat("noise_amount", s.noise);
    m.shader.setFloat("noise_frequency", s.noise_frequency);
    m.sphere.draw(m.shader);
    set_blending(false, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
}

void EncoderTest::doDrawGuiProperties(GuiParameters*) {
    Config::EntitySettings* settings = getSettings();
    if (settings == nullptr) return;
    Config::EncoderTestSettings& s = settings->typeData.encoder_test();
    constexpr ImGuiSliderFlags kClamp = 16;
    MirnDragFloat("Noise", &s.noise, 1.0f, 0.0f, 100.0f, "%.1f %%", kClamp);
    MirnDragFloat("Noise Frequency", &s.noise_frequency, 1.0f, 0.0f, 1000.0f, "%.1f Hz", kClamp);
    MirnDragFloat("Speed", &s.speed, 1.0f, 0.0f, 100.0f, "%.1f %%", kClamp);
}

}  // namespace Mirn
