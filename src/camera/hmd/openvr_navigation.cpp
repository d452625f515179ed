/*
 * Turns two hand poses and their held buttons into one world transform. A press records the hand's
 * pose; evaluate() then chooses the gesture, measures the motion since the press and applies it to
 * the transform saved at the gesture's start. Recomputing from that start keeps rounding errors
 * from piling up during a gesture.
 */
#include "camera/hmd/openvr_navigation.h"

#include <cmath>

#include "math/mat4.h"
#include "math/vec_ops.h"

namespace Mirn {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;  // below this a distance or a scale counts as none

// The matrices are column-major, with the translation in elements 12 to 14.
Vec3 position(const Mat4& m) { return Vec3{m[12], m[13], m[14]}; }

Mat4 scale_matrix(float s) {
    Mat4 m = mat4_identity();
    m[0] = m[5] = m[10] = s;
    return m;
}

}  // namespace

void OpenVrNavigation::setPose(OpenVrHand hand, const Mat4& pose) { hands_[static_cast<int32_t>(hand)].pose = pose; }

void OpenVrNavigation::pressTouchpad(OpenVrHand hand) {
    Hand& h = hands_[static_cast<int32_t>(hand)];
    h.touchpadHeld = true;
    // Copies the last pose given to setPose(), so the pose must be set before the press is
    // reported.
    h.touchpadPress = h.pose;
}

void OpenVrNavigation::releaseTouchpad(OpenVrHand hand) {
    Hand& h = hands_[static_cast<int32_t>(hand)];
    h.touchpadHeld = false;
    h.touchpadPress = mat4_identity();
}

void OpenVrNavigation::pressTrigger(OpenVrHand hand) {
    Hand& h = hands_[static_cast<int32_t>(hand)];
    h.triggerHeld = true;
    h.triggerPress = h.pose;
}

void OpenVrNavigation::releaseTrigger(OpenVrHand hand) {
    Hand& h = hands_[static_cast<int32_t>(hand)];
    h.triggerHeld = false;
    h.triggerPress = mat4_identity();
}

// Both must be cleared, since evaluate() rebuilds transform_ from gestureStart_.
void OpenVrNavigation::reset() {
    transform_ = mat4_identity();
    gestureStart_ = mat4_identity();
}

// Takes the present world and hand poses as the new origin, so motion already contained in
// transform_ is not applied twice.
void OpenVrNavigation::rebase(bool touchpads, bool triggers) {
    gestureStart_ = transform_;
    for (Hand& h : hands_) {
        if (touchpads) h.touchpadPress = h.pose;
        if (triggers) h.triggerPress = h.pose;
    }
}

const Mat4& OpenVrNavigation::evaluate() {
    const Hand& l = hands_[0];
    const Hand& r = hands_[1];
    const NavigationMode m = mode_;
    const bool idle = m == NavigationMode::idle;
    NavigationMode next = NavigationMode::idle;
    // One-handed gestures start only from idle. Letting go of the right trigger during bothGrab
    // therefore yields idle for one call, which rebases, and the next call begins leftGrab without
    // a jump.
    if (l.triggerHeld && r.triggerHeld && m != NavigationMode::bothDrag) {
        next = NavigationMode::bothGrab;
    } else if (l.touchpadHeld && r.touchpadHeld) {
        next = NavigationMode::bothDrag;
    } else if ((idle || m == NavigationMode::leftGrab) && l.triggerHeld) {
        next = NavigationMode::leftGrab;
    } else if ((idle || m == NavigationMode::rightGrab) && r.triggerHeld) {
        next = NavigationMode::rightGrab;
    } else if ((idle || m == NavigationMode::leftDrag) && l.touchpadHeld) {
        next = NavigationMode::leftDrag;
    } else if ((idle || m == NavigationMode::rightDrag) && r.touchpadHeld) {
        next = NavigationMode::rightDrag;
    }
    // A two-handed gesture joining a one-handed one, and the end of any gesture, start the next
    // one from where the world is now.
    if (next != m) {
        // Coming from idle needs no rebase: the start already equals transform_ and the presses
        // hold their own poses.
        if ((next == NavigationMode::bothDrag || next == NavigationMode::bothGrab) && !idle) {
            rebase(next == NavigationMode::bothDrag, next == NavigationMode::bothGrab);
        } else if (next == NavigationMode::idle) {
            rebase(true, true);
        }
    }
    mode_ = next;

    Mat4 g = mat4_identity();
    Mat4 s = mat4_identity();
    const bool both = next == NavigationMode::bothDrag || next == NavigationMode::bothGrab;
    switch (next) {
        // A drag uses positions only, so turning the hand has no effect; a grab carries the whole
        // press pose onto the current one, rotation included.
        case NavigationMode::leftDrag: g = mat4_translation(position(l.pose) - position(l.touchpadPress)); break;
        case NavigationMode::rightDrag: g = mat4_translation(position(r.pose) - position(r.touchpadPress)); break;
        case NavigationMode::leftGrab: g = mat4_mul(l.pose, mat4_inverse(l.triggerPress)); break;
        case NavigationMode::rightGrab: g = mat4_mul(r.pose, mat4_inverse(r.triggerPress)); break;
        default: break;
    }
    if (both) {
        const bool pads = next == NavigationMode::bothDrag;
        const Vec3 pl = position(pads ? l.touchpadPress : l.triggerPress);
        const Vec3 pr = position(pads ? r.touchpadPress : r.triggerPress);
        const Vec3 cl = position(l.pose), cr = position(r.pose);
        const Vec3 midNow = (cl + cr) * 0.5f;
        g = mat4_translation(midNow - (pl + pr) * 0.5f);
        const float pressDistance = length(pl - pr);
        // Hands 0.4 apart at the press and 0.8 now give a scale of 2. If they coincide at either
        // moment the scaling is left out, which avoids a division by zero and a world collapsed to
        // a point.
        const float scale = pressDistance > kEpsilon ? length(cl - cr) / pressDistance : 0.0f;
        if (scale > kEpsilon) {
            s = mat4_mul(mat4_translation(midNow), mat4_mul(scale_matrix(scale), mat4_translation(midNow * -1.0f)));
        }
    }
    // Move first, then scale about the present midpoint. Pressed at x = -0.2 and 0.2 with the
    // hands now at 0.8 and 1.6, the point at 0.2 moves to 1.4 and scales to 1.6, staying under the
    // right hand.
    transform_ = mat4_mul(s, mat4_mul(g, gestureStart_));
    return transform_;
}

}  // namespace Mirn
