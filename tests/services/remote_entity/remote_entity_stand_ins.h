#pragma once
// Stand-ins for the remote entity server's tests and its peers' tests: a remote streamer with
// one capture (the server reads only its captures and stream records), an output alignment
// whose entries are set by hand, and panorama video records whose streams clone captures.

#include <string>
#include <vector>

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/video_capture.h"
#include "scene/scene_fixture.h"
#include "services/video_packing/output_alignment.h"
#include "sync/image_transfer_api.h"

namespace Mirn::TestUtil {

class StandInCapture final : public VideoCaptureBase {
public:
    using VideoCaptureBase::VideoCaptureBase;
    const char* name() const override { return "Remote Streamer"; }
};

// What the remote entity server reads of a remote streamer: its captures and their stream records.
class StreamerStandIn final : public Entity, public HasVideoCaptures {
public:
    StreamerStandIn(Engine* engine, Config::EntitySettings* settings)
        : Entity(engine, settings), capture_(1, Uuid::generate(), &engine->entityRegister(), nullptr) {
        stream_.id = 1;
    }
    std::vector<VideoCaptureBase*> getVideoCaptures() override { return {&capture_}; }
    VideoCaptureBase* getVideoCaptureByStreamId(int32_t id) override { return id == 1 ? &capture_ : nullptr; }
    std::string getEntityName() override { return getName(); }
    Uuid getEntityUuid() override { return getUuid(); }
    std::vector<Config::PanoramaVideoStream*> getStreams() override { return {&stream_}; }
    bool hasVideoCaptures() override { return true; }
    std::vector<VideoCaptureInfo> describeVideoCaptures() override { return {}; }
    Uuid captureId() const { return capture_.captureId(); }

private:
    StandInCapture capture_;
    Config::PanoramaVideoStream stream_;
};

class AlignmentStandIn final : public Entity, public OutputAlignment {
public:
    using Entity::Entity;
    Uuid getOwnerUuid() const override { return getUuid(); }
    const std::vector<AlignmentEntry>& getAlignmentState() const override { return entries; }
    std::vector<AlignmentEntry> entries;
};

inline Config::PanoramaVideoStream clone_stream(int32_t id, const std::string& source) {
    Config::PanoramaVideoStream s;
    s.id = id;
    s.name = "camera " + std::to_string(id);
    auto& capture = s.typeData.video.capture;
    capture.impl = Config::PanoramaVideoStreamCaptureVideoType::clone;
    capture.implData.clone().clone_stream = source;
    s.typeData.video.capture_src.impl = Config::PanoramaVideoStreamCaptureVideoType::rtsp;
    return s;
}

inline std::string clone_source_of(const Config::PanoramaVideoStream& s) {
    return s.typeData.video.capture.implData.clone().clone_stream;
}

inline Config::EntitySettings panorama_record(const std::string& name, Config::PanoramaVideoType type,
                                       std::vector<Config::PanoramaVideoStream> streams) {
    Config::EntitySettings e = entity_record(name, Config::EntityType::panorama_video);
    e.typeData.panorama_video().pv.type = type;
    e.typeData.panorama_video().pv.streams = std::move(streams);
    return e;
}

}  // namespace Mirn::TestUtil
