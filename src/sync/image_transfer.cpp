/*
 * Carries video pictures from a capture thread to textures on the render thread through three
 * upload buffers whose roles rotate. The capture side calls nextBuffer, fills the memory and calls
 * submitFrame; update then takes the newest waiting picture, converts it and gives the buffer
 * uploaded before it back for writing. A and B are the mapped slots open to capture, C is the one
 * uploaded last, W the one being written, R1 and R2 the older and newer waiting ones. With a delay
 * set, pictures first pass through a ring in plain memory. mutex_ guards the slot roles and the
 * sizes.
 */
#include "sync/image_transfer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "graphics/gl/global.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

constexpr double kTimeEpsilon = 2.220446049250313e-13;

[[noreturn]] void illegal_state() { dump_core_and_abort("Illegal image transfer state"); }

void reset_metadata(FrameMetadataOption& metadata) {
    // Keeps the vectors' storage: the next frame's metadata moves in without an allocation here.
    metadata.flag = 1;
    metadata.value.payload.clear();
    metadata.value.packing.clear();
    metadata.value.timestampNs = 0;
    metadata.value.frameNumber = 0;
    metadata.value.hasPacking = 0;
}

}  // namespace

ImageTransfer::ImageTransfer(const TransferServices& services, uint64_t packedSize, int64_t byteSize,
                             VideoCaptureFormat format, TextureFilter textureFilter, bool withDetectorAndFilter)
    : services_(services),
      creationTime_(time_now_s()),
      history_("ImageTransfer::frameTimeHistory", creationTime_),
      lastUploadedMetadata_("ImageTransfer::lastUploadedMetadata") {
    if (!video_capture_format_valid(format)) dump_core_and_abort("Invalid video capture format");
    // At least one byte, even for a byteSize of 0. The size checks in acquireWriteSlot and update
    // apply the same minimum; otherwise an empty transfer would have its buffers remade for each
    // picture.
    for (UploadSlot& slot : slots_) slot.pbo = std::make_unique<Pbo>(PboType::Unpack, std::max<int64_t>(byteSize, 1));
    lastSubmitTime_ = creationTime_;
    lastUploadedSubmitTime_ = creationTime_;
    width_ = packed_width(packedSize);
    height_ = packed_height(packedSize);
    byteSize_ = byteSize;
    textureFilter_ = textureFilter;
    format_ = format;
    if (withDetectorAndFilter) {
        detector_ = GpuDropDetector::create(*services.shaders, services.dropDetector);
        filter_ = ImageFilter::create(*services.meshes, *services.shaders);
    }
    // A and B start mapped so that the capture side can write without a GL call. C gets its
    // mapping when update first rotates it in.
    for (int slot : {a_, b_}) slots_[slot].mapped = static_cast<uint8_t*>(slots_[slot].pbo->map(PboAccess::Write));
}

ImageTransfer::~ImageTransfer() {
    // C needs no unmapping, because update leaves it unmapped when it returns.
    for (int slot : {a_, b_}) {
        if (slots_[slot].mapped != nullptr) slots_[slot].pbo->unmap();
    }
}

int32_t ImageTransfer::width() const {
    std::lock_guard lock(mutex_);
    return width_;
}

int32_t ImageTransfer::height() const {
    std::lock_guard lock(mutex_);
    return height_;
}

uint64_t ImageTransfer::packedSize() const {
    std::lock_guard lock(mutex_);
    return pack_frame_size(width_, height_);
}

void ImageTransfer::requestSize(int64_t byteSize, uint64_t packedSize) {
    std::lock_guard lock(mutex_);
    if (byteSize == byteSize_ && packedSize == pack_frame_size(width_, height_)) return;
    // Only recorded here: update applies it, because the textures are created on the render
    // thread. Until then the old size is reported and described to the capture side.
    sizeApplied_ = false;
    pendingByteSize_ = byteSize;
    pendingPackedSize_ = packedSize;
}

void ImageTransfer::describe(BufferDescriptor& descriptor, uint8_t* data) const {
    descriptor.data = data;
    descriptor.frame = Frame{};
    descriptor.frame.width = width_;
    descriptor.frame.height = height_;
    descriptor.frame.format = format_;
    // A slot whose mapping failed has no memory to describe: copies into it fail.
    if (data != nullptr) planeLayout(descriptor);
}

// Picks the slot for the next picture; the caller holds mutex_. The slot stays W even when a wrong
// buffer size makes this return null, so the caller still has to publish it.
Frame* ImageTransfer::acquireWriteSlot() {
    MIRN_ASSERT(w_ == kNone);
    if (r2_ != kNone) {
        // Two frames wait: the older one is dropped and its slot written again.
        MIRN_ASSERT(r1_ != kNone);
        w_ = r1_;
        r1_ = r2_;
        r2_ = kNone;
    } else {
        if (r1_ != kNone && r1_ != a_ && r1_ != b_) illegal_state();
        // W is whichever of A and B is not waiting: with R1 = A it is B, with R1 = B or nothing
        // waiting it is A.
        w_ = r1_ == a_ ? b_ : a_;
    }
    MIRN_ASSERT(w_ != kNone && w_ != r1_);
    UploadSlot& slot = slots_[w_];
    if (slot.pbo->size() != std::max<int64_t>(byteSize_, 1)) return nullptr;
    describe(slot.buffer, slot.mapped);
    return &slot.buffer.frame;
}

Frame* ImageTransfer::nextBuffer() {
    std::unique_lock lock(mutex_);
    const int32_t n = ringLength_.load();
    MIRN_ASSERT(n >= 0);
    // The ring changes length here and not in update, so no buffer is resized while a capture is
    // filling it. Pictures still held are given up.
    if (static_cast<int32_t>(ring_.size()) != n) {
        writeIndex_ = 0;
        readIndex_ = 0;
        ring_.resize(static_cast<size_t>(n));
        for (DelayBuffer& buffer : ring_) buffer.stale = true;
    }
    if (n > 0) {
        DelayBuffer& buffer = ring_[writeIndex_.load()];
        if (buffer.stale || static_cast<int64_t>(buffer.bytes.size()) != byteSize_) {
            buffer.bytes.resize(static_cast<size_t>(byteSize_));
            buffer.stale = false;
        }
        describe(ringBuffer_, buffer.bytes.data());
        return &ringBuffer_.frame;
    }
    if (w_ != kNone) {
        // A plug-in or source that asks twice before submitting: its error, not ours.
        MIRN_LOG_ERROR("%s image transfer: a buffer was asked for again before the last one was submitted",
                       video_capture_format_name(format_));
        return nullptr;
    }
    Frame* frame = acquireWriteSlot();
    if (frame == nullptr) {
        // The slot still has the old size: publish it empty so that the render thread makes it
        // anew; this picture is dropped.
        lock.unlock();
        submitFrame(FrameMetadataOption::none());
        return nullptr;
    }
    return frame;
}

void ImageTransfer::submitFrame(FrameMetadataOption&& metadata) {
    const double now = time_now_s();
    {
        std::lock_guard lock(mutex_);
        // Tests the ring itself, not ringLength_: update may have changed the length since
        // nextBuffer, but the buffer handed out belongs to the ring as it stands.
        if (!ring_.empty()) {
            const uint64_t n = ring_.size();
            const uint64_t written = writeIndex_.load();
            ring_[written].metadata = std::move(metadata);
            const uint64_t next = (written + 1) % n;
            writeIndex_ = next;
            // Until the ring has filled, frames pass on at once; then each submission passes on
            // the frame of n - 1 submissions earlier.
            uint64_t chosen = written;
            // With n = 3, submissions 0 and 1 pass on their own pictures, submission 2 passes on
            // picture 0 and submission 3 picture 1.
            if (next == readIndex_.load()) {
                chosen = readIndex_.load();
                readIndex_ = (chosen + 1) % n;
            }
            DelayBuffer& buffer = ring_[chosen];
            if (buffer.stale) return;
            Frame* frame = w_ == kNone ? acquireWriteSlot() : nullptr;
            MIRN_ASSERT(w_ != kNone);
            UploadSlot& slot = slots_[w_];
            // When the sizes differ the copy is skipped, yet the slot is still published, which is
            // how update comes to replace a buffer of the old size.
            if (frame != nullptr && slot.mapped != nullptr &&
                static_cast<int64_t>(buffer.bytes.size()) == slot.pbo->size()) {
                std::memcpy(slot.mapped, buffer.bytes.data(), buffer.bytes.size());
            }
            slot.metadata = std::move(buffer.metadata);
            reset_metadata(buffer.metadata);
        } else if (w_ == kNone) {
            MIRN_LOG_ERROR("%s image transfer: a frame was submitted without a buffer", video_capture_format_name(format_));
            return;
        } else {
            slots_[w_].metadata = std::move(metadata);
        }
        slots_[w_].submitTime = now;

        const float interval = MIRN_CAST(float, now - lastSubmitTime_.load());
        const float average = averageInterval_.load();
        // Moving average that takes one tenth of each new deviation: an average of 0.040 s
        // followed by an interval of 0.020 s gives 0.038 s.
        averageInterval_ = average + 0.1f * (interval - average);
        lastSubmitTime_ = now;
        history_.lock()->push_back(now);
        publishWriteSlot();
    }
    notifier_.notify();
}

// The caller holds mutex_. acquireWriteSlot leaves R2 empty and only this method fills it, so
// finding both taken means the roles are corrupt.
void ImageTransfer::publishWriteSlot() {
    if (r1_ == kNone) {
        r1_ = w_;
    } else if (r2_ == kNone) {
        r2_ = w_;
    } else {
        illegal_state();
    }
    w_ = kNone;
}

bool ImageTransfer::update(const ImageTransferSettings& settings, double now) {
    MIRN_ASSERT_THREAD(kThreadRender);
    {
        std::lock_guard lock(mutex_);
        if (!sizeApplied_) {
            byteSize_ = pendingByteSize_;
            width_ = packed_width(pendingPackedSize_);
            height_ = packed_height(pendingPackedSize_);
            sizeApplied_ = true;
            createTextures();
        }
    }
    // A negative count from a settings file means no delay.
    ringLength_ = std::max(settings.delay_frames, 0);

    // Goes on only for a frame time not used before that is at least the margin old: with t =
    // 10.000 and a margin of 0.005, now = 10.003 waits and now = 10.006 passes.
    if (settings.frame_group_coherence_active) {
        double t = lastSubmitTime_.load();
        if (!settings.frame_group_coherence_master_uuid.isNil()) {
            ImageTransferApi* master =
                services_.findCapture ? services_.findCapture(settings.frame_group_coherence_master_uuid) : nullptr;
            t = master != nullptr ? master->lastFrameTime() : 0.0;
        }
        if (std::abs(t - lastMasterFrameTime_) <= kTimeEpsilon || t + settings.frame_group_coherence_margin_s > now) {
            return false;
        }
        lastMasterFrameTime_ = t;
    }

    int uploading = kNone;
    const bool readMapped = convertsMapped(settings);
    BufferDescriptor mappedPicture;  // the picture over its mapped buffer, for convertMapped
    bool taken = false;
    {
        std::lock_guard lock(mutex_);
        taken = r1_ != kNone;
    }
    if (!taken) {
        updateDetector(false, settings);
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // Only the render thread clears R1, so the frame seen above is still there.
        if (r2_ != kNone) {
            // The older picture is skipped. Its slot is still A or B and still mapped, so capture
            // can write it again at once.
            r1_ = r2_;
            r2_ = kNone;
        }
        UploadSlot& ready = slots_[r1_];
        lastUploadedSubmitTime_ = ready.submitTime;
        const bool fits = ready.pbo->size() == std::max<int64_t>(byteSize_, 1);
        if (readMapped && fits && ready.mapped != nullptr) {
            // Described again here, with the sizes this update applies: the capture's copy of
            // the record is its own.
            describe(mappedPicture, ready.mapped);
        } else {
            // GL cannot take an upload from a buffer that is still mapped this way.
            ready.pbo->unmap();
            ready.mapped = nullptr;
        }
        {
            auto last = lastUploadedMetadata_.lock();
            // Swapping hands the slot the previous record's storage, which the reset below keeps
            // for later frames.
            std::swap(*last, ready.metadata);
        }
        reset_metadata(ready.metadata);
        if (fits) {
            uploading = r1_;
        } else {
            ready.pbo = std::make_unique<Pbo>(PboType::Unpack, std::max<int64_t>(byteSize_, 1));
        }
        // C, uploaded one update ago, is done on the GPU's side: it becomes a capture slot.
        slots_[c_].mapped = static_cast<uint8_t*>(slots_[c_].pbo->map(PboAccess::Write));
        // With A = 0, B = 1, C = 2 and R1 = 0 the roles become A = 2, B = 1, C = 0. A slot being
        // written is neither R1 nor C, so the rotation leaves it alone.
        if (r1_ == a_) {
            a_ = c_;
        } else if (r1_ == b_) {
            b_ = c_;
        } else {
            illegal_state();
        }
        c_ = r1_;
        r1_ = kNone;
    }
    // The slot is C now, which no capture thread touches: convert without holding the mutex.
    if (uploading != kNone) {
        UploadSlot& slot = slots_[uploading];
        if (slot.mapped != nullptr) {
            // Reads the mapped memory, so it has to come before unmap.
            convertMapped(mappedPicture.frame, settings);
            slot.pbo->unmap();
            slot.mapped = nullptr;
        } else {
            convert(*slot.pbo, settings);
        }
    }
    updateDetector(true, settings);
    return true;
}

void ImageTransfer::updateDetector(bool newFrame, const ImageTransferSettings& settings) {
    const GpuDropDetector::Change compared = comparedChange_;
    // Cleared ahead of the early return, so that one comparison result counts for one call only.
    comparedChange_ = GpuDropDetector::Change::none;
    if (!detector_.valid()) return;
    // The picture the renderers draw (the filter's output when the stream filters).
    const bool filtered = settings.apply_filter && filter_.valid();
    if (newFrame && compared != GpuDropDetector::Change::none && !filtered) {
        detector_.updateCompared(outputTexture(), settings.black_frame_timeout_ms, compared);
    } else {
        detector_.update(texture(settings, 0), settings.black_frame_timeout_ms, newFrame);
    }
}

void ImageTransfer::applyFilter(const ImageTransferSettings& settings, const Texture& output) {
    if (!settings.apply_filter || !filter_.valid()) return;
    const ViewportRect viewport = get_viewport();
    set_blending(false, BlendFactor::One, BlendFactor::Zero);
    filter_.apply(settings.filter, output);
    set_viewport_rect(viewport);
}

// Only kind 0 has a picture; any other kind gets an empty texture. The filtered picture is as
// recent as the last applyFilter call.
Texture ImageTransfer::texture(const ImageTransferSettings& settings, int32_t kind) {
    if (kind != 0) return Texture();
    if (settings.apply_filter && filter_.valid()) return filter_.outputTexture();
    return outputTexture();
}

ImageTransferStatus ImageTransfer::status() {
    ImageTransferStatus status;
    const int32_t n = ringLength_.load();
    status.bufferCount = n;
    if (n > 0) {
        // Read without mutex_, so the count is a momentary figure. With n = 4, w = 2 and r = 3 the
        // write index stands just behind the read index and the ring counts as full, 4; w = 1 and
        // r = 3 gives 4 - 3 + 1 = 2.
        const int64_t w = static_cast<int64_t>(writeIndex_.load());
        const int64_t r = static_cast<int64_t>(readIndex_.load());
        if ((w + 1) % n == r) {
            status.bufferedFrames = n;
        } else if (w < r) {
            status.bufferedFrames = static_cast<int32_t>(n - r + w);
        } else {
            status.bufferedFrames = static_cast<int32_t>(w - r);
        }
    }
    status.history = &history_;
    status.hasUploaded = std::abs(lastUploadedSubmitTime_.load() - creationTime_) > kTimeEpsilon;
    return status;
}

// Estimates the interval and lets it grow while frames stay away. With an average of 0.02 s, a
// wait of 0.01 s returns 0.02, a wait of 0.1 s returns 0.06, and from ten averages (0.2 s) on the
// result is -1, meaning no usable rate.
float ImageTransfer::frameInterval(double now) const {
    const float average = averageInterval_.load();
    const float since = MIRN_CAST(float, now - lastSubmitTime_.load());
    if (average > since) return average;
    if (since < 10.0f * average) return average + (since - average) * 0.5f;
    return -1.0f;
}

FrameMetadataOption ImageTransfer::lastUploadedMetadata() { return *lastUploadedMetadata_.lock(); }

int32_t ImageTransfer::takeNewFrameFlag() {
    std::lock_guard lock(mutex_);
    // Leaves the flag raised while a second picture waits in R2, so that one is still announced on
    // the next call.
    return notifier_.exchange(r2_ != kNone ? 1 : 0);
}

}  // namespace Mirn
