#pragma once
// A camera's loaded GenICam description: its text, its node model with the formulas compiled,
// the two acquisition commands, and the register request lists that value reads and writes
// append to. The GigE control channel loads it from the file it read off the camera, owns the
// handle, carries the request lists over GVCP and applies the operator's settings on every
// update.
//
// Threads: the handle has no lock of its own; its owner uses it only under its shared-state
// mutex. Loading runs on the caller's thread and touches nothing else.
// The trap: everything in here comes from the camera. A description that breaks a rule of the
// supported subset is refused as a whole (load gives an empty handle, reason logged); once
// loaded, no value, formula or size of it can end the process.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/genicam/genicam_model.h"
#include "modules/genicam/genicam_values.h"

namespace Mirn::Config {
struct GenicamSettings;
}  // namespace Mirn::Config

namespace Mirn {

namespace genicam {
// An acquisition command: the register to write and the value for it (already shifted to its
// bit). All zero when not found.
struct CommandInfo {
    uint32_t found = 0;  // 1 when the command and its register were found
    uint32_t address = 0;
    uint32_t value = 0;

    bool operator==(const CommandInfo&) const = default;
};
}  // namespace genicam

class GenicamXml {
public:
    struct New {
        // The description in bytes (a zip archive holding one file when `zipped`); an empty
        // handle when it cannot be read, the reason logged.
        static GenicamXml load(const uint8_t* bytes, int32_t length, bool zipped);
    };

    GenicamXml();
    ~GenicamXml();
    GenicamXml(GenicamXml&&) noexcept;
    GenicamXml& operator=(GenicamXml&&) noexcept;  // destroys the description held before
    GenicamXml(const GenicamXml&) = delete;
    GenicamXml& operator=(const GenicamXml&) = delete;

    explicit operator bool() const { return impl_ != nullptr; }
    void reset();

    // Only on a loaded handle.
    genicam::CommandInfo acquisitionStartCommand() const;
    genicam::CommandInfo acquisitionStopCommand() const;
    const GenicamModel& model() const;
    const std::string& xml() const;  // the text that was parsed (after unzipping)
    std::vector<genicam::ReadRequest>& readRequests();
    std::vector<genicam::WriteRequest>& writeRequests();
    // The model with the two request lists, for the value functions of genicam_values.h.
    genicam::ValueContext values();
    // The feature interface's "Filter" text: kept with the description, never saved.
    std::string& filter();

    // Drives the camera towards the configured feature values (Integer, Enumeration, Boolean,
    // Command and Float nodes by name): queues a write where the camera reports another value,
    // or copies the camera's (poll_from_device) or the master's (get_from_master) value into
    // `settings`. Commands fire on every N-th call. `master` may be null.
    void applySettings(Config::GenicamSettings& settings, const Config::GenicamSettings* master);
    // Calls of applySettings since loading; the clock of the every-N-th commands.
    uint64_t updateCount() const;
    // Queues the DeviceReset command, or logs a warning why it cannot.
    void resetDevice();
    // The first DeviceTemperature feature that can be read (asking for a fresh reading), or -1.
    float deviceTemperature();
    // The feature "PayloadSize" (an Integer, an integer register, IntConverter or IntSwissKnife):
    // the bytes of one frame as the camera sends it. None while it is not read yet (`poll` asks
    // for a fresh reading); `present` (may be null) says whether the description has the feature
    // at all.
    Option<int64_t> payloadSize(bool poll, bool* present);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
