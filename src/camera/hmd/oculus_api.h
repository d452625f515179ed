#pragma once
// The part of the Oculus PC runtime's C interface (LibOVR 1.x, records as the runtime lays them out
// on 64-bit systems, interface version 1.64) that this program calls: the records it passes and
// the entry points it looks up by name in the runtime library (oculus_runtime.h). Nothing here
// comes from the vendor's headers; only what the Oculus camera uses is declared.
//
// The records are plain C layouts: every field at its natural alignment, with the padding the
// runtime expects spelled out. A record returned by value (ovr_GetHmdDesc, ovr_GetRenderDesc,
// ovr_GetTrackingState) is returned through the caller's memory, as the C ABI does.
//
// Render thread only (the runtime's session calls need the OpenGL context current).

#include <cstdint>

namespace Mirn {

using OvrResult = int32_t;  // negative: failure
using OvrBool = char;
struct OvrSessionRecord;
using OvrSession = OvrSessionRecord*;
struct OvrTextureSwapChainRecord;
using OvrTextureSwapChain = OvrTextureSwapChainRecord*;

constexpr OvrResult kOvrSuccess = 0;
constexpr OvrResult kOvrErrorDisplayLost = -6000;
constexpr int32_t kOvrHmdNone = 0;            // headset type: none connected
constexpr int32_t kOvrEyeLeft = 0, kOvrEyeRight = 1;
constexpr int32_t kOvrTexture2d = 0;
constexpr int32_t kOvrFormatR8G8B8A8Srgb = 5;
constexpr int32_t kOvrLayerTypeEyeFov = 1;
constexpr uint32_t kOvrLayerFlagTextureOriginAtBottomLeft = 2;
constexpr uint32_t kOvrInitRequestVersion = 4;
constexpr uint32_t kOvrRequestedMinorVersion = 64;
constexpr int32_t kOvrMaxProvidedFrameStats = 5;

struct OvrVector2i {
    int32_t x, y;
};
struct OvrSizei {
    int32_t w, h;
};
struct OvrRecti {
    OvrVector2i pos;
    OvrSizei size;
};
struct OvrVector2f {
    float x, y;
};
struct OvrVector3f {
    float x, y, z;
};
struct OvrQuatf {
    float x, y, z, w;
};
struct OvrPosef {
    OvrQuatf orientation;
    OvrVector3f position;
};
// Tangents of the half angles from the view axis to each edge (all positive for a normal view).
struct OvrFovPort {
    float upTan, downTan, leftTan, rightTan;
};

struct OvrInitParams {
    uint32_t flags = 0;
    uint32_t requestedMinorVersion = 0;
    void (*logCallback)(uintptr_t userData, int32_t level, const char* message) = nullptr;
    uintptr_t userData = 0;
    uint32_t connectionTimeoutMs = 0;
    uint32_t padding = 0;
};

struct OvrErrorInfo {
    OvrResult result = 0;
    char errorString[512] = {};
};

struct alignas(8) OvrGraphicsLuid {
    char reserved[8];
};

struct alignas(8) OvrHmdDesc {
    int32_t type;
    uint8_t padding0[4];
    char productName[64];
    char manufacturer[64];
    int16_t vendorId;
    int16_t productId;
    char serialNumber[24];
    int16_t firmwareMajor;
    int16_t firmwareMinor;
    uint32_t availableHmdCaps;
    uint32_t defaultHmdCaps;
    uint32_t availableTrackingCaps;
    uint32_t defaultTrackingCaps;
    OvrFovPort defaultEyeFov[2];
    OvrFovPort maxEyeFov[2];
    OvrSizei resolution;
    float displayRefreshRate;
    uint8_t padding1[4];
};
static_assert(sizeof(OvrHmdDesc) == 264);

struct OvrEyeRenderDesc {
    int32_t eye;
    OvrFovPort fov;
    OvrRecti distortedViewport;
    OvrVector2f pixelsPerTanAngleAtCenter;
    OvrPosef hmdToEyePose;
};
static_assert(sizeof(OvrEyeRenderDesc) == 72);

struct OvrTextureSwapChainDesc {
    int32_t type;
    int32_t format;
    int32_t arraySize;
    int32_t width;
    int32_t height;
    int32_t mipLevels;
    int32_t sampleCount;
    OvrBool staticImage;
    uint32_t miscFlags;
    uint32_t bindFlags;
};
static_assert(sizeof(OvrTextureSwapChainDesc) == 40);

struct alignas(8) OvrPoseStatef {
    OvrPosef thePose;
    OvrVector3f angularVelocity;
    OvrVector3f linearVelocity;
    OvrVector3f angularAcceleration;
    OvrVector3f linearAcceleration;
    uint8_t padding[4];
    double timeInSeconds;
};
static_assert(sizeof(OvrPoseStatef) == 88);

struct OvrTrackingState {
    OvrPoseStatef headPose;
    uint32_t statusFlags;
    OvrPoseStatef handPoses[2];
    uint32_t handStatusFlags[2];
    OvrPosef calibratedOrigin;
};

struct alignas(8) OvrLayerHeader {
    int32_t type;
    uint32_t flags;
    char reserved[128];
};

struct OvrLayerEyeFov {
    OvrLayerHeader header;
    OvrTextureSwapChain colorTexture[2];
    OvrRecti viewport[2];
    OvrFovPort fov[2];
    OvrPosef renderPose[2];
    double sensorSampleTime;
};

struct OvrSessionStatus {
    OvrBool isVisible;
    OvrBool hmdPresent;
    OvrBool hmdMounted;
    OvrBool displayLost;
    OvrBool shouldQuit;
    OvrBool shouldRecenter;
    OvrBool hasInputFocus;
    OvrBool overlayPresent;
    OvrBool depthRequested;
};

// One compositor frame of the runtime's performance statistics (times in seconds).
struct OvrPerfStatsPerCompositorFrame {
    int32_t hmdVsyncIndex;
    int32_t appFrameIndex;
    int32_t appDroppedFrameCount;
    float appMotionToPhotonLatency;
    float appQueueAheadTime;
    float appCpuElapsedTime;
    float appGpuElapsedTime;
    int32_t compositorFrameIndex;
    int32_t compositorDroppedFrameCount;
    float compositorLatency;
    float compositorCpuElapsedTime;
    float compositorGpuElapsedTime;
    float compositorCpuStartToGpuEndElapsedTime;
    float compositorGpuEndToVsyncElapsedTime;
    OvrBool aswIsActive;
    int32_t aswActivatedToggleCount;
    int32_t aswPresentedFrameCount;
    int32_t aswFailedFrameCount;
};

// frameStats[0] is the newest of frameStatsCount entries.
struct OvrPerfStats {
    OvrPerfStatsPerCompositorFrame frameStats[kOvrMaxProvidedFrameStats];
    int32_t frameStatsCount;
    OvrBool anyFrameStatsDropped;
    float adaptiveGpuPerformanceScale;
    OvrBool aswIsAvailable;
    int32_t visibleProcessId;
};

// The session entry points, resolved once when the runtime is initialised.
struct OculusApi {
    void (*getLastErrorInfo)(OvrErrorInfo* info);
    OvrHmdDesc (*getHmdDesc)(OvrSession session);  // null session: is a headset connected
    OvrResult (*create)(OvrSession* session, OvrGraphicsLuid* luid);
    void (*destroy)(OvrSession session);
    OvrEyeRenderDesc (*getRenderDesc)(OvrSession session, int32_t eye, OvrFovPort fov);
    OvrSizei (*getFovTextureSize)(OvrSession session, int32_t eye, OvrFovPort fov, float pixelsPerDisplayPixel);
    OvrResult (*createTextureSwapChainGl)(OvrSession session, const OvrTextureSwapChainDesc* desc,
                                          OvrTextureSwapChain* chain);
    OvrResult (*getTextureSwapChainBufferGl)(OvrSession session, OvrTextureSwapChain chain, int32_t index,
                                             uint32_t* textureName);  // index -1: the current one
    OvrResult (*commitTextureSwapChain)(OvrSession session, OvrTextureSwapChain chain);
    void (*destroyTextureSwapChain)(OvrSession session, OvrTextureSwapChain chain);
    OvrResult (*waitToBeginFrame)(OvrSession session, int64_t frameIndex);
    OvrResult (*beginFrame)(OvrSession session, int64_t frameIndex);
    OvrResult (*endFrame)(OvrSession session, int64_t frameIndex, const void* viewScaleDesc,
                          const OvrLayerHeader* const* layers, uint32_t layerCount);
    double (*getPredictedDisplayTime)(OvrSession session, int64_t frameIndex);
    OvrTrackingState (*getTrackingState)(OvrSession session, double absoluteTime, OvrBool latencyMarker);
    OvrResult (*getSessionStatus)(OvrSession session, OvrSessionStatus* status);
    OvrResult (*recenterTrackingOrigin)(OvrSession session);
    OvrResult (*getPerfStats)(OvrSession session, OvrPerfStats* stats);
    OvrResult (*resetPerfStats)(OvrSession session);
};

}  // namespace Mirn
