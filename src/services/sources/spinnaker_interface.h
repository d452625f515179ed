#pragma once
// The functions of the Spinnaker wrapper library (mirn_spinnaker_wrapper), as the library manager
// loads them while the program runs, with the records exchanged with the wrapper. The wrapper is
// a plain C library around the maker's SDK; integer results are 0 for success.
//
// Threads: the function pointers, the version fields and the records are fixed once the library
// manager is created and read from any thread; libraryInitialised is written on the render
// thread only (by the first Spinnaker source) and read at the manager's teardown.
// The trap: the records cross a C boundary with fixed offsets; the static_asserts hold them.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Mirn {

// A camera of the wrapper: opaque, null for none.
using SpinnakerCameraHandle = void*;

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
static_assert(offsetof(SpinnakerCameraInfo, vendorName) == 48);
static_assert(offsetof(SpinnakerCameraInfo, modelName) == 96);
static_assert(offsetof(SpinnakerCameraInfo, linkSpeedMbps) == 144);
static_assert(offsetof(SpinnakerCameraInfo, sensorWidth) == 152);
static_assert(offsetof(SpinnakerCameraInfo, sensorHeight) == 156);

// The configuration applied when a capture starts.
struct SpinnakerCameraSettings {
    uint32_t width;
    uint32_t height;
    bool centerImage;
    uint32_t offsetX;
    uint32_t offsetY;
    uint32_t binningX;
    uint32_t binningY;
    uint32_t pixelFormat;  // wrapper code: 0 raw, 1 raw10, 4 mono8, 5 uyvy, 7 rgb, 8 bgr
    bool useAutoFrameRate;
    float frameRate;  // frames per second
    bool useAutoExposure;
    float exposureTime;  // microseconds
    float gain;
    bool useAutoWhiteBalance;
    float redBalance;
    float blueBalance;
    uint32_t spare;  // always 0
    uint32_t bufferCount;
    bool setAutoExposureTimeLimits;
    float autoExposureLowerLimit;  // microseconds
    float autoExposureUpperLimit;
};
static_assert(sizeof(SpinnakerCameraSettings) == 84);
static_assert(offsetof(SpinnakerCameraSettings, centerImage) == 8);
static_assert(offsetof(SpinnakerCameraSettings, offsetX) == 12);
static_assert(offsetof(SpinnakerCameraSettings, pixelFormat) == 28);
static_assert(offsetof(SpinnakerCameraSettings, useAutoFrameRate) == 32);
static_assert(offsetof(SpinnakerCameraSettings, frameRate) == 36);
static_assert(offsetof(SpinnakerCameraSettings, useAutoExposure) == 40);
static_assert(offsetof(SpinnakerCameraSettings, exposureTime) == 44);
static_assert(offsetof(SpinnakerCameraSettings, gain) == 48);
static_assert(offsetof(SpinnakerCameraSettings, useAutoWhiteBalance) == 52);
static_assert(offsetof(SpinnakerCameraSettings, redBalance) == 56);
static_assert(offsetof(SpinnakerCameraSettings, blueBalance) == 60);
static_assert(offsetof(SpinnakerCameraSettings, spare) == 64);
static_assert(offsetof(SpinnakerCameraSettings, bufferCount) == 68);
static_assert(offsetof(SpinnakerCameraSettings, setAutoExposureTimeLimits) == 72);
static_assert(offsetof(SpinnakerCameraSettings, autoExposureLowerLimit) == 76);
static_assert(offsetof(SpinnakerCameraSettings, autoExposureUpperLimit) == 80);

// The frame request of spinnaker_wrapper_get_next_frame: the caller's buffer in, the stride out.
struct SpinnakerFrame {
    int32_t width;
    int32_t height;
    uint64_t stride;  // out: bytes per row
    void* buffer;
    uint32_t bufferSize;
};
static_assert(offsetof(SpinnakerFrame, stride) == 8);
static_assert(offsetof(SpinnakerFrame, buffer) == 16);
static_assert(offsetof(SpinnakerFrame, bufferSize) == 24);

struct SpinnakerInterface {
    int32_t (*spinnaker_wrapper_init_library)() = nullptr;
    int32_t (*spinnaker_wrapper_destroy_library)() = nullptr;  // may throw
    // Writes a NUL-terminated text of the last error into `text` (the program passes 512 bytes).
    int32_t (*spinnaker_wrapper_get_last_error_description)(SpinnakerCameraHandle camera, char* text,
                                                            int32_t size) = nullptr;
    // Fills up to `capacity` entries from the start of `cameras` and their number; 0 on success.
    int32_t (*spinnaker_wrapper_get_cameras)(SpinnakerCameraInfo* cameras, int32_t capacity, int32_t* count,
                                             bool rescanInterfaces) = nullptr;
    // `serial`: a zeroed record holding only the serial (at most 47 characters). On failure the
    // handle may still be set, to fetch the error text with.
    int32_t (*spinnaker_wrapper_init_camera)(SpinnakerCameraHandle* camera, const SpinnakerCameraInfo* serial) = nullptr;
    int32_t (*spinnaker_wrapper_deinit_camera)(SpinnakerCameraHandle camera) = nullptr;  // camera may be null
    int32_t (*spinnaker_wrapper_begin_acquisition)(SpinnakerCameraHandle camera) = nullptr;
    int32_t (*spinnaker_wrapper_end_acquisition)(SpinnakerCameraHandle camera) = nullptr;
    // `bayerPattern` out: 0, 2 or 3 for the sensor's layout; any other value means no change.
    int32_t (*spinnaker_wrapper_configure_camera)(SpinnakerCameraHandle camera, const SpinnakerCameraSettings* settings,
                                                  int32_t* bayerPattern) = nullptr;
    // Loaded and required; the program does not call it.
    int32_t (*spinnaker_wrapper_set_user_buffer)(SpinnakerCameraHandle camera, void* buffer, uint64_t size) = nullptr;
    // In/out, microseconds and gain: -1 for both asks for no change; on return the values in effect.
    int32_t (*spinnaker_wrapper_set_exposure_gain)(SpinnakerCameraHandle camera, double* exposureUs,
                                                   double* gain) = nullptr;
    // Blocks until the next frame and copies it into frame->buffer, rows of frame->stride bytes.
    int32_t (*spinnaker_wrapper_get_next_frame)(SpinnakerCameraHandle camera, SpinnakerFrame* frame) = nullptr;
    int32_t (*spinnaker_wrapper_get_throughput)(SpinnakerCameraHandle camera, int64_t* mbps) = nullptr;
    // The camera disappears and enumerates again; 0 when it was reset.
    int32_t (*spinnaker_reset_camera)(const SpinnakerCameraInfo* camera) = nullptr;

    // The installed SDK is not the version the wrapper was built for (fixed at load).
    bool versionMismatch = false;
    std::string versionMessage;
    // Set by the first Spinnaker source once it initialised the library; read at teardown.
    bool libraryInitialised = false;
};

}  // namespace Mirn
