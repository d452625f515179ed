// One scene of 10,000 entities (a root with 10 groups of 10 of 10 of 10; and a flat root with
// 10,000 children), on an engine without window: the scene update (world transforms, the
// kinds' updates, queued removals), the draw walk of one view (eye rules, model matrices), the
// entity register's rebuild, and the engine's whole frame (update, register).

#include <benchmark/benchmark.h>

#include <memory>

#include "engine/engine.h"
#include "platform/platform.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/entity_factory.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "math/vec_ops.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"

namespace {

using Mirn::Config::EntitySettings;

// `fanout` children per level, `depth` levels below the root.
EntitySettings tree(int fanout, int depth, int* counter) {
    EntitySettings e;
    e.id = "e" + std::to_string((*counter)++);
    e.position = Mirn::Vec3{0.1f, 0.2f, -0.3f};
    e.pre_rotation = Mirn::Rotation::fromEulerDegrees(Mirn::Vec3{0, 10, 0});
    if (depth > 0) {
        e.children.reserve(static_cast<size_t>(fanout));
        for (int i = 0; i < fanout; ++i) e.children.push_back(tree(fanout, depth - 1, counter));
    }
    return e;
}

struct SceneEngine {
    Mirn::Engine engine;
    SceneEngine(int fanout, int depth) {
        Mirn::EngineConfig config;
        config.settingsFilePath = Mirn::Platform::temp_dir() + "mirn_scene_bench.conf";
        config.services.sceneManager = true;
        engine = Mirn::Engine::New::createWith(config);
        engine.connectServices();
        Mirn::SceneManager& scenes = engine.sceneManager();
        int counter = 0;
        EntitySettings& record = engine.projectSettings().scene_manager.scenes.back().root_entity;
        scenes.getActiveScene()->setRootEntity(std::make_unique<Mirn::Entity>(&engine, nullptr));
        record = tree(fanout, depth, &counter);
        scenes.getActiveScene()->loadEntities(&record);
    }
    Mirn::Scene& scene() { return *engine.sceneManager().getActiveScene(); }
};

// Arguments: fan-out and depth (10^4 + 10^3 + 10^2 + 10 + 1, or 10,000 + 1).
void shapes(benchmark::internal::Benchmark* b) {
    b->Args({10, 4})->Args({10000, 1})->Unit(benchmark::kMillisecond);
}

void BM_SceneUpdate(benchmark::State& state) {
    SceneEngine s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) s.engine.sceneManager().update(nullptr, nullptr, 0);
    state.counters["entities"] = static_cast<double>(s.scene().getRootEntity()->visitRecursive().size() + 1);
}
BENCHMARK(BM_SceneUpdate)->Apply(shapes);

void BM_SceneDrawWalk(benchmark::State& state) {
    SceneEngine s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    s.engine.sceneManager().update(nullptr, nullptr, 0);
    Mirn::DrawContext context;
    context.targetSize = Mirn::Vec2i{1920, 1080};
    context.viewport = Mirn::Vec4i{0, 0, 1920, 1080};
    for (auto _ : state) {
        s.scene().getRootEntity()->drawRecursive(&context, Mirn::mat4_identity(), Mirn::mat4_identity());
    }
}
BENCHMARK(BM_SceneDrawWalk)->Apply(shapes);

void BM_RegisterRebuild(benchmark::State& state) {
    SceneEngine s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) s.engine.entityRegister().rebuild(s.engine.sceneManager());
}
BENCHMARK(BM_RegisterRebuild)->Apply(shapes);

void BM_EngineFrameWithScene(benchmark::State& state) {
    SceneEngine s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) s.engine.update(Mirn::Ray(), Mirn::Ray(), Mirn::PointerButtons());
}
BENCHMARK(BM_EngineFrameWithScene)->Apply(shapes);

}  // namespace

BENCHMARK_MAIN();
