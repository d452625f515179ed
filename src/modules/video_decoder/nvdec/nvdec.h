#pragma once
// Mirn::Nvdec: the decoder of NVIDIA GPUs. Its decode thread ("NVDEC Decode") runs the NVDEC
// video parser over the coded frames handed to it, in a CUDA context of its own; the parser's
// callbacks create, reconfigure or re-create the NVDEC decoder per sequence and decode the
// pictures. On the render thread the newest picture is converted from NV12 to RGBA by a CUDA
// kernel straight into a pixel-buffer object registered with CUDA, then copied into the output
// texture: no picture passes through system memory. Every CUDA or NVDEC failure is logged with
// the result's name and stops the decoder for good (its ok flag); nothing is retried.
//
// Threads: as Mirn::Decoder.

#include <memory>

#include "common/cuda/nvcuvid_api.h"
#include "graphics/gl/tex.h"
#include "modules/video_decoder/decoder.h"

namespace Mirn {

struct TransferServices;

class Nvdec final : public Decoder {
public:
    struct Impl;

    // Render thread. Empty, with an error logged, when CUDA was never loaded in this process (no
    // NVIDIA driver), NVCUVID is missing, or there is no CUDA device. A negative number of
    // decode surfaces counts as 0 (the parser then picks its own).
    static std::unique_ptr<Nvdec> create(const TransferServices& services, int32_t maxDecodeSurfaces,
                                         Config::NvdecCodec codec, TextureFilter filter, DecodedFrameCallback callback,
                                         void* user);

    explicit Nvdec(std::unique_ptr<Impl> impl);
    ~Nvdec() override;
    Nvdec(const Nvdec&) = delete;
    Nvdec& operator=(const Nvdec&) = delete;

    bool isValid() const override { return impl_ != nullptr; }
    void decode(CodedFrame&& frame, int32_t timeoutMs) override;
    void tryDecode(CodedFrame&& frame) override;
    uint64_t framesLost() const override;

    bool uploadDecodedImageToGl() override;
    Texture texture() override;
    bool isReady() const override;
    std::string colorFormatName() override;
    FrameMetadataOption lastFrameMetadata() override;
    const char* name() const override { return "NVDEC"; }
    bool lastPictureFlag() const override;

private:
    std::unique_ptr<Impl> impl_;
};

// Colour format of an NVDEC sequence from its signalled colour primaries (1 BT.709, 6 SMPTE
// 170M) and range; other primaries give HD full and set `fallback`.
ColorFormat nvdec_color_format(int32_t colorPrimaries, bool fullRange, bool& fallback);

// The sequence that an H.264 access unit announces in its leading sequence parameter set (after
// any access-unit delimiters), so the decoder is prepared before the parser reports it; false
// when the unit does not start with a parameter set that parses. The coded size is the picture
// size rounded up to whole macroblocks and the display area is the picture itself, as the
// parser's own report has them (a report that differed would re-create the decoder at once).
bool nvdec_format_from_sps(const uint8_t* data, size_t size, cuda::CUVIDEOFORMAT& format);

}  // namespace Mirn
