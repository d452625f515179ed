// Entities over other scenes. An external scene's load of a 200-entity scene file, with the Uuid
// remapping it does for a project that already runs every entity of the file (a second link: each
// identifier renewed, references rewritten), against libconfig's own read of the same file (goal
// <= 3x). One frame of a scene that shows another scene of 20 text labels through a scene mirror,
// against drawing that scene directly (goal <= 1.05x), into a 1280 x 720 target on llvmpipe.

#include <benchmark/benchmark.h>
#include <libconfig.h>

#include <memory>
#include <string>

#include "bench_gl.h"
#include "platform/platform.h"
#include "camera/camera.h"
#include "camera/camera_fps.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/entity_factory.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/global.h"
#include "graphics/target/target.h"
#include "graphics/texture/texture.h"
#include "math/mat4.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "scene/stream_walks.h"
#include "utils/thread.h"

namespace {

using Mirn::Config::EntitySettings;
using Mirn::Config::EntityType;

// 200 entities: 40 groups of a text label, a plain entity, two more labels and a persistence map
// that renders the group's first label (a reference the remapping rewrites).
EntitySettings scene_file_root() {
    EntitySettings root;
    for (int g = 0; g < 40; ++g) {
        EntitySettings label;
        label.id = "Label " + std::to_string(g);
        label.type = EntityType::text;
        label.position = Mirn::Vec3{static_cast<float>(g), 1, -2};
        label.typeData.text().text = "Gate " + std::to_string(g);
        EntitySettings plain;
        plain.id = "Marker " + std::to_string(g);
        plain.position = Mirn::Vec3{0, static_cast<float>(g), 0};
        EntitySettings second = label;
        second.uuid = Mirn::Uuid::generate();
        second.id += " b";
        EntitySettings third = label;
        third.uuid = Mirn::Uuid::generate();
        third.id += " c";
        EntitySettings map;
        map.id = "Map " + std::to_string(g);
        map.type = EntityType::persistence_map;
        map.typeData.persistence_map().only_render_entities = {label.uuid};
        root.children.insert(root.children.end(), {label, plain, second, third, map});
    }
    return root;
}

const std::string& scene_file() {
    static const std::string path = [] {
        const std::string p = Mirn::Platform::temp_dir() + "mirn_scene_links_bench_200.tscene";
        scene_file_root().save(p.c_str(), false);
        return p;
    }();
    return path;
}

void BM_ExternalSceneLoad200WithUuidRemapping(benchmark::State& state) {
    if (Mirn::get_thread_role() != Mirn::kThreadRender) set_thread_info("bench render", Mirn::kThreadRender);
    Mirn::EngineConfig config;
    config.settingsFilePath = Mirn::Platform::temp_dir() + "mirn_scene_links_bench.conf";
    config.services.sceneManager = true;
    Mirn::Engine engine = Mirn::Engine::New::createWith(config);
    engine.connectServices();
    // The project runs the file's entities already (the first link).
    Mirn::Option<EntitySettings> first = EntitySettings::New::load(scene_file().c_str());
    engine.projectSettings().scene_manager.scenes.back().root_entity.children = first.value.children;
    Mirn::EntityCopyOptions options;
    options.cloneLiveStreams = true;
    options.queuedEntitiesInUse = true;
    for (auto _ : state) {
        Mirn::Option<EntitySettings> loaded = EntitySettings::New::load(scene_file().c_str());
        Mirn::prepare_entity_copy(engine, &loaded.value, options);
        benchmark::DoNotOptimize(loaded.value.children.data());
    }
    state.counters["entities"] = static_cast<double>(first.value.children.size());
}
BENCHMARK(BM_ExternalSceneLoad200WithUuidRemapping)->Unit(benchmark::kMillisecond);

// The parts of the load: the record read alone, and the walks on a copy of it.
void BM_SceneFileRecordReadOnly(benchmark::State& state) {
    for (auto _ : state) {
        Mirn::Option<EntitySettings> loaded = EntitySettings::New::load(scene_file().c_str());
        benchmark::DoNotOptimize(loaded.value.children.data());
    }
}
BENCHMARK(BM_SceneFileRecordReadOnly)->Unit(benchmark::kMillisecond);

void BM_LibconfigReadOfTheSameFile(benchmark::State& state) {
    const std::string& path = scene_file();
    for (auto _ : state) {
        config_t cfg;
        config_init(&cfg);
        benchmark::DoNotOptimize(config_read_file(&cfg, path.c_str()));
        config_destroy(&cfg);
    }
}
BENCHMARK(BM_LibconfigReadOfTheSameFile)->Unit(benchmark::kMillisecond);

// Two scenes: the first holds only a scene mirror of the second, which holds 20 text labels.
struct MirrorStage {
    Mirn::Engine engine;
    Mirn::Texture color;
    Mirn::Target target;
    std::unique_ptr<Mirn::Camera> camera;

    MirrorStage() {
        if (Mirn::get_thread_role() != Mirn::kThreadRender) set_thread_info("bench render", Mirn::kThreadRender);
        Mirn::EngineConfig config;
        config.settingsFilePath = Mirn::Platform::temp_dir() + "mirn_scene_links_bench.conf";
        config.services.sceneManager = config.services.cameraRequests = true;
        config.services.meshFactory = config.services.shaderFactory = config.services.uuidStringMap = true;
        config.placeholderTextures = true;
        engine = Mirn::Engine::New::createWith(config);
        engine.connectServices();
        Mirn::SceneManager& scenes = engine.sceneManager();
        scenes.addScene();
        Mirn::Entity& shown = *scenes.getScenes()[1]->getRootEntity();
        for (int i = 0; i < 20; ++i) {
            EntitySettings label;
            label.id = "Label " + std::to_string(i);
            label.type = EntityType::text;
            label.position = Mirn::Vec3{static_cast<float>(i % 5) - 2.0f, static_cast<float>(i / 5) - 1.5f, -4};
            label.typeData.text().text = "Label number " + std::to_string(i);
            add(shown, std::move(label));
        }
        EntitySettings mirror;
        mirror.id = "Mirror";
        mirror.type = EntityType::scene_mirror;
        mirror.typeData.scene_mirror().master = scenes.getScenes()[1]->getUuid();
        add(*scenes.getScenes()[0]->getRootEntity(), std::move(mirror));
        for (int i = 0; i < 3; ++i) engine.update(Mirn::Ray(), Mirn::Ray(), Mirn::PointerButtons());
        color = Mirn::Texture::create(Mirn::Vec2i{1280, 720}, Mirn::TextureType::Tex2d, Mirn::TextureFormat::RGBA,
                                      Mirn::TextureFilter::Linear, Mirn::TextureWrap::ClampToEdge);
        target = Mirn::Target::fromTexture(color, Mirn::CubeFace::None, Mirn::TextureFormat::DepthStencil32F8);
        camera = std::make_unique<Mirn::Camera>(&engine);
        camera->setProjection(Mirn::desktop_camera_projection(70.0f, 1280, 720));
    }
    void add(Mirn::Entity& parent, EntitySettings record) {
        std::unique_ptr<Mirn::Entity> made = Mirn::instantiate_entity(&engine, &record, engine.appKind());
        parent.addChildWithSettings(std::move(made), std::move(record));
    }
    void draw(size_t sceneIndex) {
        Mirn::Scene& scene = *engine.sceneManager().getScenes()[sceneIndex];
        target.bind();
        target.clear(Mirn::Vec4{0, 0, 0, 1});
        Mirn::DrawContext context;
        context.targetSize = Mirn::Vec2i{1280, 720};
        context.viewport = Mirn::Vec4i{0, 0, 1280, 720};
        context.camera = camera.get();
        camera->drawScene(engine.sceneManager().getImDrawContext(), scene, context, camera->getViewProjection());
        target.unbind();
        gl_finish();
    }
};

void BM_FrameDrawingTheSceneDirectly(benchmark::State& state) {
    if (!bench_gl_ready()) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    MirrorStage stage;
    for (auto _ : state) stage.draw(1);
}
BENCHMARK(BM_FrameDrawingTheSceneDirectly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FrameThroughASceneMirror(benchmark::State& state) {
    if (!bench_gl_ready()) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    MirrorStage stage;
    for (auto _ : state) stage.draw(0);
}
BENCHMARK(BM_FrameThroughASceneMirror)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
