// The scene cameras against the plain passes they consist of, each anchor in the same run:
//  - a 1280 x 720 virtual camera pass (clear, the scene, mipmaps) against drawing the same scene
//    into a plain 1280 x 720 target (goal <= 1.15x);
//  - a cubemap camera frame with 256-pixel faces (six faces, the equirectangular flattening)
//    against six plain 256 x 256 passes of the scene and one full-screen pass (goal <= 1.2x).
// The scene is 40 spheres of 1280 triangles. Iterations end with glFinish, so they hold the GPU work.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/mirn_bench_scene_camera

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench_gl.h"
#include "bench_render_engine.h"
#include "entity/entity.h"
#include "entity/entity_context.h"
#include "entity/scene_camera/cubemap.h"
#include "entity/scene_camera/virtual_camera.h"
#include "generated_settings/entity_settings.h"
#include "graphics/environment/environment_cube.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/target/target.h"
#include "math/mat4.h"

namespace {

using namespace Mirn;

// A sphere of one colour at its place.
class Ball final : public Entity {
public:
    Ball(Engine* engine, Vec3 at) : Entity(engine, nullptr), at_(at) {
        mesh_ = engine->meshFactory().instanceVert("sphere");
        shader_ = engine->shaderFactory().instanceVertFrag("lines");
    }
    void doDraw(DrawContext*, const Mat4& model, const Mat4& viewProjection) override {
        shader_.setMat4("mvp", mat4_mul(viewProjection, mat4_mul(model, mat4_translation(at_))));
        shader_.setVec4("color", Vec4{at_.x * 0.1f, 0.5f, 0.5f, 1});
        mesh_.draw(shader_);
    }

private:
    Vec3 at_;
    Mesh mesh_;
    Shader shader_;
};

std::unique_ptr<Entity> make_scene(Engine& engine) {
    auto root = std::make_unique<Entity>(&engine, nullptr);
    for (int i = 0; i < 40; ++i) {
        const float a = static_cast<float>(i) * 0.157f;
        root->addChild(std::make_unique<Ball>(&engine, Vec3{4.0f * std::cos(a), static_cast<float>(i % 5) - 2.0f,
                                                            4.0f * std::sin(a) - 2.0f}));
    }
    return root;
}

Target make_target(Vec2i size, TextureFormat depth) {
    return Target::fromTexture(
        Texture::create(size, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear, TextureWrap::ClampToEdge),
        CubeFace::None, depth);
}

// The engine, or null (the benchmark skipped) without a GL context.
Engine* ready(benchmark::State& state) {
    if (bench_gl_ready()) return &bench_render_engine();
    state.SkipWithError("no OpenGL 4.5 context");
    return nullptr;
}

// One plain off-screen pass of the scene into the target.
void plain_pass(Target& target, Entity& root, const Mat4& viewProjection, Vec4 clear) {
    target.bind();
    target.clear(clear);
    DrawContext context;
    context.targetSize = target.size();
    context.viewport = Vec4i{0, 0, target.size().x, target.size().y};
    context.offscreenView = true;
    root.drawRecursive(&context, mat4_identity(), viewProjection);
    target.unbind();
}

void run_deferred(Entity& entity) {
    std::vector<DeferredCall> calls;
    UpdateContext context;
    context.deferredCalls = &calls;
    Mat4 world = mat4_identity();
    entity.doUpdate(&context, &world);
    for (const DeferredCall& call : calls) call.function(call.argument);
}

void BM_VirtualCameraPass(benchmark::State& state) {
    Engine* ready_engine = ready(state);
    if (ready_engine == nullptr) return;
    Engine& engine = *ready_engine;
    std::unique_ptr<Entity> root = make_scene(engine);
    Config::EntitySettings record;
    record.type = Config::EntityType::virtual_camera;
    std::unique_ptr<Entity> camera = VirtualCamera::create(&engine, &record);
    Entity* raw = camera.get();
    root->addChild(std::move(camera));
    for (auto _ : state) {
        run_deferred(*raw);
        gl_finish();
    }
}
BENCHMARK(BM_VirtualCameraPass)->Unit(benchmark::kMillisecond);

// The anchor: the same scene and matrix into a plain target of the same size and format.
void BM_PlainTargetPass(benchmark::State& state) {
    Engine* ready_engine = ready(state);
    if (ready_engine == nullptr) return;
    Engine& engine = *ready_engine;
    std::unique_ptr<Entity> root = make_scene(engine);
    Config::VirtualCameraSettings s;
    const Mat4 viewProjection = VirtualCamera::projectionOf(s);
    Target target = make_target({1280, 720}, TextureFormat::DepthStencil32F8);
    for (auto _ : state) {
        plain_pass(target, *root, viewProjection, Vec4{0, 0, 0, 0});
        gl_finish();
    }
    target.destroy();
}
BENCHMARK(BM_PlainTargetPass)->Unit(benchmark::kMillisecond);

void BM_CubemapFrame256(benchmark::State& state) {
    Engine* ready_engine = ready(state);
    if (ready_engine == nullptr) return;
    Engine& engine = *ready_engine;
    std::unique_ptr<Entity> root = make_scene(engine);
    Config::EntitySettings record;
    record.type = Config::EntityType::cubemap;
    std::unique_ptr<Entity> cube = Cubemap::create(&engine, &record);
    Entity* raw = cube.get();
    root->addChild(std::move(cube));
    for (auto _ : state) {
        run_deferred(*raw);
        gl_finish();
    }
}
BENCHMARK(BM_CubemapFrame256)->Unit(benchmark::kMillisecond);

// The anchor: six plain 256 x 256 passes of the scene and one full-screen pass into 512 x 256.
void BM_SixPlainFacesAndOneFullScreenPass(benchmark::State& state) {
    Engine* ready_engine = ready(state);
    if (ready_engine == nullptr) return;
    Engine& engine = *ready_engine;
    std::unique_ptr<Entity> root = make_scene(engine);
    Target face = make_target({256, 256}, TextureFormat::DepthStencil);
    Target flat = make_target({512, 256}, TextureFormat::DepthStencil);
    Mesh quad = engine.meshFactory().instanceVertTex("full_render_quad");
    Shader shader = engine.shaderFactory().instanceVertFrag("image");
    shader.setTexture("tex", face.colorTexture(0));
    shader.setMat4("mvp", mat4_identity());
    shader.setVec2("imageSize", Vec2{1, 1});
    for (auto _ : state) {
        for (int32_t k = 0; k < EnvironmentCube::kFaces; ++k) {
            plain_pass(face, *root, environment_face_matrix(k), Vec4{0, 0, 0, 1});
        }
        flat.bind();
        quad.draw(shader);
        flat.unbind();
        gl_finish();
    }
    face.destroy();
    flat.destroy();
}
BENCHMARK(BM_SixPlainFacesAndOneFullScreenPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
