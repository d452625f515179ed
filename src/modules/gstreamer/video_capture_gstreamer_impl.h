#pragma once
// The private state of the GStreamer source, shared by its update (video_capture_gstreamer.cpp)
// and its controls (video_capture_gstreamer_gui.cpp). Render thread, except the sink target's
// methods, which GStreamer's streaming thread calls.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modules/gstreamer/gstreamer_src_pipeline.h"
#include "modules/gstreamer/mirn_video_sink.h"
#include "modules/gstreamer/video_capture_gstreamer.h"
#include "modules/video_decoder/image_transfer_hw_decoder.h"
#include "sync/image_transfer_cuda_memory.h"
#include "utils/mutex.h"
#include "utils/timer.h"
#include "utils/uuid.h"

namespace Mirn {

namespace Config {
struct PanoramaVideoStreamCaptureVideoGstreamer;
}

// The caps the sink met when they differ from those the pipeline was started with: raw video
// of a size, format and memory kind, or coded video of a codec (`input`).
struct GstreamerFormatChange {
    bool requested = false;
    int32_t width = 0;
    int32_t height = 0;
    VideoCaptureFormat format = VideoCaptureFormat::yuv;
    int32_t memoryKind = kSinkMemorySystem;
    int32_t input = kSinkInputRaw;
};

struct VideoCaptureGstreamer::Impl final : MirnVideoSinkTarget {
    Engine* engine = nullptr;
    VideoCaptureGstreamer* owner = nullptr;
    std::function<void()> transferChanged;
    ImageTransferMaker makeTransfer;
    std::unique_ptr<GstreamerSrcPipeline> pipeline;
    // What the running pipeline's sink was prepared for: kSinkInputRaw (the per-format or
    // CUDA-memory transfer) or the codec of hwDecoder. The settings (HW Decode, Codec) decide it
    // at a start; once a sink met other caps, the caps decide it (inputFromCaps) until a stop.
    int32_t input = kSinkInputRaw;
    bool inputFromCaps = false;
    // Coded frames; empty until a pipeline starts for coded input. Replaced only while no
    // pipeline runs, so the streaming thread never sees it change.
    ImageTransferHwDecoder hwDecoder;
    // Frames that stay in CUDA memory; empty until the sink negotiates CUDA memory.
    ImageTransferCudaMemory cudaTransfer;
    // Written by the sink (streaming thread), taken by update.
    Mutex<GstreamerFormatChange> formatChangeRequest{"VideoCaptureGstreamer::formatChangeRequest"};
    std::vector<std::string> adapters;  // local IPv4 addresses, for the RTP controls
    bool startRequested = false;
    Uuid exclusiveStartId;
    Timer lastStop;
    std::string presetError;  // why the last preset could not be written; empty when it could
    // What the card and the panel say until the pipeline shows a picture: `failure`, the reason
    // of the last start that failed, stays over the retries until a picture or a stop clears
    // it; once a picture was shown (`shown`, until a stop) a pipeline that ends is the drop
    // detector's "No Signal".
    bool shown = false;
    std::string failure;
    void reportStatus(const Config::PanoramaVideoStream& stream);
    // Caps that keep changing (a flapping camera, a hostile sender): the times the pipeline was
    // rebuilt for new caps within the last kGstreamerCapsWindowS; past kGstreamerCapsFollows of
    // them the source stops (capsStopped) and tries again after the restart wait, and a retry
    // that meets other caps again within the window is stopped at once. The notes of the caps
    // met are said once per start (noted). Cleared by a stop.
    std::vector<double> capsFollows;
    bool capsStopped = false;
    bool capsRetryDue = false;
    double capsRetryTime = 0.0;
    std::vector<std::string> noted;
    // Pipelines being torn down on threads of their own: one whose sink met other caps no longer
    // touches a transfer (it drops every frame), nor does one that ended by itself, so its
    // teardown (the state change to NULL, the join of its threads) need not hold the render
    // thread. Joined by a stop and at destruction.
    struct Retiring {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Retiring> retiring;
    // Hands the running pipeline to a thread of its own that destroys it. A pipeline in CUDA
    // memory, or one that goes to CUDA memory (`toCuda`), is destroyed here: its sink gives the
    // CUDA transfer's buffers back as it stops, and that transfer is replaced next.
    void retirePipeline(bool toCuda = false);
    void joinRetired(bool onlyDone = false);

    // The preset of the stream's kind written into `pipeline` (rtp, rtsp, srt); false, with the
    // reason in presetError, when a value cannot be written. Other kinds keep their text.
    bool buildPreset(Config::PanoramaVideoStream& stream);

    // Sink target.
    ImageTransferThreadedApi* rawTransfer() override;
    bool requestFormatChange(int32_t width, int32_t height, VideoCaptureFormat format, int32_t memoryKind) override;
    bool requestCodedInput(int32_t codec) override;
    bool hasDecoder() override { return hwDecoder.isInitialized(); }
    void pushCodedFrame(const uint8_t* data, int32_t size, FrameMetadataOption&& metadata,
                        const std::atomic<bool>* holdUntil) override;
    void recordFrame(const Frame& frame) override;
    void recordCodedFrame(const uint8_t* data, int32_t size, int32_t codec) override;
    bool cudaReady() override { return cudaTransfer.isInitialized(); }
    bool pushCudaFrame(CudaMemoryFrame&& frame) override;
    void releaseCudaBuffers() override;
};

// A stop lets the next start go at once: the start wait is 5 s, the stop sets the clock back 6.
inline constexpr double kGstreamerRestartWaitS = 5.0;
inline constexpr double kGstreamerStopSetsBackS = 6.0;
inline constexpr int32_t kGstreamerCapsFollows = 3;
inline constexpr double kGstreamerCapsWindowS = 10.0;

}  // namespace Mirn
