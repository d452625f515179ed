#pragma once
// Render tests of the scene cameras (virtual camera, cubemap camera, persistence map) on
// llvmpipe: a windowless program window whose context plays the render thread's (the texture
// downloader's worker shares it), the program's depth conventions, an engine with the mesh and
// shader factories, and plain coloured geometry from the environment cube's test entities. A
// scene is a root entity with children; a frame runs the cameras' updates and then their
// deferred renders, as the scene manager does.

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <GLFW/glfw3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/entity_context.h"
#include "generated_settings/entity_settings.h"
#include "graphics/environment/environment_fixture.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/window_fixture.h"
#include "math/mat4.h"
#include "utils/thread.h"
#include "window/window.h"

namespace Mirn::TestUtil {

// Draws its inner entity shifted by `offset` (moved between frames by the test) for the eye it
// is set to.
class Shifted final : public Entity {
public:
    Shifted(Engine* engine, std::unique_ptr<PaintEntity> inner) : Entity(engine, nullptr), inner_(std::move(inner)) {}
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override {
        inner_->doDraw(context, mat4_mul(mat4_translation(offset), model), viewProjection);
    }
    Vec3 offset;

private:
    std::unique_ptr<PaintEntity> inner_;
};

class SceneCameraTest : public testing::Test {
protected:
    // The test thread plays the main thread (it made the window and pumps its queue); run()
    // plays the render thread.
    void SetUp() override {
        ensure_main_thread();
        ASSERT_TRUE(glfwInit()) << "no display";
        CommandLineSwitches switches;
        switches.windowless = true;
        WindowSettings settings;
        settings.width = 64;
        settings.height = 64;
        settings.msaa = false;
        Window window(ApplicationType::Player, "mirn scene camera test", settings, switches, nullptr);
        ASSERT_TRUE(window.valid());
        ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
        set_depth_test(true);
        set_seamless_cubemap(true);
        set_clip_control(ClipOrigin::LowerLeft, ClipDepth::ZeroToOne);
        set_clear_depth(0.0f);
        set_depth_func(DepthFunc::Greater);
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        engine_ = Engine::New::createWith(config);
        engine_.window() = std::move(window);
        program_ = std::make_unique<PaintProgram>();
        root_ = std::make_unique<Entity>(&engine_, nullptr);
        engine_.window().releaseContext();
    }
    void TearDown() override {
        Window& window = engine_.window();
        if (!window.valid()) return;
        if (root_) run([] {});  // GL objects go on the thread that holds the context
        std::atomic<bool> done{false};
        std::thread render([&] {
            window.stopCallbacks();
            done = true;
        });
        while (!done) window.pumpEvents();
        render.join();
        window.destroy();
        engine_ = Engine();
    }

    // Runs `body` on a render thread holding the window's context while this thread serves the
    // window's queue; then frees the scene and the factories' GL objects there.
    void run(const std::function<void()>& body) {
        Window& window = engine_.window();
        std::atomic<bool> done{false};
        std::thread render([&] {
            set_thread_info("test render", kThreadRender);
            window.makeContextCurrent();
            body();
            root_.reset();
            program_.reset();
            engine_.meshFactory().destroy();
            engine_.shaderFactory().destroy();
            glFinish();
            window.releaseContext();
            done = true;
        });
        while (!done) window.pumpEvents();
        render.join();
    }

    // A coloured piece of geometry in the scene; the returned pointer lives with the scene.
    Shifted* add(std::vector<float> triangles, Vec3 colour) {
        auto shifted = std::make_unique<Shifted>(&engine_, std::make_unique<PaintEntity>(&engine_, *program_,
                                                                                          std::move(triangles), colour));
        Shifted* raw = shifted.get();
        root_->addChild(std::move(shifted));
        return raw;
    }
    template <class Kind>
    Kind* addCamera(std::unique_ptr<Entity> entity) {
        Kind* raw = dynamic_cast<Kind*>(entity.get());
        root_->addChild(std::move(entity));
        return raw;
    }

    // One frame: the updates of `entities` (with their world matrices), then the deferred calls.
    void frame(const std::vector<Entity*>& entities, const Mat4& world = mat4_identity()) {
        std::vector<DeferredCall> calls;
        UpdateContext context;
        context.deferredCalls = &calls;
        for (Entity* e : entities) {
            Mat4 w = world;
            e->doUpdate(&context, &w);
        }
        for (const DeferredCall& call : calls) call.function(call.argument);
    }

    // A 2D texture's texels as RGBA, rows bottom-up (GL's order).
    static std::vector<uint8_t> texels(const Texture& t) {
        glFinish();
        std::vector<uint8_t> out(static_cast<size_t>(t.width()) * t.height() * 4);
        glGetTextureImage(t.id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(out.size()), out.data());
        return out;
    }
    static Rgba texel(const std::vector<uint8_t>& rgba, int width, int x, int y) {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return Rgba{p[0], p[1], p[2], p[3]};
    }

    Engine engine_;
    std::unique_ptr<PaintProgram> program_;
    std::unique_ptr<Entity> root_;
};

}  // namespace Mirn::TestUtil
