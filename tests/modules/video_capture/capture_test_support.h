#pragma once
// Test doubles around the captures: a transfer that keeps a copy of every submitted picture (so a
// test sees each frame a source delivered, in order, with its time), a raw recorder that counts
// what reaches it, and the render-thread role for the test thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "processing/raw_recorder/raw_recorder_api.h"
#include "sync/image_transfer_api.h"
#include "sync/image_transfer_settings.h"
#include "sync/transfer_fixture.h"  // ensure_render_thread
#include "utils/chrono.h"
#include "utils/thread.h"

namespace Mirn::TestUtil {

// One picture as it was submitted: its bytes plane by plane (rows packed), its record and time.
struct SubmittedFrame {
    int32_t width = 0;
    int32_t height = 0;
    int64_t timestamp = 0;
    VideoCaptureFormat format = VideoCaptureFormat::invalid;
    std::vector<uint8_t> planes[3];
    double submitTime = 0.0;  // time_now_s at submission
    FrameMetadataOption metadata;
};

// The pictures submitted to one or more transfers, in order (a source replaces its transfer when
// the format changes; its log goes on). Any thread.
class FrameLog {
public:
    void add(SubmittedFrame&& frame) {
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(frame));
    }
    void addEmpty() {
        std::lock_guard lock(mutex_);
        ++empty_;
    }
    std::vector<SubmittedFrame> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    size_t frameCount() const {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    int32_t emptySubmissions() const {
        std::lock_guard lock(mutex_);
        return empty_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        frames_.clear();
        empty_ = 0;
    }

private:
    mutable std::mutex mutex_;
    std::vector<SubmittedFrame> frames_;
    int32_t empty_ = 0;
};

// A transfer of one format and size without GL. Every submission of a filled buffer goes to the
// log; a submission without a filled buffer counts as empty.
class RecordingTransfer final : public ImageTransferApi, public ImageTransferThreadedApi {
public:
    RecordingTransfer(VideoCaptureFormat format, int32_t width, int32_t height,
                      std::shared_ptr<FrameLog> log = std::make_shared<FrameLog>())
        : format_(format), width_(width), height_(height), log_(std::move(log)) {
        const PlaneLayout layout = frame_plane_layout(format, width, height);
        buffer_.format = format;
        buffer_.width = width;
        buffer_.height = height;
        for (int p = 0; p < 3; ++p) {
            if (layout.rows[p] == 0) continue;
            bytes_[p].resize(static_cast<size_t>(layout.rowBytes[p]) * layout.rows[p]);
            buffer_.planes[p] = bytes_[p].data();
            buffer_.strides[p] = layout.rowBytes[p];
            buffer_.planeSizes[p] = static_cast<int32_t>(bytes_[p].size());
        }
    }

    // Render face: what the captures and their tests read.
    bool update(const ImageTransferSettings&, double) override { return takeNewFrameFlag() > 0; }
    Texture texture(const ImageTransferSettings&, int32_t) override { return Texture(); }
    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    uint64_t packedSize() const override { return pack_frame_size(width_, height_); }
    // Uploaded once a filled buffer was submitted: there is no upload of its own.
    ImageTransferStatus status() override {
        ImageTransferStatus status;
        status.hasUploaded = uploaded_.load();
        return status;
    }
    float frameInterval(double) const override { return interval.load(); }
    double lastFrameTime() const override { return 0.0; }
    double lastUploadTime() const override { return 0.0; }
    FrameMetadataOption lastUploadedMetadata() override { return {}; }
    NewFrameNotifier* newFrameNotifier() override { return &notifier_; }
    int32_t takeNewFrameFlag() override { return newFrames_.exchange(0); }
    GpuDropDetector* gpuDropDetector() override { return nullptr; }
    const char* displayName() const override { return video_capture_format_name(format_); }

    // Capture face.
    VideoCaptureFormat format() const override { return format_; }
    void requestFrameSize(uint64_t) override {}
    Frame* nextBuffer() override {
        if (!giveBuffers.load()) return nullptr;
        handedOut_ = true;
        return &buffer_;
    }
    bool analyzeFrame(const Frame&) override { return false; }
    void submitFrame(FrameMetadataOption&& metadata) override {
        if (!handedOut_) {
            log_->addEmpty();
        } else {
            SubmittedFrame f;
            f.width = buffer_.width;
            f.height = buffer_.height;
            f.timestamp = buffer_.timestamp;
            f.format = buffer_.format;
            for (int p = 0; p < 3 && keepBytes.load(); ++p) f.planes[p] = bytes_[p];
            f.submitTime = time_now_s();
            f.metadata = std::move(metadata);
            log_->add(std::move(f));
            uploaded_ = true;
        }
        handedOut_ = false;
        newFrames_.fetch_add(1);
        notifier_.notify();
    }

    FrameLog& log() { return *log_; }

    std::atomic<float> interval{0.0f};
    std::atomic<bool> giveBuffers{true};
    // Off: submissions are logged without their bytes (rate measurements, no copy of each picture).
    std::atomic<bool> keepBytes{true};

private:
    VideoCaptureFormat format_;
    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> bytes_[3];
    Frame buffer_;
    bool handedOut_ = false;
    std::atomic<bool> uploaded_{false};
    std::shared_ptr<FrameLog> log_;
    std::atomic<int32_t> newFrames_{0};
    NewFrameNotifier notifier_;
};

// Counts what a frame cache hands on.
class CountingRecorder final : public RawRecorderThreadedApi {
public:
    bool isRecording() const override { return true; }
    void pushFrame(const Frame& frame, int32_t streamId, FrameMetadataOption&& metadata) override {
        std::lock_guard lock(mutex_);
        frames.push_back({frame.width, frame.height, streamId, metadata.hasValue(), std::move(metadata.value.payload)});
    }
    void pushCodedFrame(RawCodedFrame coded, int32_t codec, int32_t streamId) override {
        std::lock_guard lock(mutex_);
        coded_.push_back({std::vector<uint8_t>(coded.data, coded.data + coded.length), codec, streamId});
    }
    void pushRecord(const RawRecorderRecord&, int32_t) override {}
    struct RawEntry {
        int32_t width, height, streamId;
        bool hasMetadata;
        std::vector<uint8_t> payload;
    };
    struct CodedEntry {
        std::vector<uint8_t> bytes;
        int32_t codec, streamId;
    };
    std::vector<RawEntry> rawFrames() {
        std::lock_guard lock(mutex_);
        return frames;
    }
    std::vector<CodedEntry> codedFrames() {
        std::lock_guard lock(mutex_);
        return coded_;
    }

private:
    std::mutex mutex_;
    std::vector<RawEntry> frames;
    std::vector<CodedEntry> coded_;
};

}  // namespace Mirn::TestUtil
