#pragma once
// Sizes a video encoder accepts: the width a multiple of 32 within 160 ... 8192, an even height of
// at least 160 that keeps the requested aspect ratio. Shared by the output alignment, the streamer
// configurator and the auto packer. Any thread.

#include <cstdint>

#include "math/vec.h"

namespace Mirn {

// `size` holds the requested width and height; `ratio` is height / width of the wanted picture.
// The width is snapped (and written back); the height is derived from the ratio unless the width
// stayed as requested and the height already is at least 160. Returns the width.
int32_t compute_scaled_encode_size(Vec2i& size, double ratio);

// Checks the rule against its reference sizes; prints "FAILED!\n" and stops the program on a
// mismatch (a broken build, never bad input).
void compute_scaled_encode_size_selftest();

}  // namespace Mirn
