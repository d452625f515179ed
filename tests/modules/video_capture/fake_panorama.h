#pragma once
// A panorama video entity as the sources see their owner: its settings (type, streams, camera
// views) and the captures a test hands it. No renderer.

#include <vector>

#include "entity/entity.h"
#include "entity/panorama_video_api.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/video_capture.h"

namespace Mirn::TestUtil {

class FakePanorama final : public Entity, public PanoramaVideoApi {
public:
    // `record` names the entity and must outlive it.
    FakePanorama(Engine* engine, Config::EntitySettings* record, Config::PanoramaVideoType type)
        : Entity(engine, record) {
        settings.type = type;
        // Room for a test's streams, so that references to earlier ones stay valid.
        settings.streams.reserve(16);
        settings.typeData.panorama_video_config.camera_rig.views.reserve(16);
    }

    // A stream of this id with a camera view of the same number (at most 16 of each).
    Config::PanoramaVideoStream& addStream(int32_t id) {
        Config::PanoramaVideoStream stream;
        stream.id = id;
        settings.streams.push_back(stream);
        Config::CameraRigSettingsView view;
        view.no = id;
        settings.typeData.panorama_video_config.camera_rig.views.push_back(view);
        return settings.streams.back();
    }
    Config::CameraRigSettingsView& view(int32_t id) {
        for (auto& v : settings.typeData.panorama_video_config.camera_rig.views) {
            if (v.no == id) return v;
        }
        return settings.typeData.panorama_video_config.camera_rig.views.at(99999);  // a test's mistake
    }

    Config::PanoramaVideoSettings* getPanoramaVideoSettings() override { return &settings; }
    VideoRenderer* getVideoRenderer() override { return nullptr; }
    void recreateVideoRenderer(NewViewLayout) override {}
    void attachFrameCacheManagers() override {}

    std::vector<VideoCaptureBase*> getVideoCaptures() override { return captures; }
    VideoCaptureBase* getVideoCaptureByStreamId(int32_t streamId) override {
        for (VideoCaptureBase* c : captures) {
            if (c != nullptr && c->streamId() == streamId) return c;
        }
        return nullptr;
    }
    std::string getEntityName() override { return getName(); }
    Uuid getEntityUuid() override { return getUuid(); }
    std::vector<Config::PanoramaVideoStream*> getStreams() override {
        std::vector<Config::PanoramaVideoStream*> out;
        for (auto& s : settings.streams) out.push_back(&s);
        return out;
    }
    bool hasVideoCaptures() override { return true; }
    std::vector<VideoCaptureInfo> describeVideoCaptures() override {
        std::vector<VideoCaptureInfo> out;
        for (VideoCaptureBase* c : captures) {
            if (c != nullptr) out.push_back({c, c->captureId(), c->streamId(), nullptr, c->name()});
        }
        return out;
    }

    Config::PanoramaVideoSettings settings;
    std::vector<VideoCaptureBase*> captures;
};

}  // namespace Mirn::TestUtil
