#pragma once
// Mirn::ForceFeedback: a force-feedback steering wheel driven through the kernel's evdev
// interface. One constant-force effect runs on the wheel while it is open; every frame the wheel
// position (its X axis) is read and the effect's level follows a proportional law that pulls the
// wheel towards a target position (dead band, minimum and maximum force) plus a centring term. A
// plug-in may set the target (setAngle) or take the force over (setForce). The device and the
// tuning are chosen in the "Force Feedback" section and kept in the project's
// `force_feedback` settings.
//
// The engine holds at most one object in an owning pointer; every function here takes that
// pointer and does nothing when it is empty. Render thread only; no lock.
//
// The trap: the device is grabbed (EVIOCGRAB) while open, so no other program reads the wheel;
// it is released when the object is destroyed. A device that needs write access to
// /dev/input/event* is invisible to a user without it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "utils/uuid.h"

namespace Mirn {

namespace Config {
struct ForceFeedbackSettings;
}

// The law's inputs besides the tuning.
struct ForceFeedbackState {
    float position = 0;  // wheel position, -1 (left end) to 1 (right end)
    float angle = 0;     // target before the angle scale
    bool forceOverridden = false;
    float overrideForce = 0;
};

// Force from -1 to 1 (unclamped before force_feedback_magnitude); positive pushes the wheel
// towards its left end, so a wheel right of the target is pulled back.
float force_feedback_force(const ForceFeedbackState& state, const Config::ForceFeedbackSettings& settings);
// The force clamped to -1..1 and scaled to -10000..10000, truncated towards zero.
int32_t force_feedback_magnitude(float force);
// An absolute axis value mapped onto -1..1 over the axis' range (clamped; 0 for an empty range).
float wheel_position(int32_t value, int32_t minimum, int32_t maximum);

// A wheel that can play a constant force, as the device list shows it.
struct ForceFeedbackDevice {
    std::string name;
    Uuid id;           // stable for the device: bus, vendor, product, version and a hash of its path
    std::string path;  // /dev/input/eventN
};
// The attached devices with a constant-force effect and an X axis, in event-node order.
std::vector<ForceFeedbackDevice> list_force_feedback_devices();

class ForceFeedback {
public:
    // Empty at once when the settings are disabled; empty when no attached device has the
    // settings' device id or the device cannot be opened, grabbed or given the effect.
    static std::unique_ptr<ForceFeedback> create(const Config::ForceFeedbackSettings& settings);
    // Per frame: reads the wheel and sets the effect's level. A failed read skips the frame.
    static void update(std::unique_ptr<ForceFeedback>& self, const Config::ForceFeedbackSettings& settings);
    // The "Force Feedback" section: the device list without a device, the tuning with one.
    // May fill or empty the pointer and changes the settings.
    static void drawGui(std::unique_ptr<ForceFeedback>& self, Config::ForceFeedbackSettings& settings);
    // The plug-in host's two functions.
    static void setAngle(std::unique_ptr<ForceFeedback>& self, float value);
    static void setForce(std::unique_ptr<ForceFeedback>& self, float value);

    ~ForceFeedback();  // stops and removes the effect, releases the grab, closes the device
    ForceFeedback(const ForceFeedback&) = delete;
    ForceFeedback& operator=(const ForceFeedback&) = delete;

    const std::string& deviceName() const { return deviceName_; }
    const Uuid& deviceId() const { return deviceId_; }
    const ForceFeedbackState& state() const { return state_; }
    int32_t lastMagnitude() const { return lastMagnitude_; }

private:
    ForceFeedback() = default;

    int fd_ = -1;
    int effectId_ = -1;
    bool grabbed_ = false;
    ForceFeedbackState state_;
    int32_t lastMagnitude_ = 0;
    std::string deviceName_;
    Uuid deviceId_;
};

}  // namespace Mirn
