#pragma once
// Mirn::ImageTransferHwDecoder: the image transfer of every source that delivers coded video
// (LLTP, the hardware-decode source, RTP and RTSP, GStreamer with coded output, raw-recording
// playback, plug-ins). Capture threads push coded access units into it; it holds them back by
// `delay_frames` frames (at most kMaxDelayFrames, whatever a settings file says), feeds the due
// ones to the decoder that the factory chose, and on the render thread offers the decoded
// picture (optionally filtered), the metadata that travelled with it, timing statistics and
// frozen-input detection like every other transfer. A default-constructed transfer is a valid
// empty one that answers every query with nothing.
//
// Threads: the capture face (ImageTransferHwDecThreadedApi) on the one pushing thread of the
// source; init, the render face and destruction on the render thread. The frame queue mutex is
// held only to append and take frames, never while the decoder is called.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "sync/image_transfer_api.h"
#include "sync/image_transfer_settings.h"

namespace Mirn {

class Decoder;
struct TransferServices;

class ImageTransferHwDecThreadedApi {
public:
    virtual ~ImageTransferHwDecThreadedApi() = default;
    // Copies the bytes, queues the frame and hands the due frames to the decoder, waiting at
    // most half an average frame interval (1..100 ms) for it. A negative length is our bug.
    virtual void pushCodedFrame(const uint8_t* data, int32_t length, FrameMetadataOption&& metadata) = 0;
    // The same without waiting (a busy decoder loses the frame); Motion JPEG decodes every third.
    virtual void tryPushCodedFrame(const uint8_t* data, int32_t length, FrameMetadataOption&& metadata) = 0;
    // The same, waiting as long as the decoder needs until it took each due frame, or until
    // `cancel` is set (checked every 100 ms): the pace of a source that is not live (a file) is
    // the decoder's, and no frame is lost.
    virtual void pushCodedFrameHeld(const uint8_t* data, int32_t length, FrameMetadataOption&& metadata,
                                    const std::atomic<bool>& cancel) = 0;
    virtual Config::NvdecCodec codec() const = 0;
    virtual bool isInitialized() const = 0;
};

// One entry of the decode history: the frame number of a decoded frame's metadata and the
// decoder's picture flag at its upload; bytes 3-15 zero.
struct DecodeHistoryEntry {
    uint16_t frameNumber = 0;
    uint8_t pictureFlag = 0;
    uint8_t reserved[13] = {};
};
static_assert(sizeof(DecodeHistoryEntry) == 16);

class ImageTransferHwDecoder : public ImageTransferApi, public ImageTransferHwDecThreadedApi {
public:
    static constexpr int32_t kMaxDelayFrames = 120;
    static constexpr int32_t kHistoryLength = 64;

    ImageTransferHwDecoder();
    ~ImageTransferHwDecoder() override;
    ImageTransferHwDecoder(ImageTransferHwDecoder&&) noexcept;
    ImageTransferHwDecoder& operator=(ImageTransferHwDecoder&&) noexcept;

    // Render thread: a transfer for `nvdec_codec` with the factory's decoder (possibly none).
    void init(const TransferServices& services, const ImageTransferSettings& settings);
    // Render thread: the same with a decoder made elsewhere (null: none).
    void init(const TransferServices& services, const ImageTransferSettings& settings,
              std::unique_ptr<Decoder> decoder);
    void reset();
    // Render thread, after init: until the first picture the transfer shows the drop detector's
    // "No Signal" card (once the detector's time-out has passed), at `size` (the stream's last
    // known size; 1280 x 720 when none), as a frozen source does. For sources that may never
    // deliver (a network source whose peer is gone).
    void showNoSignalBeforeFirstPicture(Vec2i size);
    // Whether the texture is that card, not a picture.
    bool showsNoSignalCard() const;

    // Capture face.
    void pushCodedFrame(const uint8_t* data, int32_t length, FrameMetadataOption&& metadata) override;
    void tryPushCodedFrame(const uint8_t* data, int32_t length, FrameMetadataOption&& metadata) override;
    void pushCodedFrameHeld(const uint8_t* data, int32_t length, FrameMetadataOption&& metadata,
                            const std::atomic<bool>& cancel) override;
    Config::NvdecCodec codec() const override;
    bool isInitialized() const override { return impl_ != nullptr; }

    // Render face.
    bool update(const ImageTransferSettings& settings, double now) override;
    Texture texture(const ImageTransferSettings& settings, int32_t kind) override;
    int32_t width() const override;
    int32_t height() const override;
    uint64_t packedSize() const override;
    ImageTransferStatus status() override;
    float frameInterval(double now) const override;
    double lastFrameTime() const override;
    double lastUploadTime() const override;
    FrameMetadataOption lastUploadedMetadata() override;
    NewFrameNotifier* newFrameNotifier() override;
    int32_t takeNewFrameFlag() override;
    GpuDropDetector* gpuDropDetector() override;
    // The decoder's name, or "Invalid Decoder" without one.
    const char* displayName() const override;

    // The decoder (null without one) and its last 64 results, oldest first.
    Decoder* decoder() const;
    std::array<DecodeHistoryEntry, kHistoryLength> decodeHistory() const;
    // Render thread (the GUI): the Motion JPEG skip count, taken by the next push.
    void setSkipFrames(int32_t skipFrames);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
