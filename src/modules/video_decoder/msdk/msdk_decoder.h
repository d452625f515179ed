#pragma once
// Mirn::MsdkDecoder: the decoder of Intel GPUs, through the oneVPL dispatcher (libvpl). Coded
// H.264, H.265 or Motion JPEG access units are decoded on the decoder's thread into NV12
// surfaces in system memory (oneVPL allocates them); each picture is copied once into the NV12
// image transfer of a DecodedPictureTransfer, whose OpenGL pass converts it to RGB on the render
// thread. oneVPL is set up lazily from the first frame whose header parses, and again after the
// stream's parameters change. Display name "Intel".
//
// Threads: as Mirn::Decoder.

#include <memory>
#include <string>

#include "graphics/gl/tex.h"
#include "modules/video_decoder/decoder.h"

namespace Mirn {

struct TransferServices;

class MsdkDecoder final : public Decoder {
public:
    struct Impl;

    // Render thread. Empty, with an error logged, when the dispatcher finds no oneVPL
    // implementation (no Intel GPU or driver).
    static std::unique_ptr<MsdkDecoder> create(const TransferServices& services, Config::NvdecCodec codec,
                                               TextureFilter filter, DecodedFrameCallback callback, void* user);

    explicit MsdkDecoder(std::unique_ptr<Impl> impl);
    ~MsdkDecoder() override;
    MsdkDecoder(const MsdkDecoder&) = delete;
    MsdkDecoder& operator=(const MsdkDecoder&) = delete;

    bool isValid() const override { return impl_ != nullptr; }
    void decode(CodedFrame&& frame, int32_t timeoutMs) override;
    void tryDecode(CodedFrame&& frame) override;
    uint64_t framesLost() const override;

    bool uploadDecodedImageToGl() override;
    Texture texture() override;
    bool isReady() const override;
    std::string colorFormatName() override;
    FrameMetadataOption lastFrameMetadata() override;
    const char* name() const override { return "Intel"; }
    bool lastPictureFlag() const override;

private:
    std::unique_ptr<Impl> impl_;
};

// "MFX_ERR_MORE_DATA: expect more data at input" and the like; "Unknown Error" otherwise.
std::string mfx_status_text(int32_t status);

// Colour format of a oneVPL stream from its signalled colour primaries and range flag.
ColorFormat msdk_color_format(int32_t colorPrimaries, int32_t videoFullRange);

}  // namespace Mirn
