#pragma once
// The headset alignment pattern: three vertical and three horizontal green lines crossing at the
// view centre 2 m ahead, and four lines of instructions 3 m ahead, all in the eye's own
// (head-locked) space, -z ahead. The operator adjusts the lens distance until the vertical lines
// are sharp and the headset's height until the horizontal ones are. Render thread only.

#include "math/vec.h"

namespace Mirn {

class ImDraw;

// Line placement of one runtime's pattern, in metres at the 2 m plane.
struct AlignmentPatternLines {
    float halfLength = 0.15f;        // each line runs from -halfLength to +halfLength
    float verticalSpacing = 0.005f;  // x of the outer vertical lines
    float horizontalSpacing = 0.005f;
    float verticalWidth = 0.0025f;
    float horizontalWidth = 0.0025f;
};

void add_alignment_pattern(ImDraw& list, const AlignmentPatternLines& lines);

}  // namespace Mirn
