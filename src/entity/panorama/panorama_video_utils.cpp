#include "entity/panorama/panorama_video_utils.h"

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/stream_selector.h"
#include "modules/video_capture/video_capture_remote_streamer.h"
#include "scene/entity_register.h"
#include "scene/scene_manager.h"
#include "utils/log.h"

namespace Mirn {

bool stream_updates_transfer(const Config::PanoramaVideoStream& stream) {
    const Config::PanoramaVideoStreamCaptureVideo& capture = stream.typeData.video.capture;
    using Type = Config::PanoramaVideoStreamCaptureVideoType;
    if (capture.impl == Type::unspecified) return false;
    if (capture.impl == Type::clone && !capture.implData.clone().use_texture) return false;
    return true;
}

namespace {

// The capture a clone stream shows, resolved from the owner entity; null for other streams.
VideoCaptureBase* clone_source(Engine& engine, const Config::PanoramaVideoStream& stream, Entity* owner) {
    const Config::PanoramaVideoStreamCaptureVideo& capture = stream.typeData.video.capture;
    if (capture.impl != Config::PanoramaVideoStreamCaptureVideoType::clone) return nullptr;
    return StreamSelector::findCapture(&engine.entityRegister(), &engine.sceneManager(),
                                       dynamic_cast<HasVideoCaptures*>(owner), capture.implData.clone().clone_stream.c_str());
}

bool is_remote_streamer(const Entity* entity) {
    return entity != nullptr && entity->getSettings() != nullptr &&
           entity->getSettings()->type == Config::EntityType::remote_streamer &&
           dynamic_cast<const HasVideoCaptures*>(entity) != nullptr;
}

constexpr size_t kMaxRemoteStreamers = 32;

}  // namespace

std::vector<int32_t> clone_remote_streamer_indices(Engine* engine, Config::PanoramaVideoSettings* settings,
                                                   Entity* owner) {
    if (engine == nullptr || settings == nullptr || owner == nullptr) return {};
    std::vector<int32_t> out;
    out.reserve(settings->streams.size());
    for (const Config::PanoramaVideoStream& stream : settings->streams) {
        VideoCaptureBase* source = clone_source(*engine, stream, owner);
        out.push_back(dynamic_cast<VideoCaptureRemoteStreamer*>(source) != nullptr ? source->captureIndex() : 0);
    }
    return out;
}

int32_t remote_streamer_id(Config::PanoramaVideoSettings* settings, Engine* engine, Entity* owner) {
    if (settings == nullptr || engine == nullptr || owner == nullptr) return 0;
    const EntityRegister& entities = engine->entityRegister();
    for (const Config::PanoramaVideoStream& stream : settings->streams) {
        VideoCaptureBase* source = clone_source(*engine, stream, owner);
        if (source == nullptr) continue;
        HasVideoCaptures* streamer = entities.findStream(source->captureId());
        if (streamer == nullptr || !is_remote_streamer(dynamic_cast<Entity*>(streamer))) continue;
        const Uuid wanted = streamer->getEntityUuid();
        size_t position = 0;
        for (Entity* entity : entities.getEntities()) {
            if (!is_remote_streamer(entity)) continue;
            if (entity->getUuid() == wanted) {
                if (position < kMaxRemoteStreamers) return static_cast<int32_t>(position);
                MIRN_LOG_WARN("Auto packer doesn't support more than 32 Remote Streamers");
                return 0;
            }
            ++position;
        }
    }
    return 0;
}

int32_t sanitize_placement_id(int32_t id) { return id >= 1 && id <= 16 ? id : 0; }

}  // namespace Mirn
