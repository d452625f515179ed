#pragma once
// The plug-in manager's implementation record, shared by its source files (loading, registration,
// look-ups). Not for use outside services/plugin_manager.

#include "entity/entity.h"
#include "generated_settings/entity_settings.h"
#include "processing/raw_recorder/recording_manager.h"
#include "services/plugin_manager/plugin_manager.h"

namespace Mirn {

// One instance of a global entity type: a plug-in entity outside every scene with a settings file
// of its own. The entity is empty while the instance is disabled (or its creation failed).
struct GlobalEntityInstance {
    std::string settingsFile;
    Config::EntitySettings settings;
    Config::EntitySettings savedSettings;
    std::unique_ptr<Entity> entity;
    bool fromProject = false;  // registered by a project plug-in: goes with the project's plug-ins
};

// The recording manager's view of the plug-in host.
class PluginRecordingApi final : public RecordingPluginsApi {
public:
    explicit PluginRecordingApi(PluginManager::Impl* impl) : impl_(impl) {}
    std::vector<std::string> listPluginCandidates(const std::vector<std::string>& folders,
                                                  ApplicationType kind) override;
    void startGlobalRawRecordings(const RawRecordingStart& start) override;
    void stopGlobalRawRecordings() override;
    void waitForGlobalRawRecordings() override;

private:
    PluginManager::Impl* impl_;
};

struct PluginManager::Impl {
    MirnPluginGlobalFunctions_s* globals = nullptr;  // the process's own: plug-ins may keep it past the manager
    PluginList programPlugins;
    PluginList projectPlugins;
    PluginParamMap params;
    bool hotReload = false;
    EntityKindInfo::Create entityFactory;
    // The plug-in type ids this manager put into the engine's kind tables.
    std::vector<std::string> entityKindIds;
    std::vector<std::string> captureKindIds;
    GlobalEntityFactory globalEntityFactory;
    CaptureKindInfo::Create captureFactory;
    Engine* engine = nullptr;  // of the last registration, for the instances' entities
    // In creation order; the entity holds a pointer to its settings, so each lives on the heap.
    std::vector<std::unique_ptr<GlobalEntityInstance>> globalInstances;
    PluginHostHooks hooks;
    // The image callbacks of the plug-in entities in scenes, as the last update found them.
    Mutex<std::vector<SharedImageCallback>> imageCallbacks{"PluginManager::imageCallbacks"};
    std::vector<uint8_t> streamerFrameMetadata;
    bool streamerValueSet = false;
    float streamerValue = 0.0f;
    PluginRecordingApi recordingApi{this};
    std::string probeProgram;
    double probeTimeoutS = kPluginProbeTimeoutS;
    std::vector<PluginManager::RefusedPlugin> refused;
};

// The raw recordings of the global instances (the manager's and the recording interface's).
void start_global_recordings(PluginManager::Impl& impl, const RawRecordingStart& start);
void stop_global_recordings(PluginManager::Impl& impl);

// The text of a fixed-size, NUL-terminated field written by a plug-in (never read past `size`).
std::string plugin_text(const char* field, size_t size);

}  // namespace Mirn
