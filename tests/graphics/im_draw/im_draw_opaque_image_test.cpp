// Opaque images over a background held back behind the scene (DeferredBackground), on llvmpipe:
// the picture is the one of the background drawn first, pixel for pixel, in single-sample and
// 4-sample targets; an opaque image that covers the view drops the background, and every other
// image leaves it drawn.

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "graphics/gl/deferred_background.h"
#include "graphics/gl/vertex_array.h"
#include "graphics/im_draw/im_draw_fixture.h"
#include "graphics/sky_stand_in.h"
#include "graphics/target/renderbuffer.h"

namespace Mirn {
namespace {

using TestUtil::Pixels;

class ImDrawOpaqueImage : public TestUtil::ImDrawGlTest {
protected:
    void SetUp() override {
        ImDrawGlTest::SetUp();
        std::string log;
        sky_ = TestUtil::GlTestContext::linkProgram(TestUtil::kSkyStandInVertex,
                                                   TestUtil::sky_stand_in_fragment(kSize).c_str(), &log);
        ASSERT_NE(sky_, 0u) << log;
        vao_.emplace();  // made in the test's context
        multi_ = Target::fromRenderbuffer(RenderbufferHandle::create({kSize, kSize}, TextureFormat::RGBA, 4),
                                          TextureFormat::DepthStencil);
        ASSERT_TRUE(multi_.valid());
    }
    void TearDown() override {
        multi_.destroy();
        vao_.reset();
        glDeleteProgram(sky_);
        ImDrawGlTest::TearDown();
    }

    // A kSize x kSize picture in four opaque colours with a fine pattern, rows bottom-up; with
    // `alpha` below 255 every pixel is that translucent.
    static Texture page(uint8_t alpha) {
        std::vector<uint8_t> texels(static_cast<size_t>(kSize) * kSize * 4);
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) {
                uint8_t* p = &texels[(static_cast<size_t>(y) * kSize + x) * 4];
                p[0] = static_cast<uint8_t>(x < kSize / 2 ? 230 : 20);
                p[1] = static_cast<uint8_t>(y < kSize / 2 ? 40 : 200);
                p[2] = static_cast<uint8_t>((x + y) % 3 == 0 ? 250 : 90);
                p[3] = alpha;
            }
        }
        Texture texture = Texture::create({kSize, kSize}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                          TextureWrap::ClampToEdge);
        texture.upload(Slice<const uint8_t>(texels.data(), static_cast<int32_t>(texels.size())));
        return texture;
    }

    // The frame as the camera draws it: the background (drawn without depth writes, as the sky
    // is) first (`deferred` false) or held back,
    // then the list over the whole target. The picture, resolved to one sample, and how often the
    // background was drawn.
    std::pair<Pixels, int32_t> frame(ImDraw& list, bool multisampled, bool deferred) {
        beginTarget(Vec4{0.1f, 0.2f, 0.3f, 1.0f});
        if (multisampled) {
            multi_.bind();
            multi_.clear(Vec4{0.1f, 0.2f, 0.3f, 1.0f});
        }
        set_clear_depth(0.0f);
        set_blending(false, BlendFactor::One, BlendFactor::Zero);
        int32_t skyDraws = 0;
        {
            DeferredBackground background(
                [&] {
                    ++skyDraws;
                    set_depth_write(false);
                    glUseProgram(sky_);
                    vao_->bind();
                    draw_triangles(*vao_, 3);
                    set_depth_write(true);
                },
                deferred);
            list.draw(context_, mat4_identity(), ImDrawViewport{0, 0, 0, kSize, kSize});
        }
        if (multisampled) {
            glBlitNamedFramebuffer(multi_.framebufferId(), target_.framebufferId(), 0, 0, kSize, kSize, 0, 0, kSize, kSize,
                                   GL_COLOR_BUFFER_BIT, GL_NEAREST);
            target_.bind();
        }
        return {endTarget(), skyDraws};
    }

    uint32_t sky_ = 0;
    std::optional<Vao> vao_;
    Target multi_;
};

TEST_F(ImDrawOpaqueImage, LooksAsOverTheBackgroundDrawnFirst) {
    const Texture opaquePage = page(255), translucent = page(128);
    const Vec3 centre{kSize / 2.0f, kSize / 2.0f, 0};
    const Vec2 whole{kSize, kSize};
    struct Case {
        std::string what;
        std::function<void(ImDraw&)> fill;
        bool covers;  // the background is dropped, never drawn
    };
    const std::vector<Case> cases = {
        {"an opaque page covering the view",
         [&](ImDraw& l) { l.addImage(centre, whole, opaquePage, Vec2{0, 1}, Vec2{1, 0}, ImDrawImageAlpha::Opaque); }, true},
        {"an opaque page reaching past the view",
         [&](ImDraw& l) {
             l.addImage(Vec3{30, 34, 0}, Vec2{90, 80}, opaquePage, Vec2{0, 1}, Vec2{1, 0}, ImDrawImageAlpha::Opaque);
         },
         true},
        {"an opaque page, then a blended rectangle over it",
         [&](ImDraw& l) {
             l.addImage(centre, whole, opaquePage, Vec2{0, 1}, Vec2{1, 0}, ImDrawImageAlpha::Opaque);
             l.addRectangle(Vec3{20, 20, 0}, Vec2{24, 16}, Vec4{0, 1, 0, 0.5f});
         },
         true},
        {"an opaque page smaller than the view: the background around it",
         [&](ImDraw& l) {
             l.addImage(Vec3{28, 36, 0}, Vec2{40, 44}, opaquePage, Vec2{0, 1}, Vec2{1, 0}, ImDrawImageAlpha::Opaque);
         },
         false},
        {"a translucent image covering the view, not marked opaque",
         [&](ImDraw& l) { l.addImage(centre, whole, translucent, Vec2{0, 1}, Vec2{1, 0}); }, false},
        {"an opaque page under a translucent tint",
         [&](ImDraw& l) {
             l.setTint(Vec4{1, 1, 1, 0.5f});
             l.addImage(centre, whole, opaquePage, Vec2{0, 1}, Vec2{1, 0}, ImDrawImageAlpha::Opaque);
         },
         false},
        {"a blended rectangle, then an opaque page over it",
         [&](ImDraw& l) {
             l.addRectangle(Vec3{20, 20, 0}, Vec2{24, 16}, Vec4{0, 1, 0, 0.5f});
             l.addImage(centre, whole, opaquePage, Vec2{0, 1}, Vec2{1, 0}, ImDrawImageAlpha::Opaque);
         },
         false},
    };
    for (const bool multisampled : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + (multisampled ? ", 4 samples" : ", 1 sample"));
            const auto build = [&] {
                ImDraw list = makeList();
                list.pushPixelSpace();
                list.setDepthTest(false);  // as the web view draws its page
                c.fill(list);
                return list;
            };
            ImDraw first = build(), behind = build();
            const auto [reference, referenceSkyDraws] = frame(first, multisampled, false);
            const auto [picture, skyDraws] = frame(behind, multisampled, true);
            EXPECT_EQ(referenceSkyDraws, 1);
            EXPECT_EQ(skyDraws, c.covers ? 0 : 1);
            EXPECT_TRUE(reference.rgba == picture.rgba) << "the pictures differ";
        }
    }
}

TEST_F(ImDrawOpaqueImage, ShowsThePageAndTheBackgroundAroundIt) {
    // What the pictures above are compared with, worked out here: the page's own texels inside
    // it, the background's gradient outside it.
    const Texture opaquePage = page(255);
    ImDraw list = makeList();
    list.pushPixelSpace();
    list.setDepthTest(false);
    list.addImage(Vec3{24, 40, 0}, Vec2{48, 48}, opaquePage, Vec2{0, 0.75f}, Vec2{0.75f, 0}, ImDrawImageAlpha::Opaque);
    const auto [px, skyDraws] = frame(list, false, true);
    EXPECT_EQ(skyDraws, 1);
    for (const auto& [x, y, r, g] : std::initializer_list<std::array<int32_t, 4>>{
             {5, 20, 230, 40}, {40, 50, 20, 200}, {10, 60, 230, 200}, {60, 5, -1, -1}, {55, 30, -1, -1}}) {
        SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
        const Vec4 got = px.at(x, y);
        if (r >= 0) {
            // Page pixel (x, y - 16) of the picture's lower-left 48 x 48.
            EXPECT_NEAR(got.x * 255, r, 0.5);
            EXPECT_NEAR(got.y * 255, g, 0.5);
            EXPECT_NEAR(got.z * 255, (x + y - 16) % 3 == 0 ? 250 : 90, 0.5);
        } else {
            EXPECT_NEAR(got.x, (x + 0.5f) / 64.0f, 1.0f / 255);
            EXPECT_NEAR(got.y, (y + 0.5f) / 64.0f, 1.0f / 255);
            EXPECT_NEAR(got.z, 0.7f, 1.0f / 255);
        }
        EXPECT_NEAR(got.w, 1.0f, 0.5f / 255);
    }
}

}  // namespace
}  // namespace Mirn
