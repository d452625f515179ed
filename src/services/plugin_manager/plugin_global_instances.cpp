// Global entity instances: one plug-in entity per global entity type, outside every scene, with
// its own settings file; created when the type registers, updated with the active scene's
// context, drawn by every camera (through the scene manager's global entity list) and saved when
// its settings change.

#include <imgui.h>

#include "engine/engine.h"
#include "entity/entity_mixins.h"
#include "generated_settings/project_settings.h"
#include "gui/gui_parameters.h"
#include "gui/imgui_user.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/plugin_manager/plugin_manager_impl.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/path.h"

namespace Mirn {

namespace {

// Vehicle-side services that an operator station must switch on deliberately.
constexpr const char* kOffOnOperatorStation[] = {
    "4a1e4382-1d26-445a-8218-b320ed56ed69",
    "2de7c4c4-8cb6-48f1-a59d-bc3007d9df22",
    "f6599e51-0ea3-46c1-9907-0e7d0334a807",
};

// Chooses where an instance keeps its settings: a file beside the library wins if it exists,
// otherwise the application's program data folder is used. For a library lidar.so, uuid ab and
// application "My App" the name is lidar_ab.conf, in the library's folder or under My_App. Both
// folder strings are joined without a separator, so they must already end in one.
std::string settings_file_of(const std::string& libraryPath, const std::string& uuid, const std::string& appName) {
    const std::string name = path_stem(libraryPath) + "_" + uuid + ".conf";
    const std::string beside = path_directory(libraryPath) + name;
    if (file_exists(beside)) return beside;
    std::string app = appName;
    for (char& c : app) {
        if (c == ' ') c = '_';
    }
    return program_data_dir() + app + "/" + name;
}

bool write_settings(const GlobalEntityInstance& instance) {
    const std::string folder = path_directory(instance.settingsFile);
    // A bare file name has no folder to create.
    if (!folder.empty() && !create_directories(folder)) {
        MIRN_LOG_ERROR("Failed to create folder %s", folder.c_str());
        return false;
    }
    return instance.settings.save(instance.settingsFile.c_str(), true);
}

// Ties settings to their type. The check for known types in createGlobalInstances compares this
// type_id, so every instance must be stamped before it goes into the list.
void stamp_type(Config::EntitySettings& settings, const RegisteredEntityType& type) {
    settings.type = Config::EntityType::plugin_entity;
    settings.typeData.plugin_entity().type_id = type.uuid;
    settings.typeData.plugin_entity().type_name = type.name;
}

}  // namespace

// Adds an instance for each global type that has none yet, so repeated calls and types sharing a
// uuid create no second one. It also remembers the engine, which recording and destruction use
// later.
void PluginManager::createGlobalInstances(Engine& engine, const RegisteredPlugin& plugin, bool fromProject) {
    impl_->engine = &engine;
    for (const RegisteredEntityType& type : plugin.current().globalEntityTypes) {
        bool known = false;
        for (const auto& instance : impl_->globalInstances) {
            known = known || instance->settings.typeData.plugin_entity().type_id == type.uuid;
        }
        if (known) continue;
        // Held by pointer because the entity keeps the address of the settings inside; the list
        // can grow or shrink without moving them.
        auto instance = std::make_unique<GlobalEntityInstance>();
        instance->fromProject = fromProject;
        instance->settingsFile = settings_file_of(plugin.path(), type.uuid, engine.applicationName());
        // Baseline for the per-frame comparison in case the file cannot be loaded below.
        instance->savedSettings = instance->settings;
        if (!file_exists(instance->settingsFile)) {
            // Applies only while no file exists. Once written, the file decides, so a service the
            // operator has switched on stays on at the next start.
            if (engine.appKind() == ApplicationType::Player) {
                for (const char* id : kOffOnOperatorStation) {
                    if (type.uuid == id) instance->settings.disabled = true;
                }
            }
            stamp_type(instance->settings, type);
            write_settings(*instance);
        }
        if (auto loaded = Config::EntitySettings::New::load(instance->settingsFile.c_str())) {
            instance->settings = std::move(loaded.value);
            instance->savedSettings = instance->settings;
        }
        // After the copy: a file without them is rewritten by the next per-frame save.
        stamp_type(instance->settings, type);
        if (!instance->settings.disabled && impl_->globalEntityFactory) {
            instance->entity = impl_->globalEntityFactory(&engine, &instance->settings);
        }
        // Listed even when disabled or without an entity, so that the GUI can show it and
        // updateGlobalInstances can create the entity later.
        impl_->globalInstances.push_back(std::move(instance));
    }
}

void PluginManager::updateGlobalInstances(Engine& engine) {
    SceneManager& scenes = engine.sceneManager();
    if (!scenes) return;
    Scene* active = scenes.getActiveScene();
    if (active == nullptr) {
        // Without an active scene nothing is updated or saved; changed settings wait for the next
        // call that has one.
        scenes.setGlobalEntities({});
        return;
    }
    std::vector<Entity*> drawn;
    for (const auto& instance : impl_->globalInstances) {
        if (!instance->settings.disabled) {
            // Covers an instance that has just been enabled and one whose creation failed before,
            // which is tried again on each update.
            if (!instance->entity && impl_->globalEntityFactory) {
                instance->entity = impl_->globalEntityFactory(&engine, &instance->settings);
            }
            if (instance->entity) {
                // Each entity gets a context of its own, so what one changes in it does not reach
                // the next.
                UpdateContext context = active->getContextBlock();
                instance->entity->updateRecursive(&context, mat4_identity());
                drawn.push_back(instance->entity.get());
            }
        } else {
            // The scene manager's list may still name this entity until setGlobalEntities replaces
            // it at the end of this call.
            instance->entity.reset();
        }
        std::vector<reflection::FieldChange> changes;
        // Compared after the update, so that changes an entity makes to its own settings are
        // caught in the same call.
        instance->settings.diff(instance->savedSettings, &changes);
        if (!changes.empty()) {
            write_settings(*instance);
            // Moves on whether or not the write succeeded, which keeps a failing disk from being
            // tried on every frame; the next change writes again.
            instance->savedSettings = instance->settings;
        }
    }
    scenes.setGlobalEntities(std::move(drawn));
}

// Saves and removes the instances, either all of them or only those that came with the project.
void PluginManager::destroyGlobalInstances(bool projectOnly) {
    if (!impl_) return;
    auto& list = impl_->globalInstances;
    bool removed = false;
    // Runs backwards so that erasing does not shift entries still to be visited. The test comes
    // before the decrement, so an empty list is skipped and the unsigned index ends at 0.
    for (size_t i = list.size(); i-- > 0;) {
        if (projectOnly && !list[i]->fromProject) continue;
        write_settings(*list[i]);
        list[i]->entity.reset();  // the entity first: it points at the settings
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
    }
    // The scene manager's list may name a destroyed entity until the next update.
    if (removed && impl_->engine != nullptr && *impl_->engine && impl_->engine->sceneManager()) {
        // Empties the whole list, including entities that were kept; the next
        // updateGlobalInstances puts those back.
        impl_->engine->sceneManager().setGlobalEntities({});
    }
}

size_t PluginManager::globalInstanceCount() const { return impl_ ? impl_->globalInstances.size() : 0; }
// Null for an index out of range as well as for an instance that has no entity at the moment.
Entity* PluginManager::globalInstanceEntity(size_t index) const {
    return impl_ && index < impl_->globalInstances.size() ? impl_->globalInstances[index]->entity.get() : nullptr;
}
Config::EntitySettings* PluginManager::globalInstanceSettings(size_t index) const {
    return impl_ && index < impl_->globalInstances.size() ? &impl_->globalInstances[index]->settings : nullptr;
}
const std::string& PluginManager::globalInstanceSettingsFile(size_t index) const {
    // The function returns a reference, so the fallback must outlive the call.
    static const std::string none;
    return impl_ && index < impl_->globalInstances.size() ? impl_->globalInstances[index]->settingsFile : none;
}

void PluginManager::drawGlobalInstancesGui() {
    if (!impl_) return;
    for (const auto& instance : impl_->globalInstances) {
        // Identified by address, so two types with the same name keep separate headers.
        ImGui::PushID(instance.get());
        bool enabled = !instance->settings.disabled;
        const std::string title = "\xEF\x84\xAE " + instance->settings.typeData.plugin_entity().type_name;
        const bool open = MirnToggleHeader(title.c_str(), &enabled);
        // Only the flag changes here. The entity is created or destroyed by the next
        // updateGlobalInstances, so a freshly enabled instance shows no properties until then.
        instance->settings.disabled = !enabled;
        if (open && instance->entity) {
            GuiParameters parameters;
            instance->entity->doDrawGuiProperties(&parameters);
        }
        ImGui::PopID();
    }
}

void PluginManager::startRecordedDataPlayback(const std::string& projectFolder) {
    if (!impl_) return;
    for (const auto& instance : impl_->globalInstances) {
        if (instance->settings.disabled || !instance->entity) continue;
        auto* typed = dynamic_cast<PluginTypedEntity*>(instance->entity.get());
        if (typed == nullptr) continue;
        Config::PluginEntitySettings& plugin = instance->settings.typeData.plugin_entity();
        // The folder must end in a separator: the file name, built from the type id, is appended
        // directly.
        plugin.recording_path = projectFolder + "raw_recording_" + plugin.type_id + ".traw";
        // The type is looked up with the generation of the running entity as well as its id, so
        // that the version matches the entity being played.
        typed->startRecordedDataPlayback(instance->settings,
                                         lookupGlobalEntityTypeVersion(plugin.type_id, typed->pluginGeneration()));
    }
}

namespace {

// The raw recorder of an enabled instance's entity; null when it has none (a type without
// recorded data, a disabled instance, a failed creation).
RawRecorder* recorder_of(GlobalEntityInstance& instance) {
    if (instance.settings.disabled || !instance.entity) return nullptr;
    auto* owner = dynamic_cast<HasRawRecorder*>(instance.entity.get());
    RawRecorder* recorder = owner != nullptr ? owner->getRawRecorder() : nullptr;
    return recorder != nullptr && *recorder ? recorder : nullptr;
}

}  // namespace

// Shared by PluginManager and PluginRecordingApi, which is why it works on the Impl directly. Does
// nothing until createGlobalInstances has stored an engine, as the project settings come from
// there.
void start_global_recordings(PluginManager::Impl& impl, const RawRecordingStart& start) {
    if (impl.engine == nullptr || !*impl.engine) return;
    const Config::ProjectSettings& project = impl.engine->projectSettings();
    for (const auto& instance : impl.globalInstances) {
        RawRecorder* recorder = recorder_of(*instance);
        if (recorder == nullptr) continue;
        // The recorder may adjust the limits of what it is given; the instance keeps its own.
        Config::EntitySettings copy = instance->settings;
        // The copy ends with this pass of the loop, so a recorder must take what it needs before
        // startRecording returns.
        recorder->startRecording(project, copy, start);
    }
}

void stop_global_recordings(PluginManager::Impl& impl) {
    for (const auto& instance : impl.globalInstances) {
        if (RawRecorder* recorder = recorder_of(*instance)) recorder->stopRecording();
    }
}

void PluginManager::startGlobalRecordings(const RawRecordingStart& start) {
    if (impl_) start_global_recordings(*impl_, start);
}
void PluginManager::stopGlobalRecordings() {
    if (impl_) stop_global_recordings(*impl_);
}
// Points into the Impl, so the result is valid only as long as that lives.
RecordingPluginsApi* PluginManager::recordingApi() { return impl_ ? &impl_->recordingApi : nullptr; }

std::vector<std::string> PluginRecordingApi::listPluginCandidates(const std::vector<std::string>& folders,
                                                                  ApplicationType kind) {
    return PluginManager::listPluginCandidates(folders, kind);
}
void PluginRecordingApi::startGlobalRawRecordings(const RawRecordingStart& start) {
    start_global_recordings(*impl_, start);
}
void PluginRecordingApi::stopGlobalRawRecordings() { stop_global_recordings(*impl_); }

// Kept apart from stopping, so a caller can stop all recorders first and then wait for them one
// after another.
void PluginRecordingApi::waitForGlobalRawRecordings() {
    for (const auto& instance : impl_->globalInstances) {
        if (RawRecorder* recorder = recorder_of(*instance)) recorder->waitUntilWritten();
    }
}

}  // namespace Mirn
