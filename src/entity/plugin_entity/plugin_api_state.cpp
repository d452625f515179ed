// The plug-in entity's state: taking its callbacks down and replaying its recorded data.
//
// Recorded plug-in data: the plug-in wrote blocks into its entity's raw recording under the
// CRC-32 of its type id; the replay thread reads that file in step with the shared playback
// clock and hands each block to the registration's playback_data on its own thread. Block sizes
// are checked against the file before anything is allocated, so a damaged file ends the replay
// with "File is corrupt" instead of a huge allocation.

#include "entity/plugin_entity/plugin_api_state.h"

#include "engine/engine.h"
#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/entity_settings.h"
#include "processing/raw_recorder/raw_recording_reader.h"
#include "processing/raw_recorder/recorded_file_path.h"
#include "services/remote_calibration.h"
#include "services/sources/playback_controls.h"
#include "utils/plain/crc32.h"

namespace Mirn {

PluginRemoteCalibrationState::PluginRemoteCalibrationState() : rig(std::make_unique<Config::CameraRigSettings>()) {}
PluginRemoteCalibrationState::~PluginRemoteCalibrationState() = default;
PluginRemoteCalibrationState::PluginRemoteCalibrationState(PluginRemoteCalibrationState&&) noexcept = default;

PluginRemoteCalibrationState& PluginApiState::remoteCalibration(Engine& engine, const Uuid& streamer, const Uuid& video) {
    const std::string key = streamer.toString() + video.toString();
    auto found = remoteCalibrations.find(key);
    if (found == remoteCalibrations.end()) {
        PluginRemoteCalibrationState state;
        state.streamer = streamer;
        state.video = video;
        state.source = RemoteCalibration::create(&engine);
        found = remoteCalibrations.emplace(key, std::move(state)).first;
    }
    return found->second;
}

void PluginApiState::stop() {
    playbackRun.store(false);
    if (playbackThread.joinable()) playbackThread.join();
    for (const SharedImageCallback& record : imageCallbacks) {
        auto locked = record->lock();
        locked->callback = nullptr;
        locked->userData = nullptr;
    }
    imageCallbacks.clear();
    for (const SharedShutdownCallback& record : shutdownCallbacks) {
        auto locked = record->lock();
        locked->callback = nullptr;
        locked->userData = nullptr;
    }
    shutdownCallbacks.clear();
}

void PluginApiState::startRecordedDataPlayback(const Config::EntitySettings& settings,
                                               const RegisteredEntityType* registration) {
    const std::string& recording = settings.typeData.plugin_entity().recording_path;
    if (recording.empty() || registration == nullptr || registration->playbackData == nullptr) return;
    if (!playbackRun.load()) return;
    if (engine == nullptr || !*engine || !engine->playbackControls()) return;
    playbackRun.store(false);
    if (playbackThread.joinable()) playbackThread.join();
    playbackRun.store(true);

    const std::string path = resolve_recorded_file(recording, engine->projectDirectory());
    RecordingReplay replay;
    replay.threadName = "Plugin Raw Rec Playback";
    replay.recordKind = static_cast<int32_t>(crc32(std::string_view(typeId)));
    replay.emptyWarning = "Recording contains no frames";
    PlaybackControlsThreadedApi* clock = engine->playbackControls().threadedApi();
    void (*callback)(MirnPluginPlaybackData*) = registration->playbackData;
    void* pluginInstance = instance;
    auto sink = [callback, pluginInstance](const uint8_t* data, int32_t size) {
        MirnPluginPlaybackData block{pluginInstance, data, size, 0};
        callback(&block);
    };
    playbackThread = std::thread(
        [this, replay, clock, sink, path] { replay_recording(&playbackRun, replay, clock, sink, path); });
}

}  // namespace Mirn
