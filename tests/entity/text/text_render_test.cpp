// The Text entity's picture on llvmpipe (Xvfb) with the built-in DejaVu Sans: the output texture
// read back after a rebuild (colour inside the glyph, transparent outside, the glow around it),
// the blur kernel, a refused oversized text, and the quad drawn into a render target.

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <numeric>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity_context.h"
#include "entity/text/text.h"
#include "entity/text/text_impl.h"
#include "generated_settings/entity_settings.h"
#include "graphics/gl/fbo.h"
#include "graphics/gl/global.h"
#include "math/mat4.h"
#include "mirn_resources/embedded_files.h"
#include "services/uuid_string_map.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;

// Draws text entities in a test GL context and reads the pixels back. SetUp makes the context,
// then the engine; build fills the shared record, makes the entity and runs the update that draws
// its texture. Tests compare that texture with the coverage the CPU rasteriser gives for the same
// text, or change the record and update again. Texture rows count from the bottom and coverage
// rows from the top, so lookups between them flip the row.
class TextRender : public testing::Test {
protected:
    void SetUp() override {
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = config.services.uuidStringMap = true;
        config.placeholderTextures = true;
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        record_.type = EntityType::text;
        fontDir_ = TestUtil::make_temp_dir("text_render_fonts");  // empty: the built-in font
    }
    void TearDown() override {
        // The entity goes first because it was given a pointer to the engine, and the context last
        // because GL objects are deleted through it. GoogleTest runs this even after a failed
        // SetUp, where resetting an empty pointer does nothing.
        text_.reset();
        engine_ = Engine();
        gl_.reset();
    }
    Text& build(const std::string& text, const Vec4& color, int32_t glow, const Vec4& glowColor = Vec4{}) {
        record_.typeData.text().text = text;
        record_.typeData.text().color = color;
        record_.typeData.text().glow_size = glow;
        record_.typeData.text().glow_color = glowColor;
        // The new entity is made before the assignment destroys the old one. A reference returned
        // by an earlier build is no longer valid after this.
        text_ = Text::createWithFontFolders(&engine_, &record_, {fontDir_});
        EXPECT_EQ(record_.typeData.text().font_name, kBuiltInFontName);
        text_->doUpdate(nullptr, nullptr);
        EXPECT_FALSE(text_->isDirty());
        return *text_;
    }
    // The output texture as RGBA rows, row 0 at the bottom (GL's order).
    std::vector<uint8_t> output(int32_t* width, int32_t* height) {
        Texture t = text_->outputTexture();
        *width = t.width();
        *height = t.height();
        std::vector<uint8_t> bytes(static_cast<size_t>(t.width()) * t.height() * 4);
        t.download(bytes);
        return bytes;
    }
    // The CPU coverage of the same text (row 0 at the top).
    TextRaster coverage(const std::string& text) {
        TextFont font;
        const Slice<const uint8_t> ttf = load_embedded_resource("DejaVuSans.ttf");
        EXPECT_TRUE(font.load(std::vector<uint8_t>(ttf.begin(), ttf.end()), 0));
        // Taking the resolution from the record gives the mask the size of the texture, which lets
        // tests compare them pixel by pixel.
        return rasterise_text(font, text, record_.typeData.text().resolution, 16384);
    }

    std::unique_ptr<TestUtil::GlTestContext> gl_;
    Engine engine_;
    EntitySettings record_;
    std::string fontDir_;
    std::unique_ptr<Text> text_;
};

TEST_F(TextRender, ARedLetterIsRedInsideTheGlyphAndTransparentOutside) {
    build("A", Vec4{1, 0, 0, 1}, 0);
    const TextRaster mask = coverage("A");
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> out = output(&w, &h);
    ASSERT_EQ(w, mask.width);
    ASSERT_EQ(h, mask.height);
    int32_t inside = 0, outside = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t c = mask.pixels[static_cast<size_t>(y) * w + x];
            const uint8_t* p = &out[(static_cast<size_t>(h - 1 - y) * w + x) * 4];  // flipped vertically
            // Coverage from 1 to 254 belongs to the antialiased edge, where the blended value
            // depends on rounding, so only the two extremes are compared.
            if (c == 255) {
                ++inside;
                ASSERT_EQ(p[0], 255);
                ASSERT_EQ(p[1], 0);
                ASSERT_EQ(p[3], 255) << x << "," << y;
            } else if (c == 0) {
                ++outside;
                ASSERT_EQ(p[3], 0) << x << "," << y;
            }
        }
    }
    EXPECT_GT(inside, 500);
    EXPECT_GT(outside, 10000);
}

TEST_F(TextRender, TheGlowFadesOutwardsInItsColourAndNoGlowLeavesNone) {
    // A full block: its right edge is a straight line in the middle rows.
    const std::string block = "\xE2\x96\x88";
    const TextRaster mask = coverage(block);
    const int32_t row = mask.height / 2;
    int32_t edge = -1;  // the last column of the block in that row
    for (int32_t x = 0; x < mask.width; ++x) {
        // Each full column overwrites the one before, so the rightmost remains, and -1 survives if
        // there is none.
        if (mask.pixels[static_cast<size_t>(row) * mask.width + x] == 255) edge = x;
    }
    ASSERT_GT(edge, 0);
    int32_t w = 0, h = 0;
    // Captures w and h by reference, so it must run after output has set them.
    auto alpha_at = [&](const std::vector<uint8_t>& out, int32_t x) {
        return out[(static_cast<size_t>(h - 1 - row) * w + x) * 4 + 3];
    };

    build(block, Vec4{1, 0, 0, 1}, 3, Vec4{0, 0, 1, 1});
    std::vector<uint8_t> out = output(&w, &h);
    const uint8_t* inside = &out[(static_cast<size_t>(h - 1 - row) * w + edge - 4) * 4];
    EXPECT_EQ(inside[0], 255);  // full coverage: the text colour wins
    EXPECT_EQ(inside[2], 0);
    const uint8_t* near = &out[(static_cast<size_t>(h - 1 - row) * w + edge + 3) * 4];
    EXPECT_EQ(near[0], 0);
    // Blue is expected at full strength whatever the alpha is: alpha alone carries the fade, and
    // the colour is not multiplied by it.
    EXPECT_EQ(near[2], 255);  // the glow colour
    EXPECT_GT(near[3], 20);
    // Starts at 2 to stay clear of the edge itself. Equal neighbours are allowed since 8-bit
    // values can repeat; the next check demands a real drop.
    for (int32_t d = 2; d < 12; ++d) EXPECT_GE(alpha_at(out, edge + d), alpha_at(out, edge + d + 1)) << d;
    EXPECT_GT(alpha_at(out, edge + 2), alpha_at(out, edge + 10));
    // At resolution 128 the margin is 65 columns, so edge + 40 still lies inside the picture but
    // beyond the glow's reach.
    EXPECT_EQ(alpha_at(out, edge + 40), 0);

    build(block, Vec4{1, 0, 0, 1}, 0, Vec4{0, 0, 1, 1});
    out = output(&w, &h);
    for (int32_t d = 2; d < 12; ++d) EXPECT_EQ(alpha_at(out, edge + d), 0) << d;
}

TEST_F(TextRender, TheGlowKernelHasNineTapsThatSumToOne) {
    const std::vector<float> weights = text_glow_blur_weights();
    ASSERT_EQ(weights.size(), 5u);
    // Only the centre and one side are stored: 1 + 2 * 4 = 9 taps, so the weights after the first
    // count twice.
    const float sum = weights[0] + 2.0f * std::accumulate(weights.begin() + 1, weights.end(), 0.0f);
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    for (size_t i = 1; i < weights.size(); ++i) EXPECT_LT(weights[i], weights[i - 1]);
    EXPECT_EQ(text_glow_blur_defines()[0], "#define M 5");
}

TEST_F(TextRender, AnEmptyTextGivesOneTransparentTexel) {
    build("", Vec4{1, 1, 1, 1}, 1, Vec4{1, 1, 1, 1});
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> out = output(&w, &h);
    // The rasteriser gives an empty text width 0, but a picture to draw needs at least one texel.
    // The white text and glow colours must not tint it.
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(TextRender, ATextBeyondTheTextureLimitKeepsThePreviousPictureAndShowsAnError) {
    Text& text = build("A", Vec4{1, 1, 1, 1}, 0);
    const Vec2i before = texture_size(text.outputTexture());
    // The margins alone are then too wide: with a limit of 16384 each is 8193, and two make 16386.
    record_.typeData.text().resolution = static_cast<float>(get_max_texture_size());
    text.markDirty();
    text.doUpdate(nullptr, nullptr);
    EXPECT_FALSE(text.rebuildError().empty());
    EXPECT_EQ(texture_size(text.outputTexture()), before);
    std::vector<const char*> errors;
    EXPECT_TRUE(engine_.uuidStringMap().collectErrors(record_.uuid, &errors, false));
    ASSERT_EQ(errors.size(), 1u);
    // A size that fits again clears it.
    record_.typeData.text().resolution = 64;
    text.markDirty();
    // Drops the earlier error, so the last check shows that the successful rebuild reports none.
    engine_.uuidStringMap().clear();
    text.doUpdate(nullptr, nullptr);
    EXPECT_TRUE(text.rebuildError().empty());
    errors.clear();
    EXPECT_FALSE(engine_.uuidStringMap().collectErrors(record_.uuid, &errors, false));
}

TEST_F(TextRender, TheQuadIsCentredOnTheEntityAndMeasuresFontSizePerResolution) {
    // A full block seen head-on through an orthographic view 0.2 m wide on 64 x 64 pixels.
    record_.typeData.text().font_size = 0.04f;
    Text& text = build("\xE2\x96\x88", Vec4{0, 1, 0, 1}, 0);
    const Vec2i size = texture_size(text.outputTexture());
    Texture colour = Texture::create({64, 64}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                     TextureWrap::ClampToEdge);
    Fbo fbo;
    fbo.attachTexture(TargetAttachment::Color, colour, CubeFace::None, 0);
    fbo.clear(Vec4{0, 0, 0, 1});
    fbo.bind(false);
    set_viewport(0, 0, 64, 64);
    set_depth_test(false);
    Mat4 ortho = mat4_identity();
    // Scales 0.1 m to the clip edge at 1, which makes a pixel 0.2 / 64 = 0.003125 m.
    ortho[0] = ortho[5] = 2.0f / 0.2f;  // x and y from -0.1 to 0.1 m
    ortho[10] = -0.1f;
    DrawContext context;
    text.doDraw(&context, mat4_identity(), ortho);
    // Half the width in metres: a picture 208 texels wide would give 0.04 * 0.5 * 208 / 128 =
    // 0.0325 m, about 10 pixels to each side of the centre.
    EXPECT_FLOAT_EQ(text.quadScale(), 0.04f * 0.5f * size.x / 128.0f);
    // The pixels are read before unbind, while the render target is still the bound framebuffer.
    std::vector<uint8_t> pixels = TestUtil::GlTestContext::readPixels(0, 0, 64, 64);
    fbo.unbind();
    const uint8_t* centre = &pixels[(32 * 64 + 32) * 4];
    EXPECT_EQ(centre[1], 255);
    EXPECT_EQ(centre[0], 0);
    const uint8_t* corner = &pixels[(1 * 64 + 1) * 4];  // well outside the quad's margin
    EXPECT_EQ(corner[1], 0);
}

}  // namespace
}  // namespace Mirn
