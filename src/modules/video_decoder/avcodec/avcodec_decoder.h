#pragma once
// Mirn::AvcodecDecoder: the decoder of machines without NVDEC or an Intel GPU. It takes the
// place of the Direct3D 11 decoder of Windows builds and keeps its contract: coded H.264, H.265
// or Motion JPEG access units are decoded by libavcodec on the decoder's own thread (through
// VA-API where the machine has a VA-API device, otherwise in software), every picture is copied
// once into the mapped pixel buffer of a planar-YUV or NV12 image transfer that the decoder
// owns, and the render thread converts the newest picture into the RGB output texture with the
// transfer's OpenGL conversion pass ("yuv_to_rgb" / "nv12_to_rgb").
//
// Latency over completeness: low-delay decoding (no frame threading, no reorder buffering
// beyond what the stream needs), one waiting coded frame. Bad input never ends the program:
// a frame libavcodec refuses or reports corrupt is logged (first occurrence, then every 100th)
// and dropped, and the next good frame decodes normally.
//
// Threads: as Mirn::Decoder. The decode thread ("AVCodec Decode") owns every libavcodec object.

#include <memory>

#include "graphics/gl/tex.h"
#include "modules/video_decoder/decoder.h"

namespace Mirn {

struct TransferServices;

class AvcodecDecoder final : public Decoder {
public:
    struct Impl;

    // Render thread. Never empty: a codec that cannot be opened shows later as a decoder that
    // never produces a picture (its thread logs why and ends). withVaapi false keeps decoding in
    // software even where VA-API is present.
    static std::unique_ptr<AvcodecDecoder> create(const TransferServices& services, Config::NvdecCodec codec,
                                                  TextureFilter filter, DecodedFrameCallback callback, void* user,
                                                  bool withVaapi = true);

    explicit AvcodecDecoder(std::unique_ptr<Impl> impl);
    ~AvcodecDecoder() override;  // render thread: stops and joins the decode thread
    AvcodecDecoder(const AvcodecDecoder&) = delete;
    AvcodecDecoder& operator=(const AvcodecDecoder&) = delete;

    bool isValid() const override { return impl_ != nullptr; }
    void decode(CodedFrame&& frame, int32_t timeoutMs) override;
    void tryDecode(CodedFrame&& frame) override;
    bool decodeWhenFree(CodedFrame& frame, int32_t timeoutMs) override;
    uint64_t framesLost() const override;

    bool uploadDecodedImageToGl() override;
    Texture texture() override;
    bool isReady() const override;
    std::string colorFormatName() override;
    FrameMetadataOption lastFrameMetadata() override;
    const char* name() const override { return "libavcodec"; }
    bool lastPictureFlag() const override;

    // Whether the decode thread runs (false once it ended after a set-up failure).
    bool running() const;
    // Whether the pictures come from a VA-API device (known once isReady()).
    bool usesVaapi() const;
    // Pictures libavcodec decoded, pictures handed to the render thread's transfer (fewer when
    // the render thread did not take them in time) and coded frames dropped as bad (any thread).
    int64_t decodedPictures() const;
    int64_t publishedPictures() const;
    int64_t rejectedFrames() const;

private:
    std::unique_ptr<Impl> impl_;
};

// Colour format of a decoded picture from its AVColorSpace and AVColorRange values: BT.709
// gives the HD formats, SMPTE 170M and BT.470BG (the same BT.601 matrix) the SD formats, the
// full (JPEG) range the full variants; any other matrix HD reduced.
ColorFormat avcodec_color_format(int32_t colorspace, int32_t range);

}  // namespace Mirn
