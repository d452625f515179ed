// Host functions: the calling entity's options, scene options, folders, the application kind, the
// crash report, the interface lock and quit, the shared parameter map and the version.
//
// Text results use one of three buffer conventions (see each function): "sized" (a null buffer
// reports length + 1; otherwise the text is copied cut to *len and terminated, *len set to the
// count), "fixed" (len bytes, terminated at the end when cut) and "exact" (the bytes without NUL,
// at most *len - 1, and buf[*len - 1] = NUL).

#include <cstring>

#include "engine/engine.h"
#include "entity/plugin_entity/plugin_api_state.h"
#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "scene/entity_reference.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "utils/chrono.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"
#include "utils/version.h"

namespace Mirn::plugin_host {

namespace {

using Entry = Config::PluginEntitySettingsEntry;
using ValueType = Config::PluginEntitySettingsValueType;

std::vector<Entry>* options() { return plugin_call_context().options; }

const Entry* find_typed(const std::vector<Entry>& list, const char* name, ValueType type) {
    for (const Entry& entry : list) {
        if (entry.type == type && entry.key == name) return &entry;
    }
    return nullptr;
}

// The first entry of the name (any type) becomes `value`; without one it is appended.
void write_entry(std::vector<Entry>& list, Entry value) {
    for (Entry& entry : list) {
        if (entry.key == value.key) {
            entry = std::move(value);
            return;
        }
    }
    list.push_back(std::move(value));
}

// A plug-in's option is no edit of the operator's: an entity's own options are written in every
// state the undo history keeps (change_entity_from_plugin), a video source's in every state's
// record of its stream (Engine::changeStreamFromOutside).
void change_options(Entry value) {
    const PluginCallContext& context = plugin_call_context();
    if (context.sourceStream != nullptr && context.sourceEngine != nullptr &&
        options() == &context.sourceStream->typeData.video.capture.implData.plugin().options) {
        context.sourceEngine->changeStreamFromOutside(*context.sourceStream, [&value](Config::PanoramaVideoStream& to) {
            if (to.typeData.video.capture.impl == Config::PanoramaVideoStreamCaptureVideoType::plugin) {
                write_entry(to.typeData.video.capture.implData.plugin().options, value);
            }
        });
        return;
    }
    PluginEntity* entity = caller();
    const Config::EntitySettings* own = entity != nullptr ? entity->getSettings() : nullptr;
    if (own == nullptr || own->type != Config::EntityType::plugin_entity || options() != &own->typeData.plugin_entity().options) {
        write_entry(*options(), std::move(value));
        return;
    }
    change_entity_from_plugin(*entity, [&value](Config::EntitySettings& record) {
        if (record.type == Config::EntityType::plugin_entity) write_entry(record.typeData.plugin_entity().options, value);
    });
}

Entry make_entry(const char* name, ValueType type) {
    Entry entry;
    entry.key = name;
    entry.type = type;
    return entry;
}

int32_t text_length(const std::string& text) { return MIRN_CAST(int32_t, text.size()); }

bool copy_fixed(const std::string& text, char* buf, int32_t len) {
    if (buf == nullptr || len < 1) return false;
    const size_t n = std::min(text.size() + 1, static_cast<size_t>(len));
    std::memcpy(buf, text.c_str(), n);
    if (text.size() + 1 > static_cast<size_t>(len)) buf[len - 1] = '\0';
    return true;
}

bool copy_sized(const std::string& text, char* buf, int32_t* len, bool updateLength) {
    if (len == nullptr) return false;
    if (buf == nullptr) {
        *len = text_length(text) + 1;
        return true;
    }
    if (*len <= 0) return false;
    const int32_t n = std::min(text_length(text) + 1, *len);
    std::memcpy(buf, text.data(), static_cast<size_t>(n - 1));
    buf[n - 1] = '\0';
    if (updateLength) *len = n;
    return true;
}

bool copy_exact(const std::string& text, char* buf, int32_t* len) {
    if (len == nullptr) return false;
    if (buf == nullptr) {
        *len = text_length(text) + 1;
        return true;
    }
    if (*len <= 0) return false;
    const int32_t n = std::min(text_length(text), *len - 1);
    std::memcpy(buf, text.data(), static_cast<size_t>(n));
    buf[*len - 1] = '\0';
    return true;
}

// The options of the scene the reference names ("<scene>@<option>" or the active scene's); its
// scene id in `sceneId`.
std::vector<Entry>* scene_options(const char* reference, std::string* option, int32_t* sceneId = nullptr) {
    Engine* engine = caller_engine();
    if (reference == nullptr || engine == nullptr || !engine->sceneManager()) return nullptr;
    std::string sceneName;
    if (!parse_entity_reference(reference, &sceneName, option)) return nullptr;
    SceneManager& scenes = engine->sceneManager();
    Scene* scene = sceneName.empty() ? scenes.getActiveScene() : scenes.findSceneByName(sceneName);
    if (scene == nullptr) return nullptr;
    const int32_t index = scene->getIndex().value;
    if (sceneId != nullptr) *sceneId = index;
    for (Config::SceneSettings& settings : engine->projectSettings().scene_manager.scenes) {
        if (settings.scene_id == index) return &settings.options;
    }
    return nullptr;
}

}  // namespace

PluginEntity* caller() { return plugin_call_context().entity; }

Engine* caller_engine() {
    PluginEntity* entity = caller();
    Engine* engine = entity != nullptr ? entity->getEngine() : nullptr;
    return engine != nullptr && *engine ? engine : nullptr;
}

bool get_option_int(const char* name, int32_t* out) {
    if (name == nullptr || out == nullptr || options() == nullptr) return false;
    const Entry* entry = find_typed(*options(), name, ValueType::int32);
    if (entry == nullptr) return false;
    *out = entry->typeData.int32.data;
    return true;
}

bool get_option_float(const char* name, float* out) {
    if (name == nullptr || out == nullptr || options() == nullptr) return false;
    const Entry* entry = find_typed(*options(), name, ValueType::float32);
    if (entry == nullptr) return false;
    *out = entry->typeData.float32.data;
    return true;
}

bool get_option_string(const char* name, char* buf, int32_t len) {
    if (name == nullptr || options() == nullptr) return false;
    const Entry* entry = find_typed(*options(), name, ValueType::string);
    return entry != nullptr && copy_fixed(entry->typeData.string.data, buf, len);
}

bool get_option_string_ex(const char* name, char* buf, int32_t* len) {
    if (name == nullptr || len == nullptr || options() == nullptr) return false;
    const Entry* entry = find_typed(*options(), name, ValueType::string);
    return entry != nullptr && copy_exact(entry->typeData.string.data, buf, len);
}

void set_option_int(const char* name, int32_t value) {
    if (name == nullptr || options() == nullptr) return;
    Entry entry = make_entry(name, ValueType::int32);
    entry.typeData.int32.data = value;
    change_options(std::move(entry));
}

void set_option_float(const char* name, float value) {
    if (name == nullptr || options() == nullptr) return;
    Entry entry = make_entry(name, ValueType::float32);
    entry.typeData.float32.data = value;
    change_options(std::move(entry));
}

void set_option_string(const char* name, const char* value) {
    if (name == nullptr || value == nullptr || options() == nullptr) return;
    Entry entry = make_entry(name, ValueType::string);
    entry.typeData.string.data = value;
    change_options(std::move(entry));
}

bool get_scene_option_string(const char* reference, char* buf, int32_t len) {
    std::string option;
    std::vector<Entry>* list = scene_options(reference, &option);
    if (list == nullptr) return false;
    const Entry* entry = find_typed(*list, option.c_str(), ValueType::string);
    return entry != nullptr && copy_fixed(entry->typeData.string.data, buf, len);
}

bool set_scene_option_string(const char* reference, const char* value) {
    if (value == nullptr) return false;
    std::string option;
    int32_t sceneId = 0;
    if (scene_options(reference, &option, &sceneId) == nullptr) return false;
    Entry entry = make_entry(option.c_str(), ValueType::string);
    entry.typeData.string.data = value;
    change_project_from_plugin(*caller_engine(), [&](Config::ProjectSettings& project) {
        for (Config::SceneSettings& settings : project.scene_manager.scenes) {
            if (settings.scene_id == sceneId) write_entry(settings.options, entry);
        }
    });
    return true;
}

bool project_directory(char* buf, int32_t* len) {
    Engine* engine = caller_engine();
    return engine != nullptr && copy_sized(engine->projectDirectory(), buf, len, true);
}

bool project_path(char* buf, int32_t* len) {
    Engine* engine = caller_engine();
    return engine != nullptr && copy_sized(engine->projectPath(), buf, len, true);
}

bool plugin_directory(char* buf, int32_t* len) {
    Engine* engine = caller_engine();
    PluginEntity* entity = caller();
    if (engine == nullptr || entity == nullptr || !engine->pluginManager()) return false;
    const std::string path = engine->pluginManager().pluginPathOfEntityType(entity->typeId());
    const std::string folder = path == "(not found)" ? path : expand_environment_variables(path_directory(path));
    return copy_sized(folder, buf, len, false);
}

int32_t get_application_type() {
    Engine* engine = caller_engine();
    if (engine == nullptr) return 0;
    const ApplicationType kind = engine->appKind();
    if (kind != ApplicationType::Player && kind != ApplicationType::Streamer) dump_core_and_abort("Invalid application type");
    return static_cast<int32_t>(kind);
}

void set_has_crashed() {
    PluginEntity* entity = caller();
    if (entity == nullptr) return;
    entity->apiState().crashed = true;
    entity->apiState().crashReported = true;
}

void lock_gui_hidden(bool locked) {
    Engine* engine = caller_engine();
    if (engine == nullptr || !engine->pluginManager()) return;
    if (const auto& hook = engine->pluginManager().hostHooks().lockGuiHidden) hook(locked);
}

void exit_application(bool force) {
    Engine* engine = caller_engine();
    if (engine == nullptr || !engine->pluginManager()) return;
    const PluginHostHooks& hooks = engine->pluginManager().hostHooks();
    const auto& hook = force ? hooks.quitWithoutPrompt : hooks.requestQuit;
    if (hook) hook();
}

void publish_data(const char* key, const void* data, int32_t length) {
    PluginParamMap* params = plugin_call_context().pluginParams;
    Engine* engine = caller_engine();
    if (key == nullptr || data == nullptr || length < 0 || params == nullptr) return;
    PluginParam& param = (*params)[key];
    param.frame = engine != nullptr ? engine->frameCount() : 0;
    param.time = time_now_ns();
    param.value.assign(static_cast<const char*>(data), static_cast<size_t>(length));
}

int32_t query_data(const char* key, MirnPluginQueryInfo* info, const void** data, int32_t expectedLength) {
    PluginParamMap* params = plugin_call_context().pluginParams;
    if (key == nullptr || data == nullptr) return 3;
    if (params == nullptr) return 1;
    const auto it = params->find(key);
    if (it == params->end()) return 1;
    const PluginParam& param = it->second;
    if (expectedLength != -1 && expectedLength != static_cast<int64_t>(param.value.size())) return 2;
    if (info != nullptr) {
        Engine* engine = caller_engine();
        info->time = param.time;
        info->frames = (engine != nullptr ? engine->frameCount() : 0) - param.frame;
    }
    *data = param.value.data();
    return 0;
}

const char* get_mirn_version() { return kVersion; }

}  // namespace Mirn::plugin_host
