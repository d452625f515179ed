/*
 * Turns the text in an entity's settings into a picture and draws it as a quad in the scene. The
 * constructor picks a font; doUpdate calls rebuild when the dirty flag is set, which rasterises
 * the text into a mask, colours it through a shader and, if asked, adds a blurred glow. doDraw
 * then reuses the finished texture each frame. Fonts, textures and flags live in Impl, and without
 * mesh and shader factories the fonts still load but nothing is rebuilt or drawn.
 */
#include "entity/text/text.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "entity/text/text_impl.h"
#include "generated_settings/entity_settings.h"
#include "graphics/gl/global.h"
#include "graphics/shader/shader_factory.h"
#include "math/mat4.h"
#include "mirn_resources/embedded_files.h"
#include "services/uuid_string_map.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

// The glow's kernel: a normalised 9-tap Gaussian along one axis, centre first.
constexpr float kGlowWeights[5] = {0.152781f, 0.144599f, 0.122589f, 0.093095f, 0.063327f};
// Glow iterations beyond the editor's range (a value from a file) are capped: each costs two
// full passes over the bitmap on the render thread.
constexpr int32_t kMaxGlowIterations = 64;

// Clamping matters for the blur: taps beyond the border repeat the edge texel instead of wrapping
// round to the opposite side.
Texture make_texture(Vec2i size, TextureFormat format, TextureFilter filter) {
    return Texture::create(size, TextureType::Tex2d, format, filter, TextureWrap::ClampToEdge);
}

// The built-in font's bytes (DejaVu Sans, embedded at build time).
std::vector<uint8_t> built_in_font_bytes() {
    const Slice<const uint8_t> bytes = load_embedded_resource("DejaVuSans.ttf");
    return std::vector<uint8_t>(bytes.data, bytes.data + bytes.len);
}

}  // namespace

// The same numbers as kGlowWeights, spelled out for the shader, so both must change together. M
// counts the centre and one side; 0.152781 + 2 * 0.42361 is about 1, which keeps the brightness
// steady over repeated passes.
std::vector<std::string> text_glow_blur_defines() {
    return {"#define M 5", "const float weights[M] = float[M] (0.152781, 0.144599, 0.122589, 0.093095, 0.063327);"};
}

// `resolution` is the number of pixels that make up one font size and must not be 0. A font size
// of 0.5 at resolution 100 with a bitmap 400 px wide gives 0.5 * 0.5 * 400 / 100 = 1, so the quad
// is 2 wide.
float text_quad_half_width(float fontSize, float resolution, int32_t width) {
    return fontSize * 0.5f * static_cast<float>(width) / resolution;
}

std::vector<float> text_glow_blur_weights() { return std::vector<float>(std::begin(kGlowWeights), std::end(kGlowWeights)); }

Text::Impl::Impl(Engine* owner, const std::vector<std::string>& fontFolders) : engine(owner) {
    // The order counts: the pointer is tested before the engine is dereferenced, and the engine
    // before its factories are asked for.
    graphics = engine != nullptr && *engine && engine->meshFactory().valid() && engine->shaderFactory().valid();
    if (graphics) {
        quad_mesh = engine->meshFactory().instanceVertTex("quad");
        full_render_quad_mesh = engine->meshFactory().instanceVertTex("full_render_quad");
        text_convert_shader = engine->shaderFactory().instanceVertFrag("text_convert");
        image_shader = engine->shaderFactory().instanceVertFrag("image_premultiplied");
        filter_blur_shader = engine->shaderFactory().instanceVertFrag("filter_blur", {}, text_glow_blur_defines());
        fbo = std::make_unique<Fbo>();
        mask_texture = make_texture({1, 1}, TextureFormat::Red, TextureFilter::Linear);
        output_texture = make_texture({1, 1}, TextureFormat::RGBA, TextureFilter::Linear);
        blur_texture_a = make_texture({1, 1}, TextureFormat::RGBA, TextureFilter::Linear);
        blur_texture_b = make_texture({1, 1}, TextureFormat::RGBA, TextureFilter::Linear);
        text_convert_shader.setTexture("tex", mask_texture);
        // One transparent pixel gives doDraw defined contents to show until the first rebuild.
        const uint8_t transparent[4] = {0, 0, 0, 0};
        output_texture.upload({transparent, 4});
    }
    fonts = list_system_fonts(fontFolders);
}

std::unique_ptr<Entity> Text::create(Engine* engine, Config::EntitySettings* settings) {
    return createWithFontFolders(engine, settings, system_font_folders());
}

std::unique_ptr<Text> Text::createWithFontFolders(Engine* engine, Config::EntitySettings* settings,
                                                  const std::vector<std::string>& fontFolders) {
    // Impl is built first because the constructor of Text already searches its font list.
    auto impl = std::make_unique<Impl>(engine, fontFolders);
    return std::make_unique<Text>(engine, settings, std::move(impl));
}

Text::Text(Engine* engine, Config::EntitySettings* settings, std::unique_ptr<Impl> impl)
    : Entity(engine, settings), impl_(std::move(impl)) {
    // The first font: the stored one, then Helvetica, then Arial, then the built-in one.
    Config::TextSettings* s = textSettings();
    const bool store = s != nullptr;
    // Helvetica and Arial are tried only when the stored name is not in the list; a listed font
    // whose file fails to load ends in the built-in one and still returns true. A substitute's
    // name overwrites the stored one.
    if (s != nullptr && loadFont(s->font_name, s->font_variant, true)) return;
    if (loadFont("Helvetica", 0, store) || loadFont("Arial", 0, store)) return;
    useBuiltInFont(s);
}

// The last resort, so a failure here asserts. A null `s` changes the font but leaves the settings
// alone.
void Text::useBuiltInFont(Config::TextSettings* s) {
    const bool ok = impl_->font.load(built_in_font_bytes(), 0);
    MIRN_ASSERT(ok);
    impl_->font_count = 1;
    if (s != nullptr) {
        s->font_name = kBuiltInFontName;
        s->font_variant = 0;
    }
}

Text::~Text() = default;

Config::TextSettings* Text::textSettings() const {
    Config::EntitySettings* s = getSettings();
    return s != nullptr ? &s->typeData.text() : nullptr;
}

// Returns false only for an unlisted name, and then nothing has changed. It does not set the dirty
// flag, so a caller that wants a new picture also needs markDirty.
bool Text::loadFont(const std::string& name, int32_t variant, bool store) {
    Config::TextSettings* s = store ? textSettings() : nullptr;
    // Equal names: the last entry wins.
    int32_t found = -1;
    for (size_t i = 0; i < impl_->fonts.size(); ++i) {
        if (impl_->fonts[i].name == name) found = static_cast<int32_t>(i);
    }
    if (found < 0) return false;
    impl_->font_index = found;
    // Written before the file is read; if loading fails, useBuiltInFont replaces both values.
    if (s != nullptr) {
        s->font_name = name;
        s->font_variant = variant;
    }
    const bool loaded = impl_->font.load(read_entire_file(impl_->fonts[static_cast<size_t>(found)].path), variant);
    impl_->font_count = std::max(1, impl_->font.fontCount());
    if (!loaded) {
        MIRN_LOG_WARN("Failed to load font %s (variant %d) - using fallback font", name.c_str(), variant);
        useBuiltInFont(s);
    }
    return true;
}

// The label's pointer stays good only until doUpdate next assigns the label, so callers should not
// keep it.
const char* Text::getTypeName() const {
    const Config::EntitySettings* s = getSettings();
    if (s == nullptr || !s->id.empty() || !impl_) return "Text";
    return impl_->label.c_str();
}

const char* Text::getIcon() const { return "\xEF\x80\xB1"; }  // U+F031

void Text::doUpdate(UpdateContext*, Mat4*) {
    Config::EntitySettings* s = getSettings();
    if (s != nullptr && s->id.empty()) {
        const std::string& text = s->typeData.text().text;
        // Only the first line is used: "Hello\nWorld" gives "Text: Hello". Without a line break,
        // find returns npos and substr takes the whole text.
        impl_->label = "Text: " + text.substr(0, text.find('\n'));
    }
    if (impl_->dirty) {
        // Cleared before the attempt, so a refused text is logged once and not rasterised again
        // until markDirty is called.
        impl_->dirty = false;
        rebuild();
    }
    // Reported again on each update until a later rebuild clears the error.
    if (!impl_->error.empty() && s != nullptr && getEngine() != nullptr && *getEngine()) {
        UuidStringMap& messages = getEngine()->uuidStringMap();
        if (messages) messages.addError(s->uuid, impl_->error);
    }
}

void Text::rebuild() {
    Config::TextSettings* s = textSettings();
    if (s == nullptr || !impl_->graphics) return;
    Impl& m = *impl_;
    const int32_t maxSide = get_max_texture_size();
    TextRaster raster = rasterise_text(m.font, s->text, s->resolution, maxSide);
    if (raster.refused) {
        // The last picture stays; the entity shows why.
        m.error = "The text does not fit into a texture of at most " + std::to_string(maxSide) + " pixels at " +
                  std::to_string(s->resolution) + " px resolution";
        MIRN_LOG_ERROR("%s", m.error.c_str());
        return;
    }
    m.error.clear();
    m.margin = raster.margin;
    // No text to show: a transparent pixel replaces the old picture, so doDraw needs no special
    // case.
    if (raster.width == 0) {
        m.output_texture = make_texture({1, 1}, TextureFormat::RGBA, TextureFilter::Linear);
        const uint8_t transparent[4] = {0, 0, 0, 0};
        m.output_texture.upload({transparent, 4});
        return;
    }
    const Vec2i size{raster.width, raster.height};
    m.mask_texture = make_texture(size, TextureFormat::Red, TextureFilter::Linear);
    m.output_texture = make_texture(size, TextureFormat::RGBA, TextureFilter::Mipmap);
    m.blur_texture_a = make_texture(size, TextureFormat::RGB, TextureFilter::Nearest);
    m.blur_texture_b = make_texture(size, TextureFormat::RGB, TextureFilter::Nearest);
    m.mask_texture.upload({raster.pixels.data(), MIRN_CAST(int32_t, raster.pixels.size())});

    // draw_into changes the global viewport, so it is saved here and put back at the end;
    // otherwise later drawing would be confined to the bitmap's size.
    const ViewportRect viewport = get_viewport();
    // Only the upper end is capped; zero or a negative value skips the glow below.
    const int32_t glow = std::min(s->glow_size, kMaxGlowIterations);
    // The target must not be bound as an input of the same pass, since OpenGL leaves reading a
    // texture while drawing into it undefined.
    auto draw_into = [&](const Texture& target, Shader& shader) {
        m.fbo->attachTexture(TargetAttachment::Color, target, CubeFace::None, 0);
        m.fbo->clear(Vec4{0, 0, 0, 0});
        set_viewport(0, 0, size.x, size.y);
        m.fbo->bind(true);
        m.full_render_quad_mesh.draw(shader);
        m.fbo->unbind();
    };
    Shader& convert = m.text_convert_shader;
    convert.setTexture("tex", m.mask_texture);
    // No blur exists yet. Binding the mask also takes the sampler off the blur texture of an
    // earlier rebuild.
    convert.setTexture("blur_tex", m.mask_texture);
    convert.setVec4("text_color", s->color);
    convert.setInt("pre_render", glow > 0 ? 1 : 0);
    convert.setInt("glow_size", 0);
    convert.setVec4("glow_color", s->glow_color);
    draw_into(m.output_texture, convert);
    // The output texture is filtered with mipmaps, so its smaller levels must be made anew after
    // each draw into it.
    m.output_texture.generateMipmaps();

    if (glow > 0) {
        Shader& blur = m.filter_blur_shader;
        // Each round blurs vertically into A, then horizontally into B, and the next round starts
        // from B. A glow of 3 therefore takes six passes, and the result is in B whatever the
        // count.
        for (int32_t i = 0; i < glow; ++i) {
            blur.setTexture("tex", i == 0 ? m.output_texture : m.blur_texture_b);
            blur.setVec2("direction", Vec2{0, 1});
            draw_into(m.blur_texture_a, blur);
            blur.setTexture("tex", m.blur_texture_a);
            blur.setVec2("direction", Vec2{1, 0});
            draw_into(m.blur_texture_b, blur);
        }
        convert.setInt("pre_render", 0);
        convert.setTexture("blur_tex", m.blur_texture_b);
        convert.setInt("glow_size", glow);
        // Draws the output a second time, now with the blur as input. The sharp text comes from
        // the mask, still bound as "tex", and the colours set above still apply.
        draw_into(m.output_texture, convert);
        m.output_texture.generateMipmaps();
    }
    set_viewport_rect(viewport);
}

void Text::doDraw(DrawContext*, const Mat4& model, const Mat4& viewProjection) {
    Impl& m = *impl_;
    if (!m.graphics || !m.output_texture.valid() || m.output_texture.id() == 0) return;
    const float width = static_cast<float>(m.output_texture.width());
    const float height = static_cast<float>(m.output_texture.height());
    if (const Config::TextSettings* s = textSettings()) {
        // Worked out on every draw, so a new font_size shows without a rebuild. Without settings
        // the last scale stays.
        m.quad_scale = text_quad_half_width(s->font_size, s->resolution, m.output_texture.width());
    }
    Mat4 scale = mat4_identity();
    scale[0] = scale[5] = scale[10] = m.quad_scale;
    m.image_shader.setTexture("tex", m.output_texture);
    // The scale is applied first, then the entity's own transform, then the camera's.
    m.image_shader.setMat4("mvp", mat4_mul(viewProjection, mat4_mul(model, scale)));
    m.image_shader.setVec2("imageSize", Vec2{width, height});
    // Suits colours already multiplied by their alpha: the source is added as it is, and
    // multiplying by alpha again would darken soft edges and the glow. Blending is switched off
    // again after the draw.
    set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
    m.quad_mesh.draw(m.image_shader);
    set_blending(false, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
}

const std::vector<FontEntry>& Text::fonts() const { return impl_->fonts; }
int32_t Text::fontCount() const { return impl_->font_count; }
int32_t Text::fontIndex() const { return impl_->font_index; }
bool Text::isDirty() const { return impl_->dirty; }
// Only sets the flag; the work waits for the next doUpdate, so several changes before it cost one
// rebuild.
void Text::markDirty() { impl_->dirty = true; }
int32_t Text::margin() const { return impl_->margin; }
float Text::quadScale() const { return impl_->quad_scale; }
const Texture& Text::outputTexture() const { return impl_->output_texture; }
const std::string& Text::rebuildError() const { return impl_->error; }

}  // namespace Mirn
