// Scene files and scene text imported as scenes of the open project.

#include "engine/engine.h"
#include "entity/entity.h"
#include "generated_settings/project_settings.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "scene/stream_walks.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

SceneId add_record_as_scene(Engine& engine, const Config::EntitySettings& record) {
    SceneManager& manager = engine.sceneManager();
    std::vector<Config::SceneSettings>& records = engine.projectSettings().scene_manager.scenes;
    const auto& scenes = manager.getScenes();
    const bool singleEmptyScene = scenes.size() == 1 && scenes.front()->getRootEntity() != nullptr &&
                                  scenes.front()->getRootEntity()->getChildren().empty();
    if (singleEmptyScene) MIRN_ASSERT(records.size() == 1);
    // (Children of kinds without entities would be lost by reusing the record: not empty then.)
    if (singleEmptyScene && records.front().root_entity.children.empty()) {
        // A fresh project's single empty scene takes the record: no second scene for one file.
        Scene& scene = *scenes.front();
        scene.setRootEntity(std::make_unique<Entity>(&engine, nullptr));
        records.front().root_entity = record;
        scene.loadEntities(&records.front().root_entity);
        return scene.getIndex();
    }
    const int32_t index = manager.addScene();
    records.back().root_entity = record;
    Scene& scene = *manager.getScenes().back();
    scene.loadEntities(&records.back().root_entity);
    return SceneId(index);
}

}  // namespace

void Scene::importEntityFromFile(Engine& engine, const std::string& path) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    importEntityRecord(engine, Config::EntitySettings::New::load(path.c_str()));  // the loader says why it failed
}

void Scene::importEntityFromMemory(Engine& engine, const std::string& text) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    importEntityRecord(engine, Config::EntitySettings::New::loadFromMemory(text.c_str()));
}

void Scene::importEntityRecord(Engine& engine, Option<Config::EntitySettings> loaded) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    if (!loaded) return;
    prepare_entity_copy(engine, &loaded.value, EntityCopyOptions());
    addImportedScene(engine, std::move(loaded));
}

int32_t Scene::addSceneFromSettings(Engine& engine, const Config::EntitySettings& settings) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    return add_record_as_scene(engine, settings).value;
}

SceneId Scene::addImportedScene(Engine& engine, Option<Config::EntitySettings> loaded) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    if (!loaded) return SceneId::invalid();
    return add_record_as_scene(engine, loaded.value);
}

}  // namespace Mirn
