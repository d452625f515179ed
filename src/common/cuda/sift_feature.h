#pragma once
// One SIFT feature as the GPU feature extraction and matching write it and the host reads it back:
// a fixed 576-byte record (144 words) that feature lists hold as arrays and copy whole between the
// device and the host. Plain record, no CUDA types: the host side (keyframes, tests) includes it
// alone. Positions are in pixels of the image the features were found in.

#include <cstdint>

namespace Mirn {

struct SiftFeature {
    float x = 0;               // column
    float y = 0;               // row
    float scale = 0;
    float contrast = 0;        // refined difference-of-Gaussian value at the extremum
    float edgeRatio = 0;       // trace^2 / determinant of the spatial Hessian
    float orientation = 0;     // degrees, [0, 360)
    float matchScore = 0;      // best descriptor correlation in the other list
    float matchAmbiguity = 0;  // second best over best
    int32_t matchIndex = -1;   // index of the best match in the other list
    float matchX = 0;
    float matchY = 0;
    float spare0 = 0;
    float octaveFactor = 1;    // input pixels per pixel of the feature's octave
    float spare1[3] = {};
    float descriptor[128] = {};
};

static_assert(sizeof(SiftFeature) == 576, "the feature record is shared with the GPU kernels word for word");

}  // namespace Mirn
