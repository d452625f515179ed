#pragma once
// Mirn::VideoCaptureRemoteStreamer: one video of a remote streamer's packed frame, shown as a
// stream of its own. The streamer packs several camera videos into one coded frame and describes
// each with a packing record; the remote streamer entity decodes the frame through its LLTP
// source and keeps one of these captures per video id it finds there. Each capture cuts its
// video out of the decoded packed texture on the GPU into an output texture of its own, so the
// panorama renderers treat it like any other stream; a focus-region composite blends its detail
// videos over the base video at their places. The capture also keeps the screen region that
// the screen analyzer measured for it this frame, which the entity reports back to the streamer.
//
// Per frame: beginFrame -> setFrameMetadata -> the cut (from update, or from the first texture
// request of the frame) -> setScreenRegion reports -> read back by the entity.
//
// The packing records come from the peer. Every index, rectangle and size is checked before it
// reaches GL: a record that cannot be cut leaves the output as it was and is reported once per
// capture and reason in the log; nothing a peer sends ends the program.
//
// Threads: render thread only (GL objects; the source transfer's render face).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "math/vec.h"
#include "modules/video_capture/packed_video_group.h"
#include "modules/video_capture/video_capture.h"

namespace Mirn {

struct FrameMetadata;
struct PackingRecord;

class VideoCaptureRemoteStreamer final : public VideoCaptureBase {
public:
    struct Impl;

    struct New {
        // `captureId` is the entity's stream uuid with the video id as its last byte; `stream`
        // is the entity's stream record for the cuts until the first beginFrame (may be null);
        // `source` is the LLTP source's transfer (not owned, may be null). Empty, with the reason
        // logged, for a stream id outside 0..2147483647.
        static std::unique_ptr<VideoCaptureRemoteStreamer> create(Engine& engine, const Uuid& captureId,
                                                                  Config::PanoramaVideoStream* stream,
                                                                  ImageTransferApi* source, RemoteVideoKind kind,
                                                                  int64_t streamId);
    };
    ~VideoCaptureRemoteStreamer() override;

    // The capture's own transfer: its output texture and the source's state.
    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    // Runs the cut with `stream` (its `video.width`/`height` follow the output's size).
    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    // "Stream <id>", "Focus Region Composite <id>" or "Inactive" by the current kind.
    const char* name() const override;

    // Start of a frame: the stream record for this frame's texture requests; the next texture
    // request cuts again and the next screen-region report starts a new region.
    void beginFrame(Config::PanoramaVideoStream* stream);
    // The video's group in this frame's records and a copy of the frame's metadata.
    void setFrameMetadata(const PackedVideoGroup& group, const FrameMetadata& metadata);
    // Only a copy of the metadata; the selection stays.
    void setMetadata(const FrameMetadata& metadata);

    // The selected packing record; empty without metadata or when the index lies outside its
    // records.
    std::optional<PackingRecord> packedVideoInfo() const;
    Vec2i textureSize() const;
    ImageTransferApi* sourceTransfer() const;
    RemoteVideoKind kind() const;

    // One screen analyzer report (bounds: minimum and maximum of the first screen axis, then of
    // the second; occupation: fraction of the screen). A report that differs from the stored
    // region sets the region-changed flag; while the flag is set, the first report of a frame
    // replaces the region and later ones widen it (union of bounds, larger occupation).
    void setScreenRegion(int32_t x0, int32_t x1, int32_t y0, int32_t y1, float occupation);
    // Stores the region as it is and sets the region-changed flag.
    void setViewport(int32_t x0, int32_t x1, int32_t y0, int32_t y1, float occupation);
    std::array<int32_t, 4> viewport() const;
    float screenOccupation() const;
    bool viewportChanged() const;
    void clearViewportChanged();

private:
    VideoCaptureRemoteStreamer(int32_t streamId, const Uuid& captureId, Engine& engine, std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
