#pragma once
// The way from a decode thread's pictures in system memory to an RGB texture, shared by the
// decoders that decode into CPU memory (libavcodec, oneVPL): the decode thread copies each
// picture once into the mapped pixel buffer of a planar-YUV or NV12 image transfer, and the
// render thread uploads the newest one and converts it with the transfer's OpenGL pass
// ("yuv_to_rgb" / "nv12_to_rgb", in the picture's colour format). The transfer owns GL objects,
// so the render thread (re)creates it whenever the decode thread asks for another format or
// size; pictures that arrive before it fits are refused (NoTransfer) and the decoder may offer
// them again.
//
// Threads: publish on the decode thread; upload, texture and the queries on the render thread.

#include <atomic>
#include <memory>
#include <vector>

#include "modules/video_decoder/decoder.h"
#include "sync/image_transfer_formats.h"
#include "utils/mutex.h"

namespace Mirn {

class DecodedPictureTransfer {
public:
    struct Shape {
        VideoCaptureFormat format = VideoCaptureFormat::invalid;
        int32_t width = 0;
        int32_t height = 0;
        bool operator==(const Shape&) const = default;
    };
    enum class Result { Done, Dropped, NoTransfer };

    DecodedPictureTransfer(const TransferServices& services, TextureFilter filter);

    // Decode thread: asks for a transfer of `shape`; when the current one fits, `fill(Frame&)`
    // copies the picture into its next buffer (false: the picture is dropped) and the buffer is
    // submitted with the metadata and colour format.
    template <typename Fill>
    Result publish(const Shape& shape, ColorFormat color, const FrameMetadataOption& metadata, Fill&& fill) {
        *wanted_.lock() = shape;
        // The transfer's own hand-over lets this thread fill a buffer while the render thread
        // converts the previous picture: the mutex guards only the pointer.
        const std::shared_ptr<ImageTransferFormatMember> target = *transfer_.lock();
        if (!matches(target.get(), shape)) return Result::NoTransfer;
        Frame* buffer = target->nextBuffer();
        if (buffer == nullptr) return Result::Dropped;
        const bool filled = fill(*buffer);
        FrameMetadataOption copy = filled ? metadata : FrameMetadataOption::none();
        target->submitFrame(std::move(copy));
        if (!filled) return Result::Dropped;
        colorFormat_ = static_cast<int32_t>(color);
        return Result::Done;
    }

    // Render thread: makes the transfer fit the newest picture's shape (replaced: true when it
    // was made anew, so the decode thread may offer a refused picture again) and uploads the
    // newest picture; true when one was uploaded.
    bool upload(bool& replaced);
    // The RGB output, or the engine's black texture before the first upload.
    Texture texture();
    FrameMetadataOption lastMetadata() const { return lastUploaded_; }
    ColorFormat uploadedColorFormat() const { return uploadedColor_; }

private:
    static bool matches(const ImageTransferFormatMember* transfer, const Shape& shape);

    TransferServices services_;
    TextureFilter filter_;
    Mutex<Shape> wanted_{"DecodeThreadShared::frameInfo"};
    Mutex<std::shared_ptr<ImageTransferFormatMember>> transfer_{"DecodeThreadShared::nv12Convert"};
    std::atomic<int32_t> colorFormat_{static_cast<int32_t>(ColorFormat::y_cb_cr_hd_reduced)};

    // Render thread. Replaced transfers wait here until the decode thread lets go of them, so
    // their GL objects are always released on the render thread.
    std::shared_ptr<ImageTransferFormatMember> current_;
    std::vector<std::shared_ptr<ImageTransferFormatMember>> retired_;
    ImageTransferSettings settings_;
    FrameMetadataOption lastUploaded_;
    ColorFormat uploadedColor_ = ColorFormat::y_cb_cr_hd_reduced;
    bool uploadedOnce_ = false;
};

}  // namespace Mirn
