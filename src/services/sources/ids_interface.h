#pragma once
// The uEye functions that the program uses, as the library manager loads them from the IDS
// library while the program runs, with the SDK's published records they fill. This is the part
// the camera list needs; the capture source's functions join it with that source.

#include <cstdint>

namespace Mirn {

// One entry of the SDK's camera list (UEYE_CAMERA_INFO: DWORDs are 32 bits).
struct IdsCameraInfo {
    uint32_t cameraId;
    uint32_t deviceId;
    uint32_t sensorId;
    uint32_t inUse;
    char serialNumber[16];
    char model[16];
    uint32_t status;
    uint32_t reserved[2];
    char fullModelName[32];
    uint32_t reserved2[5];
};
static_assert(sizeof(IdsCameraInfo) == 112);

// UEYE_CAMERA_LIST: a count followed by that many entries (allocated for the count).
struct IdsCameraList {
    uint32_t count;
    IdsCameraInfo cameras[1];
};

struct IdsInterface {
    int32_t (*is_GetNumberOfCameras)(int32_t* count) = nullptr;  // 0 on success
    int32_t (*is_GetCameraList)(IdsCameraList* list) = nullptr;   // 0 on success
};

// The text of a uEye result code ("IS_NO_SUCCESS", ...; the number for codes it does not name).
const char* ids_error_name(int32_t code);

}  // namespace Mirn
