#pragma once
// The uEye functions that the program uses, as the library manager loads them from the IDS
// library while the program runs, with the records they fill that the camera list reads.
//
// Threads: the table is fixed once the library manager is created; read from any thread.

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

// A camera of the uEye library (its handle word); 0 for none.
using IdsHandle = uint32_t;

// The 36 uEye functions, in the order the library manager resolves them (except that
// is_Exposure is looked up before is_SetAutoParameter). Results are 0 for success.
struct IdsInterface {
    int32_t (*is_Configuration)(uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_ResetToDefault)(IdsHandle camera) = nullptr;
    int32_t (*is_SetDisplayMode)(IdsHandle camera, int32_t mode) = nullptr;
    int32_t (*is_SetColorMode)(IdsHandle camera, int32_t mode) = nullptr;
    int32_t (*is_GetSensorInfo)(IdsHandle camera, void* info) = nullptr;  // 80-byte record
    int32_t (*is_AOI)(IdsHandle camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_AllocImageMem)(IdsHandle camera, int32_t width, int32_t height, int32_t bitsPerPixel, char** memory,
                                int32_t* imageId) = nullptr;
    int32_t (*is_FreeImageMem)(IdsHandle camera, char* memory, int32_t imageId) = nullptr;
    int32_t (*is_AddToSequence)(IdsHandle camera, char* memory, int32_t imageId) = nullptr;
    int32_t (*is_ClearSequence)(IdsHandle camera) = nullptr;
    int32_t (*is_InitImageQueue)(IdsHandle camera, int32_t mode) = nullptr;
    int32_t (*is_ExitImageQueue)(IdsHandle camera) = nullptr;
    int32_t (*is_GetNumberOfCameras)(int32_t* count) = nullptr;
    int32_t (*is_GetCameraList)(IdsCameraList* list) = nullptr;
    int32_t (*is_InitCamera)(IdsHandle* camera, void* window) = nullptr;
    int32_t (*is_ExitCamera)(IdsHandle camera) = nullptr;
    int32_t (*is_PixelClock)(IdsHandle camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_GetFrameTimeRange)(IdsHandle camera, double* minimum, double* maximum, double* interval) = nullptr;
    int32_t (*is_SetAutoParameter)(IdsHandle camera, int32_t param, double* value, double* value2) = nullptr;
    int32_t (*is_Exposure)(IdsHandle camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_SetHardwareGain)(IdsHandle camera, int32_t master, int32_t red, int32_t green, int32_t blue) = nullptr;
    int32_t (*is_Gamma)(IdsHandle camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_ColorTemperature)(IdsHandle camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_IO)(IdsHandle camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_SetExternalTrigger)(IdsHandle camera, int32_t mode) = nullptr;
    int32_t (*is_SetTriggerDelay)(IdsHandle camera, int32_t delay) = nullptr;
    int32_t (*is_TriggerDebounce)(IdsHandle camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_SetTimeout)(IdsHandle camera, uint32_t mode, uint32_t timeout) = nullptr;
    int32_t (*is_SetFrameRate)(IdsHandle camera, double fps, double* newFps) = nullptr;
    int32_t (*is_CaptureVideo)(IdsHandle camera, int32_t wait) = nullptr;
    int32_t (*is_WaitForNextImage)(IdsHandle camera, uint32_t timeoutMs, char** memory, int32_t* imageId) = nullptr;
    int32_t (*is_UnlockSeqBuf)(IdsHandle camera, int32_t number, char* memory) = nullptr;
    int32_t (*is_DeviceInfo)(IdsHandle camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_CaptureStatus)(IdsHandle camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_Transfer)(IdsHandle camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_AutoParameter)(IdsHandle camera, uint32_t command, void* param, uint32_t size) = nullptr;
};

}  // namespace Mirn
