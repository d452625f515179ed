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
using IdsCamera = uint32_t;

// The 36 uEye functions, in the order the library manager resolves them (except that
// is_Exposure is looked up before is_SetAutoParameter). Results are 0 for success.
struct IdsInterface {
    int32_t (*is_Configuration)(uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_ResetToDefault)(IdsCamera camera) = nullptr;
    int32_t (*is_SetDisplayMode)(IdsCamera camera, int32_t mode) = nullptr;
    int32_t (*is_SetColorMode)(IdsCamera camera, int32_t mode) = nullptr;
    int32_t (*is_GetSensorInfo)(IdsCamera camera, void* info) = nullptr;  // 80-byte record
    int32_t (*is_AOI)(IdsCamera camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_AllocImageMem)(IdsCamera camera, int32_t width, int32_t height, int32_t bitsPerPixel, char** memory,
                                int32_t* imageId) = nullptr;
    int32_t (*is_FreeImageMem)(IdsCamera camera, char* memory, int32_t imageId) = nullptr;
    int32_t (*is_AddToSequence)(IdsCamera camera, char* memory, int32_t imageId) = nullptr;
    int32_t (*is_ClearSequence)(IdsCamera camera) = nullptr;
    int32_t (*is_InitImageQueue)(IdsCamera camera, int32_t mode) = nullptr;
    int32_t (*is_ExitImageQueue)(IdsCamera camera) = nullptr;
    int32_t (*is_GetNumberOfCameras)(int32_t* count) = nullptr;
    int32_t (*is_GetCameraList)(IdsCameraList* list) = nullptr;
    int32_t (*is_InitCamera)(IdsCamera* camera, void* window) = nullptr;
    int32_t (*is_ExitCamera)(IdsCamera camera) = nullptr;
    int32_t (*is_PixelClock)(IdsCamera camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_GetFrameTimeRange)(IdsCamera camera, double* minimum, double* maximum, double* interval) = nullptr;
    int32_t (*is_SetAutoParameter)(IdsCamera camera, int32_t param, double* value, double* value2) = nullptr;
    int32_t (*is_Exposure)(IdsCamera camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_SetHardwareGain)(IdsCamera camera, int32_t master, int32_t red, int32_t green, int32_t blue) = nullptr;
    int32_t (*is_Gamma)(IdsCamera camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_ColorTemperature)(IdsCamera camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_IO)(IdsCamera camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_SetExternalTrigger)(IdsCamera camera, int32_t mode) = nullptr;
    int32_t (*is_SetTriggerDelay)(IdsCamera camera, int32_t delay) = nullptr;
    int32_t (*is_TriggerDebounce)(IdsCamera camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_SetTimeout)(IdsCamera camera, uint32_t mode, uint32_t timeout) = nullptr;
    int32_t (*is_SetFrameRate)(IdsCamera camera, double fps, double* newFps) = nullptr;
    int32_t (*is_CaptureVideo)(IdsCamera camera, int32_t wait) = nullptr;
    int32_t (*is_WaitForNextImage)(IdsCamera camera, uint32_t timeoutMs, char** memory, int32_t* imageId) = nullptr;
    int32_t (*is_UnlockSeqBuf)(IdsCamera camera, int32_t number, char* memory) = nullptr;
    int32_t (*is_DeviceInfo)(IdsCamera camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_CaptureStatus)(IdsCamera camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_Transfer)(IdsCamera camera, uint32_t command, void* param, uint32_t size) = nullptr;
    int32_t (*is_AutoParameter)(IdsCamera camera, uint32_t command, void* param, uint32_t size) = nullptr;
};

// The text of a uEye result code ("IS_NO_SUCCESS", ...; the number for codes it does not name).
const char* ids_error_name(int32_t code);

}  // namespace Mirn
