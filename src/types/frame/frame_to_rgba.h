#pragma once
// Conversion of a frame of any pixel format into 8-bit RGBA on the CPU, with the colour science
// of the GPU conversions of the image transfers: YCbCr with BT.601 or BT.709 coefficients in
// reduced or full range, bilinear or Malvar-He-Cutler demosaicing, the mono grey and heat
// maps, and the RAW10 tone mappings. It is the reference the GPU path is checked against and
// the CPU path for consumers that need pixels without a GPU. Any thread; no allocation.

#include <cstddef>
#include <cstdint>

#include "types/frame/frame.h"

namespace Mirn {

// The conversion choices of a stream (the image-transfer settings as plain values).
struct FrameConversion {
    int32_t colorFormat = 0;       // 0 SD reduced, 1 SD full, 2 HD reduced, 3 HD full; other: black
    bool deinterlace = false;      // uyvy
    float gamma = 1.0f;            // raw, raw16: result raised to 1 / gamma
    int32_t bayerPattern = 0;      // 0 RGGB, 1 BGGR, 2 GBRG (raw, raw16, raw10)
    bool hqDebayering = true;      // Malvar-He-Cutler instead of bilinear
    float lowCut = 0.0f;           // mono16 window
    float highCut = 1.0f;
    int32_t mono8ColorMode = 0;    // 0 grey, 1 heat
    float scale = 1.0f;            // raw16 sample gain
    int32_t raw10ToneMode = 0;     // 0 curve (look-up table), 1 extended Reinhard, 2 range repeat, 3 histogram (table)
    const uint8_t* raw10Lut = nullptr;  // 16384 entries (rows of 16384 per channel when raw10LutRgb)
    bool raw10LutRgb = false;
    float raw10MaxWhiteLuminance = 1.0f;
    int32_t raw10Range = 4096;
};

// One YCbCr sample (components normalised to 0..1) as RGB in 0..1, clamped.
struct Rgb {
    float r = 0, g = 0, b = 0;
};
Rgb ycbcr_to_rgb(float y, float cb, float cr, int32_t colorFormat);

// Writes frame.width x frame.height RGBA pixels, picture row 0 first, rows `outStride` bytes
// apart. False (nothing written) for an invalid format, an empty picture or planes that do not
// hold their rows; raw10 tone modes 0 and 3 also need the look-up table.
bool frame_to_rgba(const Frame& frame, const FrameConversion& conversion, uint8_t* out, int32_t outStride);

// The 10-bit sample at column x of a RAW10 row (four samples in five bytes, little-endian).
int32_t raw10_sample(const uint8_t* row, int32_t x);

}  // namespace Mirn
