#pragma once
// The mip levels of an RGBA8 picture made on the CPU, for the GL implementations that rasterise
// in software: there glGenerateMipmap of a 1080p picture costs several times a 2 x 2 box filter
// over the same bytes on one core. Level n + 1 has the sizes of level n halved and rounded down (at
// least 1), as GL lays out a full chain. Where both sides halve exactly each texel is the rounded
// mean of the 2 x 2 texels at twice its place; elsewhere (an odd side, a side of 1) it is what a
// bilinear sample at its centre reads from the level above, as GL implementations make such
// levels. Any thread; no allocation once the storage has the chain's size.

#include <cstdint>
#include <vector>

namespace Mirn {

struct RgbaLevel {
    const uint8_t* pixels = nullptr;  // tightly packed rows, 4 bytes per texel
    int32_t width = 0;
    int32_t height = 0;
};

// The number of levels of a full chain from width x height down to 1 x 1 (level 0 included).
int32_t rgba_level_count(int32_t width, int32_t height);

// Levels 1 to count - 1 of a full chain below `level0` (width x height texels, rows `stride`
// bytes apart) into `storage`, grown when it is too small; `levels` gets one entry per level,
// level 0 first (pointing at the caller's picture). Nothing for sizes below 1.
void make_rgba_levels(const uint8_t* level0, int32_t stride, int32_t width, int32_t height,
                      std::vector<uint8_t>& storage, std::vector<RgbaLevel>& levels);

}  // namespace Mirn
