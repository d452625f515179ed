#include "scene/outside_changes.h"

#include <algorithm>

#include "config/entity_settings_helpers.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "generated_settings/project_settings.h"
#include "scene/scene.h"
#include "utils/checked_cast.h"

namespace Mirn {

namespace {

// Removes the record `uuid` from the children of `parent` and below; true once it was found.
bool erase_entity_record(Config::EntitySettings& parent, const Uuid& uuid) {
    std::vector<Config::EntitySettings>& children = parent.children;
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (it->uuid == uuid) {
            children.erase(it);
            return true;
        }
        if (erase_entity_record(*it, uuid)) return true;
    }
    return false;
}

// Engine::changeProjectFromOutside or Engine::fillInProject, as `origin` says.
void keep_in_states(Engine& engine, ChangeOrigin origin, const std::function<void(Config::ProjectSettings&)>& write) {
    if (origin == ChangeOrigin::outside) engine.changeProjectFromOutside(write);
    if (origin == ChangeOrigin::fillIn) engine.fillInProject(write);
}

}  // namespace

void keep_entity_added(Engine& engine, const Entity& entity, ChangeOrigin origin) {
    const Entity* parent = entity.getParent();
    if (origin == ChangeOrigin::edit || parent == nullptr || entity.getSettings() == nullptr) return;
    const Uuid parentId = parent->getUuid();
    size_t place = 0;
    while (place < parent->getChildren().size() && parent->getChildren()[place].get() != &entity) ++place;
    // A copy: the live list it is in must not be read while a state is written.
    const Config::EntitySettings record = *entity.getSettings();
    keep_in_states(engine, origin, [&](Config::ProjectSettings& state) {
        if (find_entity_settings(state, record.uuid) != nullptr) return;  // the live project
        // A state without the parent (undone before the parent was added) has nothing to add it to.
        Config::EntitySettings* into = find_entity_settings(state, parentId);
        if (into == nullptr) return;
        const size_t at = std::min(place, into->children.size());
        into->children.insert(into->children.begin() + MIRN_CAST(std::ptrdiff_t, at), record);
    });
}

void keep_entity_removed(Engine& engine, const Uuid& uuid, ChangeOrigin origin) {
    if (origin == ChangeOrigin::edit) return;
    keep_in_states(engine, origin, [&uuid](Config::ProjectSettings& state) {
        for (Config::SceneSettings& scene : state.scene_manager.scenes) {
            if (erase_entity_record(scene.root_entity, uuid)) return;
        }
    });
}

SceneId add_scene_from_outside(Engine& engine, Config::EntitySettings root, EntityCopyOptions options) {
    // Above every kept state's next scene id: a redo must not bring a scene of the same id.
    int32_t next = 0;
    engine.changeProjectFromOutside(
        [&next](Config::ProjectSettings& state) { next = std::max(next, state.scene_manager.next_scene_id); });
    engine.changeProjectFromOutside([next](Config::ProjectSettings& state) { state.scene_manager.next_scene_id = next; });
    options.keptStatesInUse = true;
    prepare_entity_copy(engine, &root, options);
    const SceneId index(Scene::addSceneFromSettings(engine, root));
    const Config::SceneSettings* live = find_scene_settings(engine.projectSettings(), index.value);
    if (live == nullptr) return index;
    const Config::SceneSettings record = *live;
    next = engine.projectSettings().scene_manager.next_scene_id;
    engine.changeProjectFromOutside([&](Config::ProjectSettings& state) {
        Config::SceneManagerSettings& scenes = state.scene_manager;
        scenes.next_scene_id = std::max(scenes.next_scene_id, next);
        for (Config::SceneSettings& scene : scenes.scenes) {
            if (scene.uuid != record.uuid) continue;
            if (scene.root_entity.uuid == record.root_entity.uuid) return;  // the live project
            // The single empty scene of a fresh project took the record. A state in which that
            // scene holds entities keeps them and gets the record as a scene of its own.
            if (scene.root_entity.children.empty()) {
                scene.root_entity = record.root_entity;
                return;
            }
            Config::SceneSettings own = record;
            own.scene_id = scenes.next_scene_id++;
            own.uuid = Uuid::generate();
            scenes.scenes.push_back(std::move(own));
            return;
        }
        scenes.scenes.push_back(record);
    });
    return index;
}

void keep_scene_removed_from_outside(Engine& engine, const Uuid& uuid) {
    engine.changeProjectFromOutside([&uuid](Config::ProjectSettings& state) {
        std::erase_if(state.scene_manager.scenes, [&uuid](const Config::SceneSettings& scene) { return scene.uuid == uuid; });
    });
}

}  // namespace Mirn
