/*
 * Turns a video entity's colour settings into what a renderer's shader programs need: define lines
 * at build time, uniforms and textures at draw time. A VideoColorStage first loads its table and
 * matte key and derives its switches from them; update then runs once per frame, before
 * setUniforms, to refresh switches, curve texture and matte. The switches are the shared state:
 * defines writes them into the program source and setUniforms checks them again, so a program must
 * be rebuilt whenever update returns true. The free functions at the end set blending and draw
 * buffers for the renderers' draws.
 */
#include "entity/panorama/video_color.h"

#include <algorithm>
#include <cmath>

#include "generated_settings/panorama_video_settings.h"
#include "engine/engine.h"
#include "entity/panorama/lut_file.h"
#include "entity/panorama/matte_key.h"
#include "entity/panorama/video_renderer.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/shader/shader.h"
#include "gui/gui_open_file.h"

namespace Mirn {

namespace {

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// de Casteljau on one coordinate of the four control values.
float bezier(float p1, float p2, float p3, float p4, float t) {
    const float a = lerp(p1, p2, t);
    const float b = lerp(p2, p3, t);
    const float c = lerp(p3, p4, t);
    return lerp(lerp(a, b, t), lerp(b, c, t), t);
}

// Flattens the points to x, y pairs, p1.x at index 0 and p4.y at 7, the layout in which last_ is
// kept and compared.
void curve_values(const Config::CurveData& curve, float out[8]) {
    const Vec2 points[4] = {curve.p1, curve.p2, curve.p3, curve.p4};
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = points[i].x;
        out[2 * i + 1] = points[i].y;
    }
}

bool values_differ(const float a[8], const float b[8]) {
    for (int i = 0; i < 8; ++i) {
        // The negated less-than is deliberate: a NaN difference fails the comparison and so counts
        // as a change, which a plain >= would miss.
        if (!(std::fabs(a[i] - b[i]) < 0.00011920929f)) return true;
    }
    return false;
}

}  // namespace

namespace ColorCurve {

// Bisects on t, which presumes that the curve's x rises with t. With x(t) = t, x = 0.3 and two
// steps, t goes 0.5, 0.25, 0.375. After n steps t lies within 1/2^(n+1) of the crossing, 1/512 for
// the 8 steps the texture uses.
float evaluate(float x, const Config::CurveData& curve, int32_t steps) {
    if (x <= 0.0f) return curve.p1.y;
    if (x >= 1.0f) return curve.p4.y;
    float lo = 0.0f, hi = 1.0f, t = 0.5f;
    for (int32_t i = 0; i < steps; ++i) {
        if (x > bezier(curve.p1.x, curve.p2.x, curve.p3.x, curve.p4.x, t)) {
            lo = t;
        } else {
            hi = t;
        }
        t = (lo + hi) / 2.0f;
    }
    return bezier(curve.p1.y, curve.p2.y, curve.p3.y, curve.p4.y, t);
}

bool differs(const Config::CurveData& a, const Config::CurveData& b) {
    float va[8], vb[8];
    curve_values(a, va);
    curve_values(b, vb);
    return values_differ(va, vb);
}

}  // namespace ColorCurve

CurveTexture::CurveTexture() = default;

// Compares with the curve last uploaded, not with last frame's, so a slow drag of tiny steps still
// adds up to an upload.
bool CurveTexture::refresh(const Config::CurveData& curve) {
    float values[8];
    curve_values(curve, values);
    // The validity test comes first because last_ starts as zeros: without it an all-zero curve
    // would match and no texture would be made.
    if (texture_.valid() && !values_differ(values, last_)) return false;
    if (!texture_.valid()) {
        texture_ = Texture::createWithWrapST({256, 1}, TextureType::Tex2d, TextureFormat::R32, TextureFilter::Linear,
                                             TextureWrap::ClampToEdge, TextureWrap::Repeat);
    }
    float samples[256];
    // Dividing by 255 puts sample 0 at x = 0 and sample 255 at x = 1, so the ends hold exactly
    // p1.y and p4.y.
    for (int i = 0; i < 256; ++i) samples[i] = ColorCurve::evaluate(static_cast<float>(i) / 255.0f, curve, 8);
    texture_.uploadFloat(Slice<const float>(samples, 256));
    std::copy(values, values + 8, last_);
    ++uploads_;
    return true;
}

VideoShaderFlags video_shader_flags(const Config::PanoramaVideoSettings& settings, bool lutLoaded, bool matteActive) {
    VideoShaderFlags flags;
    flags.curve = settings.use_curve;
    flags.basicAdjustments = settings.basic_color_adjustments;
    // Without a loaded table the stage stays out of the program, even with the setting on.
    flags.lut = settings.use_lut && lutLoaded;
    flags.matte = matteActive;
    flags.chromaKey = settings.use_chroma_key;
    flags.grayscale = settings.grayscale;
    return flags;
}

std::string shader_define(const char* name, int32_t value) {
    return std::string("#define ") + name + " " + std::to_string(value);
}

Vec3 quantize_key_color(Vec3 color) {
    auto q = [](float c) {
        // For example 0.5 scales to 127.5, becomes level 127 and returns as about 0.498. Clamping
        // before the cast matters, as converting a float outside the int range is undefined;
        // infinities, like NaN, give level 0.
        const float scaled = c * 255.0f;
        // Truncation toward zero of the scaled channel; NaN and values out of range clamp.
        const int32_t level = std::isfinite(scaled) ? static_cast<int32_t>(std::clamp(scaled, -1.0f, 256.0f)) : 0;
        return static_cast<float>(std::clamp(level, 0, 255)) / 255.0f;
    };
    return Vec3{q(color.x), q(color.y), q(color.z)};
}

void set_video_color_uniforms(Shader& shader, const Config::PanoramaVideoSettings& settings,
                              const VideoShaderFlags& flags, const Texture& curveTexture) {
    if (settings.basic_color_adjustments && flags.basicAdjustments) {
        shader.setFloat("contrast", settings.contrast);
        shader.setFloat("brightness", settings.brightness);
        shader.setVec3("master_color_gains", settings.gain);
        shader.setVec3("hsv_adjustment", settings.hsv_adjustment);
    }
    if (settings.use_chroma_key && flags.chromaKey) {
        const Config::ChromaKeyData& key = settings.chroma_key;
        shader.setVec3("chroma_key_color", quantize_key_color(key.color));
        shader.setVec3("chroma_key_hsv_sensitivity", key.hsv_sensitivity);
        shader.setFloat("chroma_key_threshold_cut", key.threshold_cut);
        shader.setFloat("chroma_key_threshold_blend", key.threshold_blend);
        shader.setFloat("chroma_key_threshold_color_subtract", key.threshold_color_subtract);
        shader.setFloat("chroma_key_color_subtraction", key.color_subtraction);
    }
    // The texture exists only after a first refresh with the curve switched on, hence the extra
    // check.
    if (settings.use_curve && flags.curve && curveTexture.valid()) shader.setTexture("curve_tex", curveTexture);
}

// Lives on the heap, so the pointers given out by slots() survive a move of the stage, but not its
// destruction.
struct VideoColorStage::Impl {
    Engine* engine = nullptr;
    VideoShaderFlags flags;
    CurveTexture curve;
    std::unique_ptr<Lut> lut;
    GuiOpenFile lutDialog;  // the editor's pending "Open LUT" dialog
    std::unique_ptr<MatteKey> matte;
};

// These are defaulted here, where Impl is complete, because destroying the unique_ptr needs the
// full type.
VideoColorStage::VideoColorStage() = default;
VideoColorStage::~VideoColorStage() = default;
VideoColorStage::VideoColorStage(VideoColorStage&&) noexcept = default;
VideoColorStage& VideoColorStage::operator=(VideoColorStage&&) noexcept = default;

VideoColorStage VideoColorStage::create(Engine* engine, const Config::PanoramaVideoSettings& settings) {
    VideoColorStage stage;
    stage.impl_ = std::make_unique<Impl>();
    Impl& m = *stage.impl_;
    m.engine = engine;
    m.lut = load_video_lut(settings, engine);
    m.matte = MatteKey::create(engine);
    // Comes after the table is loaded, since the lut switch depends on it. The curve texture is
    // left to the first update.
    m.flags = video_shader_flags(settings, m.lut != nullptr, MatteKey::isActive(settings.matte_key));
    return stage;
}

// A change is reported once, because the new switches are stored at once; a caller that ignores
// true keeps outdated programs. Swapping one loaded table for another leaves the switches equal
// and needs no rebuild.
bool VideoColorStage::update(const Config::PanoramaVideoSettings& settings) {
    if (!impl_) return false;
    Impl& m = *impl_;
    const VideoShaderFlags wanted = video_shader_flags(settings, m.lut != nullptr, MatteKey::isActive(settings.matte_key));
    const bool changed = !(wanted == m.flags);
    m.flags = wanted;
    // Edits made while the curve is off are caught up here when it is switched on.
    if (settings.use_curve) m.curve.refresh(settings.curve);
    if (m.matte) m.matte->update(settings.matte_key);
    return changed;
}

const VideoShaderFlags& VideoColorStage::flags() const {
    static const VideoShaderFlags kNone;
    return impl_ ? impl_->flags : kNone;
}

std::vector<std::string> VideoColorStage::defines(bool withMatte) const {
    const VideoShaderFlags& f = flags();
    return {shader_define("USE_LUT", f.lut ? 1 : 0),
            shader_define("USE_BASIC_COLOR_ADJUSTMETS", f.basicAdjustments ? 1 : 0),
            shader_define("USE_CHROMA_KEY", f.chromaKey ? 1 : 0),
            shader_define("USE_CURVE", f.curve ? 1 : 0),
            shader_define("USE_MATTE", withMatte && f.matte ? 1 : 0),
            shader_define("GRAYSCALE", f.grayscale ? 1 : 0)};
}

// Pass the same withMatte as to defines(), so that matte uniforms go only to programs built for
// them.
void VideoColorStage::setUniforms(Shader& program, const Config::PanoramaVideoSettings& settings,
                                  bool withMatte) const {
    if (!impl_) return;
    const Impl& m = *impl_;
    set_video_color_uniforms(program, settings, m.flags, m.curve.texture());
    set_lut_uniforms(program, settings, m.flags.lut, m.lut.get());
    if (withMatte) set_matte_uniforms(program, settings.matte_key, m.flags.matte, m.matte.get());
}

const Texture& VideoColorStage::curveTexture() const {
    static const Texture kNone;
    return impl_ ? impl_->curve.texture() : kNone;
}

const Lut* VideoColorStage::lut() const { return impl_ ? impl_->lut.get() : nullptr; }

Texture VideoColorStage::matteTexture(const Config::MatteKeySettings& settings) const {
    if (!impl_ || !impl_->flags.matte || !impl_->matte) return Texture();
    return impl_->matte->texture(settings);
}

VideoColorSlots VideoColorStage::slots() {
    if (!impl_) return {};
    // Hands out the address of the table's unique_ptr, not the table, so the editor can replace
    // it; a pointer obtained earlier from lut() dangles after that.
    return VideoColorSlots{impl_->engine, &impl_->lutDialog, &impl_->lut, impl_->matte.get()};
}

bool engine_has_graphics(Engine* engine) {
    return engine != nullptr && engine->meshFactory().valid() && engine->shaderFactory().valid();
}

// The source colour must already be multiplied by its alpha: 0.3 at alpha 0.5 over 0.8 gives 0.3 +
// 0.8 * 0.5 = 0.7.
void enable_premultiplied_blending() { set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha); }

void disable_blending() { set_blending(false, BlendFactor::One, BlendFactor::Zero); }

// Bit i of the mask enables colour attachment i.
void select_draw_buffers(bool withPlacementIds) { set_draw_buffers(withPlacementIds ? 0x3u : 0x1u); }

}  // namespace Mirn
