#pragma once
// Shared set-up of the draw-list tests: a GL context, an engine with the mesh and shader
// factories where a test needs the latch's image filter, an environment the tests steer
// (pointer, buttons, video packing) and a drawing context with a 32-pixel default font. Also an
// off-screen target to draw into and read back.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/engine_config.h"
#include "graphics/gl/global.h"
#include "graphics/gl_fixture.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/im_draw/im_draw_environment.h"
#include "graphics/target/target.h"
#include "graphics/texture/image_filter.h"

namespace Mirn {

// The plain colours and the axis towards the viewer that the immediate-drawing tests draw with.
inline const Vec4 kRed{1, 0, 0, 1};
inline const Vec4 kGreen{0, 1, 0, 1};
inline const Vec4 kBlue{0, 0, 1, 1};
inline const Vec4 kBlack{0, 0, 0, 1};
inline const Vec4 kWhite{1, 1, 1, 1};
inline const Vec3 kZ{0, 0, 1};

}  // namespace Mirn

namespace Mirn::TestUtil {

class TestImDrawEnvironment final : public ImDrawEnvironment {
public:
    bool automaticVideoPacking() const override { return packing; }
    Vec2i cursorPosition() const override { return cursor; }
    Vec2i framebufferSize() const override { return framebuffer; }
    int32_t viewLeftOffset() const override { return leftOffset; }
    bool isMouseButtonDown(int32_t button) const override { return button == 0 && down; }
    bool wasMouseButtonPressed(int32_t button) const override { return button == 0 && pressed; }

    bool packing = false;
    Vec2i cursor{-1, -1};
    Vec2i framebuffer{64, 64};
    int32_t leftOffset = 0;
    bool down = false;
    bool pressed = false;
};

// RGBA8 pixels read back from a framebuffer, row 0 at the bottom.
struct Pixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
    Vec4 at(int32_t x, int32_t y) const {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return Vec4{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }
};

class ImDrawGlTest : public GlTest {
protected:
    static constexpr int32_t kSize = 64;
    static constexpr float kFontSize = 32;

    void SetUp() override {
        GlTest::SetUp();
        // The engine's factories serve the latch's image filter only; the rest runs without.
        if (withImageFilter()) {
            EngineConfig config;
            config.services.meshFactory = config.services.shaderFactory = true;
            engine_ = Engine::New::createWith(config);
        }
        context_ = ImDrawContext::createWithFontSize(
            withImageFilter() ? ImageFilter::create(engine_.meshFactory(), engine_.shaderFactory()) : ImageFilter(), &env_,
            kFontSize);
        ASSERT_TRUE(context_.valid());
    }
    virtual bool withImageFilter() const { return false; }
    void TearDown() override {
        target_.destroy();
        color_ = Texture();
        context_.destroy();
        engine_ = Engine();
        GlTest::TearDown();
    }

    ImDraw makeList(const Ray& mouse = Ray{}) { return ImDraw::create(context_, mouse); }

    // Binds a fresh kSize x kSize target cleared to `clear`, depth cleared to 0 with the
    // Greater test (the program's reversed depth: larger depth is nearer).
    void beginTarget(Vec4 clear = Vec4{0, 0, 0, 0}) {
        if (!target_.valid()) {
            color_ = Texture::create({kSize, kSize}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                     TextureWrap::ClampToEdge);
            target_ = Target::fromTexture(color_, CubeFace::None, TextureFormat::DepthStencil);
        }
        target_.bind();
        set_depth_write(true);
        target_.clear(clear);
        // Drawing assumes the frame's usual state: depth test and writes on.
        set_depth_test(true);
        set_depth_func(DepthFunc::Greater);
    }
    Pixels endTarget() {
        Pixels px{kSize, kSize, GlTestContext::readPixels(0, 0, kSize, kSize)};
        target_.unbind();
        set_depth_func(DepthFunc::Less);
        return px;
    }
    // Draws the list into a fresh target with the identity view-projection (world = clip space)
    // over the whole target.
    Pixels render(ImDraw& list, Vec4 clear = Vec4{0, 0, 0, 0}, int32_t viewportKind = 0) {
        beginTarget(clear);
        list.draw(context_, mat4_identity(), ImDrawViewport{viewportKind, 0, 0, kSize, kSize});
        return endTarget();
    }

    TestImDrawEnvironment env_;
    Engine engine_;
    ImDrawContext context_;
    Texture color_;
    Target target_;
};

}  // namespace Mirn::TestUtil
