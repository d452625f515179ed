#pragma once
// The OpenVR magic window: the desktop window shows the scene as if seen through a physical
// screen in the room, from the point of view of the headset or of a tracker. The operator marks
// three of the screen's corners with a controller (corner calibration); the projection is the
// off-axis frustum from the eye point through that rectangle.
//
// Pure arithmetic and the calibration's small state machine; the OpenVR camera feeds them the
// poses. Render thread only.

#include <cstdint>
#include <string>

#include "math/vec.h"

namespace Mirn {

struct MagicWindowCorners {
    Vec3 lowerLeft, lowerRight, upperLeft;  // metres, world positions
};

struct MagicWindowView {
    Mat4 viewProjection;  // world to clip for the eye through the screen (reversed depth)
    Mat4 transform;       // the eye's camera-to-world: screen axes, eye position
};

inline constexpr float kMagicWindowNear = 0.2f;  // metres

// The view through the screen from `eye`. With screenIsOrigin the screen's centre is the world's
// origin, its axes the world's (the scene sits at the screen); otherwise the corners are world
// positions as they are.
MagicWindowView magic_window_view(const MagicWindowCorners& corners, Vec3 eye, bool screenIsOrigin);

// The eye point of a tracker worn on the head: its pose's position moved by the tracker-to-eye
// offset (0.128, -0.07, 0) in the tracker's own axes.
Vec3 magic_window_tracker_eye(const Mat4& trackerPose);

// A corner as the settings panel shows it: "x, y, z" with three decimals, five wide.
std::string magic_window_corner_text(Vec3 corner);

// Marking the corners: a corner button starts that corner's mode (1 lower left, 2 lower right,
// 3 upper left), keeping the corners to restore on cancel; the same button again cancels;
// meanwhile the first tracked controller moves the corner, and a released controller button
// fixes it.
class CornerCalibration {
public:
    int32_t mode() const { return mode_; }
    void pressButton(int32_t corner, MagicWindowCorners& corners);
    // While a corner is being marked: it follows the position.
    void track(Vec3 position, MagicWindowCorners& corners) const;
    // A controller button was released at `position`: the corner is fixed there, marking ends.
    void release(Vec3 position, MagicWindowCorners& corners);

private:
    int32_t mode_ = 0;
    MagicWindowCorners saved_;
};

}  // namespace Mirn
