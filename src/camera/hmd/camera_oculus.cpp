#include "camera/hmd/camera_oculus.h"

#include "camera/hmd/oculus_runtime.h"
#include "utils/log.h"

namespace Mirn {

std::unique_ptr<Camera> CameraOculus::create(Engine*) {
    // Without a started runtime there is no headset to ask for.
    if (!oculus_runtime_initialized()) return nullptr;
    MIRN_LOG_WARN("Oculus runtime started, but this build cannot drive its compositor");
    return nullptr;
}

}  // namespace Mirn
