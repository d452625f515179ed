#pragma once
// Mirn::ImageTransferRaw10: the member for 10-bit Bayer pictures packed four samples in five
// bytes. The shader unpacks, demosaics in integers and tone maps the 14-bit result in one of
// four ways: a user-drawn curve with gamma, extended Reinhard, a repeating range for reading
// sensor values, or histogram equalisation. The histogram is counted by the capture thread
// (analyzeFrame) under its mutex; the render thread turns it into a look-up table.

#include "sync/image_transfer_formats.h"
#include "sync/raw10.h"
#include "utils/mutex.h"

namespace Mirn {

class ImageTransferRaw10 final : public ImageTransferFormatMember {
public:
    ImageTransferRaw10(const TransferServices& services, uint64_t packedSize, TextureFilter textureFilter);

    // What the shader was built for (the per-channel table follows the histogram's state).
    struct ShaderState {
        bool hq = true;
        bool lutRgb = false;
        Raw10ColorMode mode = Raw10ColorMode::curve;
        BayerPattern pattern = BayerPattern::type1;
        bool operator==(const ShaderState&) const = default;
    };
    ShaderState shaderState() const { return built_; }
    // A copy of the histogram (any thread).
    Raw10Histogram histogram();

protected:
    void convert(const Pbo& pbo, const ImageTransferSettings& settings) override;
    bool analyzeFrameImpl(const Frame& frame) override;

private:
    void fillCurveLut(float gamma, const CurveData& curve);

    Texture curveLut_;    // 16384 x 1
    Texture channelLut_;  // 16384 x 3: red, green, blue rows
    std::vector<uint8_t> lutBytes_;
    Mutex<Raw10Histogram> histogram_;
    ShaderState built_;
    CurveData curve_;
    float curveGamma_ = 1.0f;
};

// The "raw10_to_rgb" shader with the define lines of the state, in the order pattern, LUT_RGB,
// EXTENDED_REINHART or RANGE_REPEAT, HQ_DEBAYERING.
Shader raw10_shader_for(ShaderFactory& shaders, const ImageTransferRaw10::ShaderState& state);

}  // namespace Mirn
