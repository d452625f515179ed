#pragma once
// The parts of OpenVR's interfaces the headset camera calls, reached through the client library's
// flat function tables: VR_GetGenericInterface("FnTable:<interface version>") hands out a table of
// plain C function pointers in the order of the interface's published description (SDK 1.16.8:
// "IVRSystem_022", "IVRCompositor_027", "IVRChaperone_004", "IVRRenderModels_006",
// "IVRInput_010", "IVRTrackedCamera_006"). Only the entries the program calls are typed; the
// others are kept as untyped slots so that every typed entry sits at its published index (the
// static_asserts below pin them). The records passed through the tables are declared with the
// runtime's layout on this platform: the event and controller-state records are packed to 4 bytes
// on Linux, as the runtime defines them.
//
// The tables belong to the runtime's current initialisation: openvr_interfaces() fetches each one
// on first use and drops them all when the runtime's init token changes (after a shutdown and a
// new initialisation). Render thread only.

#include <cstddef>
#include <cstdint>

#include "camera/hmd/hmd_controller_state.h"

namespace Mirn {

namespace Config {
enum class HmdTrackingUniverseOrigin : int32_t;
}
struct OpenVrCameraFrameHeader;

inline constexpr uint32_t kOpenVrMaxDevices = 64;
inline constexpr uint32_t kOpenVrHmdDevice = 0;
inline constexpr uint32_t kOpenVrInvalidDevice = 0xFFFFFFFFu;

// Tracked device properties (ETrackedDeviceProperty).
enum OpenVrProperty : int32_t {
    kOpenVrPropTrackingSystemName = 1000,
    kOpenVrPropModelNumber = 1001,
    kOpenVrPropSerialNumber = 1002,
    kOpenVrPropRenderModelName = 1003,
    kOpenVrPropDisplayFrequency = 2002,
    kOpenVrPropAxis0Type = 3002,
};

// Event types (EVREventType) the camera handles.
enum OpenVrEventType : uint32_t {
    kOpenVrEventDeviceActivated = 100,
    kOpenVrEventDeviceDeactivated = 101,
    kOpenVrEventButtonPress = 200,
    kOpenVrEventButtonUnpress = 201,
    kOpenVrEventDriverRequestedQuit = 704,
    kOpenVrEventRestartRequested = 705,
};

inline constexpr int32_t kOpenVrRoleLeftHand = 1;   // ETrackedControllerRole
inline constexpr int32_t kOpenVrRoleRightHand = 2;
inline constexpr uint32_t kOpenVrButtonApplicationMenu = 1;
inline constexpr uint32_t kOpenVrButtonTouchpad = 32;
inline constexpr uint32_t kOpenVrButtonTrigger = 33;
inline constexpr int32_t kOpenVrActivityUserInteraction = 1;
inline constexpr int32_t kOpenVrActivityUserInteractionTimeout = 2;
inline constexpr int32_t kOpenVrTextureOpenGl = 1;     // ETextureType
inline constexpr int32_t kOpenVrColourSpaceGamma = 1;  // EColorSpace
inline constexpr int32_t kOpenVrRenderModelLoading = 100;  // EVRRenderModelError
inline constexpr int32_t kOpenVrTextureFormatRgba8Srgb = 0;
inline constexpr int32_t kOpenVrCameraFrameDistorted = 0;  // EVRTrackedCameraFrameType

#if defined(__linux__)
#pragma pack(push, 4)
#endif
// VREvent_t: type, device, age, then the event's data (the largest member is 48 bytes).
struct OpenVrEvent {
    uint32_t eventType = 0;
    uint32_t trackedDeviceIndex = 0;
    float eventAgeSeconds = 0;
    union {
        uint32_t button;  // VREvent_Controller_t
        uint64_t reserved[6];
    } data = {};
};
// RenderModel_TextureMap_t and RenderModel_t.
struct OpenVrRenderModelTextureMap {
    uint16_t width = 0, height = 0;
    const uint8_t* data = nullptr;
    int32_t format = 0;
    uint16_t mipLevels = 0;
};
struct OpenVrRenderModelVertex {
    float position[3];
    float normal[3];
    float textureCoord[2];
};
struct OpenVrRenderModel {
    const OpenVrRenderModelVertex* vertices = nullptr;
    uint32_t vertexCount = 0;
    const uint16_t* indices = nullptr;
    uint32_t triangleCount = 0;
    int32_t diffuseTextureId = -1;
};
#if defined(__linux__)
#pragma pack(pop)
#endif

// Texture_t: an OpenGL texture name in the handle.
struct OpenVrTexture {
    void* handle = nullptr;
    int32_t type = kOpenVrTextureOpenGl;
    int32_t colourSpace = kOpenVrColourSpaceGamma;
};

// The first 60 bytes of Compositor_CumulativeStats: the process and 14 frame counters.
struct OpenVrCumulativeStats {
    uint32_t pid = 0;
    uint32_t numFramePresents = 0;
    uint32_t numDroppedFrames = 0;
    uint32_t counters[12] = {};
};

struct OpenVrComponentState {
    OpenVrMatrix34 trackingToComponentRenderModel;
    OpenVrMatrix34 trackingToComponentLocal;
    uint32_t properties = 0;
};
struct OpenVrControllerModeState {
    bool scrollWheelVisible = false;
};

// Function tables. `void*` entries are slots the program does not call.
struct OpenVrSystemTable {
    void (*getRecommendedRenderTargetSize)(uint32_t* width, uint32_t* height);
    void* getProjectionMatrix;
    void (*getProjectionRaw)(int32_t eye, float* left, float* right, float* top, float* bottom);
    void* computeDistortion;
    OpenVrMatrix34 (*getEyeToHeadTransform)(int32_t eye);
    void* slots5to14[10];
    int32_t (*getTrackedDeviceActivityLevel)(uint32_t device);
    void* applyTransform;
    uint32_t (*getTrackedDeviceIndexForControllerRole)(int32_t role);
    void* slots18to21[4];
    float (*getFloatTrackedDeviceProperty)(uint32_t device, int32_t property, int32_t* error);
    int32_t (*getInt32TrackedDeviceProperty)(uint32_t device, int32_t property, int32_t* error);
    void* slots24to26[3];
    uint32_t (*getStringTrackedDeviceProperty)(uint32_t device, int32_t property, char* value, uint32_t size,
                                               int32_t* error);
    void* getPropErrorNameFromEnum;
    bool (*pollNextEvent)(OpenVrEvent* event, uint32_t size);
    void* slots30to33[4];
    bool (*getControllerStateWithPose)(int32_t origin, uint32_t device, OpenVrControllerState* state,
                                       uint32_t size, OpenVrTrackedDevicePose* pose);
};

struct OpenVrCompositorTable {
    void (*setTrackingSpace)(int32_t origin);
    void* getTrackingSpace;
    int32_t (*waitGetPoses)(OpenVrTrackedDevicePose* renderPoses, uint32_t renderCount,
                            OpenVrTrackedDevicePose* gamePoses, uint32_t gameCount);
    void* slots3to4[2];
    int32_t (*submit)(int32_t eye, const OpenVrTexture* texture, const void* bounds, int32_t flags);
    void* clearLastSubmittedFrame;
    void (*postPresentHandoff)();
    void* slots8to10[3];
    void (*getCumulativeStats)(OpenVrCumulativeStats* stats, uint32_t size);
};

struct OpenVrChaperoneTable {
    void* slots0to7[8];
    void (*resetZeroPose)(int32_t origin);
};

struct OpenVrRenderModelsTable {
    int32_t (*loadRenderModelAsync)(const char* name, OpenVrRenderModel** model);
    void (*freeRenderModel)(OpenVrRenderModel* model);
    int32_t (*loadTextureAsync)(int32_t textureId, OpenVrRenderModelTextureMap** texture);
    void (*freeTexture)(OpenVrRenderModelTextureMap* texture);
    void* slots4to8[5];
    uint32_t (*getComponentCount)(const char* renderModel);
    uint32_t (*getComponentName)(const char* renderModel, uint32_t index, char* name, uint32_t size);
    void* getComponentButtonMask;
    uint32_t (*getComponentRenderModelName)(const char* renderModel, const char* component, char* name, uint32_t size);
    bool (*getComponentStateForDevicePath)(const char* renderModel, const char* component, uint64_t devicePath,
                                           const OpenVrControllerModeState* mode, OpenVrComponentState* state);
    void* slots14to17[4];
    const char* (*getRenderModelErrorNameFromEnum)(int32_t error);
};

struct OpenVrInputTable {
    void* slots0to2[3];
    int32_t (*getInputSourceHandle)(const char* path, uint64_t* handle);
};

struct OpenVrTrackedCameraTable {
    void* getCameraErrorNameFromEnum;
    int32_t (*hasCamera)(uint32_t device, bool* has);
    int32_t (*getCameraFrameSize)(uint32_t device, int32_t frameType, uint32_t* width, uint32_t* height,
                                  uint32_t* bufferSize);
    void* slots3to4[2];
    int32_t (*acquireVideoStreamingService)(uint32_t device, uint64_t* handle);
    int32_t (*releaseVideoStreamingService)(uint64_t handle);
    void* slots7to9[3];
    int32_t (*getVideoStreamTextureGl)(uint64_t handle, int32_t frameType, uint32_t* texture,
                                       OpenVrCameraFrameHeader* header, uint32_t headerSize);
    int32_t (*releaseVideoStreamTextureGl)(uint64_t handle, uint32_t texture);
};

#define MIRN_OPENVR_SLOT(table, entry, index) \
    static_assert(offsetof(table, entry) == (index) * sizeof(void*), #table "::" #entry " is entry " #index)
MIRN_OPENVR_SLOT(OpenVrSystemTable, getTrackedDeviceActivityLevel, 15);
MIRN_OPENVR_SLOT(OpenVrSystemTable, getTrackedDeviceIndexForControllerRole, 17);
MIRN_OPENVR_SLOT(OpenVrSystemTable, getFloatTrackedDeviceProperty, 22);
MIRN_OPENVR_SLOT(OpenVrSystemTable, getStringTrackedDeviceProperty, 27);
MIRN_OPENVR_SLOT(OpenVrSystemTable, pollNextEvent, 29);
MIRN_OPENVR_SLOT(OpenVrSystemTable, getControllerStateWithPose, 34);
MIRN_OPENVR_SLOT(OpenVrCompositorTable, submit, 5);
MIRN_OPENVR_SLOT(OpenVrCompositorTable, postPresentHandoff, 7);
MIRN_OPENVR_SLOT(OpenVrCompositorTable, getCumulativeStats, 11);
MIRN_OPENVR_SLOT(OpenVrChaperoneTable, resetZeroPose, 8);
MIRN_OPENVR_SLOT(OpenVrRenderModelsTable, getComponentCount, 9);
MIRN_OPENVR_SLOT(OpenVrRenderModelsTable, getComponentStateForDevicePath, 13);
MIRN_OPENVR_SLOT(OpenVrRenderModelsTable, getRenderModelErrorNameFromEnum, 18);
MIRN_OPENVR_SLOT(OpenVrInputTable, getInputSourceHandle, 3);
MIRN_OPENVR_SLOT(OpenVrTrackedCameraTable, acquireVideoStreamingService, 5);
MIRN_OPENVR_SLOT(OpenVrTrackedCameraTable, getVideoStreamTextureGl, 10);
#undef MIRN_OPENVR_SLOT
#if defined(__linux__)
static_assert(sizeof(OpenVrEvent) == 60 && sizeof(OpenVrControllerState) == 60, "the runtime's packing");
static_assert(sizeof(OpenVrRenderModel) == 28 && sizeof(OpenVrRenderModelTextureMap) == 20, "the runtime's packing");
#endif
static_assert(sizeof(OpenVrTrackedDevicePose) == 80 && sizeof(OpenVrCumulativeStats) == 60, "the runtime's records");
static_assert(sizeof(OpenVrComponentState) == 100 && sizeof(OpenVrTexture) == 16, "the runtime's records");

// The tables of the runtime's current initialisation; each null when the library is missing or
// the runtime does not offer that interface version.
struct OpenVrInterfaces {
    const OpenVrSystemTable* system();
    const OpenVrCompositorTable* compositor();
    const OpenVrChaperoneTable* chaperone();
    const OpenVrRenderModelsTable* renderModels();
    const OpenVrInputTable* input();
    const OpenVrTrackedCameraTable* trackedCamera();

    uint32_t token = 0;
    const void* tables[6] = {};
    bool fetched[6] = {};
};
OpenVrInterfaces& openvr_interfaces();

// The runtime's tracking universe of the setting: standing 1, seated 0 (the settings' end marker
// "last" counts as standing).
int32_t openvr_universe_origin(Config::HmdTrackingUniverseOrigin origin);

}  // namespace Mirn
