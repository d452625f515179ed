#pragma once
// The camera parameters of one uEye source (Mirn::IdsParameters) and the block that shares them
// between the source's threads (Mirn::IdsParameterBlock): the panel edits them on the render
// thread, the capture thread sends the changed ones to the camera and writes back what the
// camera's own auto functions chose. Also the fixed tables of trigger and white-balance modes,
// the capture-status counters the source watches and the conversions from settings values.
//
// Threads: the block may be used from any thread; a copy is plain data.
// The trap: the block is copied whole under a spin lock; a writer that changes one field uses
// `update`, which retries when another thread stored a block in between, so a camera read-back
// never overwrites a panel edit with stale values (and the reverse).

#include <atomic>
#include <cstdint>

namespace Mirn {

namespace Config {
struct PanoramaVideoStream;
}

// Which parameters of a new block differ from the block the camera has.
struct IdsParameterChanges {
    bool autoExposure = false;
    bool exposure = false;
    bool autoGain = false;
    bool gain = false;
    bool brightnessReference = false;
    bool autoSpeed = false;
    bool autoHysteresis = false;
    bool gamma = false;
    bool wbMode = false;
    bool wbTemp = false;
    bool captureRate = false;
    bool triggerMode = false;
    bool region = false;

    static IdsParameterChanges all();
    bool operator==(const IdsParameterChanges&) const = default;
};

struct IdsParameters {
    bool autoExposure = false;
    float exposure = 0.0f;  // ms
    bool autoGain = false;
    int32_t gain = 0;                 // 0..100
    int32_t brightnessReference = 0;  // 0..255
    int32_t autoSpeed = 0;            // 0..100
    int32_t autoHysteresis = 0;       // 0..10
    int32_t gamma = 0;                // gamma x 100
    int32_t wbMode = 0;               // row of ids_white_balance_modes
    int32_t wbTemp = 0;               // kelvin
    double captureRate = 0.0;         // frames per second
    int32_t triggerMode = 0;          // row of ids_trigger_modes
    // The region of the camera's auto brightness and auto white balance, sensor pixels.
    int32_t regionWidth = 0;
    int32_t regionHeight = 0;
    int32_t regionX = 0;
    int32_t regionY = 0;

    // Exposure and capture rate count as changed from 0.001 apart on.
    IdsParameterChanges changesFrom(const IdsParameters& old) const;
    bool operator==(const IdsParameters&) const = default;
};

// A parameter block shared between threads behind a spin lock.
class IdsParameterBlock {
public:
    IdsParameters load() const;
    void store(const IdsParameters& value);
    // Optimistic update: copies the block, lets `change` edit the copy outside the lock and stores
    // it only if the block is still what was copied; otherwise starts again.
    template <typename Change>
    void update(Change&& change) {
        for (;;) {
            const IdsParameters seen = load();
            IdsParameters changed = seen;
            change(changed);
            if (storeIfUnchanged(seen, changed)) return;
        }
    }

private:
    bool storeIfUnchanged(const IdsParameters& seen, const IdsParameters& value);
    void lock() const;
    void unlock() const { lock_.store(0, std::memory_order_release); }

    mutable std::atomic<int32_t> lock_{0};
    IdsParameters value_;
};

struct IdsTriggerMode {
    const char* name;
    uint32_t flashMode;   // is_IO flash mode; 0x8000 drives the flash output with PWM (master)
    int32_t triggerMode;  // is_SetExternalTrigger: 0x1008 free run, 0x1002 hardware trigger
};
inline constexpr int32_t kIdsTriggerModeCount = 3;
// "Normal", "Master", "Slave"; a mode outside 0..2 (a hand-edited settings file) acts as Normal.
const IdsTriggerMode& ids_trigger_mode(int32_t mode);

struct IdsWhiteBalanceMode {
    const char* name;
    bool cameraAuto;          // the camera's own auto white balance runs
    int32_t autoType;         // is_AutoParameter auto white-balance type; -1: none
    uint32_t colorModel;      // is_ColorTemperature colour model; 0: none
    bool usesTemperature;
};
inline constexpr int32_t kIdsWhiteBalanceModeCount = 7;
// Rows 0..6; the caller keeps the mode in range (out-of-range modes become 0 when read).
const IdsWhiteBalanceMode& ids_white_balance_mode(int32_t mode);

// The driver's capture-status detail counters the source logs changes of; `code` indexes the
// 32-bit counters that start at byte 64 of the status record.
struct IdsStatusCounter {
    int32_t code;
    const char* name;
};
inline constexpr int32_t kIdsStatusCounterCount = 11;
extern const IdsStatusCounter kIdsStatusCounters[kIdsStatusCounterCount];

// Image-transfer gamma (1.0 = linear) as the camera's gamma x 100; values beyond the i32 range
// (and NaN) clamp to its ends (NaN to 100, linear) instead of ending the program.
int32_t ids_gamma_value(float gamma);
// The hardware-trigger time-out of a capture rate: 600 / rate, in the unsigned range; 0 for a
// rate that is not above 0 (no time-out is set then).
uint32_t ids_trigger_timeout(float captureRate);
// The sensor temperature in degrees Celsius from the device information's 16-bit word: bit 15 the
// sign of the whole degrees (bits 4..10); the sixteenths (bits 0..3) always add.
float ids_temperature(uint16_t word);

// The block a camera starts with, from the source's settings copy. A white-balance mode outside
// 0..6 is reported ("White balance mode out of range reseting to 0") and becomes 0.
IdsParameters ids_parameters_from_settings(const Config::PanoramaVideoStream& stream);

}  // namespace Mirn
