/*
 * Converts one controller's runtime records into an input state, and that state into a joystick,
 * keeping nothing between calls. The first conversion's status gates the second: unless it is 0,
 * the joystick gets its slot and name but no axis or button values.
 */
#include "camera/hmd/hmd_controller_state.h"

#include "math/mat4.h"
#include "math/vec_ops.h"
#include "services/sdl_manager.h"

namespace Mirn {

Mat4 openvr_matrix(const OpenVrMatrix34& m) {
    Mat4 result = mat4_identity();
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) result.at(row, col) = m.m[row][col];
    }
    return result;
}

HmdControllerInputState hmd_controller_input_state(bool callSucceeded, const OpenVrControllerState& state,
                                                   const OpenVrTrackedDevicePose& pose, const int32_t axisType[5]) {
    HmdControllerInputState result;
    // One failed test is enough to return the default record, so a connected controller that loses
    // tracking reports no presses either.
    if (!callSucceeded || !pose.deviceIsConnected || !pose.poseIsValid ||
        pose.trackingResult != kOpenVrTrackingRunningOk) {
        return result;
    }
    result.status = 0;
    result.packetNumber = state.packetNum;
    for (int32_t k = 0; k < kHmdControllerButtons; ++k) {
        // The 64-bit one is needed because ids go up to 36: k = 9 has id 32, a shift a 32-bit
        // value cannot hold.
        const uint64_t bit = uint64_t{1} << kHmdControllerButtonIds[k];
        result.pressed[k] = (state.buttonPressed & bit) != 0;
        result.touched[k] = (state.buttonTouched & bit) != 0;
    }
    for (int32_t a = 0; a < 5; ++a) {
        if (axisType[a] == 0) continue;
        result.axes[a] = HmdControllerAxis{state.axis[a].x, state.axis[a].y, axisType[a]};
    }
    result.pose = openvr_matrix(pose.deviceToAbsoluteTracking);
    return result;
}

JoystickState hmd_controller_joystick(const HmdControllerInputState& state, bool rightHand, Vec3 fixedHeadPosition) {
    JoystickState joystick;
    joystick.index = rightHand ? kHmdControllerRightSlot : kHmdControllerLeftSlot;
    joystick.name = rightHand ? "HMD Controller Right" : "HMD Controller Left";
    if (state.status != 0) return joystick;
    joystick.axisCount = 10;
    for (int32_t a = 0; a < 5; ++a) {
        joystick.axes[2 * a] = state.axes[a].x;
        joystick.axes[2 * a + 1] = state.axes[a].y;
    }
    // The translation is the left factor and so applies after the pose: it shifts the position and
    // leaves the rotation as it was.
    const Mat4 relative = mat4_mul(mat4_translation(fixedHeadPosition * -1.0f), state.pose);
    // The matrix is column-major, so the position lands in axes 76 to 78.
    for (int32_t i = 0; i < 16; ++i) joystick.axes[64 + i] = relative[i];
    joystick.buttonCount = 2 * kHmdControllerButtons;
    for (int32_t k = 0; k < kHmdControllerButtons; ++k) {
        joystick.buttons[k] = state.pressed[k];
        joystick.buttons[kHmdControllerButtons + k] = state.touched[k];
    }
    return joystick;
}

}  // namespace Mirn
