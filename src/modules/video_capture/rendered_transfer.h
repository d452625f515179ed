#pragma once
// Mirn::RenderedTransfer: the image-transfer face of the sources that make their picture on the
// render thread themselves (clone, encoder test, still image, virtual camera, video composition,
// OpenVR camera, Spout). Such a source has no capture thread and no buffers: it answers the
// render face with its own texture and times. This base holds what they all answer the same way
// (no buffers, no metadata, no notifier, no drop detector unless a source has one) and the
// frame-time history that statistics readers take from other threads under its lock.
//
// Threads: render thread, except lastFrameTime/lastUploadTime/frameInterval and the history,
// which any thread may read.

#include <atomic>

#include "sync/image_transfer_api.h"
#include "utils/chrono.h"

namespace Mirn {

class RenderedTransfer : public ImageTransferApi {
public:
    // The history is filled with the creation time; both times start there too.
    RenderedTransfer(const char* historyName, const char* displayName)
        : history_(historyName, time_now_s()), displayName_(displayName) {
        const double now = time_now_s();
        lastFrameTime_.store(now);
        lastUploadTime_.store(now);
    }

    bool update(const ImageTransferSettings&, double) override { return true; }
    // Kind 0 is the picture; no source here has a second kind unless it says so.
    int32_t width() const override { return currentSize().x; }
    int32_t height() const override { return currentSize().y; }
    uint64_t packedSize() const override { return pack_frame_size(currentSize().x, currentSize().y); }
    ImageTransferStatus status() override { return {0, 0, &history_, hasUploaded()}; }
    float frameInterval(double) const override { return interval_.load(); }
    double lastFrameTime() const override { return lastFrameTime_.load(); }
    double lastUploadTime() const override { return lastUploadTime_.load(); }
    FrameMetadataOption lastUploadedMetadata() override { return {}; }
    NewFrameNotifier* newFrameNotifier() override { return nullptr; }
    int32_t takeNewFrameFlag() override { return 0; }
    GpuDropDetector* gpuDropDetector() override { return nullptr; }
    const char* displayName() const override { return displayName_; }

    FrameTimeHistory& history() { return history_; }
    // The newest entry of the history (any thread).
    double newestHistoryTime() {
        auto ring = history_.lock();
        return ring->empty() ? 0.0 : ring->last();
    }

    // Appends `time` to the history and returns the entry that was newest before it.
    double pushHistory(double time) {
        auto ring = history_.lock();
        const double previous = ring->empty() ? time : ring->last();
        ring->push_back(time);
        return previous;
    }
    void setTimes(double frameTime, double uploadTime) {
        lastFrameTime_.store(frameTime);
        lastUploadTime_.store(uploadTime);
    }
    void setInterval(float seconds) { interval_.store(seconds); }

    // The size reported for the picture; (0, 0) without one.
    virtual Vec2i currentSize() const = 0;
    virtual bool hasUploaded() const { return false; }

private:
    FrameTimeHistory history_;
    const char* displayName_;
    std::atomic<double> lastFrameTime_{0.0};
    std::atomic<double> lastUploadTime_{0.0};
    std::atomic<float> interval_{0.0f};
};

}  // namespace Mirn
