#pragma once
// The render fixture of the picture, model, grid, composition and test-bench entity kinds: a hidden
// window whose context the test thread keeps (llvmpipe under Xvfb), an engine with the mesh,
// shader and texture factories and a started GL worker (pictures load asynchronously; captures live
// on a render thread of their own, onRender), the GL state
// the render thread sets (reversed depth, zero-to-one clip range), and an off-screen target that an
// entity draws into and that is read back.

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/entity_context.h"
#include "graphics/gl/gl_async_worker.h"
#include "graphics/gl/global.h"
#include "graphics/target/target.h"
#include "graphics/texture/texture.h"
#include "graphics/texture/texture_factory.h"
#include "graphics/window_fixture.h"
#include "math/mat4.h"
#include "math/vec.h"

namespace Mirn::TestUtil {

class SceneKindRender : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
        ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = config.services.textureFactory = true;
        config.services.glAsyncWorker = config.services.uuidStringMap = true;
        config.placeholderTextures = true;
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        ASSERT_TRUE(engine_.glAsyncWorker().start(&window_));
        engine_.connectServices();
        set_clip_control(ClipOrigin::LowerLeft, ClipDepth::ZeroToOne);
        set_depth_func(DepthFunc::Greater);
        set_depth_test(true);
        set_clear_depth(0.0f);
    }
    void TearDown() override {
        target_ = Target();
        engine_ = Engine();  // the worker goes before the factory
        WindowTest::TearDown();
    }

    // Until the worker has finished every load pushed so far and the factory took them over.
    void finishLoads() {
        std::atomic<bool> marker{false};
        engine_.glAsyncWorker().push([&] { marker = true; });
        const auto start = std::chrono::steady_clock::now();
        while (!marker && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        engine_.textureFactory().update();
    }

    // The window wants the main thread's role and video captures the render thread's: `body`
    // runs on a render thread of its own with the window's context (captures are made and
    // destroyed inside it).
    void onRender(const std::function<void()>& body) {
        window_.releaseContext();
        std::thread render([&] {
            set_thread_info("test render", kThreadRender);
            window_.makeContextCurrent();
            body();
            window_.releaseContext();
        });
        render.join();
        window_.makeContextCurrent();
    }

    // Draws `entity` (with its children) into a fresh size x size target cleared to `clear`;
    // returns RGBA rows bottom-up.
    std::vector<uint8_t> render(Entity& entity, const Mat4& viewProjection, int32_t size, Vec4 clear,
                                const Mat4& base = mat4_identity()) {
        beginTarget(size, clear);
        DrawContext context;
        context.targetSize = Vec2i{size, size};
        context.viewport = Vec4i{0, 0, size, size};
        entity.drawRecursive(&context, base, viewProjection);
        return endTarget();
    }
    void beginTarget(int32_t size, Vec4 clear) {
        size_ = size;
        Texture colour = Texture::create({size, size}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                         TextureWrap::ClampToEdge);
        target_ = Target::fromTexture(colour, CubeFace::None, TextureFormat::DepthStencil32F8);
        target_.bind();
        target_.clear(clear);
    }
    std::vector<uint8_t> endTarget() {
        std::vector<uint8_t> pixels(static_cast<size_t>(size_) * size_ * 4);
        glReadPixels(0, 0, size_, size_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        target_.unbind();
        return pixels;
    }
    // The depth of one pixel of the target drawn last (still attached).
    float depthAt(int32_t x, int32_t y) {
        target_.bind();
        float depth = -1;
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        target_.unbind();
        return depth;
    }
    const uint8_t* at(const std::vector<uint8_t>& pixels, int32_t x, int32_t y) const {
        return &pixels[(static_cast<size_t>(y) * size_ + x) * 4];
    }

    // x and y from -half to half over the target, depth 1 at z = +far, 0 at z = -far (reversed).
    static Mat4 ortho(float half, float far = 100.0f) {
        Mat4 m = mat4_identity();
        m[0] = m[5] = 1.0f / half;
        m[10] = 0.5f / far;
        m[14] = 0.5f;
        return m;
    }
    // An infinite reversed-depth perspective from the origin along `forward`, square, `fovDeg` wide.
    static Mat4 looking(Vec3 forward, Vec3 up, float fovDeg) {
        const float f = 1.0f / std::tan(fovDeg * 0.5f * 3.14159265f / 180.0f);
        Mat4 p{};
        p[0] = f;
        p[5] = f;
        p[11] = -1.0f;
        p[14] = 0.01f;
        return mat4_mul(p, mat4_look_at(Vec3{0, 0, 0}, forward, up));
    }

    Engine engine_;
    Target target_;
    int32_t size_ = 0;
};

inline bool near_colour(const uint8_t* p, int r, int g, int b, int tolerance = 3) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

}  // namespace Mirn::TestUtil
