#pragma once
// Mirn::RemoteStreamer: one remote streamer (a vehicle's cameras) as an entity of the operator's
// scene. It owns everything that talks to that streamer: its network manager with the peer links,
// the LLTP source that receives the streamer's packed frames (or, when the entity replays a raw
// recording, a raw-recording source), one packed-video capture per video found in those frames,
// the streamer feedback and statistics service, the version handshake and a raw recorder.
//
// Every frame it reads the streamer's video names from the com channels, keeps its packed-video
// captures in step with the packing records of the newest frame, sends feedback, records the
// statistics while recording, and, with automatic video packing on, tells the streamer which
// part of each video the operator sees. The mode (live or replay) is chosen once, at construction;
// the links and the feedback follow their settings every frame.
//
// Other code reaches the entity through its HasVideoCaptures and HasRawRecorder faces (panorama
// videos clone its packed videos, the stream selector lists them) and through the accessors below.
//
// Render thread only. The link layer, LLTP reception and the feedback service run their own
// threads; the replay threads read only their file, the running flag and their sink.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entity/entity.h"
#include "entity/entity_mixins.h"

namespace Mirn {

class EntityRegister;
class NetworkManager;
class RealtimeAudioLink;
class VideoCaptureRemoteStreamer;
class StreamerFeedback;
struct StreamerFeedbackSummary;
namespace Transport {
class NetworkManager;
}
namespace Config {
struct AlignmentData;
}

class RemoteStreamer final : public Entity, public HasVideoCaptures, public HasRawRecorder {
public:
    // The entity factory's function for entity type `remote_streamer`.
    static std::unique_ptr<Entity> create(Engine* engine, Config::EntitySettings* settings);

    RemoteStreamer(Engine* engine, Config::EntitySettings* settings);
    ~RemoteStreamer() override;

    // ---- Entity ----
    const char* getTypeName() const override;
    const char* getIcon() const override;
    void doUpdate(UpdateContext* context, Mat4* world) override;
    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override;
    void doDrawGuiProperties(GuiParameters* parameters) override;

    // ---- HasVideoCaptures: the main capture first, then the packed videos in list order ----
    std::vector<VideoCaptureBase*> getVideoCaptures() override;
    VideoCaptureBase* getVideoCaptureByStreamId(int32_t streamId) override;
    std::string getEntityName() override;
    Uuid getEntityUuid() override;
    std::vector<Config::PanoramaVideoStream*> getStreams() override;
    bool hasVideoCaptures() override;
    std::vector<VideoCaptureInfo> describeVideoCaptures() override;

    // ---- HasRawRecorder ----
    RawRecorder* getRawRecorder() override;

    // ---- Accessors ----
    // The link layer of the entity's links (com channels, plug-in host, LLTP source share it).
    std::shared_ptr<Transport::NetworkManager> networkManager() const;
    // The entity's network manager service (its links' rates, packet logs and editor).
    const NetworkManager& networkService() const;
    // The streamer's names of its videos by video id, as last received.
    const std::vector<Config::AlignmentData>& streamNames() const;
    StreamerFeedbackSummary feedbackSummary() const;
    // The feedback service (its graphs also fill from a replayed recording).
    const StreamerFeedback& feedback() const;
    // The two-way audio with the streamer (empty in an engine without links).
    RealtimeAudioLink& audioLink();
    // The packed-video list the GUI manager shows in its own panel.
    void drawPackedVideosGui();
    const std::vector<std::unique_ptr<VideoCaptureRemoteStreamer>>& packedVideos() const;
    bool isReplay() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The registered remote streamer entities, in register order.
std::vector<RemoteStreamer*> remote_streamer_entities(const EntityRegister& entities);

}  // namespace Mirn
