#pragma once
// Mirn::SdlManager: the gamepads and joysticks. A thread of its own ("SDL Manager") owns SDL's
// joystick and game-controller subsystems: it opens every device SDL reports, follows axes, hats
// and buttons through SDL's events and publishes two tables of 16 slots (joysticks, gamepads)
// under the mutex "SdlManager::state". Any thread reads copies through SdlManagerThreadedApi.
//
// One device that SDL reports both as a joystick and as a gamepad takes one slot: its two views
// carry the same index. Slots 14 and 15 belong to the headset's hand controllers
// (setHmdControllerStates): devices take slots 0 to 13 only, so neither side overwrites the other.
//
// The trap: only the manager's thread may initialise SDL, pump events and open devices; the two
// operations that call SDL directly (addGamepadMapping, getPowerInfo) touch no device. SDL stays
// out of this header.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "utils/uuid.h"

namespace Mirn {

inline constexpr int kJoystickSlots = 16;
inline constexpr int kJoystickMaxAxes = 128;
inline constexpr int kJoystickMaxButtons = 128;
inline constexpr int kGamepadButtons = 15;
inline constexpr int kGamepadAxes = 6;
// The slots of the headset's left and right hand controllers.
inline constexpr int kHmdControllerLeftSlot = 14;
inline constexpr int kHmdControllerRightSlot = 15;

struct JoystickState {
    int32_t index = 0;  // slot, 0 to 15
    std::string name;   // as SDL reports it; empty when it reports none
    int32_t axisCount = 0;
    // SDL value / 32767. Entries from axisCount on are zero for SDL devices; the headset camera
    // keeps its controller pose in 64 to 79.
    float axes[kJoystickMaxAxes] = {};
    // The device's buttons, then four per hat (up, right, down, left).
    int32_t buttonCount = 0;
    bool buttons[kJoystickMaxButtons] = {};
};

// Gamepad button positions.
enum GamepadButton : int32_t {
    kGamepadSouth = 0,
    kGamepadEast = 1,
    kGamepadWest = 2,
    kGamepadNorth = 3,
    kGamepadLeftShoulder = 4,
    kGamepadRightShoulder = 5,
    kGamepadBack = 6,
    kGamepadStart = 7,
    kGamepadGuide = 8,
    kGamepadLeftStick = 9,
    kGamepadRightStick = 10,
    kGamepadDpadUp = 11,
    kGamepadDpadRight = 12,
    kGamepadDpadDown = 13,
    kGamepadDpadLeft = 14,
};

struct GamepadState {
    int32_t index = 0;  // slot, 0 to 15
    Uuid guid;          // the SDL GUID's 16 bytes, unchanged
    bool buttons[kGamepadButtons] = {};  // by GamepadButton
    // Left x, left y, right x, right y (SDL value / 32767, not clamped), left and right trigger
    // (-1 released to 1 fully pressed).
    float axes[kGamepadAxes] = {};
};

enum class PowerState : int32_t { Unknown = 0, OnBattery = 1, NoBattery = 2, Charging = 3, Charged = 4 };

// Any thread. Operations on the tables hold "SdlManager::state" for their copy.
class SdlManagerThreadedApi {
public:
    virtual ~SdlManagerThreadedApi() = default;
    virtual bool isJoystickConnected(int32_t index) = 0;
    // False (out untouched) for an index outside 0 to 15 or an empty slot.
    virtual bool getJoystickState(int32_t index, JoystickState* out) = 0;
    virtual bool getGamepadState(int32_t index, GamepadState* out) = 0;
    // True only while exactly one gamepad is connected, whatever its slot.
    virtual bool getSingleGamepadState(GamepadState* out) = 0;
    // Names of the connected joysticks in slot order (empty names included).
    virtual std::vector<std::string> getJoystickNames() = 0;
    // The first connected joystick of that exact name; null name: false. out may be null.
    virtual bool findJoystick(const char* name, JoystickState* out) = 0;
    // The headset's hand controllers, as joysticks 14 (left) and 15 (right); other indexes are a
    // programming error.
    virtual void setHmdControllerStates(const JoystickState& left, const JoystickState& right) = 0;
    // True only when SDL added a new mapping (replacing one gives false).
    virtual bool addGamepadMapping(const char* mapping) = 0;
    // Battery seconds and percent (-1 when unknown) and state; null outputs are skipped.
    virtual bool getPowerInfo(int32_t* seconds, int32_t* percent, PowerState* state) = 0;
};

class SdlManager {
public:
    struct New {
        // Starts the thread; the tables stay empty when SDL cannot be initialised there.
        static SdlManager create();
    };
    SdlManager();
    ~SdlManager();  // stops the thread (within one 61 ms wait) and joins it
    SdlManager(SdlManager&&) noexcept;
    SdlManager& operator=(SdlManager&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // Valid as long as this handle lives.
    SdlManagerThreadedApi* threadedApi();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
