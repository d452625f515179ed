// The plug-in host's hooks into the entity kinds above it: a panorama video's settings replaced
// and its video rebuilt, a video cube's external geometry, a remote streamer's feedback summary
// and audio switches, and the double-sphere lens converter. Each hook checks the class of the
// entity it is given and answers false for any other. Render thread.

#include <cstring>

#include "engine/assembly/plugin_upper_hooks.h"
#include "engine/engine.h"
#include "entity/panorama/panorama_video.h"
#include "entity/panorama/video_cube.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/audio/realtime_audio_link.h"
#include "network/streamer_feedback.h"
#include "processing/calibration/double_sphere_converter.h"
#include "services/plugin_manager/plugin_manager.h"
#include "services/undo_history.h"

namespace Mirn {

namespace {

bool replace_panorama_video_settings(Entity& entity, const Config::PanoramaVideoSettings& settings) {
    auto* video = dynamic_cast<PanoramaVideo*>(&entity);
    Config::PanoramaVideoSettings* live = video != nullptr ? video->getPanoramaVideoSettings() : nullptr;
    if (live == nullptr) return false;
    // No edit of the operator's: made in every state the undo history keeps, so no undo takes it
    // back and it is never a step. A video whose record is not the project's gets it as it stands.
    const auto write = [&](Config::EntitySettings& record, Config::ProjectSettings&) {
        if (record.type == Config::EntityType::panorama_video) record.typeData.panorama_video().pv = settings;
    };
    Engine* engine = entity.getEngine();
    if (engine == nullptr || !*engine || !change_entity_from_outside(*engine, entity.getUuid(), write)) *live = settings;
    video->reload();  // the old captures and renderer go, new ones are made from the settings
    return true;
}

bool set_external_geometry_of(Entity& entity, const float* floats, int64_t count) {
    return set_external_geometry(dynamic_cast<PanoramaVideoApi*>(&entity), floats, count);
}

bool remote_streamer_summary(Entity& entity, void* out24) {
    auto* streamer = dynamic_cast<RemoteStreamer*>(&entity);
    if (streamer == nullptr) return false;
    const StreamerFeedbackSummary summary = streamer->feedbackSummary();
    std::memcpy(out24, &summary, sizeof summary);
    return true;
}

bool set_remote_streamer_audio(Entity& entity, bool sending, bool enable) {
    auto* streamer = dynamic_cast<RemoteStreamer*>(&entity);
    if (streamer == nullptr) return false;
    RealtimeAudioLink& link = streamer->audioLink();
    if (!link) return false;  // an engine without links has no audio to switch
    const Config::RealtimeAudioSettings& settings = entity.getSettings()->typeData.remote_streamer().realtime_audio_settings;
    if (sending) {
        link.switchSending(enable, settings);
    } else {
        link.switchReceiving(enable, settings);
    }
    return true;
}

}  // namespace

void add_upper_plugin_hooks(PluginHostHooks& hooks) {
    hooks.replacePanoramaVideoSettings = &replace_panorama_video_settings;
    hooks.setExternalGeometry = &set_external_geometry_of;
    hooks.remoteStreamerStatistics = &remote_streamer_summary;
    hooks.setRemoteStreamerAudio = &set_remote_streamer_audio;
    hooks.sceneRequest = &upper_scene_request;
    hooks.convertDoubleSphere = [](const char* json, Config::CameraRigSettingsView& view) {
        Option<Config::CameraRigSettingsView> converted = convert_double_sphere_to_mirn(json, nullptr);
        if (converted) view = std::move(converted.value);
        return converted.hasValue();
    };
}

}  // namespace Mirn
