#pragma once
// mirnvideosink: the program's own GStreamer video sink, the end of every pipeline of the
// GStreamer source. On GStreamer's streaming thread it hands each buffer straight to the
// consumer of its kind, without passing through the capture object: raw frames in system
// memory are copied once into the next buffer of the capture's per-format image transfer, raw
// frames in CUDA memory are lent without a copy to the CUDA-memory transfer, coded frames
// (H.264, H.265, JPEG) are pushed to the hardware-decoder transfer. Every frame is also
// offered for recording. When the negotiated caps differ from what the capture started the
// pipeline with (another raw format or size, raw video where a decoder was made, coded video of
// another codec or where raw frames were expected), the sink asks for a rebuild and drops
// frames until it is replaced.
//
// Its name, type name, class, caps and the "forward-every-nth-frame" property are fixed: user
// pipeline texts name them.

#include <atomic>
#include <cstdint>
#include <functional>

#include "types/frame/frame.h"
#include "types/frame/frame_metadata.h"

typedef struct _GstElement GstElement;

namespace Mirn {

class ImageTransferThreadedApi;

// Where the negotiated frames live (a caps feature).
enum : int32_t { kSinkMemorySystem = 0, kSinkMemoryNvmm = 1, kSinkMemoryCuda = 2 };

// Codec numbers of coded frames handed on for recording (as everywhere coded video travels).
enum : int32_t { kSinkCodecH264 = 0, kSinkCodecH265 = 1, kSinkCodecJpeg = 2 };
// What the capture prepared a pipeline's sink for: raw frames (a per-format or CUDA-memory
// transfer), or else coded frames of the kSinkCodec* number its decoder was made for.
enum : int32_t { kSinkInputRaw = -1 };

// A raw frame that stays in CUDA device memory; `release` gives the GStreamer buffer back and
// must be called exactly once, on any thread, when the consumer no longer reads the memory.
struct CudaMemoryFrame {
    uint64_t devicePointer = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    std::function<void()> release;
};

// The consumers of one sink, implemented by the GStreamer capture. Every method is called on
// GStreamer's streaming thread (releaseCudaBuffers on the thread that stops the pipeline) and
// must not wait for the render thread.
class MirnVideoSinkTarget {
public:
    virtual ~MirnVideoSinkTarget() = default;
    // The capture face of the per-format transfer, or null (raw frames are then dropped).
    virtual ImageTransferThreadedApi* rawTransfer() = 0;
    // Asks for the pipeline to be rebuilt for these raw caps; false when this target cannot.
    virtual bool requestFormatChange(int32_t width, int32_t height, VideoCaptureFormat format, int32_t memoryKind) = 0;
    // Asks for the pipeline to be rebuilt with a decoder for this codec (kSinkCodec*); false
    // when this target cannot (the frames then go to whatever decoder it has).
    virtual bool requestCodedInput(int32_t codec) = 0;
    // Whether coded frames have a decoder to go to, and the push (the bytes are read during the
    // call only). With `holdUntil` (a pipeline that is not live) the push returns once the
    // decoder took the frame, or once *holdUntil is set (the sink is being stopped or flushed);
    // without it (live) a busy decoder loses frames rather than hold the stream back.
    virtual bool hasDecoder() = 0;
    virtual void pushCodedFrame(const uint8_t* data, int32_t size, FrameMetadataOption&& metadata,
                                const std::atomic<bool>* holdUntil) = 0;
    // Recording: the frame (over GStreamer's memory, valid during the call) and coded frames
    // with their codec number. Nothing happens when no recorder is attached.
    virtual void recordFrame(const Frame& frame) = 0;
    virtual void recordCodedFrame(const uint8_t* data, int32_t size, int32_t codec) = 0;
    // CUDA memory: whether the CUDA-memory transfer is ready, the hand-over (false: refused,
    // `frame.release` then already called), and giving back every held frame.
    virtual bool cudaReady() = 0;
    virtual bool pushCudaFrame(CudaMemoryFrame&& frame) = 0;
    virtual void releaseCudaBuffers() = 0;
};

// What the source tells a sink after parsing and before the pipeline plays.
struct MirnVideoSinkConfig {
    MirnVideoSinkTarget* target = nullptr;  // not owned; outlives the pipeline
    int32_t width = 0;
    int32_t height = 0;
    VideoCaptureFormat format = VideoCaptureFormat::yuv;
    bool extractSei = false;  // read frame metadata from the SEI of coded frames
    int32_t memoryKind = kSinkMemorySystem;
    int32_t input = kSinkInputRaw;  // kSinkInputRaw, or the codec the target's decoder was made for
};

// Registers the GObject type GstMirnVideoSink and the static element factory "mirnvideosink"
// (rank none, no plug-in), once per process; later calls return the first result. Logs
// "Failed to register mirnvideosink" on failure. Needs an initialised GStreamer.
bool register_mirn_video_sink();

// True for an instance of GstMirnVideoSink.
bool is_mirn_video_sink(GstElement* element);

// Sets the consumers and the started format of a sink (clears a pending format change). Only
// before the pipeline plays: the streaming thread reads the configuration without a lock.
void mirn_video_sink_configure(GstElement* sink, const MirnVideoSinkConfig& config);

// The capture format of a GstVideoFormat value that the sink's caps admit; invalid otherwise.
VideoCaptureFormat capture_format_from_gst_video_format(int32_t gstVideoFormat);

}  // namespace Mirn
