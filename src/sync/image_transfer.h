#pragma once
// Mirn::ImageTransfer: the hand-over of uncompressed pictures from a capture thread to the
// render thread through three pixel-buffer objects (A, B on the capture side, mapped for
// writing; C on the GPU side), so neither thread waits for the other: the capture writes
// straight into mapped GPU memory (one CPU copy), the render thread uploads from it and maps a
// slot again only one update later. At most two pictures wait; a third replaces the older one.
// An optional delay ring holds back `delay_frames` - 1 submissions. The per-format subclasses
// create the textures and convert the uploaded picture into RGB(A).
//
// Threads: the capture face (ImageTransferThreadedApi) on the producing thread, the render face
// (ImageTransferApi) and construction/destruction on the render thread (GL objects). The slots,
// ring and sizes sit behind the transfer mutex, held only for bookkeeping (and, with a delay
// ring, for one frame copy). Nothing is allocated per frame unless the size or the ring length
// changes.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "graphics/detector/gpu_drop_detector.h"
#include "graphics/gl/pbo.h"
#include "graphics/texture/image_filter.h"
#include "sync/image_transfer_api.h"
#include "sync/image_transfer_settings.h"
#include "sync/transfer_services.h"

namespace Mirn {

class ImageTransfer : public ImageTransferApi, public ImageTransferThreadedApi {
public:
    // A buffer of this transfer's format at `data`, described by `frame`.
    struct BufferDescriptor {
        uint8_t* data = nullptr;
        Frame frame;
    };

    ~ImageTransfer() override;

    // Render face.
    bool update(const ImageTransferSettings& settings, double now) override;
    Texture texture(const ImageTransferSettings& settings, int32_t kind) override;
    int32_t width() const override;
    int32_t height() const override;
    uint64_t packedSize() const override;
    ImageTransferStatus status() override;
    float frameInterval(double now) const override;
    double lastFrameTime() const override { return lastSubmitTime_.load(); }
    double lastUploadTime() const override { return lastUploadedSubmitTime_.load(); }
    FrameMetadataOption lastUploadedMetadata() override;
    NewFrameNotifier* newFrameNotifier() override { return &notifier_; }
    int32_t takeNewFrameFlag() override;
    GpuDropDetector* gpuDropDetector() override { return detector_.valid() ? &detector_ : nullptr; }
    const char* displayName() const override { return video_capture_format_name(format_); }
    // Whether the output filter exists (the settings panel shows its section only then).
    bool hasImageFilter() const { return filter_.valid(); }

    // Capture face.
    VideoCaptureFormat format() const override { return format_; }
    Frame* nextBuffer() override;
    bool analyzeFrame(const Frame& frame) override { return analyzeFrameImpl(frame); }
    void submitFrame(FrameMetadataOption&& metadata) override;

    // The output texture the converters draw (the input texture for the direct formats).
    virtual Texture outputTexture() const = 0;

protected:
    // Render thread. byteSize: bytes of one frame of `format` at `packedSize` (the subclass's).
    ImageTransfer(const TransferServices& services, uint64_t packedSize, int64_t byteSize, VideoCaptureFormat format,
                  TextureFilter textureFilter, bool withDetectorAndFilter);

    // The shared part of requestFrameSize: a later request replaces a pending one.
    void requestSize(int64_t byteSize, uint64_t packedSize);

    // (Re)creates the input and output textures for the current size (render thread).
    virtual void createTextures() = 0;
    // Fills the planes, sizes and strides of descriptor.frame for a buffer at descriptor.data.
    virtual void planeLayout(BufferDescriptor& descriptor) const = 0;
    // Uploads the picture in `pbo` and produces the output texture (render thread).
    virtual void convert(const Pbo& pbo, const ImageTransferSettings& settings) = 0;
    // Whether this update converts the picture on the CPU, reading it from its pixel buffer while
    // that is still mapped (convertMapped), instead of uploading the buffer (convert).
    virtual bool convertsMapped(const ImageTransferSettings&) const { return false; }
    // Produces the output texture from `picture`, a frame over the mapped pixel buffer (render
    // thread; the buffer is unmapped afterwards).
    virtual void convertMapped(const Frame& /*picture*/, const ImageTransferSettings& /*settings*/) {}
    virtual bool analyzeFrameImpl(const Frame&) { return false; }

    // Runs the image filter on the output when the settings ask for it.
    void applyFilter(const ImageTransferSettings& settings, const Texture& output);
    // convertMapped's comparison of the new picture with the one before: the frozen-picture
    // check of this update takes it instead of comparing on the GPU, unless the stream shows the
    // image filter's output (which it must compare itself).
    void reportComparedChange(GpuDropDetector::Change change) { comparedChange_ = change; }

    const TransferServices& services() const { return services_; }
    int32_t currentWidth() const { return width_; }
    int32_t currentHeight() const { return height_; }
    TextureFilter textureFilter() const { return textureFilter_; }

private:
    struct UploadSlot {
        std::unique_ptr<Pbo> pbo;
        uint8_t* mapped = nullptr;
        BufferDescriptor buffer;  // the frame handed to the capture, over `mapped`
        double submitTime = 0.0;
        FrameMetadataOption metadata;
    };
    struct DelayBuffer {
        bool stale = true;
        std::vector<uint8_t> bytes;
        FrameMetadataOption metadata;
    };
    static constexpr int kNone = -1;

    // Picks W (under the transfer mutex); null when W's Pbo has an old size (W stays taken).
    Frame* acquireWriteSlot();
    void describe(BufferDescriptor& descriptor, uint8_t* data) const;
    void publishWriteSlot();
    void updateDetector(bool newFrame, const ImageTransferSettings& settings);

    TransferServices services_;
    double creationTime_ = 0.0;

    mutable std::mutex mutex_;  // the transfer mutex
    UploadSlot slots_[3];
    std::vector<DelayBuffer> ring_;
    std::atomic<uint64_t> writeIndex_{0};
    std::atomic<uint64_t> readIndex_{0};
    std::atomic<int32_t> ringLength_{0};
    BufferDescriptor ringBuffer_;
    int a_ = 0, b_ = 1, c_ = 2;
    int w_ = kNone, r1_ = kNone, r2_ = kNone;

    std::atomic<double> lastSubmitTime_{0.0};
    std::atomic<double> lastUploadedSubmitTime_{0.0};
    std::atomic<float> averageInterval_{0.0f};
    FrameTimeHistory history_;
    Mutex<FrameMetadataOption> lastUploadedMetadata_;
    NewFrameNotifier notifier_;
    GpuDropDetector detector_;

    bool sizeApplied_ = true;  // false while a requested size waits for the next update
    int64_t pendingByteSize_ = 0;
    uint64_t pendingPackedSize_ = 0;

    int32_t width_ = 0;
    int32_t height_ = 0;
    int64_t byteSize_ = 0;
    TextureFilter textureFilter_ = TextureFilter::Mipmap;
    VideoCaptureFormat format_ = VideoCaptureFormat::invalid;
    ImageFilter filter_;
    double lastMasterFrameTime_ = 0.0;
    GpuDropDetector::Change comparedChange_ = GpuDropDetector::Change::none;
};

// A transfer of the member class for the format at the packed size, with a mipmapped output;
// null for a value outside the enumeration. The invalid format is a caller's bug (fatal).
// Render thread.
std::unique_ptr<ImageTransfer> instance_image_transfer(const TransferServices& services, VideoCaptureFormat format,
                                                       uint64_t packedSize);
// The same with a chosen output filter.
std::unique_ptr<ImageTransfer> instance_image_transfer(const TransferServices& services, VideoCaptureFormat format,
                                                       uint64_t packedSize, TextureFilter outputFilter);

}  // namespace Mirn
