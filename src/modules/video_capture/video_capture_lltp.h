#pragma once
// Mirn::VideoCaptureLltp: the coded video a remote streamer sends over LLTP on the peer links of
// the entity that owns the source. The entity's network manager queues the LLTP datagrams; the
// depayloader rebuilds frames from them on its own threads and calls back here for every frame
// (pushed into the hardware-decoder transfer, and to the raw recorder when the entity records)
// and for its receive statistics, which the source keeps as histories for the operator feedback.
// Only senders that one of the manager's links talks to are taken.
//
// The source starts by itself at its first update once its owner entity is registered; stop and
// start come from the capture commands or its controls. Until the first picture its status says
// "Connecting…" (the links wait for the streamer), or that it cannot receive at all.
//
// Threads: construction, update, GUI, start, stop and destruction on the render thread; the frame
// callback on "LLTP Depay", the statistics callbacks on "LLTP Stats Receiver". Stopping joins
// both, so no callback runs once stop returns. receiveStatistics from any thread.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/video_capture/video_capture.h"
#include "utils/timer.h"

namespace Mirn {

namespace Transport {
class NetworkManager;
}

// One statistics sample as the depayloader hands it.
struct LltpStatisticsSample {
    // Identity and order of the frame: its number with the count of wraps (next_frame_key of
    // utils/receive_stats_utils.h); 0 for a slot never written. Not the finish time: the
    // depayloader finishes several frames at one instant (an incomplete frame flushed by the
    // next complete one), and readers that take only newer keys would skip all but the first.
    int64_t frameKey = 0;
    uint64_t finishTime = 0;
    int32_t missingCount = 0;
    uint32_t frameNumber = 0;
    float usage = 0.0f;
    uint64_t firstArrival = 0;
    uint64_t lastArrival = 0;
    uint32_t expectedBytes = 0;
    uint32_t wireBytes = 0;
    std::vector<uint32_t> values;  // link indices
    std::vector<bool> flags;       // interface flags
};

struct LltpReceiveStatistics {
    static constexpr size_t kHistory = 64;
    struct Sender {
        uint32_t ipv4 = 0;  // network order from the lowest byte
        uint16_t port = 0;
        int32_t value = 0;  // the link index the sample came with
        int64_t lastFrameKey = 0;  // of the newest sample in `history`
        Timer sinceLastSample;
        std::array<LltpStatisticsSample, kHistory> history{};  // oldest first
    };
    std::array<LltpStatisticsSample, kHistory> aggregate{};  // oldest first
    int64_t lastFrameKey = 0;     // of the newest sample in `aggregate`
    int64_t largestFrameKey = 0;  // handed out to any sample: a sender seen again starts above it
    bool reset = false;  // the depayloader reset since a reader last asked
    std::vector<Sender> senders;
};

class VideoCaptureLltp final : public VideoCaptureBase, public HasCaptureState {
public:
    // `owner`: the entity whose links the manager holds; `manager` must outlive nothing: the
    // source keeps its share.
    VideoCaptureLltp(Engine& engine, const Uuid& owner, std::shared_ptr<Transport::NetworkManager> manager,
                     const Config::PanoramaVideoStream& stream);
    ~VideoCaptureLltp() override;

    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "LLTP"; }

    CaptureState captureState() override;
    bool applyCaptureCommand(CaptureCommand command) override;

    // False while the owner entity is not registered (the start stays requested).
    bool start(const Config::PanoramaVideoStream& stream);
    void stop();
    // A copy; senders silent for longer than the owner's statistics time-out + 0.5 s are dropped
    // first. `clearReset`: the copy still shows the reset flag, the source's flag is cleared.
    LltpReceiveStatistics receiveStatistics(bool clearReset);
    // IPv4 senders the depayloader has taken frames from (at most 16); empty while stopped.
    std::vector<uint32_t> allowedSources() const;
    // Frames handed to the decoder since creation.
    uint64_t framesReceived() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
