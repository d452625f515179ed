#pragma once
// Mirn::VideoCaptureHwDecode: the source of the stream input type "nvdec". It receives nothing
// itself: producers push coded access units into its hardware-decoder transfer's capture face
// (codedFrameInput), and the stream shows what the decoder makes of them. The decoder is made
// for the stream's `video.image_transfer.nvdec_codec` at creation; a change of codec or decode
// surfaces takes effect when the source is created again. Without a usable decoder the source
// still exists and its transfer says "Invalid Decoder".
//
// Threads: as VideoCaptureBase; codedFrameInput's pushes from the producer's one thread.

#include <memory>

#include "modules/video_capture/video_capture.h"
#include "modules/video_decoder/image_transfer_hw_decoder.h"

namespace Mirn {

class VideoCaptureHwDecode final : public VideoCaptureBase {
public:
    // Render thread.
    VideoCaptureHwDecode(Engine& engine, const Config::PanoramaVideoStream& stream);
    ~VideoCaptureHwDecode() override;

    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream& stream) override;
    // Writes the decoded picture's size into `video.width` and `video.height` once there is one.
    void update(const UpdateContext& context, Config::PanoramaVideoStream& stream) override;
    const char* name() const override { return "HW Decode"; }

    ImageTransferHwDecThreadedApi* codedFrameInput();

private:
    struct Record {
        Engine* engine = nullptr;
        ImageTransferHwDecoder transfer;
    };
    std::unique_ptr<Record> record_;
};

// The fields of a stream's image-transfer record that the hardware-decoder transfer reads.
ImageTransferSettings hw_decoder_transfer_settings(const Config::PanoramaVideoStream& stream);

// Writes the decoded picture's size into the stream's `video.width` and `video.height` once the
// transfer shows one (not its black 1x1 fallback). Render thread.
void write_decoded_size(Engine& engine, ImageTransferHwDecoder& transfer, Config::PanoramaVideoStream& stream);

// "H.264", "HEVC (H.265)", "MJPEG".
const char* received_codec_name(Config::NvdecCodec codec);

}  // namespace Mirn
