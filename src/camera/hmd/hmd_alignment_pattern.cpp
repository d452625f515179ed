/*
 * Fills a draw list with the lens pattern: two loops place the green lines at fixed depth, then a
 * loop stacks the instructions. Nothing is kept between calls, so the caller adds it again for
 * each list.
 */
#include "camera/hmd/hmd_alignment_pattern.h"

#include "graphics/im_draw/im_draw.h"

namespace Mirn {

namespace {
constexpr float kLineDistance = 2.0f;  // metres ahead
constexpr float kTextDistance = 3.0f;
constexpr Vec4 kGreen{0, 1, 0, 1};
constexpr Vec4 kWhite{0.98f, 0.98f, 0.98f, 1};
constexpr Vec3 kFacing{0, 0, 1};
}  // namespace

void add_alignment_pattern(ImDraw& list, const AlignmentPatternLines& lines) {
    const float h = lines.halfLength;
    for (const float x : {-lines.verticalSpacing, 0.0f, lines.verticalSpacing}) {
        list.addLine(Vec3{x, -h, -kLineDistance}, Vec3{x, h, -kLineDistance}, kFacing, lines.verticalWidth, kGreen);
    }
    for (const float y : {lines.horizontalSpacing, 0.0f, -lines.horizontalSpacing}) {
        list.addLine(Vec3{-h, y, -kLineDistance}, Vec3{h, y, -kLineDistance}, kFacing, lines.horizontalWidth, kGreen);
    }
    const char* texts[4] = {"Use the IPD adjustment slider", "until the vertical lines are clear.",
                            "Move the headset up and down", "until the horizontal lines are clear."};
    // Lines of text step down by 0.1 from 0.8, so the fourth sits at 0.5, above lines that reach
    // only 0.15 by default.
    float y = 0.8f;
    for (const char* text : texts) {
        list.addTextFacing(text, Vec3{-0.5f, y, -kTextDistance}, kFacing, 0.08f, kWhite);
        y -= 0.1f;
    }
}

}  // namespace Mirn
