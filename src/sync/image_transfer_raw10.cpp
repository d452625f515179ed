/*
 * Converts packed 10-bit Bayer frames with a shader whose defines follow the tone mode, the
 * pattern, the quality and the kind of look-up table. The capture thread adds frames to a
 * histogram in analyzeFrameImpl, while convert on the render thread turns the counts into a table
 * and sets the flags that ask for further counting. The histogram's mutex is what the two threads
 * share. Each convert call first settles the shader, then its table or uniform, and then uploads
 * and draws.
 */
#include "sync/image_transfer_raw10.h"

#include <string>

#include "graphics/shader/shader_factory.h"

namespace Mirn {

Shader raw10_shader_for(ShaderFactory& shaders, const ImageTransferRaw10::ShaderState& state) {
    ShaderFactory::Defines defines = {"#define BAYER_PATTERN_TYPE " + std::to_string(static_cast<int32_t>(state.pattern))};
    if (state.lutRgb) defines.push_back("#define LUT_RGB");
    // Curve and histogram modes add no define of their own, since both read their result from the
    // table bound as "lut".
    if (state.mode == Raw10ColorMode::reinhart) defines.push_back("#define EXTENDED_REINHART");
    if (state.mode == Raw10ColorMode::range_repeat) defines.push_back("#define RANGE_REPEAT");
    if (state.hq) defines.push_back("#define HQ_DEBAYERING");
    return shaders.createVertFrag("copy", "raw10_to_rgb", {}, defines);
}

ImageTransferRaw10::ImageTransferRaw10(const TransferServices& services, uint64_t packedSize,
                                       TextureFilter textureFilter)
    : ImageTransferFormatMember(services, VideoCaptureFormat::raw10, packedSize, textureFilter, true),
      lutBytes_(3 * kRaw10LutLength),
      histogram_("ImageTransferRaw10::histogram") {
    curveLut_ = Texture::create({kRaw10LutLength, 1}, TextureType::Tex2d, TextureFormat::Red, TextureFilter::Nearest,
                                TextureWrap::ClampToEdge);
    channelLut_ = Texture::create({kRaw10LutLength, 3}, TextureType::Tex2d, TextureFormat::Red,
                                  TextureFilter::Nearest, TextureWrap::ClampToEdge);
    fillCurveLut(curveGamma_, curve_);
    // The base constructor skips the shader for raw10, so it is built here from the default state,
    // with a table for the curve mode already in place.
    shader_ = raw10_shader_for(*services.shaders, built_);
    countShaderBuild();
}

void ImageTransferRaw10::fillCurveLut(float gamma, const CurveData& curve) {
    raw10_curve_lut(gamma, curve, lutBytes_.data());
    curveLut_.upload(Slice<const uint8_t>(lutBytes_.data(), kRaw10LutLength));
}

Raw10Histogram ImageTransferRaw10::histogram() { return *histogram_.lock(); }

bool ImageTransferRaw10::analyzeFrameImpl(const Frame& frame) {
    if (frame.format != VideoCaptureFormat::raw10) return false;
    // The lock is held for the whole count, so convert cannot read half-updated bins.
    auto histogram = histogram_.lock();
    return raw10_accumulate_histogram(*histogram, frame.planes[0], frame.planeSizes[0], frame.width, frame.height);
}

void ImageTransferRaw10::convert(const Pbo& pbo, const ImageTransferSettings& settings) {
    const bool perChannelFilled =
        built_.mode == Raw10ColorMode::histogram ? histogram_.lock()->perChannelFilled : false;
    const ShaderState wanted{settings.high_quality_debayering, perChannelFilled, settings.raw10_color_mode,
                             settings.bayer_pattern};
    if (!(wanted == built_)) {
        shader_ = raw10_shader_for(*services().shaders, wanted);
        countShaderBuild();
        built_ = wanted;
        // The histogram mode writes its own table into curveLut_, so returning to the curve has to
        // refill it even when gamma and curve are unchanged.
        if (wanted.mode == Raw10ColorMode::curve) {
            curveGamma_ = settings.gamma;
            curve_ = settings.raw10_curve;
            fillCurveLut(curveGamma_, curve_);
        }
        if (wanted.mode != Raw10ColorMode::histogram) histogram_.lock()->enabled = false;
    }
    switch (built_.mode) {
        case Raw10ColorMode::curve:
            // The table is recomputed only on a change, not for each frame.
            if (settings.gamma != curveGamma_ || color_curve_differs(settings.raw10_curve, curve_)) {
                curveGamma_ = settings.gamma;
                curve_ = settings.raw10_curve;
                fillCurveLut(curveGamma_, curve_);
            }
            shader_.setTexture("lut", curveLut_);
            break;
        case Raw10ColorMode::reinhart:
            // Squared here once per frame instead of per pixel: a setting of 4 is passed as 16.
            shader_.setFloat("max_white_luminance_sqr", settings.raw10_einhart_max_l * settings.raw10_einhart_max_l);
            break;
        case Raw10ColorMode::range_repeat: shader_.setInt("range", settings.raw10_range_repeat); break;
        case Raw10ColorMode::histogram: {
            auto histogram = histogram_.lock();
            if (histogram->perChannelFilled) {
                // The flag is cleared when another mode is built, so the first call back in this
                // mode skips the old bins and draws with the table already in the texture.
                if (histogram->enabled) {
                    for (int c = 0; c < 3; ++c) {
                        // Row c starts at c x 16384, so green begins at byte 16384 and blue at
                        // 32768, matching the rows of channelLut_.
                        raw10_lut_from_thresholds(raw10_histogram_thresholds(histogram->bins[c]),
                                                  lutBytes_.data() + c * kRaw10LutLength);
                    }
                    channelLut_.upload(lutBytes_);
                }
                shader_.setTexture("lut", channelLut_);
            } else {
                if (histogram->enabled) {
                    raw10_lut_from_thresholds(raw10_histogram_thresholds(histogram->bins[0]), lutBytes_.data());
                    curveLut_.upload(Slice<const uint8_t>(lutBytes_.data(), kRaw10LutLength));
                }
                shader_.setTexture("lut", curveLut_);
            }
            // This is a request for later counting; the current call has used whichever layout
            // perChannelFilled reported.
            histogram->perChannel = settings.raw10_rgb_histogram;
            histogram->enabled = true;
            break;
        }
    }
    input_.uploadFromPbo(pbo);
    shader_.setTexture("tex", input_);
    shader_.setVec2i("out_size", output_.size());
    drawIntoOutput(shader_);
    if (textureFilter() == TextureFilter::Mipmap) output_.generateMipmaps();
    applyFilter(settings, output_);
}

}  // namespace Mirn
