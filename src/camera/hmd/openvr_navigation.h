#pragma once
// Controller navigation of the OpenVR headset (`hmd_transform_world`): the operator grabs the
// world with a trigger (it follows the hand's pose), drags it with a touchpad (it follows the
// hand's position), or scales it with both hands (triggers or touchpads held, the world scales
// about the hands' midpoint by the change of their distance). The result is the navigation
// transform N (world to tracking space) that the eye poses are multiplied with.
//
// Pure state and arithmetic: the OpenVR camera feeds the hand poses and the button presses and
// releases it gets from the runtime. Render thread only.

#include <cstdint>

#include "math/vec.h"

namespace Mirn {

enum class OpenVrHand : int32_t { left = 0, right = 1 };

// 0 idle, 1 left touchpad drag, 2 left trigger grab, 3 right touchpad drag, 4 right trigger
// grab, 5 both touchpads, 6 both triggers.
enum class NavigationMode : int32_t { idle = 0, leftDrag = 1, leftGrab = 2, rightDrag = 3, rightGrab = 4, bothDrag = 5,
                                      bothGrab = 6 };

class OpenVrNavigation {
public:
    struct Hand {
        bool touchpadHeld = false;
        bool triggerHeld = false;
        Mat4 pose = mat4_identity();           // current, in tracking space
        Mat4 touchpadPress = mat4_identity();  // at the touchpad's press
        Mat4 triggerPress = mat4_identity();   // at the trigger's press
    };

    // The hands' current poses (once per frame, before evaluate).
    void setPose(OpenVrHand hand, const Mat4& pose);
    void pressTouchpad(OpenVrHand hand);
    void releaseTouchpad(OpenVrHand hand);
    void pressTrigger(OpenVrHand hand);
    void releaseTrigger(OpenVrHand hand);
    // The application-menu button: back to the untransformed world; the mode stays.
    void reset();
    // Mode transition and the navigation transform from the held buttons and poses.
    const Mat4& evaluate();

    const Mat4& transform() const { return transform_; }
    NavigationMode mode() const { return mode_; }
    const Hand& hand(OpenVrHand h) const { return hands_[static_cast<int32_t>(h)]; }

private:
    void rebase(bool touchpads, bool triggers);
    Hand hands_[2];
    Mat4 transform_ = mat4_identity();
    Mat4 gestureStart_ = mat4_identity();
    NavigationMode mode_ = NavigationMode::idle;
};

}  // namespace Mirn
