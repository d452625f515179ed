// Drawing draw lists on llvmpipe: shapes, text and images land on the pixels a reference image
// (painted by the test from the shapes' definitions) expects; depth, layers, spaces, uploads and
// the video-placement output.

#include <gtest/gtest.h>

#include <glad/gl.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "graphics/im_draw/im_draw_fixture.h"
#include "graphics/im_draw/im_draw_font.h"
#include "math/vec_ops.h"
#include "mirn_resources/embedded_files.h"

namespace Mirn {
namespace {

using ImDrawRender = TestUtil::ImDrawGlTest;
using TestUtil::Pixels;


// A picture painted on the CPU: premultiplied colours over a cleared background, and which
// pixels the comparison looks at (pixels whose centre lies within a pixel of a shape's edge are
// left out: rasterisation rules may go either way there).
class Reference {
public:
    explicit Reference(int32_t size) : size_(size), color_(static_cast<size_t>(size * size)), care_(color_.size(), true) {}

    // `distance`: signed distance in pixels from the pixel centre to the shape's edge, negative
    // inside. `color` straight alpha; painted with the program's premultiplied blending.
    void paint(const std::function<float(float x, float y)>& distance, Vec4 color) {
        for (int32_t y = 0; y < size_; ++y) {
            for (int32_t x = 0; x < size_; ++x) {
                const float d = distance(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                const size_t i = static_cast<size_t>(y * size_ + x);
                if (std::fabs(d) < 1.0f) care_[i] = false;
                if (d < 0) {
                    const Vec4 src{color.x * color.w, color.y * color.w, color.z * color.w, color.w};
                    color_[i] = src + color_[i] * (1 - color.w);
                }
            }
        }
    }
    void ignore(int32_t x, int32_t y) { care_[static_cast<size_t>(y * size_ + x)] = false; }

    // Every pixel looked at matches within the tolerance (per channel, 0..1).
    void expectMatches(const Pixels& px, float tolerance = 2.5f / 255) const {
        int32_t compared = 0, bad = 0;
        for (int32_t y = 0; y < size_; ++y) {
            for (int32_t x = 0; x < size_; ++x) {
                const size_t i = static_cast<size_t>(y * size_ + x);
                if (!care_[i]) continue;
                ++compared;
                const Vec4 a = px.at(x, y), e = color_[i];
                const float diff = std::max({std::fabs(a.x - e.x), std::fabs(a.y - e.y), std::fabs(a.z - e.z),
                                             std::fabs(a.w - e.w)});
                if (diff > tolerance && ++bad <= 5) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): (" << a.x << ", " << a.y << ", " << a.z << ", "
                                  << a.w << ") expected (" << e.x << ", " << e.y << ", " << e.z << ", " << e.w << ")";
                }
            }
        }
        EXPECT_EQ(bad, 0);
        EXPECT_GT(compared, size_ * size_ / 2);
    }

private:
    int32_t size_;
    std::vector<Vec4> color_;
    std::vector<bool> care_;
};

float box_distance(float x, float y, Vec2 center, Vec2 half) {
    const float dx = std::fabs(x - center.x) - half.x, dy = std::fabs(y - center.y) - half.y;
    const float outside = std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f));
    return outside + std::min(std::max(dx, dy), 0.0f);
}

float rounded_box_distance(float x, float y, Vec2 center, Vec2 half, float r) {
    return box_distance(x, y, center, Vec2{half.x - r, half.y - r}) - r;
}

float ring_distance(float x, float y, Vec2 center, float radius, float width) {
    return std::fabs(std::hypot(x - center.x, y - center.y) - radius) - width / 2;
}

float segment_band_distance(float x, float y, Vec2 a, Vec2 b, float width) {
    // Distance to the band of the segment, squared off at its ends (a line is a flat band).
    const Vec2 d = b - a;
    const float len = length(d);
    const Vec2 u = d / len;
    const Vec2 p{x - a.x, y - a.y};
    const float along = dot(p, u), across = std::fabs(-p.x * u.y + p.y * u.x);
    return std::max(std::max(-along, along - len), across - width / 2);
}

TEST_F(ImDrawRender, FilledShapesLandOnTheExpectedPixels) {
    ImDraw list = makeList();
    list.pushPixelSpace();
    list.addRectangle(Vec3{18, 20, 0}, Vec2{20, 12}, kRed);
    list.addLine(Vec3{6, 40, 0}, Vec3{58, 40, 0}, Vec3{0, 0, 1}, 4, kGreen);
    list.addCircle(Vec3{46, 18, 0}, 10, 3, Vec3{0, 0, 1}, kBlue, 64);
    list.addRectangleRounded(Vec3{32, 54, 0}, Vec2{40, 12}, 4, Vec4{1, 1, 1, 0.5f});
    const Pixels px = render(list);

    Reference ref(kSize);
    ref.paint([](float x, float y) { return box_distance(x, y, {18, 20}, {10, 6}); }, kRed);
    ref.paint([](float x, float y) { return segment_band_distance(x, y, {6, 40}, {58, 40}, 4); }, kGreen);
    ref.paint([](float x, float y) { return ring_distance(x, y, {46, 18}, 10, 3); }, kBlue);
    ref.paint([](float x, float y) { return rounded_box_distance(x, y, {32, 54}, {20, 6}, 4); }, Vec4{1, 1, 1, 0.5f});
    ref.expectMatches(px);
}

TEST_F(ImDrawRender, OutlinesLandOnTheExpectedPixels) {
    ImDraw list = makeList();
    list.pushPixelSpace();
    list.addRectangleBorder(Vec3{16, 16, 0}, Vec2{20, 20}, 4, kRed);
    list.addRectangleBorderRounded(Vec3{46, 46, 0}, Vec2{28, 24}, 4, 5, 8, kGreen);
    const Vec3 points[] = {{36, 6, 0}, {58, 6, 0}, {58, 28, 0}};
    list.addPolyline({points, 3}, Vec3{0, 0, 1}, 4, kBlue);
    const Pixels px = render(list);

    Reference ref(kSize);
    // The plain border straddles the rectangle's edges.
    ref.paint([](float x, float y) { return std::fabs(box_distance(x, y, {16, 16}, {10, 10})) - 2; }, kRed);
    // The rounded border lies inside its size: outer corner radius width + radius.
    ref.paint(
        [](float x, float y) {
            const float outer = rounded_box_distance(x, y, {46, 46}, {14, 12}, 9);
            const float inner = rounded_box_distance(x, y, {46, 46}, {10, 8}, 5);
            return std::max(outer, -inner);
        },
        kGreen);
    // The polyline: two bands with a mitred corner (the square corner of their union).
    ref.paint(
        [](float x, float y) {
            const float a = segment_band_distance(x, y, {36, 6}, {58, 6}, 4);
            const float b = segment_band_distance(x, y, {58, 6}, {58, 28}, 4);
            const float corner = box_distance(x, y, {58, 6}, {2, 2});
            return std::min({a, b, corner});
        },
        kBlue);
    ref.expectMatches(px);
}

TEST_F(ImDrawRender, TextGlyphsMatchTheRasterisedFont) {
    // One glyph at the atlas's own size, on whole pixels: the quad shows the atlas 1:1.
    const float F = kFontSize;
    const Vec3 pos{10, 12, 0};
    ImDraw list = makeList();
    list.pushPixelSpace();
    list.addText("A", pos, Vec3{0, F, 0}, Vec3{1, 0, 0}, Vec4{1, 1, 1, 1});
    const Pixels px = render(list);

    // The reference straight from stb_truetype: the glyph bitmap at the same pixel height, its
    // top row `ascent + yoff` below the line top, which is F above the position.
    const Slice<const uint8_t> ttf = load_embedded_resource("DejaVuSans-Bold.ttf");
    stbtt_fontinfo info{};
    ASSERT_TRUE(stbtt_InitFont(&info, ttf.data, stbtt_GetFontOffsetForIndex(ttf.data, 0)));
    const float scale = stbtt_ScaleForPixelHeight(&info, F);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    const int lineAscent = static_cast<int>(std::trunc(static_cast<float>(ascent) * scale + 1));
    int w = 0, h = 0, xoff = 0, yoff = 0;
    unsigned char* bitmap = stbtt_GetCodepointBitmap(&info, 0, scale, 'A', &w, &h, &xoff, &yoff);
    ASSERT_NE(bitmap, nullptr);
    std::vector<float> expected(static_cast<size_t>(kSize * kSize), 0.0f);
    int inked = 0;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const int x = static_cast<int>(pos.x) + xoff + c;
            const int y = static_cast<int>(pos.y + F) - (lineAscent + yoff) - r - 1;
            ASSERT_TRUE(x >= 0 && x < kSize && y >= 0 && y < kSize);
            expected[static_cast<size_t>(y * kSize + x)] = bitmap[r * w + c] / 255.0f;
            inked += bitmap[r * w + c] > 128;
        }
    }
    stbtt_FreeBitmap(bitmap, nullptr);
    ASSERT_GT(inked, 40);
    int bad = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const float e = expected[static_cast<size_t>(y * kSize + x)];
            const Vec4 a = px.at(x, y);
            // White text, premultiplied: every channel carries the coverage.
            if ((std::fabs(a.x - e) > 3.0f / 255 || std::fabs(a.w - e) > 3.0f / 255) && ++bad <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << a.x << " expected " << e;
            }
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST_F(ImDrawRender, WordsInkTheTextBox) {
    ImDraw list = makeList();
    list.pushPixelSpace();
    list.addTextAligned("Mirn\nOK", Vec3{32, 32, 0}, Vec2{60, 60}, 16, Vec3{0, 1, 0}, Vec3{1, 0, 0},
                        ImDrawTextAlign::Center, Vec4{1, 1, 0, 1});
    const ImDrawItem* item = list.lastItem();
    ASSERT_NE(item, nullptr);
    const Vec3 lo = item->origin, hi = item->origin + item->edgeU + item->edgeV;
    const Pixels px = render(list);
    int inside = 0, outside = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const Vec4 c = px.at(x, y);
            if (c.w < 0.5f) continue;
            EXPECT_NEAR(c.x, c.w, 2.0f / 255);  // yellow, premultiplied
            EXPECT_NEAR(c.z, 0, 1.0f / 255);
            const bool in = x + 1 >= lo.x && x <= hi.x && y + 1 >= lo.y && y <= hi.y;
            (in ? inside : outside) += 1;
        }
    }
    // Two lines of 16 pixels: a good part of the box is ink, nothing outside it.
    EXPECT_GT(inside, 120);
    EXPECT_EQ(outside, 0);
    // The two lines are centred on the position: ink above and below y = 32.
    int above = 0, below = 0;
    for (int x = 0; x < kSize; ++x) {
        for (int y = 0; y < kSize; ++y) {
            if (px.at(x, y).w < 0.5f) continue;
            (y >= 32 ? above : below) += 1;
        }
    }
    EXPECT_GT(above, 40);
    EXPECT_GT(below, 40);
}

TEST_F(ImDrawRender, TexturedQuadShowsItsTextureUpright) {
    // Rows from the bottom (t = 0): blue, white; then red, green at the top.
    const uint8_t texels[] = {0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255};
    Texture tex = Texture::create({2, 2}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                  TextureWrap::ClampToEdge);
    tex.upload(Slice<const uint8_t>(texels, 16));
    ImDraw list = makeList();
    list.pushPixelSpace();
    list.addImage(Vec3{32, 32, 0}, Vec2{40, 40}, tex, Vec2{0, 1}, Vec2{1, 0});
    const Pixels px = render(list);
    Reference ref(kSize);
    ref.paint([](float x, float y) { return box_distance(x, y, {22, 42}, {10, 10}); }, kRed);
    ref.paint([](float x, float y) { return box_distance(x, y, {42, 42}, {10, 10}); }, kGreen);
    ref.paint([](float x, float y) { return box_distance(x, y, {22, 22}, {10, 10}); }, kBlue);
    ref.paint([](float x, float y) { return box_distance(x, y, {42, 22}, {10, 10}); }, Vec4{1, 1, 1, 1});
    ref.expectMatches(px);
}

TEST_F(ImDrawRender, NearerItemsHideFartherOnes) {
    struct Case {
        const char* name;
        bool farDepthTest;
        bool nearWritesZ;
        Vec4 overlap;
    };
    for (const Case& c : std::initializer_list<Case>{{"depth tested", true, true, kGreen},
                                                      {"far item without depth test", false, true, kRed},
                                                      {"near item without depth writes", true, false, kRed}}) {
        SCOPED_TRACE(c.name);
        // World space through the identity: z 0.5 is nearer (depth 0.75) than z -0.5 (0.25).
        ImDraw list = makeList();
        list.setWriteZBuffer(c.nearWritesZ);
        list.addRectangle(Vec3{-0.25f, 0, 0.5f}, Vec2{1, 1}, kGreen);
        list.setWriteZBuffer(true);
        list.setDepthTest(c.farDepthTest);
        list.addRectangle(Vec3{0.25f, 0, -0.5f}, Vec2{1, 1}, kRed);
        const Pixels px = render(list);
        EXPECT_EQ(px.at(32, 32), c.overlap);      // both rectangles cover the centre
        EXPECT_EQ(px.at(20, 32), kGreen);         // the near one alone
        EXPECT_EQ(px.at(44, 32), kRed);           // the far one alone
        EXPECT_EQ(px.at(32, 60), (Vec4{0, 0, 0, 0}));
    }
}

TEST_F(ImDrawRender, LayersOrderTheCommandsStably) {
    struct Case {
        int32_t firstLayer;
        int32_t secondLayer;
        Vec4 visible;
    };
    for (const Case& c : std::initializer_list<Case>{{5, -1, kRed}, {-1, 5, kGreen}, {2, 2, kGreen}}) {
        SCOPED_TRACE(c.firstLayer * 10 + c.secondLayer);
        ImDraw list = makeList();
        list.setDepthTest(false);
        list.setLayer(c.firstLayer);
        list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
        list.setLayer(c.secondLayer);
        list.addRectangle(Vec3{}, Vec2{1, 1}, kGreen);
        EXPECT_EQ(render(list).at(32, 32), c.visible);
    }
}

TEST_F(ImDrawRender, ViewSpaceIgnoresTheCamera) {
    ImDraw list = makeList();
    list.pushViewSpace();
    list.addRectangle(Vec3{0.5f, 0.5f, 0}, Vec2{0.5f, 0.5f}, kRed);
    beginTarget();
    // A view-projection that would throw world geometry far off screen.
    Mat4 away = mat4_identity();
    away[12] = 100;
    list.draw(context_, away, ImDrawViewport{0, 0, 0, kSize, kSize});
    const Pixels px = endTarget();
    EXPECT_EQ(px.at(48, 48), kRed);
    EXPECT_EQ(px.at(16, 16), (Vec4{0, 0, 0, 0}));
}

TEST_F(ImDrawRender, PixelSpaceIsDrawnIntoWindowViewportsOnly) {
    ImDraw list = makeList();
    list.addRectangle(Vec3{-0.5f, 0, 0}, Vec2{0.5f, 0.5f}, kGreen);
    list.pushPixelSpace();
    list.addRectangle(Vec3{48, 32, 0}, Vec2{8, 8}, kRed);
    const Pixels window = render(list, Vec4{0, 0, 0, 0}, 0);
    EXPECT_EQ(window.at(16, 32), kGreen);
    EXPECT_EQ(window.at(48, 32), kRed);
    const Pixels face = render(list, Vec4{0, 0, 0, 0}, 1);
    EXPECT_EQ(face.at(16, 32), kGreen);
    EXPECT_EQ(face.at(48, 32), (Vec4{0, 0, 0, 0}));
}

TEST_F(ImDrawRender, AnUnchangedListIsUploadedOnce) {
    ImDraw a = makeList();
    a.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    ImDraw b = makeList();
    b.addRectangle(Vec3{}, Vec2{1, 1}, kGreen);
    const int64_t start = context_.vertexUploadCount();
    render(a);
    render(a);
    EXPECT_EQ(context_.vertexUploadCount(), start + 1);
    render(b);  // same vertex count, another list: overwritten in place
    EXPECT_EQ(context_.vertexUploadCount(), start + 2);
    EXPECT_EQ(render(a).at(32, 32), kRed);
    EXPECT_EQ(context_.vertexUploadCount(), start + 3);
    a.isLastItemHovered();  // marks the list dirty
    render(a);
    EXPECT_EQ(context_.vertexUploadCount(), start + 4);
}

TEST_F(ImDrawRender, AListWithoutVerticesTouchesNothing) {
    ImDraw list = makeList();
    list.setTint(kRed);
    beginTarget();
    set_blending(false, BlendFactor::One, BlendFactor::Zero);
    const int64_t uploads = context_.vertexUploadCount();
    list.draw(context_, mat4_identity(), ImDrawViewport{0, 0, 0, kSize, kSize});
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(context_.vertexUploadCount(), uploads);
    ImDraw empty;
    empty.draw(context_, mat4_identity(), ImDrawViewport{0, 0, 0, kSize, kSize});
    endTarget();
}

TEST_F(ImDrawRender, DrawingRestoresTheGlState) {
    ImDraw list = makeList();
    list.setDepthTest(false);
    list.setWriteZBuffer(false);
    list.addRectangle(Vec3{}, Vec2{1, 1}, kRed);
    render(list);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLboolean writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
    EXPECT_TRUE(writes);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    // All three texture units went back: the next allocation gets the first unit again.
    const int32_t unit = Tex::allocateTextureUnit();
    EXPECT_EQ(unit, 0);
    release_texture_unit();
}

// The video-placement output: colour attachment 1 of an unsigned-integer format.
class ImDrawVideoPlacement : public ImDrawRender {
protected:
    void SetUp() override {
        ImDrawRender::SetUp();
        beginTarget();
        endTarget();
        codes_ = Texture::create({kSize, kSize}, TextureType::Tex2d, TextureFormat::RGBA16UI, TextureFilter::Nearest,
                                 TextureWrap::ClampToEdge);
        target_.attachColor(codes_, 1);
    }
    // Draws with draw buffer 0 only, as a window framebuffer would, after clearing the codes.
    std::vector<uint16_t> drawCodes(ImDraw& list) {
        beginTarget();
        const GLuint zero[4] = {0, 0, 0, 0};
        set_draw_buffers(0x3);
        glClearBufferuiv(GL_COLOR, 1, zero);
        set_draw_buffers(0x1);
        list.draw(context_, mat4_identity(), ImDrawViewport{0, 0, 0, kSize, kSize});
        GLint drawBuffer = 0;
        glGetIntegerv(GL_DRAW_BUFFER1, &drawBuffer);
        EXPECT_EQ(drawBuffer, GL_NONE) << "draw buffer 1 left enabled";
        glReadBuffer(GL_COLOR_ATTACHMENT1);
        std::vector<uint16_t> codes(static_cast<size_t>(kSize * kSize * 4));
        glReadPixels(0, 0, kSize, kSize, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, codes.data());
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        endTarget();
        return codes;
    }
    Texture codes_;
};

TEST_F(ImDrawVideoPlacement, PlacementIdsWriteTheVideoCodeWhilePackingIsOn) {
    env_.packing = true;
    ImDraw list = makeList();
    list.pushPixelSpace();
    list.setVideoPlacementIds(3, 5);
    list.addRectangle(Vec3{32, 32, 0}, Vec2{64, 64}, kRed);
    list.clearVideoPlacementIds();
    list.addRectangle(Vec3{8, 8, 0}, Vec2{8, 8}, kGreen);  // drawn by the default program after
    const std::vector<uint16_t> codes = drawCodes(list);
    const auto code = [&](int x, int y) { return &codes[static_cast<size_t>((y * kSize + x) * 4)]; };
    const uint16_t* c = code(40, 20);
    EXPECT_EQ(c[0], (3 - 1) | (5 << 4) | (1 << 15));
    // uv of the pixel centre in 16-bit steps.
    EXPECT_NEAR(c[1], (40.5 / 64) * 65535, 2);
    EXPECT_NEAR(c[2], (20.5 / 64) * 65535, 2);
    EXPECT_EQ(c[3], 1 << 2);
    // The green square left the codes below it alone.
    EXPECT_EQ(code(8, 8)[0], (3 - 1) | (5 << 4) | (1 << 15));
}

TEST_F(ImDrawVideoPlacement, PlacementIdsAreIgnoredWhilePackingIsOff) {
    env_.packing = false;
    ImDraw list = makeList();
    list.pushPixelSpace();
    list.setVideoPlacementIds(3, 5);
    list.addRectangle(Vec3{32, 32, 0}, Vec2{64, 64}, kRed);
    const std::vector<uint16_t> codes = drawCodes(list);
    for (uint16_t v : codes) ASSERT_EQ(v, 0);
}

TEST_F(ImDrawVideoPlacement, APlacementTextureIsCopiedThrough) {
    env_.packing = true;
    std::vector<uint16_t> texels(4 * 4, 0);
    for (int i = 0; i < 4; ++i) {
        texels[static_cast<size_t>(i * 4)] = static_cast<uint16_t>(100 + i);
        texels[static_cast<size_t>(i * 4 + 3)] = 7;
    }
    Texture placement = Texture::create({2, 2}, TextureType::Tex2d, TextureFormat::RGBA16UI, TextureFilter::Nearest,
                                        TextureWrap::ClampToEdge);
    placement.upload(Slice<const uint8_t>(reinterpret_cast<const uint8_t*>(texels.data()), 32));
    ImDraw list = makeList();
    list.pushPixelSpace();
    list.pushVideoPlacementTexture(placement);
    list.addRectangle(Vec3{32, 32, 0}, Vec2{64, 64}, kRed);
    const std::vector<uint16_t> codes = drawCodes(list);
    EXPECT_EQ(codes[static_cast<size_t>((10 * kSize + 10) * 4)], 100);  // bottom-left texel
    EXPECT_EQ(codes[static_cast<size_t>((50 * kSize + 50) * 4)], 103);  // top-right texel
    EXPECT_EQ(codes[static_cast<size_t>((50 * kSize + 50) * 4 + 3)], 7);
}

}  // namespace
}  // namespace Mirn
