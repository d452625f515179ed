#pragma once
// Mirn::VideoCaptureDshow: the video source for local capture devices (web cameras, USB and PCIe
// capture cards), the DirectShow source of the program. It opens the stream's device, takes the
// resolution, pixel format and frame rate stored in the stream's settings, and receives every
// sample on the device's streaming thread: raw samples (YV12, NV12, YUY2/YUYV, UYVY/HDYC, RGB24)
// are copied into the image transfer, coded ones (H.264, Motion JPEG) go to the decoder transfer;
// every sample also goes to the frame cache. The device comes from the engine's device list's
// backend (Video4Linux2 here, see platform/capture_devices.h).
//
// The source builds its "graph" (the opened, configured, streaming device) again whenever the
// settings change or the device is lost, at most once per second; with `retry_until_connected`
// it watches the device list and rebuilds as soon as the configured device is back. Its panel
// shows the capabilities the device reported when the current graph was built. Until the
// current graph's first picture the source's status says "Connecting…", or why the graph does
// not run and whether it is tried again (only a device chosen by name, with Retry on, when it is
// listed again).
//
// Threads: render thread for everything but the sample callback (the device's streaming thread),
// which reaches only the transfers' capture faces and a copy of the frame cache pointer; a graph
// stops streaming before anything it uses is replaced.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modules/video_capture/video_capture.h"
#include "modules/video_decoder/image_transfer_hw_decoder.h"
#include "platform/capture_devices.h"
#include "utils/timer.h"

namespace Mirn {

namespace Config {
struct VideoCaptureFormatSubtypeGuid;
struct PanoramaVideoStreamCaptureVideoDshow;
enum class NvdecCodec : int32_t;
}  // namespace Config

// ---- Capabilities as the panel lists them --------------------------------------------------------

struct DshowFrameRateRange {
    int64_t minInterval = 0;  // 100-ns units
    int64_t maxInterval = 0;
    float minFps = 0.0f;      // 1e7 / maxInterval
    float maxFps = 0.0f;      // 1e7 / minInterval
    float defaultFps = 0.0f;  // 1e7 / the format's average time per frame
};
struct DshowPixelFormat {
    Platform::Guid subtype;
    std::vector<DshowFrameRateRange> rates;  // in the device's order, no range twice
};
struct DshowResolution {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<DshowPixelFormat> formats;  // in the device's order
};

// ---- Media subtypes -------------------------------------------------------------------------------

// The stored subtype; the all-zero GUID (unsupported) for parts that do not fit their widths.
Platform::Guid dshow_subtype_guid(const Config::VideoCaptureFormatSubtypeGuid& stored);
void dshow_store_subtype(const Platform::Guid& subtype, Config::VideoCaptureFormatSubtypeGuid& stored);
// YV12, NV12, YUY2, YUYV, UYVY, HDYC, RGB24 (raw) and H264, MJPG (coded).
bool dshow_subtype_is_supported(const Platform::Guid& subtype);
bool dshow_subtype_is_coded(const Platform::Guid& subtype);
// The raw subtypes' pixel format; invalid for the others.
VideoCaptureFormat dshow_subtype_format(const Platform::Guid& subtype);
// The decoder codec of a coded subtype (h264 for H264, m_j_p_e_g for MJPG).
Config::NvdecCodec dshow_subtype_codec(const Platform::Guid& subtype);
// A rate in frames per second from an interval in 100-ns units, in single precision as
// 1000 / (interval / 10000); 0 for a zero interval.
float dshow_interval_fps(int64_t interval);
// The device's average time per frame for a rate clamped to a range; 0 (the device's own)
// when it does not fit 32 bits.
int64_t dshow_avg_time_per_frame(float rate, const DshowFrameRateRange& range);
// The first range with the greatest positive default rate; its default rate and intervals go to
// capture_rate, min_interval and max_interval (all 0 when no range has a positive default).
void dshow_select_fastest_rate(Config::PanoramaVideoStreamCaptureVideoDshow& settings,
                               const std::vector<DshowFrameRateRange>& rates);

class VideoCaptureDshow;

// Called by the device's streaming thread with each sample.
class SampleCallbackDshow {
public:
    // decoder: the decoder transfer's capture face, used while it holds a decoder.
    SampleCallbackDshow(VideoCaptureDshow* owner, ImageTransferHwDecoder* decoder, bool rgbBottomUp)
        : owner_(owner), decoder_(decoder), rgbBottomUp_(rgbBottomUp) {}
    // False for a transfer format the sample cannot be described in (the buffer is still
    // submitted); true otherwise.
    bool bufferCB(const uint8_t* buffer, int64_t length);

private:
    VideoCaptureDshow* owner_;
    ImageTransferHwDecoder* decoder_;
    bool rgbBottomUp_;
};

// One built graph: the device as configured, its capabilities and whether it streams.
struct DshowGraph {
    VideoCaptureDshow* owner = nullptr;
    std::unique_ptr<SampleCallbackDshow> callback;
    std::vector<DshowResolution> resolutions;  // ascending by width, then height
    std::unique_ptr<Platform::CaptureDevice> device;
    bool running = false;
    // Why it does not run, as the source's status says it ("Cannot open /dev/video7: no such
    // device"); empty while it runs or while no device is chosen.
    std::string failure;
    bool formatMismatch = false;  // the failure is the stored format's, not the device's absence

    ~DshowGraph();  // stops streaming first
};

class VideoCaptureDshow final : public VideoCaptureBase {
public:
    struct Impl;

    // transferChanged runs after the source replaced its image transfer (the entity re-attaches
    // its frame cache); an empty maker uses the engine's transfers. Coded formats decode through
    // the engine's decoder factory. The first graph is built by update once a second has passed.
    VideoCaptureDshow(Engine* engine, const Config::PanoramaVideoStream& stream, std::function<void()> transferChanged,
                      ImageTransferMaker makeTransfer = {});
    ~VideoCaptureDshow() override;

    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    void drawStreamGui(Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "DirectShow"; }

    // Builds a graph for the stream's settings (may rewrite `device_path`); always returns one,
    // which does not run when it could not be built or no capability fits the settings.
    static std::unique_ptr<DshowGraph> create(VideoCaptureDshow& source, ImageTransferHwDecoder* decoder,
                                              Config::PanoramaVideoStream& stream);

    Impl& impl() { return *impl_; }

private:
    // Replaces the graph (and the transfers it streams into) for the settings.
    void rebuild(Config::PanoramaVideoStream& stream);
    void reportStatus(const Config::PanoramaVideoStream& stream);

    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
