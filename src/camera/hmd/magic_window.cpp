/*
 * Builds the view through the marked screen rectangle and runs the marking of its corners. The
 * calibration writes straight into the caller's corners and keeps only a backup, so a view
 * computed during marking already follows the controller.
 */
#include "camera/hmd/magic_window.h"

#include <cstdio>

#include "math/mat4.h"
#include "math/projection.h"
#include "math/vec_ops.h"

namespace Mirn {

namespace {

Vec3* corner_of(int32_t mode, MagicWindowCorners& corners) {
    switch (mode) {
        case 1: return &corners.lowerLeft;
        case 2: return &corners.lowerRight;
        case 3: return &corners.upperLeft;
        default: return nullptr;
    }
}

}  // namespace

MagicWindowView magic_window_view(const MagicWindowCorners& corners, Vec3 eye, bool screenIsOrigin) {
    const Vec3 pa = corners.lowerLeft, pb = corners.lowerRight, pc = corners.upperLeft;
    // The corners must not lie on one line, or the cross product vanishes. For right +x and up +y
    // the normal is +z, out of the screen towards the viewer.
    const Vec3 right = normalize(pb - pa), up = normalize(pc - pa), normal = normalize(cross(right, up));
    // Reversed depth without a far plane, as every view of the program is drawn.
    const Mat4 frustum = off_axis_projection(ProjectionScreen{pa, pb, pc}, eye, kMagicWindowNear);
    // The right factor applies first: points become relative to the eye before the frustum maps
    // them.
    Mat4 viewProjection = mat4_mul(frustum, mat4_translation(eye * -1.0f));
    Mat4 basis = mat4_identity();
    const Vec3 axes[3] = {right, up, normal};
    for (int c = 0; c < 3; ++c) {
        basis.at(0, c) = axes[c].x;
        basis.at(1, c) = axes[c].y;
        basis.at(2, c) = axes[c].z;
    }
    if (screenIsOrigin) {
        Mat4 screen = basis;
        // Half of each edge from the lower left: a 1.6 by 0.9 screen starting at the origin has
        // its centre at (0.8, 0.45, 0).
        const Vec3 centre = pa + (pb - pa) * 0.5f + (pc - pa) * 0.5f;
        screen[12] = centre.x, screen[13] = centre.y, screen[14] = centre.z;
        viewProjection = mat4_mul(viewProjection, screen);
    }
    Mat4 transform = basis;
    transform[12] = eye.x, transform[13] = eye.y, transform[14] = eye.z;
    return MagicWindowView{viewProjection, transform};
}

Vec3 magic_window_tracker_eye(const Mat4& trackerPose) {
    return mat4_transform_point(trackerPose, Vec3{0.128f, -0.07f, 0.0f});
}

std::string magic_window_corner_text(Vec3 corner) {
    char text[96];
    std::snprintf(text, sizeof(text), "%5.3f, %5.3f, %5.3f", corner.x, corner.y, corner.z);
    return text;
}

void CornerCalibration::pressButton(int32_t corner, MagicWindowCorners& corners) {
    if (mode_ != 0) corners = saved_;  // any active marking is cancelled first
    if (mode_ == corner) {
        mode_ = 0;
        return;
    }
    // Saved only after the restore above: pressing 2 while corner 1 is being marked puts corner 1
    // back, and that state becomes the backup for corner 2.
    saved_ = corners;
    mode_ = corner;
}

void CornerCalibration::track(Vec3 position, MagicWindowCorners& corners) const {
    if (Vec3* c = corner_of(mode_, corners)) *c = position;
}

void CornerCalibration::release(Vec3 position, MagicWindowCorners& corners) {
    if (Vec3* c = corner_of(mode_, corners)) *c = position;
    // The backup is not written back, and with mode 0 the next press does not restore it, so the
    // fixed corner stays.
    mode_ = 0;
}

}  // namespace Mirn
