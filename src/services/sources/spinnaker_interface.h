#pragma once
// The functions of the Spinnaker wrapper library that the program uses, as the library manager
// loads them while the program runs, with the records the wrapper fills. This is the part the
// device discovery needs; the Spinnaker source's functions join it with that source.

#include <cstdint>

namespace Mirn {

// One camera as the wrapper lists it (fixed layout, little-endian).
struct SpinnakerCameraInfo {
    char serialNumber[48];  // NUL-terminated
    char vendorName[48];
    char modelName[48];
    int64_t linkSpeedMbps;  // 5000: USB 3 SuperSpeed
    int32_t sensorWidth;    // may be 0
    int32_t sensorHeight;
};
static_assert(sizeof(SpinnakerCameraInfo) == 160);

struct SpinnakerInterface {
    // Fills up to `capacity` entries from the start of `cameras` and their number; 0 on success.
    int32_t (*spinnaker_wrapper_get_cameras)(SpinnakerCameraInfo* cameras, int32_t capacity, int32_t* count,
                                             bool rescanInterfaces) = nullptr;
};

}  // namespace Mirn
