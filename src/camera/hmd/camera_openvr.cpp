#include "camera/hmd/camera_openvr.h"

#include "camera/hmd/openvr_runtime.h"
#include "utils/log.h"

namespace Mirn {

namespace {
constexpr const char* kSystemInterface = "IVRSystem_022";
}

std::unique_ptr<Camera> CameraOpenVr::create(Engine*) {
    const OpenVrApi* vr = openvr_api();
    if (vr == nullptr || !vr->isRuntimeInstalled()) {
        MIRN_LOG_ERROR("Please install SteamVR to use OpenVR based HMDs");
        return nullptr;
    }
    if (!vr->isHmdPresent()) return nullptr;
    int32_t error = 0;
    vr->initInternal2(&error, kOpenVrApplicationScene, nullptr);
    if (error != 0) return nullptr;
    if (!vr->isInterfaceVersionValid(kSystemInterface)) {
        vr->shutdownInternal();
        return nullptr;
    }
    // The compositor's interfaces are the SDK's C++ classes, whose layout this build does not
    // carry: the headset is reported and released again rather than driven blindly.
    MIRN_LOG_WARN("OpenVR headset found, but this build cannot drive the SteamVR compositor");
    vr->shutdownInternal();
    return nullptr;
}

}  // namespace Mirn
