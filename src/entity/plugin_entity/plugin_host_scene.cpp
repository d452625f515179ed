// Host functions for the scene tree and the project: find entities by reference and read or set
// their name, visibility and world transform; list the entities, their types, Uuids and parents;
// add entities from settings text and remove them; read and switch scenes; the active faults;
// the recording state of the caller; and the fixed stubs of the records.
//
// Edits take the editor's roads: an added entity's settings are prepared as a pasted copy is
// (Uuids the project uses are renewed, live streams become clones) and queued on the scene like a
// paste under a parent, a removal is queued on the parent like the Delete button, so the settings
// tree and saving see the same changes as after the editor's own operations. They are the
// plug-in's, not the operator's: made in every state the undo history keeps as well, no undo
// takes them back (scene/outside_changes.h). Plug-ins
// hold references and Uuids, never entity pointers: an entity that is gone no longer resolves.

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

#include "config/settings_document.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "entity/entity_context.h"
#include "entity/steerable_entities.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "gui/gui_parameters.h"
#include "processing/raw_recorder/recording_manager.h"
#include "scene/entity_reference.h"
#include "scene/entity_register.h"
#include "scene/outside_changes.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "scene/stream_walks.h"
#include "services/fault_handler.h"
#include "services/plugin_manager/plugin_manager.h"
#include "utils/checked_cast.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/path.h"

namespace Mirn::plugin_host {

namespace {

// The entity a reference names, seen from the calling entity; null (refused once when the
// reference itself is null) otherwise.
Entity* resolve(const char* function, const char* reference) {
    PluginEntity* entity = phase_caller(function);
    if (entity == nullptr) return nullptr;
    if (reference == nullptr || reference[0] == '\0') {
        refuse(function, "null or empty entity reference");
        return nullptr;
    }
    return find_entity_by_reference(reference, entity);
}

SceneManager* scene_manager(const char* function) { return phase_scene_manager(function); }

}  // namespace

// ---- Entities --------------------------------------------------------------------------------

bool entity_exists(const char* entity) { return resolve("entity_exists", entity) != nullptr; }

bool entity_name(const char* entity, char* buf, int32_t* capacity) {
    Entity* found = resolve("entity_name", entity);
    if (found == nullptr) return false;
    return copy_size_query_text("entity_name", found->getName(), buf, capacity, false);
}

void set_entity_enabled(const char* entity, bool enabled) {
    Entity* found = resolve("set_entity_enabled", entity);
    if (found == nullptr) return;
    if (found->getSettings() == nullptr) {
        found->setHidden(!enabled);  // an entity without settings keeps the switch itself
        return;
    }
    change_entity_from_plugin(*found, [enabled](Config::EntitySettings& record) { record.disabled = !enabled; });
}

bool entity_world_matrix(const char* entity, MirnPluginMat4* out) {
    Entity* found = resolve("entity_world_matrix", entity);
    if (found == nullptr) return false;
    if (out == nullptr) return refuse("entity_world_matrix", "null output");
    std::memcpy(out->m, found->getWorldMatrix().m, sizeof out->m);
    return true;
}

void set_entity_world_matrix(const char* entity, const MirnPluginMat4* m) {
    Entity* found = resolve("set_entity_world_matrix", entity);
    if (found == nullptr) return;
    if (m == nullptr) {
        refuse("set_entity_world_matrix", "null matrix");
        return;
    }
    Mat4 world;
    std::memcpy(world.m, m->m, sizeof world.m);
    found->setWorldMatrix(world);  // the settings stay: the entity's own update may replace it
}

bool all_entity_uuids(void* uuids, int32_t* count) {
    Engine* engine = phase_engine("all_entity_uuids");
    if (engine == nullptr) return false;
    if (count == nullptr) return refuse("all_entity_uuids", "null count");
    const std::vector<Entity*>& entities = engine->entityRegister().getEntities();
    const int32_t number = MIRN_CAST(int32_t, entities.size());
    if (uuids == nullptr) {
        *count = number;
        return true;
    }
    const int32_t n = std::clamp(*count, 0, number);
    auto* out = static_cast<uint8_t*>(uuids);
    for (int32_t i = 0; i < n; ++i) {
        const Uuid id = entities[static_cast<size_t>(i)]->getUuid();
        std::memcpy(out + 16 * static_cast<size_t>(i), id.bytes.data(), 16);
    }
    return true;  // the count stays as given
}

const char* entity_type_name(const char* entity) {
    Entity* found = resolve("entity_type_name", entity);
    return found != nullptr ? found->getTypeName() : nullptr;
}

bool entity_uuid(const char* entity, void* out) {
    Entity* found = resolve("entity_uuid", entity);
    if (found == nullptr) return false;
    if (out == nullptr) return refuse("entity_uuid", "null output");
    const Uuid id = found->getUuid();
    std::memcpy(out, id.bytes.data(), 16);
    return true;
}

bool parent_uuid(const char* entity, void* out) {
    Entity* found = resolve("parent_uuid", entity);
    if (found == nullptr) return false;
    if (out == nullptr) return refuse("parent_uuid", "null output");
    if (found->getParent() == nullptr) return false;  // a scene root
    const Uuid id = found->getParent()->getUuid();
    std::memcpy(out, id.bytes.data(), 16);
    return true;
}

void* add_entity(void* result, const char* text, const char* parent) {
    SceneManager* scenes = scene_manager("add_entity");
    if (scenes == nullptr || result == nullptr) {
        if (scenes != nullptr) refuse("add_entity", "null result");
        return result;
    }
    std::memset(result, 0, 16);
    if (text == nullptr) {
        refuse("add_entity", "null settings text");
        return result;
    }
    Option<Config::EntitySettings> settings = Config::EntitySettings::New::loadFromMemory(text);
    Scene* scene = scenes->getActiveScene();
    std::string parentPath;
    if (parent != nullptr) {
        std::string sceneName;
        if (parse_entity_reference(parent, &sceneName, &parentPath)) {
            if (parentPath == "Root") parentPath.clear();
            if (!sceneName.empty()) scene = scenes->findSceneByName(sceneName);
        }
    }
    if (!settings) {
        MIRN_LOG_ERROR("plugin_add_entity: Invalid Entity config!");
        return result;
    }
    if (scene == nullptr) {
        refuse("add_entity", "no such scene");
        return result;
    }
    EntityCopyOptions options;
    options.cloneLiveStreams = true;
    options.keptStatesInUse = true;
    prepare_entity_copy(*caller_engine(), &settings.value, options);
    const Uuid id = settings.value.uuid;
    scene->addPluginEntity(parentPath.c_str(), std::move(settings.value), ChangeOrigin::outside);
    std::memcpy(result, id.bytes.data(), 16);
    return result;
}

void remove_entity(const char* entity) {
    Engine* engine = phase_engine("remove_entity");
    if (engine == nullptr) return;
    if (entity == nullptr) {
        refuse("remove_entity", "null entity reference");
        return;
    }
    if (Entity* found = find_entity_by_reference(entity, caller())) {
        Entity* parent = found->getParent();
        if (parent == nullptr) {
            MIRN_LOG_WARN("plugin_remove_entity: Plugin remove entity function: cannot remove Root entity");
            return;
        }
        // As the editor's Delete: the selection lets go, the parent removes it at its next update.
        for (const auto& scene : engine->sceneManager().getScenes()) scene->forgetEntity(found);
        PluginCallContext& context = plugin_call_context();
        if (context.updateContext != nullptr && context.updateContext->selectedEntity == found) {
            context.updateContext->selectedEntity = nullptr;
        }
        if (GuiParameters* gui = context.guiParameters) {
            for (Entity** held : {&gui->selected, &gui->hovered, &gui->dragged}) {
                if (*held == found) *held = nullptr;
            }
        }
        parent->queueChildRemoval(found, ChangeOrigin::outside);
        engine->entityRegister().rebuild(engine->sceneManager());
        return;
    }
    std::string sceneName;
    std::string path;
    Scene* scene = nullptr;
    if (parse_entity_reference(entity, &sceneName, &path)) {
        SceneManager& scenes = engine->sceneManager();
        scene = sceneName.empty() ? scenes.getActiveScene() : scenes.findSceneByName(sceneName);
    }
    Uuid id;
    if (scene != nullptr && Uuid::parse(entity, &id)) {
        const std::vector<Uuid> pending = scene->getPendingEntityUuids();
        if (std::find(pending.begin(), pending.end(), id) != pending.end()) {
            scene->removePendingEntity(id);  // added in this frame: withdrawn
            return;
        }
    }
    MIRN_LOG_WARN("plugin_remove_entity: Plugin remove entity function called with unknown entity: \"%s\"", entity);
}

bool current_scene_index(int32_t* out) {
    Engine* engine = phase_engine("current_scene_index");
    if (engine == nullptr) return false;
    if (out == nullptr) return refuse("current_scene_index", "null output");
    Scene* scene = engine->entityRegister().findScene(caller()->getUuid());
    if (scene == nullptr) scene = engine->sceneManager() ? engine->sceneManager().findSceneContainingEntity(caller()) : nullptr;
    if (scene == nullptr) return false;
    *out = scene->getIndex().value;
    return true;
}

// ---- Scenes ----------------------------------------------------------------------------------

bool scene_indices(int32_t* out, int32_t* count) {
    SceneManager* scenes = scene_manager("scene_indices");
    if (scenes == nullptr) return false;
    if (count == nullptr) return refuse("scene_indices", "null count");
    const auto& list = scenes->getScenes();
    if (list.empty()) return false;
    const int32_t number = MIRN_CAST(int32_t, list.size());
    if (out == nullptr) {
        *count = number;
        return true;
    }
    const int32_t n = std::clamp(*count, 0, number);
    for (int32_t i = 0; i < n; ++i) out[i] = list[static_cast<size_t>(i)]->getIndex().value;
    *count = n;
    return true;
}

int32_t active_scene_index() {
    // Read in place, as camera_mode.
    const SceneId* active = plugin_call_context().activeSceneIndex;
    if (active != nullptr) return active->value;
    refuse_without_scene_manager("active_scene_index");
    return -1;
}

bool set_active_scene(int32_t index) {
    SceneManager* scenes = scene_manager("set_active_scene");
    if (scenes == nullptr) return false;
    if (scenes->findSceneByIndex(SceneId{index}) == nullptr) return refuse("set_active_scene", "unknown scene index");
    scenes->requestActiveScene(index);
    return true;
}

bool scene_name(int32_t index, char* buf, int32_t* capacity) {
    SceneManager* scenes = scene_manager("scene_name");
    if (scenes == nullptr) return false;
    if (index < 0) return refuse("scene_name", "negative scene index");
    return copy_size_query_text("scene_name", scenes->getSceneName(SceneId{index}, false), buf, capacity, false);
}

namespace {

// Adds one scene from a scene root's settings: the single empty scene of a fresh project takes
// it, otherwise a new scene is added. Uuids that the project (or a pending addition, or a state
// the undo history keeps) already uses are renewed first, references following: loading a file
// twice, or a file of the running project, must not put two entities with one Uuid into the
// project. The scene is the plug-in's: no undo takes it back.
int32_t add_loaded_scene(Engine& engine, Config::EntitySettings& root) {
    EntityCopyOptions options;
    options.queuedEntitiesInUse = true;
    return add_scene_from_outside(engine, std::move(root), options).value;
}

}  // namespace

bool load_scenes_from_file(const char* path, int32_t* range) {
    Engine* engine = phase_engine("load_scenes_from_file");
    if (engine == nullptr) return false;
    if (path == nullptr) return refuse("load_scenes_from_file", "null path");
    if (range == nullptr) return refuse("load_scenes_from_file", "null range");
    if (scene_manager("load_scenes_from_file") == nullptr) return false;
    const std::string resolved =
        path_to_forward_slashes(path_resolve(expand_environment_variables(path), engine->projectDirectory()));
    // Read and parsed once (the caller waits in this call: the frame holds for the file's
    // length), then taken as a project, or else as a scene file.
    const Config::SettingsDocument document = Config::SettingsDocument::load(resolved.c_str());
    if (!document.parsed()) return false;  // the reader said why
    if (Option<Config::ProjectSettings> project = document.record<Config::ProjectSettings>();
        project && !project.value.scene_manager.scenes.empty()) {
        int32_t first = INT32_MAX, last = 0;
        for (Config::SceneSettings& scene : project.value.scene_manager.scenes) {
            const int32_t index = add_loaded_scene(*engine, scene.root_entity);
            first = std::min(first, index);
            last = std::max(last, index);
        }
        range[0] = first;
        range[1] = last;
        return true;
    }
    Option<Config::EntitySettings> scene = document.record<Config::EntitySettings>();
    if (!scene) return false;  // the record reader said why
    range[0] = range[1] = add_loaded_scene(*engine, scene.value);
    return true;
}

void remove_scene(int32_t index) {
    if (SceneManager* scenes = scene_manager("remove_scene")) scenes->requestRemoveScene(index);
}

void close_project() {
    Engine* engine = phase_engine("close_project");
    if (engine == nullptr || !engine->pluginManager()) return;
    if (const auto& close = engine->pluginManager().hostHooks().requestCloseProject) close(*engine);
}

void import_template(const char* path) {
    Engine* engine = phase_engine("import_template");
    if (engine == nullptr) return;
    if (path == nullptr) {
        refuse("import_template", "null path");
        return;
    }
    if (!engine->pluginManager()) return;
    if (const auto& merge = engine->pluginManager().hostHooks().importTemplate) merge(*engine, path);
}

// ---- Faults and recording --------------------------------------------------------------------

void active_faults(int32_t* count, int32_t* ids) {
    Engine* engine = phase_engine("active_faults");
    if (engine == nullptr) return;
    if (count == nullptr) {
        refuse("active_faults", "null count");
        return;
    }
    FaultHandler& faults = engine->faultHandler();
    if (!faults) {
        *count = 0;
        return;
    }
    faults.copyActive(count, ids);
}

bool is_raw_recording() {
    Engine* engine = phase_engine("is_raw_recording");
    if (engine == nullptr || !engine->recordingManager()) return false;
    RecordingManager& recording = engine->recordingManager();
    bool isThis = false;
    return recording.isRecording() || (recording.isSoloRecording(caller()->getUuid(), &isThis) && isThis);
}

bool last_raw_recording_folder(char* buf, int32_t* length) {
    Engine* engine = phase_engine("last_raw_recording_folder");
    if (engine == nullptr) return false;
    if (length == nullptr) return refuse("last_raw_recording_folder", "null length");
    if (!engine->recordingManager()) return false;
    return copy_size_query_text("last_raw_recording_folder", engine->recordingManager().lastRecordingFolder(), buf, length,
                                false);
}

// ---- Stubs -----------------------------------------------------------------------------------

void stub_no_op() {}
bool stub_false_a() { return false; }
bool stub_false_b() { return false; }
int64_t stub_zero() { return 0; }

}  // namespace Mirn::plugin_host

// ---- Virtual cameras and models ----------------------------------------------------------------

namespace Mirn::plugin_host {

namespace {

// The virtual camera a reference names; null when it names none (or one without settings, which
// its setters would leave alone anyway).
SteerableCamera* virtual_camera(const char* function, const char* reference, Entity** entity) {
    Entity* found = resolve(function, reference);
    if (found == nullptr || found->getSettings() == nullptr) return nullptr;
    *entity = found;
    return dynamic_cast<SteerableCamera*>(found);
}

// Calls `set` with the camera's record and with its record in every state the undo history keeps:
// a plug-in's steering is no edit of the operator's.
void steer(const char* function, const char* reference, const std::function<void(SteerableCamera&, Config::EntitySettings&)>& set) {
    Entity* entity = nullptr;
    SteerableCamera* camera = virtual_camera(function, reference, &entity);
    if (camera == nullptr) return;
    change_entity_from_plugin(*entity, [&](Config::EntitySettings& record) { set(*camera, record); });
}

}  // namespace

void set_virtual_camera_position(const char* entity, const MirnPluginVec3* position) {
    Entity* found = nullptr;
    if (virtual_camera("set_virtual_camera_position", entity, &found) == nullptr) return;
    if (position == nullptr) {
        refuse("set_virtual_camera_position", "null position");
        return;
    }
    const Vec3 value{position->x, position->y, position->z};
    steer("set_virtual_camera_position", entity,
          [&value](SteerableCamera& camera, Config::EntitySettings& record) { camera.setPosition(record, value); });
}

void set_virtual_camera_rotation(const char* entity, const MirnPluginVec3* euler) {
    Entity* found = nullptr;
    if (virtual_camera("set_virtual_camera_rotation", entity, &found) == nullptr) return;
    if (euler == nullptr) {
        refuse("set_virtual_camera_rotation", "null rotation");
        return;
    }
    const Vec3 value{euler->x, euler->y, euler->z};
    steer("set_virtual_camera_rotation", entity,
          [&value](SteerableCamera& camera, Config::EntitySettings& record) { camera.setRotation(record, value); });
}

void set_virtual_camera_fov(const char* entity, float degrees) {
    steer("set_virtual_camera_fov", entity,
          [degrees](SteerableCamera& camera, Config::EntitySettings& record) { camera.setFieldOfView(record, degrees); });
}

void set_virtual_camera_resolution(const char* entity, uint32_t width, int32_t height) {
    Entity* found = nullptr;
    if (virtual_camera("set_virtual_camera_resolution", entity, &found) == nullptr) return;
    if (width > static_cast<uint32_t>(INT32_MAX)) {
        refuse("set_virtual_camera_resolution", "width out of range");
        return;
    }
    steer("set_virtual_camera_resolution", entity, [width, height](SteerableCamera& camera, Config::EntitySettings& record) {
        camera.setResolution(record, static_cast<int32_t>(width), height);
    });
}

void set_virtual_camera_circular_crop(const char* entity, float crop) {
    steer("set_virtual_camera_circular_crop", entity,
          [crop](SteerableCamera& camera, Config::EntitySettings& record) { camera.setCircularCrop(record, crop); });
}

bool set_model_path(const char* entity, const char* path) {
    Entity* found = resolve("set_model_path", entity);
    auto* model = found != nullptr && found->getSettings() != nullptr ? dynamic_cast<ReloadableModel*>(found) : nullptr;
    if (model == nullptr) return false;
    if (path == nullptr) return refuse("set_model_path", "null path");
    if (!file_exists(path_resolve(path, caller_engine()->projectDirectory()))) return false;
    // The path as given goes into the settings (and every state the undo history keeps: no edit
    // of the operator's); the old meshes and textures go at once. A file that then fails to parse
    // leaves the model empty (the loader logs why).
    change_entity_from_plugin(*found, [model, path](Config::EntitySettings& record) { model->loadFile(record, path); });
    return true;
}

}  // namespace Mirn::plugin_host
