#pragma once
// The members of the pixel-format family: one transfer per Mirn::VideoCaptureFormat, each
// deciding the byte size of a frame, the layout of the buffer a capture fills, the GL texture
// the picture is uploaded into and the fragment shader that turns it into the RGB(A) output
// ("nv12_to_rgb", "bayer_to_rgb" with its pattern and HQ defines, ...). RGB and RGBA upload
// straight into their output. The table of members lives in the .cpp; RAW10 has a pipeline of
// its own (image_transfer_raw10.h). Render thread, except the capture face.
//
// Where the conversions run on the CPU (TransferServices::conversionPlace), the output is RGBA8
// for every format, and the formats whose CPU conversion is libyuv's (RGB orders, grey, 4:2:2
// and 4:2:0 YCbCr) are converted from the mapped pixel buffer with frame_to_rgba, their mip
// levels made by a box filter and uploaded; the others keep their conversion pass.

#include <vector>

#include "graphics/gl/fbo.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "sync/image_transfer.h"
#include "types/frame/frame_to_rgba.h"
#include "types/frame/rgba_mip_levels.h"

namespace Mirn {

class ShaderFactory;

// Bytes of one w x h frame in a transfer of the format (yuv and nv12 (w x h) x 3 / 2, raw10
// (w x h) x 5 / 4, v210 h x its row bytes, ...); 0 for an invalid format.
int64_t transfer_byte_size(VideoCaptureFormat format, int32_t width, int32_t height);

// The conversion choices of a stream's transfer settings as frame_to_rgba takes them (no RAW10
// look-up table).
FrameConversion frame_conversion_of(const ImageTransferSettings& settings);

class ImageTransferFormatMember : public ImageTransfer {
public:
    // withDetectorAndFilter: the factory passes true; a decoder that only needs the conversion
    // (the Intel decoder's NV12 pictures) passes false.
    ImageTransferFormatMember(const TransferServices& services, VideoCaptureFormat format, uint64_t packedSize,
                              TextureFilter textureFilter, bool withDetectorAndFilter);
    ~ImageTransferFormatMember() override;

    void requestFrameSize(uint64_t packedSize) override;
    Texture outputTexture() const override { return output_; }
    Texture inputTexture() const { return input_; }
    // Conversion shaders built so far (a Bayer member rebuilds on a pattern or HQ change).
    int32_t shaderBuilds() const { return shaderBuilds_; }
    // Whether this member converts on the CPU where it can (decided at creation).
    bool convertsOnCpu() const { return onCpu_; }

protected:
    void createTextures() override;
    void planeLayout(BufferDescriptor& descriptor) const override;
    void convert(const Pbo& pbo, const ImageTransferSettings& settings) override;
    bool convertsMapped(const ImageTransferSettings& settings) const override;
    void convertMapped(const Frame& picture, const ImageTransferSettings& settings) override;

    // Draws the full-screen quad with `shader` into the output texture.
    void drawIntoOutput(Shader& shader);
    ShaderFactory& shaders() const;
    void countShaderBuild() { ++shaderBuilds_; }

    Texture input_;
    Texture output_;
    Fbo fbo_;
    Mesh quad_;
    Shader shader_;

private:
    void buildShader(BayerPattern pattern, bool hq);
    void setUniforms(const ImageTransferSettings& settings);

    BayerPattern builtPattern_ = BayerPattern::type1;
    bool builtHq_ = true;
    int32_t shaderBuilds_ = 0;
    bool onCpu_ = false;
    std::vector<uint8_t> rgba_;         // the next picture's conversion goes here
    std::vector<uint8_t> previous_;     // the last converted picture (level 0)
    std::vector<uint8_t> levelBytes_;   // levels 1 and below
    std::vector<RgbaLevel> levels_;
};

}  // namespace Mirn
