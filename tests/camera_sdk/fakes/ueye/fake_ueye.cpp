// A stand-in for the uEye library: every export the program resolves (built once more without
// is_Transfer and is_AutoParameter, as an older library lacks them). It lists no cameras; the
// camera calls answer "no success" until a scripted camera is added here.

#include <cstdint>
#include <mutex>

#include "fake_sdk_events.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr int32_t kNoSuccess = -1;

struct State {
    std::mutex mutex;
    FakeSdkEventSink sink = nullptr;
};

State& state() {
    static State s;
    return s;
}

__attribute__((destructor)) void unloaded() {
    if (state().sink != nullptr) state().sink("ueye:unloaded");
}
}  // namespace

FAKE_EXPORT void fake_ueye_set_event_sink(FakeSdkEventSink sink) {
    std::lock_guard lock(state().mutex);
    state().sink = sink;
}

using Cam = uint32_t;

FAKE_EXPORT int32_t is_GetNumberOfCameras(int32_t* count) {
    *count = 0;
    return 0;
}
// The list record: a u32 count the caller set, then that many 112-byte entries.
FAKE_EXPORT int32_t is_GetCameraList(void* list) {
    *static_cast<uint32_t*>(list) = 0;
    return 0;
}
FAKE_EXPORT int32_t is_Configuration(uint32_t, void*, uint32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_ResetToDefault(Cam) { return kNoSuccess; }
FAKE_EXPORT int32_t is_SetDisplayMode(Cam, int32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_SetColorMode(Cam, int32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_GetSensorInfo(Cam, void*) { return kNoSuccess; }
FAKE_EXPORT int32_t is_AOI(Cam, uint32_t, void*, uint32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_AllocImageMem(Cam, int32_t, int32_t, int32_t, char**, int32_t*) { return kNoSuccess; }
FAKE_EXPORT int32_t is_FreeImageMem(Cam, char*, int32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_AddToSequence(Cam, char*, int32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_ClearSequence(Cam) { return kNoSuccess; }
FAKE_EXPORT int32_t is_InitImageQueue(Cam, int32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_ExitImageQueue(Cam) { return kNoSuccess; }
FAKE_EXPORT int32_t is_InitCamera(Cam*, void*) { return kNoSuccess; }
FAKE_EXPORT int32_t is_ExitCamera(Cam) { return kNoSuccess; }
FAKE_EXPORT int32_t is_PixelClock(Cam, uint32_t, void*, uint32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_GetFrameTimeRange(Cam, double*, double*, double*) { return kNoSuccess; }
FAKE_EXPORT int32_t is_SetAutoParameter(Cam, int32_t, double*, double*) { return kNoSuccess; }
FAKE_EXPORT int32_t is_Exposure(Cam, uint32_t, void*, uint32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_SetHardwareGain(Cam, int32_t, int32_t, int32_t, int32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_Gamma(Cam, uint32_t, void*, uint32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_ColorTemperature(Cam, uint32_t, void*, uint32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_IO(Cam, uint32_t, void*, uint32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_SetExternalTrigger(Cam, int32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_SetTriggerDelay(Cam, int32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_TriggerDebounce(Cam, uint32_t, void*, uint32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_SetTimeout(Cam, uint32_t, uint32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_SetFrameRate(Cam, double, double*) { return kNoSuccess; }
FAKE_EXPORT int32_t is_CaptureVideo(Cam, int32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_WaitForNextImage(Cam, uint32_t, char**, int32_t*) { return kNoSuccess; }
FAKE_EXPORT int32_t is_UnlockSeqBuf(Cam, int32_t, char*) { return kNoSuccess; }
FAKE_EXPORT int32_t is_DeviceInfo(Cam, uint32_t, void*, uint32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_CaptureStatus(Cam, uint32_t, void*, uint32_t) { return kNoSuccess; }
#ifndef FAKE_UEYE_WITHOUT_NEWER_CALLS
FAKE_EXPORT int32_t is_Transfer(Cam, uint32_t, void*, uint32_t) { return kNoSuccess; }
FAKE_EXPORT int32_t is_AutoParameter(Cam, uint32_t, void*, uint32_t) { return kNoSuccess; }
#endif
