#pragma once
// What an OpenVR hand controller tells the program each frame: the runtime's controller state and
// pose records (declared here with the layout the runtime uses) turned into the program's
// Mirn::HmdControllerInputState, and that into the joystick the SDL manager shows in slot 14
// (left) or 15 (right), so that gamepad bindings work with the controllers.
//
// Pure conversions; the OpenVR camera calls them on the render thread.

#include <cstdint>

#include "math/vec.h"

namespace Mirn {

struct JoystickState;

// The runtime's records (OpenVR's VRControllerState_t, HmdMatrix34_t and TrackedDevicePose_t).
struct OpenVrControllerAxis {
    float x = 0, y = 0;
};
// The runtime packs the controller state to 4 bytes on Linux (60 bytes, not 64).
#if defined(__linux__)
#pragma pack(push, 4)
#endif
struct OpenVrControllerState {
    uint32_t packetNum = 0;
    uint64_t buttonPressed = 0;
    uint64_t buttonTouched = 0;
    OpenVrControllerAxis axis[5];
};
#if defined(__linux__)
#pragma pack(pop)
#endif
struct OpenVrMatrix34 {
    float m[3][4] = {};  // rows
};
struct OpenVrTrackedDevicePose {
    OpenVrMatrix34 deviceToAbsoluteTracking;
    float velocity[3] = {};
    float angularVelocity[3] = {};
    int32_t trackingResult = 0;  // 200: running, tracking fine
    bool poseIsValid = false;
    bool deviceIsConnected = false;
};
inline constexpr int32_t kOpenVrTrackingRunningOk = 200;

// The runtime's 3 x 4 row-major device-to-tracking matrix as a column-major 4 x 4.
Mat4 openvr_matrix(const OpenVrMatrix34& m);

inline constexpr int32_t kHmdControllerButtons = 14;
// OpenVR button ids in the order of the pressed and touched flags: System, ApplicationMenu, Grip,
// DPad left, up, right, down, A, ProximitySensor, Axis0 .. Axis4.
inline constexpr int32_t kHmdControllerButtonIds[kHmdControllerButtons] = {0, 1, 2, 3, 4, 5, 6, 7, 31, 32, 33, 34, 35, 36};

struct HmdControllerAxis {
    float x = 0, y = 0;
    int32_t type = 0;  // 0 none, 1 trackpad, 2 joystick, 3 trigger
};

struct HmdControllerInputState {
    int32_t status = 1;  // 0 connected and tracked; 1 otherwise (then every other field is zero)
    uint32_t packetNumber = 0;
    bool pressed[kHmdControllerButtons] = {};
    bool touched[kHmdControllerButtons] = {};
    HmdControllerAxis axes[5];
    Mat4 pose;  // device to tracking space
};

// The program's record of one controller. `callSucceeded` is the runtime's answer to the state
// query; axisType the types the runtime reported for the five axes (axes of type 0 stay zero).
HmdControllerInputState hmd_controller_input_state(bool callSucceeded, const OpenVrControllerState& state,
                                                   const OpenVrTrackedDevicePose& pose, const int32_t axisType[5]);

// The joystick of a controller: slot 14 "HMD Controller Left" or 15 "HMD Controller Right"; when
// tracked, the ten axis values (x, y of each axis), the pose relative to the fixed head position
// in axes 64 to 79, and 28 buttons (the 14 pressed flags, then the 14 touched ones).
JoystickState hmd_controller_joystick(const HmdControllerInputState& state, bool rightHand, Vec3 fixedHeadPosition);

}  // namespace Mirn
