#pragma once
// The two faces of a frame hand-over. A capture thread uses ImageTransferThreadedApi to get a
// buffer, fill it with one picture and submit it; it never waits for the render thread. The
// render thread uses ImageTransferApi once per frame to upload the newest picture into a
// texture and to read timing, status and metadata. Every video source owns one transfer.

#include <atomic>
#include <cstdint>
#include <string>

#include "graphics/texture/texture.h"
#include "types/frame/frame.h"
#include "types/frame/frame_metadata.h"
#include "utils/mutex.h"
#include "utils/pod_ringbuf.h"
#include "utils/wake_counter.h"

namespace Mirn {

class GpuDropDetector;
namespace Config {
struct ImageTransferSettings;
}
using Config::ImageTransferSettings;

// Width in the low 32 bits, height in the high 32 bits.
constexpr uint64_t pack_frame_size(int32_t width, int32_t height) {
    return static_cast<uint32_t>(width) | (uint64_t{static_cast<uint32_t>(height)} << 32);
}
constexpr int32_t packed_width(uint64_t packed) { return static_cast<int32_t>(packed & 0xFFFFFFFFu); }
constexpr int32_t packed_height(uint64_t packed) { return static_cast<int32_t>(packed >> 32); }

// Submit times (monotonic seconds) of the last 200 frames; any thread, under its mutex.
class FrameTimeHistory {
public:
    static constexpr int32_t kLength = 200;
    FrameTimeHistory(const char* name, double fill) : ring_(name, kLength, fill) {}
    ~FrameTimeHistory() { ring_.lock()->free(); }
    FrameTimeHistory(const FrameTimeHistory&) = delete;
    FrameTimeHistory& operator=(const FrameTimeHistory&) = delete;
    Mutex<PodRingbuf<double>>::Guard lock() { return ring_.lock(); }

private:
    Mutex<PodRingbuf<double>> ring_;
};

struct ImageTransferStatus {
    int32_t bufferCount = 0;     // configured delay-ring length
    int32_t bufferedFrames = 0;  // frames held in the ring
    FrameTimeHistory* history = nullptr;
    bool hasUploaded = false;    // a frame has been uploaded since creation
    uint64_t framesLost = 0;     // coded frames the decoder never got: it fell behind
};

// Counts submitted frames; a consumer may wait for the count to change. Every picture also
// wakes the render loop when it sleeps on an idle station. Any thread.
class NewFrameNotifier {
public:
    void notify() {
        frames_.notify();
        render_wake().notify();
    }
    int32_t count() const { return frames_.count(); }
    int32_t exchange(int32_t value) { return frames_.exchange(value); }
    // True when the counter differs from `seen` within the time-out.
    template <typename Duration>
    bool waitForChange(int32_t seen, Duration timeout) {
        return frames_.waitForChange(seen, timeout);
    }

private:
    WakeCounter frames_;
};

// Render face: render thread only, except where a method says otherwise.
class ImageTransferApi {
public:
    virtual ~ImageTransferApi() = default;
    // Uploads and converts the newest submitted picture; true when a ready frame was taken.
    virtual bool update(const ImageTransferSettings& settings, double now) = 0;
    // Kind 0: the picture (the image filter's output when `apply_filter` is set).
    virtual Texture texture(const ImageTransferSettings& settings, int32_t kind) = 0;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    virtual uint64_t packedSize() const = 0;
    virtual ImageTransferStatus status() = 0;
    // Estimated seconds per input frame; -1.0 when the input has stalled. Any thread.
    virtual float frameInterval(double now) const = 0;
    virtual double lastFrameTime() const = 0;   // any thread
    virtual double lastUploadTime() const = 0;  // any thread
    virtual FrameMetadataOption lastUploadedMetadata() = 0;  // any thread
    virtual NewFrameNotifier* newFrameNotifier() = 0;
    // The frames submitted since the previous call (any thread).
    virtual int32_t takeNewFrameFlag() = 0;
    virtual GpuDropDetector* gpuDropDetector() = 0;
    virtual const char* displayName() const = 0;
};

// Capture face: the producing thread of the source, one call at a time.
class ImageTransferThreadedApi {
public:
    virtual ~ImageTransferThreadedApi() = default;
    virtual VideoCaptureFormat format() const = 0;
    // Records a size change that the next update applies (any thread).
    virtual void requestFrameSize(uint64_t packedSize) = 0;
    // The buffer to fill with the next picture, or null (the picture is then dropped). A second
    // call before submitFrame without a delay ring is the caller's error: logged, null.
    virtual Frame* nextBuffer() = 0;
    // Lets the transfer look at a picture the capture delivers (RAW10 histograms).
    virtual bool analyzeFrame(const Frame& frame) = 0;
    virtual void submitFrame(FrameMetadataOption&& metadata) = 0;
};

}  // namespace Mirn
