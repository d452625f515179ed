// The plug-in host's hooks into the entity kinds above it: a panorama video's settings replaced
// and its video rebuilt, a video cube's external geometry, a remote streamer's feedback summary,
// and the remote calibration poll that fetches a stitched video's rig from a remote streamer
// over the remote-entity exchange of the com channels. Each hook checks the class of the entity
// it is given and answers false for any other. Render thread.

#include <cstring>

#include "engine/assembly/plugin_upper_hooks.h"
#include "engine/engine.h"
#include "entity/panorama/panorama_video.h"
#include "entity/panorama/video_cube.h"
#include "entity/remote_stitched_video/remote_stitched_video.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/remote_entity_settings.h"
#include "modules/audio/realtime_audio_link.h"
#include "network/com_channel_manager.h"
#include "network/streamer_feedback.h"
#include "processing/calibration/double_sphere_converter.h"
#include "scene/entity_register.h"
#include "services/plugin_manager/plugin_manager.h"
#include "utils/chrono.h"

namespace Mirn {

namespace {

// Between two calibration requests of one poll (seconds).
constexpr double kCalibrationRequestIntervalS = 0.1;

bool replace_panorama_video_settings(Entity& entity, const Config::PanoramaVideoSettings& settings) {
    auto* video = dynamic_cast<PanoramaVideo*>(&entity);
    Config::PanoramaVideoSettings* live = video != nullptr ? video->getPanoramaVideoSettings() : nullptr;
    if (live == nullptr) return false;
    *live = settings;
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
    const Config::RealtimeAudioSettings& settings = entity.getSettings()->typeData.remote_streamer.realtime_audio_settings;
    if (sending) {
        if (enable && !link.sendWanted()) link.startSend(settings);
        if (!enable && link.sendWanted()) link.stopSend();
    } else {
        if (enable && !link.receiveWanted()) link.startReceive(settings);
        if (!enable && link.receiveWanted()) link.stopReceive();
    }
    return true;
}

bool poll_remote_calibration(Engine& engine, PluginRemoteCalibrationPoll& poll, Config::CameraRigSettings& rig) {
    if (poll.streamer.isNil()) {
        const std::vector<RemoteStreamer*> streamers = remote_streamer_entities(engine.entityRegister());
        if (!streamers.empty()) poll.streamer = streamers.front()->getUuid();
    }
    ComChannelManager& channels = engine.comChannelManager();
    // A nil link would address every peer: no streamer, no request.
    if (!channels || poll.streamer.isNil()) return false;
    bool arrived = false;
    for (Config::RemoteEntityResponse& response : RemoteStitchedVideo::handleConfigResponse(channels, poll.streamer)) {
        switch (response.type) {
        case Config::RemoteEntityResponseType::request_config_response: {
            Config::RemoteEntityRequestConfigResponse& answer = response.typeData.request_config_response;
            if (answer.entity_uuid != poll.video) break;
            rig = std::move(answer.pv.typeData.panorama_video_config.camera_rig);
            poll.pending = false;
            arrived = true;
            break;
        }
        case Config::RemoteEntityResponseType::remote_entity_changed:
            if (response.typeData.remote_entity_changed.entity_uuid == poll.video) poll.pending = true;
            break;
        case Config::RemoteEntityResponseType::list_available_response: break;
        }
    }
    const double now = time_now_s();
    if (poll.pending && !poll.video.isNil() &&
        (poll.lastRequestS < 0 || now - poll.lastRequestS > kCalibrationRequestIntervalS)) {
        Config::RemoteEntityRequest request;
        request.type = Config::RemoteEntityRequestType::request_config_message;
        request.typeData.request_config_message.entity_uuid = poll.video;
        RemoteStitchedVideo::sendConfigRequest(channels, request, poll.streamer);
        poll.lastRequestS = now;
    }
    return arrived;
}

}  // namespace

void add_upper_plugin_hooks(PluginHostHooks& hooks) {
    hooks.replacePanoramaVideoSettings = &replace_panorama_video_settings;
    hooks.setExternalGeometry = &set_external_geometry_of;
    hooks.remoteStreamerStatistics = &remote_streamer_summary;
    hooks.setRemoteStreamerAudio = &set_remote_streamer_audio;
    hooks.pollRemoteCalibration = &poll_remote_calibration;
    hooks.sceneRequest = &upper_scene_request;
    hooks.convertDoubleSphere = [](const char* json, Config::CameraRigSettingsView& view) {
        Option<Config::CameraRigSettingsView> converted = convert_double_sphere_to_mirn(json, nullptr);
        if (converted) view = std::move(converted.value);
        return converted.hasValue();
    };
}

}  // namespace Mirn
