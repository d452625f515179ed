#pragma once
// An entity owning video captures, as the video kinds do, for tests of what reaches captures
// through the entity register: one stream record per capture, each with the capture and the
// image transfer the test gives (real ones, or opaque stand-ins that are only compared).

#include <memory>
#include <string>
#include <vector>

#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"

namespace Mirn::TestUtil {

class CapturingEntity final : public Entity, public HasVideoCaptures {
public:
    CapturingEntity(Engine* engine, Config::EntitySettings* settings) : Entity(engine, settings) {}

    // A stream with that id and name; its capture id is the stream's uuid.
    Config::PanoramaVideoStream& addStream(int32_t id, const std::string& name, const char* backend) {
        Config::PanoramaVideoStream stream;
        stream.id = id;
        stream.name = name;
        return addStream(stream, backend);
    }
    // A stream record as given, with a capture and transfer (null: opaque stand-ins).
    Config::PanoramaVideoStream& addStream(const Config::PanoramaVideoStream& stream, const char* backend,
                                           VideoCaptureBase* capture = nullptr, ImageTransferApi* transfer = nullptr) {
        const size_t i = owned_.size();
        owned_.push_back({stream, backend, capture != nullptr ? capture : reinterpret_cast<VideoCaptureBase*>(&handles_[i]),
                          transfer != nullptr ? transfer : reinterpret_cast<ImageTransferApi*>(&handles_[i + 8])});
        return owned_.back().stream;
    }
    Uuid captureId(size_t i) const { return owned_[i].stream.uuid; }
    VideoCaptureBase* handle(size_t i) { return owned_[i].capture; }
    ImageTransferApi* transfer(size_t i) { return owned_[i].transfer; }
    // The stream record goes, its capture stays (as while an edit replaces a stream).
    void dropStream(size_t i) { owned_[i].listed = false; }

    std::vector<VideoCaptureBase*> getVideoCaptures() override {
        std::vector<VideoCaptureBase*> out;
        for (const Owned& o : owned_) out.push_back(o.capture);
        return out;
    }
    VideoCaptureBase* getVideoCaptureByStreamId(int32_t) override { return nullptr; }
    std::string getEntityName() override { return getName(); }
    Uuid getEntityUuid() override { return getUuid(); }
    std::vector<Config::PanoramaVideoStream*> getStreams() override {
        std::vector<Config::PanoramaVideoStream*> out;
        for (Owned& o : owned_) {
            if (o.listed) out.push_back(&o.stream);
        }
        return out;
    }
    bool hasVideoCaptures() override { return true; }
    std::vector<VideoCaptureInfo> describeVideoCaptures() override {
        std::vector<VideoCaptureInfo> out;
        for (const Owned& o : owned_) out.push_back({o.capture, o.stream.uuid, o.stream.id, o.transfer, o.backend});
        return out;
    }

private:
    struct Owned {
        Config::PanoramaVideoStream stream;
        const char* backend;
        VideoCaptureBase* capture;
        ImageTransferApi* transfer;
        bool listed = true;
    };
    std::vector<Owned> owned_;  // at most 8: the stand-ins point into handles_
    long handles_[16] = {};
};

// A named capture owner appended, with its record, under the parent.
inline CapturingEntity* add_capture_owner(Engine& engine, Entity& parent, const std::string& name) {
    Config::EntitySettings record;
    record.id = name;
    auto made = std::make_unique<CapturingEntity>(&engine, &record);
    CapturingEntity* raw = made.get();
    parent.addChildWithSettings(std::move(made), std::move(record));
    return raw;
}

}  // namespace Mirn::TestUtil
